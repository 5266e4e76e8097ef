/*
 * Runs the demo inside the Qt event loop: Prepare runs first, then Start is queued so it begins
 * once exec is running. The signal watch's Interrupted reaches CDemoRun::Interrupt, and Finished
 * quits the loop.
 */
#include "cli/cli_commands.h"
#include "cli/demo_run.h"
#include "cli/signal_watch.h"

#include <QCoreApplication>
#include <QJsonDocument>

int RunDemoCommand(const CRunPlan& options) {
    CConsoleOutput out;
    out.SetLogToStderr(options.bJson);
    CProfile profile;
    CDemoRun demo(options, out, profile);
    // A failed Prepare returns 2 without entering the loop; with --json it still prints the
    // document with its error.
    if (!demo.Prepare()) {
        if (options.bJson)
            out.Result(QString::fromUtf8(QJsonDocument(demo.ToJson()).toJson()));
        return 2;
    }
    CSignalWatch watch;
    QObject::connect(&watch, &CSignalWatch::Interrupted, &demo, &CDemoRun::Interrupt);
    QObject::connect(&demo, &CDemoRun::Finished, qApp, &QCoreApplication::quit);
    QMetaObject::invokeMethod(&demo, &CDemoRun::Start, Qt::QueuedConnection);
    QCoreApplication::exec();
    if (options.bJson)
        out.Result(QString::fromUtf8(QJsonDocument(demo.ToJson()).toJson()));
    return demo.ExitCode();
}
