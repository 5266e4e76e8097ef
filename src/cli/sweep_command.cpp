#include "cli/cli_commands.h"
#include "cli/signal_watch.h"
#include "cli/sweep_report.h"

#include <QCoreApplication>
#include <QJsonDocument>

int RunSweepCommand(const CSweepOptions& sweep) {
    CConsoleOutput out;
    // Stdout carries the rows alone; the rounds' log goes with the messages.
    out.SetLogToStderr(true);
    CProfile profile;
    CSweepRun run(sweep, out, profile);
    CSignalWatch watch;
    QObject::connect(&watch, &CSignalWatch::Interrupted, &run, &CSweepRun::Interrupt);
    QObject::connect(&run, &CSweepRun::Finished, qApp, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QMetaObject::invokeMethod(&run, &CSweepRun::Start, Qt::QueuedConnection);
    QCoreApplication::exec();
    if (sweep.bJson)
        out.Result(QString::fromUtf8(QJsonDocument(SweepJson(sweep, run)).toJson()));
    else
        out.Result(sweep.bCsv ? SweepCsv(run.Rows()) : SweepTable(run.Rows()));
    return run.ExitCode();
}
