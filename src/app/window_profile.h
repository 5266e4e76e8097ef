#pragma once

#include "app/cli_invocation.h"
#include "dialogs/latency_dlg.h"
#include "dialogs/sweep_dlg.h"
#include "view/run_profile.h"

#include <optional>

// What a profile sets in the window: the run as the window would repeat it, the test command
// that repeats it, and the keys the window has no field for (limits, long-run options), kept
// to be written back.
struct CWindowSetup {
    CWindowRun run; // a sweep's link and settings too
    unsigned nLastTest = 0;
    unsigned nKnobs = 0; // the advanced settings its test takes
    CRunProfile carried;
    CLatencyDlgData latency; // a latency profile's answers
    CSweepDlgData sweep;     // a sweep profile's answers, its list of sizes as written in strSizes
    QString strSizes;
};

// The advanced settings a profile's command takes.
unsigned ProfileKnobs(const QString& strCommand);

// The window's setup as a profile: its run, with the keys carried from the profile it opened.
CRunProfile WindowProfile(const CWindowRun& run, const CRunProfile& carried);
// The latency test the dialog's answers describe, over the link's advanced settings (knobs).
CRunProfile LatencyProfile(const CLatencyDlgData& latency,
                           const QList<QPair<QString, QString>>& knobs, const CRunProfile& carried);
// The sweep the dialog's answers describe, over run's link and settings.
CRunProfile SweepProfile(const CWindowRun& run, const CSweepDlgData& sweep, const QString& strSizes,
                         const CRunProfile& carried);

// The window's setup a profile describes; nothing, and why, for one the window cannot take.
std::optional<CWindowSetup> WindowSetupOf(const CRunProfile& profile, QString& strError);
