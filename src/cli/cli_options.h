#pragma once

#include "cli/cli_values.h"
#include "cli/latency_options.h"
#include "cli/probe_options.h"
#include "cli/run_plan.h"
#include "cli/sweep_options.h"

#include <QHostAddress>
#include <QStringList>
#include <optional>

// The echo subcommand: which services the built-in device offers, and where.
struct CEchoOptions {
    int nTcpPort = -1; // -1: no TCP listener
    int nUdpPort = -1; // -1: no UDP port
    std::optional<CHostPort> connect;
    QHostAddress bindAddr{QHostAddress::LocalHost};
    bool bRetry = false; // --connect: try again while refused, and after each link ends
    CEchoFaults faults;  // --delay-ms, --jitter-ms
};

// The compare subcommand: two saved results, and how much worse a figure may get.
struct CCompareOptions {
    QString strBaseline;
    QString strResult;
    double dMaxRegressionPct = 0;
    bool bJson = false;
};

// One command line, understood.
struct CCliOptions {
    enum Command { Help, Test, Calibrate, Echo, Demo, Latency, Sweep, Compare, Probe };

    Command nCommand = Help;
    QString strCommand; // as named on the command line
    QString strHelp;    // printed for Help
    CRunPlan plan;      // Test, and the --json and --timeout of Demo
    CEchoOptions echo;
    bool bForceCalibration = false; // measure again over a stored calibration
    CLatencyOptions latency;
    CSweepOptions sweep;
    CCompareOptions compare;
    CProbeOptions probe;
};

// The mode a command line names, wherever options put its command ("sweep udp" with its
// transport); empty when it names none. For what a refused line can still tell.
QString ModeNamed(const QStringList& args);

// Reads the arguments (program name first). On a usage error returns nothing and sets
// strError to a one-line reason.
std::optional<CCliOptions> ParseCommandLine(const QStringList& args, QString& strError);
