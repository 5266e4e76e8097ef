#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

struct CSessionResult;
struct CRoundEntry;
struct CLatencyResult;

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
};

// One limit a round (or a whole test: round 0) broke.
struct CLimitBreach {
    QString strLimit; // the option's name: "min-echo-mbps"
    int nRound = 0;
    double dValue = 0;    // the limit as given
    double dMeasured = 0; // what the round or test measured
    QString strUnit;      // how both read: "Mbps", "ms", "%", or empty for counts

    QString Text() const;
    QJsonObject ToJson() const;
    bool operator==(const CLimitBreach&) const = default;
};

// The breaches of a run, in round order; empty when every limit held.
std::vector<CLimitBreach> JudgeLimits(const CSessionResult& result);
std::vector<CLimitBreach> JudgeLimits(const CLatencyResult& result);
// The breaches of one file round, added to out.
void JudgeRoundLimits(const CLimits& limits, const CRoundEntry& round,
                      std::vector<CLimitBreach>& out);

// The JSON verdict of a run: {"ok", "failed": [{"limit", "round", "value", "measured"}]}.
QJsonObject VerdictJson(bool bOk, const std::vector<CLimitBreach>& failed);

// How a run ended, the same fields for every command: "incomplete" and "error" with their
// reason when there is one, "interrupted", the verdict and "ok".
void AddRunEnding(QJsonObject& json, const QString& strIncomplete, const QString& strError,
                  bool bInterrupted, bool bOk, const std::vector<CLimitBreach>& failed);
