#pragma once

#include "cli/cli_values.h"
#include "cli/knob_options.h"
#include "cli/run_limits.h"
#include "cli/stream_options.h"

#include <QString>
#include <cstdint>

// What one test run does: its kind, its link and its parameters.
struct CRunPlan {
    enum Kind { TcpFile, UdpFile, TcpPattern, Ping };

    Kind nKind = TcpFile;
    bool bListen = false; // TCP: the device connects to us
    quint16 nListenPort = 0;
    CHostPort peer;         // TCP connect target, UDP peer
    int nLocalPort = -1;    // UDP: the local port to send from; -1 lets the system choose
    QString strFile;        // file tests
    quint32 nRounds = 1;    // file tests
    bool bInfinite = false; // file tests
    quint32 nSize = 100;    // pattern tests
    std::uint8_t byBase = 97;
    quint32 nPingCount = 0; // ping: result lines to wait for; 0 until interrupted
    int nTimeoutSec = 10;   // no echo progress for this long ends the round; 0 never
    bool bJson = false;
    CLimits limits;
    QString strJunit;          // a JUnit XML report goes here, when set
    qint64 nDurationMs = 0;    // file tests: rounds go on until this long has passed; 0 no end
    int nGapMs = -1;           // file tests: the pause between rounds; -1 the window's own
    quint32 nSummaryEvery = 0; // file tests: a summary after every N rounds; 0 only at the end
    bool bReconnect = false;   // TCP file tests: a dropped link is made again and the run goes on
    CStreamOptions stream;     // what the run shows while it runs, and the CSV table
    CKnobs knobs;              // a generated payload, socket settings

    QString Name() const;
};
