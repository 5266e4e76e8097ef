#pragma once

#include "engine/latency_probe.h"
#include "engine/outcome.h"
#include "engine/rtt_histogram.h"

#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

// The pass/fail limits a lab sets on a run, beyond the echo's own verdict. Mismatches and
// losses default to none allowed, which is what a run without limits always demanded.
struct CLimits {
    std::optional<double> dMinEchoMbps;
    std::optional<double> dMinSendMbps;
    quint64 nMaxMismatches = 0; // mismatching chunks a round, a pattern or a ping run may hold
    double dMaxLoss = 0;        // lost pings or requests, counted or in percent
    bool bLossPercent = false;
    std::optional<double> dMaxRttP99Ms;
    std::optional<double> dMaxDriftPct; // judged by the long-run summary
    std::optional<double> dMinRoundTripMbps;
    // A saved result of the same kind, and how much worse than it (beyond the noise) a
    // figure may get.
    QString strBaseline;
    QJsonObject baseline;
    std::optional<double> dMaxRegressionPct;
};

// The limits as reports carry them, by option name; those not set are left out.
QJsonObject LimitsJson(const CLimits& limits);

// One limit a round (or a whole test: round 0) broke.
struct CLimitBreach {
    QString strLimit; // the option's name: "min-echo-mbps"
    int nRound = 0;
    double dValue = 0;    // the limit as given
    double dMeasured = 0; // what the round or test measured
    QString strUnit;      // how both read: "Mbps", "ms", "%", or empty for counts
    QString strReason{};  // what broke it, where the limit alone does not say

    QString Text() const;
    bool operator==(const CLimitBreach&) const = default;
};

// Each adds the breaches it finds to out. A round stopped before its echo ended has no
// rates to judge: it fails as incomplete.
void JudgeRoundLimits(const CLimits& limits, const CRoundOutcome& round,
                      std::vector<CLimitBreach>& out);
void JudgeLatencyLimits(const CLimits& limits, const CLatencyCounts& counts,
                        const CRttHistogram& rtt, std::vector<CLimitBreach>& out);
// A count above its limit, for a whole test.
void JudgeAtMost(const char* pszLimit, double dLimit, double dMeasured,
                 std::vector<CLimitBreach>& out);
// Losses as a count, or as a share of what was sent.
void JudgeLoss(const CLimits& limits, quint64 nLost, quint64 nSent, std::vector<CLimitBreach>& out);
void JudgeRtt(const CLimits& limits, const CRttHistogram& rtt, std::vector<CLimitBreach>& out);
