#pragma once

#include "engine/latency_probe.h"
#include "engine/rtt_histogram.h"

#include <QStringList>
#include <optional>

// Microseconds with one decimal, as every latency line prints them.
QString FormatUs(double dNs);

// Requests a second from the first send to the last; none with fewer than two sent.
std::optional<double> SendRate(const CLatencyCounts& counts);

// The closing lines of a latency run, in the manner of ping and sockperf: the run, its counts,
// and the round trips when there were any.
QStringList LatencySummary(const QString& strPeer, const CLatencyParams& params,
                           const CLatencyCounts& counts, const CRttHistogram& rtt);
