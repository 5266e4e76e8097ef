/*
 * Runs the probe command. It builds the probe parameters from the options, runs CDeviceProbe
 * inside the Qt event loop until it finishes, and then reports what it found. An interrupt signal
 * cancels the probe, progress steps are logged to stderr, and the findings go to stdout as one
 * JSON document or as text. The exit code is 0 when the report characterizes the device and 2
 * otherwise.
 */
#include "cli/cli_commands.h"
#include "cli/console_output.h"
#include "cli/signal_watch.h"
#include "engine/device_probe.h"
#include "engine/json_meta.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTimer>

int RunProbeCommand(const CProbeOptions& options) {
    CConsoleOutput out;
    // The findings alone go to stdout, whichever form they take.
    out.SetLogToStderr(true);
    CProbeParams params;
    params.strTcpHost = options.peer.strHost;
    params.nTcpPort = options.peer.nPort;
    if (options.udpPeer) {
        params.strUdpHost = options.udpPeer->strHost;
        params.nUdpPort = options.udpPeer->nPort;
    }
    // Seconds become milliseconds here: the default of 10 gives 10000 ms.
    params.nTimeoutMs = options.nTimeoutSec * 1000;
    CJsonMeta meta;
    meta.strMode = QStringLiteral("probe");
    meta.strPeer = FormatHostPort(options.peer);
    meta.started = QDateTime::currentDateTimeUtc();

    CDeviceProbe probe;
    CSignalWatch watch;
    QObject::connect(&watch, &CSignalWatch::Interrupted, &probe, &CDeviceProbe::Cancel);
    QObject::connect(&probe, &CDeviceProbe::Step, &probe,
                     [&out](const QString& strWhat) { out.Log(strWhat); });
    // Finished quits the event loop, so exec() returns and the report can be read below.
    QObject::connect(&probe, &CDeviceProbe::Finished, qApp, &QCoreApplication::quit);
    // Start is deferred by a zero-delay timer until exec() runs the loop, so anything the probe
    // emits reaches a running loop.
    QTimer::singleShot(0, &probe, [&probe, &params] { probe.Start(params); });
    QCoreApplication::exec();
    meta.ended = QDateTime::currentDateTimeUtc();

    const CProbeReport& report = probe.Report();
    const bool bOk = report.Characterized();
    // An interruption takes precedence. Otherwise an uncharacterized report names the TCP peer and
    // its error, followed by the UDP peer and its error only when UDP was asked about.
    QString strError;
    if (report.bCancelled)
        strError = QStringLiteral("interrupted: the findings so far");
    else if (!bOk)
        strError = QStringLiteral("nothing answered: %1")
                       .arg(report.udp.bAsked ? QStringLiteral("TCP %1 (%2), UDP %3 (%4)")
                                                    .arg(report.tcp.strPeer, report.tcp.strError,
                                                         report.udp.strPeer, report.udp.strError)
                                              : QStringLiteral("TCP %1 (%2)")
                                                    .arg(report.tcp.strPeer, report.tcp.strError));
    if (!strError.isEmpty())
        out.Message(strError);
    if (options.bJson) {
        // A cancelled probe reports "ok" as false even when what it found characterizes the
        // device, while the exit code still follows bOk alone.
        QJsonObject json{{QStringLiteral("command"), QStringLiteral("probe")},
                         {QStringLiteral("probe"), report.ToJson()},
                         {QStringLiteral("ok"), bOk && !report.bCancelled}};
        if (!strError.isEmpty())
            json[QStringLiteral("error")] = strError;
        AddDocumentHead(json, meta);
        out.Result(QString::fromUtf8(QJsonDocument(json).toJson()));
    } else {
        out.Result(report.Text());
    }
    // Interrupted, it still tells what it found: "cancelled" says it stopped short.
    return bOk ? 0 : 2;
}
