#pragma once

#include "cli/cli_values.h"
#include "cli/run_limits.h"
#include "cli/stream_options.h"
#include "echo/echo_device.h"
#include "engine/latency_probe.h"

#include <QString>
#include <optional>

class QCommandLineParser;

// The latency subcommand: the run's parameters and what the face does with its results.
struct CLatencyOptions {
    CLatencyParams params;
    CSocketSettings sockets; // source address, buffers, mark
    CHostPort peer;
    bool bJson = false;
    int nTimeoutSec = 10; // TCP: the connection must be made, and an owed echo move, in this
                          // time; 0 never ends it
    QString strSamples;   // every sample as CSV, when set
    CLimits limits;
    QString strJunit;      // a JUnit XML report goes here, when set
    CStreamOptions stream; // --json-stream, --timestamps
};

void AddLatencyOptions(QCommandLineParser& parser);
// Reads the parsed options; false with a one-line reason in strError on a usage error.
bool ReadLatencyOptions(const QCommandLineParser& parser, CLatencyOptions& latency,
                        QString& strError);
// Milliseconds as typed, decimals allowed ("2", "0.5"), in microseconds.
std::optional<qint64> ParseMilliseconds(const QString& strOption, const QString& strText,
                                        double dMaxMs, QString& strError);

// The echo device's delay fault as options of the echo subcommand: --delay-ms, --jitter-ms.
void AddDelayFaultOptions(QCommandLineParser& parser);
bool ReadDelayFault(const QCommandLineParser& parser, CEchoFaults& faults, QString& strError);
