#include "cli/baseline_options.h"
#include "cli/cli_commands.h"
#include "cli/cli_log.h"
#include "cli/console_output.h"
#include "cli/json_stream.h"
#include "cli/junit_report.h"
#include "cli/live_report.h"
#include "cli/metrics_report.h"
#include "cli/metrics_snapshot.h"
#include "cli/run_limits.h"
#include "cli/run_session.h"
#include "cli/signal_watch.h"
#include "view/report_file.h"
#include "view/run_profile.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace {

// The --junit FILE of a command line that could not be read, as far as it can be found.
QString JunitNamed(const QStringList& args) {
    const QString strOption = QStringLiteral("--junit");
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == strOption && i + 1 < args.size())
            return args[i + 1];
        if (args[i].startsWith(strOption + QLatin1Char('=')))
            return args[i].mid(strOption.size() + 1);
    }
    // A profile's CI step reads the report the profile names, whatever else is wrong in it.
    return args.value(1) == QLatin1String("run") ? ProfileJunit(args.value(2)) : QString();
}

// A script that asked for JSON gets one object even when the command line was wrong, with
// what is known of a run that never started: the version, host, clock, mode and when. CI that
// asked for JUnit gets a report with the error.
void PrintUsageError(const QStringList& args, const QString& strError) {
    CConsoleOutput out;
    out.Message(strError);
    WriteJunit(JunitNamed(args), JunitUsageReport(ModeNamed(args), strError));
    const bool bJson = args.contains(QLatin1String("--json"));
    if (!bJson && !args.contains(QLatin1String("--json-stream")))
        return;
    CJsonMeta meta;
    meta.strMode = ModeNamed(args);
    meta.started = meta.ended = QDateTime::currentDateTimeUtc();
    if (!bJson) {
        QJsonObject end = StreamEndJson(false, 2, 0, strError, QString(), false);
        end[QStringLiteral("meta")] = MetaJson(meta);
        WriteStreamObject(out, "end", end);
        return;
    }
    QJsonObject json{{QStringLiteral("error"), strError}, {QStringLiteral("ok"), false}};
    const bool bCommandFirst = args.size() > 1 && !args[1].startsWith(QLatin1Char('-'));
    const QString strCommand =
        bCommandFirst ? args[1] : meta.strMode.section(QLatin1Char(' '), 0, 0);
    if (!strCommand.isEmpty())
        json[QStringLiteral("command")] = strCommand;
    AddDocumentHead(json, meta);
    out.Result(QString::fromUtf8(QJsonDocument(json).toJson()));
}

int RunCommand(const QStringList& args) {
    QString strError;
    const std::optional<CCliOptions> options = ParseCommandLine(args, strError);
    if (!options) {
        PrintUsageError(args, strError);
        return 2;
    }
    switch (options->nCommand) {
    case CCliOptions::Help:
        CConsoleOutput().Result(options->strHelp);
        return 0;
    case CCliOptions::Test:
        return RunTestCommand(options->plan);
    case CCliOptions::Calibrate:
        return RunCalibrateCommand(options->bForceCalibration);
    case CCliOptions::Echo:
        return RunEchoCommand(options->echo);
    case CCliOptions::Latency:
        return RunLatencyCommand(options->latency);
    case CCliOptions::Sweep:
        return RunSweepCommand(options->sweep);
    case CCliOptions::Compare:
        return RunCompareCommand(options->compare);
    case CCliOptions::Probe:
        return RunProbeCommand(options->probe);
    case CCliOptions::Demo:
        break;
    }
    return RunDemoCommand(options->plan);
}

} // namespace

int RunCli(const QStringList& givenArgs) {
    // Accepted anywhere on the line, as it concerns every command alike.
    QStringList args = givenArgs;
    if (args.removeAll(QStringLiteral("--verbose")) > 0)
        QLoggingCategory::setFilterRules(QStringLiteral("zentap.*.debug=true"));
    qCDebug(lcCli) << "command line:" << givenArgs;
    const int nExit = RunCommand(args);
    // What a script reads went missing: that is no success, whatever the test found.
    const QString strLost = CConsoleOutput::StdoutError();
    if (strLost.isEmpty())
        return nExit;
    CConsoleOutput().Message(QStringLiteral("cannot write to stdout: %1").arg(strLost));
    return std::max(nExit, 2);
}

int RunTestCommand(const CRunPlan& plan) {
    CConsoleOutput out;
    out.SetLogToStderr(plan.bJson || plan.stream.bJsonStream);
    out.SetTimestamps(plan.stream.bTimestamps);
    // The window's own store, so a calibration made by either face serves both.
    CProfile profile;
    CRunSession session(plan, out, profile);
    CLiveReport live(plan, out, session);
    const QString strRunName = SessionRunName(plan);
    CMetricsReport metrics(plan.stream, strRunName, out, [&session, &strRunName] {
        return SessionMetrics(session.Result(), strRunName, false);
    });
    // Every report is known to be writable before an hour of rounds depends on it.
    const QString strJunitWhy = CheckJunit(plan.strJunit);
    const QString strWhy = [&] {
        const QString strReportWhy = strJunitWhy.isEmpty() ? metrics.Begin() : strJunitWhy;
        return strReportWhy.isEmpty() ? live.Begin() : strReportWhy;
    }();
    CSessionResult result = session.Result();
    if (strWhy.isEmpty()) {
        CSignalWatch watch;
        QObject::connect(&watch, &CSignalWatch::Interrupted, &session, &CRunSession::Interrupt);
        QObject::connect(&session, &CRunSession::Finished, qApp, &QCoreApplication::quit);
        QTimer::singleShot(0, &session, &CRunSession::Start);
        QCoreApplication::exec();
        result = session.Result();
    } else {
        out.Message(strWhy);
        result.strError = strWhy;
        result.bReportRefused = true;
        result.started = QDateTime::currentDateTimeUtc();
    }
    // The table and the JUnit report are written before the verdict is told, so the JSON, the
    // stream's end and the exit status all know whether they were kept.
    if (const QString strCsvWhy = live.CloseCsv(); !strCsvWhy.isEmpty()) {
        out.Message(strCsvWhy);
        AddReason(result.strOutputError, strCsvWhy);
    }
    AddReason(result.strOutputError, LostStdout());
    JudgeRunBaseline(out, result.plan.limits, result.ToJson(), result.runBreaches,
                     result.strOutputError);
    if (strJunitWhy.isEmpty())
        AddReason(result.strOutputError, WriteJunit(plan.strJunit, JunitReport(result)));
    AddReason(result.strOutputError, metrics.End(SessionMetrics(result, strRunName, true)));
    live.End(result);
    if (plan.bJson)
        out.Result(QString::fromUtf8(QJsonDocument(result.ToJson()).toJson()));
    return result.ExitCode();
}

void JudgeRunBaseline(CConsoleOutput& out, const CLimits& limits, const QJsonObject& result,
                      std::vector<CLimitBreach>& breaches, QString& strError) {
    std::vector<CLimitBreach> found;
    const QString strWhy = JudgeBaseline(limits, result, found);
    if (!strWhy.isEmpty())
        out.Message(strWhy);
    AddReason(strError, strWhy);
    for (const CLimitBreach& breach : found)
        out.Message(breach.Text());
    breaches.insert(breaches.end(), found.begin(), found.end());
}

QString LostStdout() {
    const QString strLost = CConsoleOutput::StdoutError();
    return strLost.isEmpty() ? QString()
                             : QStringLiteral("cannot write to stdout: %1").arg(strLost);
}

QString CheckJunit(const QString& strPath) {
    const QString strWhy = strPath.isEmpty() ? QString() : CReportFile::Check(strPath);
    return strWhy.isEmpty() ? QString()
                            : QStringLiteral("cannot write --junit %1: %2").arg(strPath, strWhy);
}

QString WriteJunit(const QString& strPath, const QByteArray& xml) {
    const QString strWhy = strPath.isEmpty() ? QString() : WriteReportFile(strPath, xml);
    if (strWhy.isEmpty())
        return QString();
    // CI reads the report: a run without it is no success, like a lost stdout.
    const QString strText = QStringLiteral("cannot write --junit %1: %2").arg(strPath, strWhy);
    CConsoleOutput().Message(strText);
    return strText;
}
