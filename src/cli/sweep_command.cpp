/*
 * Runs the sweep subcommand. It checks the --csv target before any size is measured, then runs the
 * sweep on the Qt event loop until it finishes or a signal interrupts it. Afterwards it writes the
 * CSV and prints either JSON or a table followed by any limit found. A report that cannot be
 * written makes the exit code 2, whatever the run's own code.
 */
#include "cli/cli_commands.h"
#include "cli/signal_watch.h"
#include "cli/sweep_report.h"
#include "view/report_file.h"

#include <QCoreApplication>
#include <QJsonDocument>

int RunSweepCommand(const CSweepOptions& sweep) {
    CConsoleOutput out;
    // Stdout carries the rows alone; the rounds' log goes with the messages.
    out.SetLogToStderr(true);
    CProfile profile;
    CSweepRun run(sweep, out, profile);
    // Known before the first size runs, not after the last.
    QString strCsvWhy = sweep.strCsv.isEmpty() ? QString() : CReportFile::Check(sweep.strCsv);
    if (strCsvWhy.isEmpty()) {
        CSignalWatch watch;
        QObject::connect(&watch, &CSignalWatch::Interrupted, &run, &CSweepRun::Interrupt);
        QObject::connect(&run, &CSweepRun::Finished, qApp, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        // Queued, so Start runs only once exec has begun; Finished's queued quit then ends that
        // same loop.
        QMetaObject::invokeMethod(&run, &CSweepRun::Start, Qt::QueuedConnection);
        QCoreApplication::exec();
        // Rows measured before an interruption are still written to the CSV.
        if (!sweep.strCsv.isEmpty())
            strCsvWhy = WriteReportFile(sweep.strCsv, SweepCsv(run.Rows()).toUtf8());
    }
    if (!strCsvWhy.isEmpty()) {
        strCsvWhy = QStringLiteral("cannot write --csv %1: %2").arg(sweep.strCsv, strCsvWhy);
        out.Message(strCsvWhy);
    }
    if (sweep.bJson)
        out.Result(QString::fromUtf8(QJsonDocument(SweepJson(sweep, run, strCsvWhy)).toJson()));
    else
        out.Result(SweepTable(run.Rows()) + (run.Driver().LimitFound()
                                                 ? run.Driver().LimitText() + QLatin1Char('\n')
                                                 : QString()));
    return strCsvWhy.isEmpty() ? run.ExitCode() : 2;
}
