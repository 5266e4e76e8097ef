#pragma once

#include "engine/latency_probe.h"
#include "engine/rtt_histogram.h"

#include <QStringList>
#include <optional>

// Microseconds with one decimal, as every latency line prints them.
QString FormatUs(double dNs);

// Requests a second from the first send to the last; none with fewer than two sent.
std::optional<double> SendRate(const CLatencyCounts& counts);

// The round trips timed in one second of a run, for its line a second.
struct CLatencySecond {
    int nSecond = 0; // seconds told so far
    quint64 nCount = 0;
    quint64 nMinNs = 0;
    quint64 nMaxNs = 0;
    double dSumNs = 0;

    void Add(quint64 nRttNs);
    // The next second's line: "[N s] S sent, R received, L lost; rtt min/mean/max a/b/c us".
    QString NextLine(const CLatencyCounts& counts);
    // The second told: the next one gathers its own round trips.
    void Restart();
};

// The closing lines of a latency run, in the manner of ping and sockperf: the run, its counts,
// and the round trips when there were any.
QStringList LatencySummary(const QString& strPeer, const CLatencyParams& params,
                           const CLatencyCounts& counts, const CRttHistogram& rtt);
