/*
 * Runs the time-stamp counter calibration from the command line. A stored rate is only reported
 * unless --force is given. Otherwise the view calibrates, and a local event loop waits for
 * CalibrationFinished before reporting whether the rate was stored. The exit status is 0 when a
 * rate is stored and 1 when it could not be written.
 */
#include "cli/cli_commands.h"
#include "cli/console_host.h"
#include "engine/zentap_view.h"

#include <QEventLoop>

int RunCalibrateCommand(bool bForce) {
    CConsoleOutput out;
    CProfile profile;
    // The window's "Recalculate?" question has no one to answer it here: --force does.
    CConsoleHost host(out, profile, true);
    CZentapView view(host);
    view.OnInitialUpdate();
    const QString strWhere = profile.Settings().fileName();
    if (view.IsCalibrationStored() && !bForce) {
        out.Message(QStringLiteral("a calibration is stored already; --force measures again"));
        out.Result(QStringLiteral("%1 ticks per second, stored in %2\n")
                       .arg(view.State().m_nTicksPerSec)
                       .arg(strWhere));
        return 0;
    }
    bool bStored = false;
    QEventLoop loop;
    QObject::connect(&view, &CZentapView::CalibrationFinished, &loop, [&](bool bKept) {
        bStored = bKept;
        loop.quit();
    });
    out.Message(QStringLiteral("measuring the time-stamp counter for 5 seconds"));
    // The host is muted only while Calibrate runs, so the recalculation question is not printed;
    // the host built with true above answers it.
    host.SetMuted(true); // the question the command line answers by its --force
    view.Calibrate();
    host.SetMuted(false);
    // This blocks until the lambda records the signal's flag in bStored and quits the loop.
    loop.exec();
    if (!bStored) {
        out.Message(QStringLiteral("the rate of %1 ticks per second was measured but not stored: "
                                   "%2 cannot be written")
                        .arg(view.State().m_nTicksPerSec)
                        .arg(strWhere));
        return 1;
    }
    out.Result(QStringLiteral("%1 ticks per second, stored in %2\n")
                   .arg(view.State().m_nTicksPerSec)
                   .arg(strWhere));
    return 0;
}
