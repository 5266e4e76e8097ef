#pragma once

#include "cli/cli_values.h"

#include <optional>

class QCommandLineParser;

// The probe subcommand: where the device's echo services are, and how long a first answer
// may take.
struct CProbeOptions {
    CHostPort peer;                   // TCP echo
    std::optional<CHostPort> udpPeer; // UDP echo, probed when given
    bool bJson = false;
    int nTimeoutSec = 10;
};

void AddProbeOptions(QCommandLineParser& parser);
// Reads the parsed options; false with a one-line reason in strError on a usage error.
bool ReadProbeOptions(const QCommandLineParser& parser, CProbeOptions& probe, QString& strError);
