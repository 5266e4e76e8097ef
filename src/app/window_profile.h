#pragma once

#include "app/cli_invocation.h"
#include "view/test_profile.h"

#include <optional>

// What a profile sets in the window: the run as the window would repeat it, the test command
// that repeats it, and the keys the window has no field for (limits, long-run options), kept
// to be written back.
struct CWindowSetup {
    CCliRun run;
    unsigned nLastTest = 0;
    CTestProfile carried;
};

// The window's setup as a profile: its run, with the keys carried from the profile it opened.
CTestProfile WindowProfile(const CCliRun& run, const CTestProfile& carried);

// The window's setup a profile describes; nothing, and why, for one the window cannot take.
std::optional<CWindowSetup> WindowSetupOf(const CTestProfile& profile, QString& strError);
