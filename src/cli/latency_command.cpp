/*
 * Runs the latency command. RunLatencyCommand sets up console output, reads the counter rate from
 * a view's initial update and builds one CLatencyRun. It enters the event loop only if Start
 * succeeds. The probe's signals and two timers then drive the run: a finish, a failure and a link
 * timeout all reach Finish. Finish captures the counts and histogram, closes the samples file and
 * quits the loop. Report runs once afterwards whether or not the loop ran, writing JUnit, metrics
 * and the stream's summary and end. An interrupt marks the result and stops the probe.
 */
#include "cli/cli_commands.h"
#include "cli/console_host.h"
#include "cli/json_stream.h"
#include "cli/junit_report.h"
#include "cli/latency_report.h"
#include "cli/metrics_report.h"
#include "cli/metrics_snapshot.h"
#include "cli/run_limits.h"
#include "cli/signal_watch.h"
#include "engine/zentap_view.h"
#include "view/report_file.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTimer>

namespace {

// One latency run: starts the test, prints a line a second and the summary, writes the
// samples asked for, and ends with its result.
class CLatencyRun : public QObject {
public:
    // Members are built in declaration order. m_strRunName comes before m_metrics, so the name it
    // receives is already set. The callback lets the metrics report pull live figures during the
    // run.
    CLatencyRun(const CLatencyOptions& options, quint64 nTicksPerSec, CConsoleOutput& out)
        : m_test(nTicksPerSec), m_out(out), m_samples(options.strSamples),
          m_strRunName(LatencyRunName(options)),
          m_metrics(options.stream, m_strRunName, out, [this] { return LiveMetrics(); }) {
        m_result.options = options;
        m_result.started = QDateTime::currentDateTimeUtc();
        m_result.nTicksPerSec = nTicksPerSec;
        // The clock starts here, so elapsed time includes the report checks in Start.
        m_clock.start();
        connect(&m_test, &CLatencyProbe::Linked, this, &CLatencyRun::OnLinked);
        connect(&m_test, &CLatencyProbe::Sampled, this, &CLatencyRun::OnSampled);
        connect(&m_test, &CLatencyProbe::Failed, this, &CLatencyRun::OnFailed);
        connect(&m_test, &CLatencyProbe::Finished, this, &CLatencyRun::OnFinished);
        // The one-second ticks start only once the probe reports its link.
        m_secondTimer.setInterval(1000);
        connect(&m_secondTimer, &QTimer::timeout, this, &CLatencyRun::PrintSecond);
        m_linkTimer.setSingleShot(true);
        connect(&m_linkTimer, &QTimer::timeout, this, &CLatencyRun::OnLinkTimeout);
    }

    // False (reason printed) when a report cannot be written.
    bool Start() {
        const CLatencyOptions& options = m_result.options;
        // A refused --junit skips opening the samples file, and Report will not try to write the
        // refused report.
        m_result.strError = CheckJunit(options.strJunit);
        m_bJunitRefused = !m_result.strError.isEmpty();
        if (!m_bJunitRefused && !options.strSamples.isEmpty()) {
            if (m_samples.Open())
                m_samples.Write("seq,rtt_us\n");
            else
                m_result.strError = QStringLiteral("cannot write --samples %1: %2")
                                        .arg(options.strSamples, m_samples.Error());
        }
        // Metrics begin only when nothing has been refused yet, so at most one reason is printed.
        if (m_result.strError.isEmpty())
            m_result.strError = m_metrics.Begin();
        if (!m_result.strError.isEmpty()) {
            m_out.Message(m_result.strError);
            // Any refusal here sets this flag, so the JUnit error is typed "output" rather than
            // "link".
            m_result.bReportRefused = true;
            return false;
        }
        QJsonObject start = StreamStartJson(QStringLiteral("latency"));
        start[QStringLiteral("peer")] = FormatHostPort(options.peer);
        start[QStringLiteral("transport")] =
            options.params.bTcp ? QStringLiteral("tcp") : QStringLiteral("udp");
        CJsonMeta meta = m_result.Meta();
        // The start object's meta carries a null end time, since the run has not ended.
        meta.ended = QDateTime();
        start[QStringLiteral("meta")] = MetaJson(meta);
        Stream("start", start);
        m_bStarted = true;
        // Only TCP waits for a connection, and a timeout of 0 means no limit on that wait.
        if (options.params.bTcp && options.nTimeoutSec > 0)
            m_linkTimer.start(options.nTimeoutSec * 1000);
        // Settings are handed to the probe before Start uses them.
        m_test.SetSocketSettings(options.sockets);
        m_test.Start(options.params);
        return true;
    }

    void Interrupt() {
        // Ignored when the probe is not running, e.g. before Start succeeded or after it finished.
        if (!m_test.IsRunning())
            return;
        m_result.bInterrupted = true;
        // For example: "interrupted after 500 requests, 1 in flight".
        m_result.strIncomplete = QStringLiteral("interrupted after %1 requests, %2 in flight")
                                     .arg(m_test.Counts().nSent)
                                     .arg(m_test.InFlight());
        m_test.Stop();
    }

    // The JUnit report, then the stream's summary and end, which know whether it was kept.
    void Report() {
        // Reasons gathered before JunitReport, such as a lost stdout or a baseline error, appear
        // in the report's output case. A metrics failure from End comes later and does not.
        AddReason(m_result.strOutputError, LostStdout());
        JudgeRunBaseline(m_out, m_result.options.limits, m_result.ToJson(), m_result.runBreaches,
                         m_result.strOutputError);
        if (!m_bJunitRefused)
            AddReason(m_result.strOutputError,
                      WriteJunit(m_result.options.strJunit, JunitReport(m_result)));
        AddReason(m_result.strOutputError,
                  m_metrics.End(LatencyMetrics(m_result, m_strRunName, true)));
        const QJsonObject json = m_result.ToJson();
        // A run refused in Start never sent a start object, so it streams only its end.
        if (m_bStarted)
            Stream("summary", json[QStringLiteral("latency")].toObject());
        QJsonObject end =
            StreamEndJson(m_result.IsOk(), m_result.ExitCode(), m_result.dElapsedSec,
                          m_result.Error(), m_result.Incomplete(), m_result.bInterrupted);
        end[QStringLiteral("verdict")] = json[QStringLiteral("verdict")];
        end[QStringLiteral("meta")] = MetaJson(m_result.Meta());
        Stream("end", end);
    }

    const CLatencyResult& Result() const { return m_result; }

private:
    void OnLinked() {
        m_linkTimer.stop();
        m_bLinked = true;
        m_secondTimer.start();
        // A UDP socket is bound by its first request, which leaves once this returns.
        QMetaObject::invokeMethod(this, &CLatencyRun::ReportSettings, Qt::QueuedConnection);
    }

    void ReportSettings() {
        // Prints only the settings that were actually read back.
        const QStringList parts = TakeReadBack(m_test.AppliedSettings(), m_result.settings);
        if (!parts.isEmpty())
            m_out.Message(QStringLiteral("settings: %1").arg(parts.join(QStringLiteral(", "))));
    }

    void OnSampled(quint64 nSeq, quint64 nRttNs) {
        m_second.Add(nRttNs);
        if (m_samples.IsOpen())
            m_samples.Write(QStringLiteral("%1,%2\n")
                                .arg(nSeq)
                                .arg(double(nRttNs) / 1000.0, 0, 'f', 3)
                                .toLatin1());
    }

    void PrintSecond() {
        const CLatencyCounts& counts = m_test.Counts();
        m_out.Log(m_second.NextLine(counts));
        // The counts are totals since the start, while rtt_us covers only this second. The casts
        // are there because QJsonValue holds no unsigned 64-bit integer.
        QJsonObject second{{QStringLiteral("second"), m_second.nSecond},
                           {QStringLiteral("sent"), qint64(counts.nSent)},
                           {QStringLiteral("received"), qint64(counts.nReceived)},
                           {QStringLiteral("lost"), qint64(counts.nLost)}};
        // With no echo this second, rtt_us is left out, which also avoids dividing by zero.
        if (m_second.nCount > 0)
            second[QStringLiteral("rtt_us")] = QJsonObject{
                {QStringLiteral("min"), double(m_second.nMinNs) / 1000},
                {QStringLiteral("mean"), m_second.dSumNs / double(m_second.nCount) / 1000},
                {QStringLiteral("max"), double(m_second.nMaxNs) / 1000}};
        Stream("latency", second);
        // Runs after both the log line and the JSON object have used this second's figures.
        m_second.Restart();
    }

    // The figures so far, while the probe still holds them.
    QByteArray LiveMetrics() const {
        // Works on a copy, so the final result is not changed by a live read.
        CLatencyResult live = m_result;
        live.counts = m_test.Counts();
        live.histogram = m_test.Histogram();
        return LatencyMetrics(live, m_strRunName, false);
    }

    void OnLinkTimeout() {
        // Goes through OnFailed, so a timeout with no echoes counts as a link error. By the time
        // Stop runs, Finish has already run, so a later Finished changes nothing.
        OnFailed(QStringLiteral("no connection within %1 s (--timeout)")
                     .arg(m_result.options.nTimeoutSec));
        m_test.Stop();
    }

    void OnFailed(const QString& strReason) {
        const QString strPeer = FormatHostPort(m_result.options.peer);
        // A link that never carried an echo tested nothing: that is a link error.
        if (m_test.Counts().nReceived == 0) {
            m_result.strError = QStringLiteral("%1: %2").arg(strPeer, strReason);
        } else {
            // Once at least one echo arrived, a failure only makes the run incomplete.
            m_result.strIncomplete = QStringLiteral("the link failed: %1").arg(strReason);
        }
        m_out.Message(QStringLiteral("%1: %2").arg(strPeer, strReason));
        Finish();
    }

    void OnFinished() { Finish(); }

    void Finish() {
        // Finish can be reached more than once, e.g. a failure followed by the probe's Finished.
        if (m_bDone)
            return;
        m_bDone = true;
        m_secondTimer.stop();
        m_linkTimer.stop();
        m_result.counts = m_test.Counts();
        m_result.histogram = m_test.Histogram();
        m_result.dElapsedSec = double(m_clock.elapsed()) / 1000.0;
        if (m_samples.IsOpen()) {
            if (const QString strWhy = m_samples.Close(); !strWhy.isEmpty()) {
                m_result.strOutputError = QStringLiteral("cannot write --samples %1: %2")
                                              .arg(m_result.options.strSamples, strWhy);
                m_out.Message(m_result.strOutputError);
            }
        }
        // The summary lines are printed only if the link came up.
        if (m_bLinked) {
            for (const QString& strLine : m_result.Summary())
                m_out.Log(strLine);
        }
        for (const CLimitBreach& breach : JudgeLimits(m_result))
            m_out.Message(breach.Text());
        // Ends the exec call in RunLatencyCommand, which then calls Report.
        QCoreApplication::quit();
    }

    void Stream(const char* pszType, const QJsonObject& json) {
        if (m_result.options.stream.bJsonStream)
            WriteStreamObject(m_out, pszType, json);
    }

    CLatencyProbe m_test;
    CConsoleOutput& m_out;
    CLatencyResult m_result;
    CReportFile m_samples;
    QString m_strRunName;
    CMetricsReport m_metrics;
    QTimer m_secondTimer;
    QTimer m_linkTimer;
    QElapsedTimer m_clock;
    // Set on Linked; it gates the summary lines.
    bool m_bLinked = false;
    // Guards Finish so it runs only once.
    bool m_bDone = false;
    bool m_bStarted = false;      // its start object went out
    bool m_bJunitRefused = false; // --junit names no place a report can go
    CLatencySecond m_second;      // the round trips of the second being printed
};

// The counter's rate as the window times with it: the stored calibration, or the estimate.
quint64 TicksPerSec(CConsoleOutput& out) {
    // Builds a short-lived view on a console host with a fresh profile just to read its state
    // after the initial update.
    CProfile profile;
    CConsoleHost host(out, profile);
    CZentapView view(host);
    view.OnInitialUpdate();
    return view.State().m_nTicksPerSec;
}

} // namespace

int RunLatencyCommand(const CLatencyOptions& latency) {
    CConsoleOutput out;
    // When stdout carries JSON, log lines go to stderr so stdout stays machine-readable.
    out.SetLogToStderr(latency.bJson || latency.stream.bJsonStream);
    out.SetTimestamps(latency.stream.bTimestamps);
    CLatencyRun run(latency, TicksPerSec(out), out);
    CSignalWatch watch;
    QObject::connect(&watch, &CSignalWatch::Interrupted, &run, &CLatencyRun::Interrupt);
    // Report runs even when Start refused, so a refused run still streams its end object and
    // returns its exit code.
    if (run.Start())
        QCoreApplication::exec();
    run.Report();
    // --json prints the whole result once, indented, after the stream has ended.
    if (latency.bJson)
        out.Result(QString::fromUtf8(QJsonDocument(run.Result().ToJson()).toJson()));
    return run.Result().ExitCode();
}
