#include "cli_commands.h"
#include "console_host.h"
#include "zentap_view.h"

int RunCalibrateCommand() {
    CConsoleOutput out;
    CProfile profile;
    CConsoleAnswers answers;
    // Asked to calibrate, the command always measures, also over a stored calibration.
    answers.bYes = true;
    CConsoleHost host(out, profile, answers);
    CZentapView view(host);
    view.OnInitialUpdate();
    out.Message(QStringLiteral("measuring the time-stamp counter for 5 seconds"));
    view.OnCommand(ID_CPU_TICK);
    out.Result(QStringLiteral("%1 ticks per second, stored in %2\n")
                   .arg(view.m_nTicksPerSec)
                   .arg(profile.Settings().fileName()));
    return 0;
}
