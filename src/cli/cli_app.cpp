#include "cli/cli_commands.h"
#include "cli/cli_log.h"
#include "cli/console_output.h"
#include "cli/json_stream.h"
#include "cli/junit_report.h"
#include "cli/live_report.h"
#include "cli/signal_watch.h"
#include "cli/test_session.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace {

// A script that asked for JSON gets one object even when the command line was wrong, with
// what is known of a run that never started: the version, host, clock, mode and when.
void PrintUsageError(const QStringList& args, const QString& strError) {
    CConsoleOutput out;
    out.Message(strError);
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

int RunTestCommand(const CTestPlan& plan) {
    CConsoleOutput out;
    out.SetLogToStderr(plan.bJson || plan.stream.bJsonStream);
    out.SetTimestamps(plan.stream.bTimestamps);
    // The window's own store, so a calibration made by either face serves both.
    CProfile profile;
    CTestSession session(plan, out, profile);
    CLiveReport live(plan, out, session);
    if (const QString strWhy = live.Begin(); !strWhy.isEmpty()) {
        out.Message(strWhy);
        return 2;
    }
    CSignalWatch watch;
    QObject::connect(&watch, &CSignalWatch::Interrupted, &session, &CTestSession::Interrupt);
    QObject::connect(&session, &CTestSession::Finished, qApp, &QCoreApplication::quit);
    QTimer::singleShot(0, &session, &CTestSession::Start);
    QCoreApplication::exec();
    live.End(session.Result());
    if (plan.bJson)
        out.Result(QString::fromUtf8(QJsonDocument(session.Result().ToJson()).toJson()));
    int nExit = session.Result().ExitCode();
    if (!live.CsvError().isEmpty()) {
        // The table is what the user asked to keep: a run without it is no success.
        out.Message(live.CsvError());
        nExit = std::max(nExit, 2);
    }
    return WithJunit(plan.strJunit, JunitReport(session.Result()), nExit);
}

int WithJunit(const QString& strPath, const QByteArray& xml, int nExit) {
    if (strPath.isEmpty())
        return nExit;
    const QString strWhy = WriteJunitReport(strPath, xml);
    if (strWhy.isEmpty())
        return nExit;
    // CI reads the report: a run without it is no success, like a lost stdout.
    CConsoleOutput().Message(QStringLiteral("cannot write --junit %1: %2").arg(strPath, strWhy));
    return std::max(nExit, 2);
}
