#pragma once

#include "cli/run_limits.h"

#include <QString>
#include <optional>

class QCommandLineParser;

// The options that judge and report a run, shared by the test commands and latency:
// limits, the JUnit report and the long-run controls.
enum ERunOptions : unsigned {
    kRateLimits = 1, // --min-echo-mbps, --min-send-mbps, --min-round-trip-mbps
    kLossLimit = 2,  // --max-loss
    kRttLimit = 4,   // --max-rtt-p99-ms
    kLongRun = 8,    // --duration, --gap-ms, --summary-every, --max-drift
};

void AddRunOptions(QCommandLineParser& parser, unsigned nWhich);
// Reads --max-mismatches and the limits of nWhich; false with a one-line reason in strError.
bool ReadLimitOptions(const QCommandLineParser& parser, unsigned nWhich, CLimits& limits,
                      QString& strError);

// "8h", "90m", "30s", "2d" or plain seconds, in milliseconds.
std::optional<qint64> ParseDuration(const QString& strOption, const QString& strText,
                                    QString& strError);
