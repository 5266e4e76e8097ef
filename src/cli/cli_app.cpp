#include "cli_commands.h"
#include "console_output.h"
#include "signal_watch.h"
#include "test_session.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTimer>

int RunCli(const QStringList& args) {
    QString strError;
    const std::optional<CCliOptions> options = ParseCommandLine(args, strError);
    if (!options) {
        CConsoleOutput().Message(strError);
        return 2;
    }
    switch (options->nCommand) {
    case CCliOptions::Help:
        CConsoleOutput().Result(options->strHelp);
        return 0;
    case CCliOptions::Test:
        return RunTestCommand(options->plan);
    case CCliOptions::Calibrate:
        return RunCalibrateCommand();
    case CCliOptions::Echo:
        return RunEchoCommand(options->echo);
    case CCliOptions::Demo:
        break;
    }
    return RunDemoCommand(options->plan);
}

int RunTestCommand(const CTestPlan& plan) {
    CConsoleOutput out;
    out.SetLogToStderr(plan.bJson);
    // The window's own store, so a calibration made by either face serves both.
    CProfile profile;
    CTestSession session(plan, out, profile);
    CSignalWatch watch;
    QObject::connect(&watch, &CSignalWatch::Interrupted, &session, &CTestSession::Interrupt);
    QObject::connect(&session, &CTestSession::Finished, qApp, &QCoreApplication::quit);
    QTimer::singleShot(0, &session, &CTestSession::Start);
    QCoreApplication::exec();
    if (plan.bJson)
        out.Result(QString::fromUtf8(QJsonDocument(session.Result().ToJson()).toJson()));
    return session.Result().ExitCode();
}
