#include "cli/run_limits.h"

#include "cli/latency_report.h"
#include "cli/session_result.h"

#include <QJsonArray>

namespace {

QString Figure(double dValue, const QString& strUnit) {
    const QString strNumber = QString::number(dValue, 'f', strUnit.isEmpty() ? 0 : 2);
    if (strUnit.isEmpty())
        return strNumber;
    return strUnit == QLatin1String("%") ? strNumber + strUnit
                                         : strNumber + QLatin1Char(' ') + strUnit;
}

void AtMost(std::vector<CLimitBreach>& out, const char* pszLimit, int nRound, double dLimit,
            double dMeasured, const char* pszUnit = "") {
    if (dMeasured > dLimit)
        out.push_back({QLatin1String(pszLimit), nRound, dLimit, dMeasured, QLatin1String(pszUnit)});
}

void AtLeast(std::vector<CLimitBreach>& out, const char* pszLimit, int nRound,
             const std::optional<double>& dLimit, double dMeasured) {
    if (dLimit && dMeasured < *dLimit)
        out.push_back(
            {QLatin1String(pszLimit), nRound, *dLimit, dMeasured, QStringLiteral("Mbps")});
}

// Losses against --max-loss, as a count or as a share of what was sent.
void JudgeLoss(std::vector<CLimitBreach>& out, const CLimits& limits, quint64 nLost,
               quint64 nSent) {
    if (!limits.bLossPercent) {
        AtMost(out, "max-loss", 0, limits.dMaxLoss, double(nLost));
        return;
    }
    const double dShare = nSent == 0 ? 0 : 100.0 * double(nLost) / double(nSent);
    AtMost(out, "max-loss", 0, limits.dMaxLoss, dShare, "%");
}

void JudgeRtt(std::vector<CLimitBreach>& out, const CLimits& limits, const CRttHistogram& rtt) {
    if (limits.dMaxRttP99Ms && rtt.Count() > 0)
        AtMost(out, "max-rtt-p99-ms", 0, *limits.dMaxRttP99Ms, double(rtt.PercentileNs(99)) / 1e6,
               "ms");
}

} // namespace

QString CLimitBreach::Text() const {
    const QString strWho =
        nRound > 0 ? QStringLiteral("round %1").arg(nRound) : QStringLiteral("the test");
    const QString strWay = strLimit.startsWith(QLatin1String("min")) ? QStringLiteral("below")
                                                                     : QStringLiteral("above");
    // The limit as the user typed it, the measured figure to two decimals.
    const QString strValue =
        QString::number(dValue, 'g', 12) + (strUnit == QLatin1String("%") ? strUnit : QString());
    return QStringLiteral("%1 failed --%2 %3: measured %4, %5 the limit")
        .arg(strWho, strLimit, strValue, Figure(dMeasured, strUnit), strWay);
}

QJsonObject CLimitBreach::ToJson() const {
    QJsonObject json{{QStringLiteral("limit"), strLimit},
                     {QStringLiteral("round"), nRound > 0 ? QJsonValue(nRound) : QJsonValue()},
                     {QStringLiteral("value"), dValue},
                     {QStringLiteral("measured"), dMeasured}};
    if (!strUnit.isEmpty())
        json[QStringLiteral("unit")] = strUnit;
    return json;
}

void JudgeRoundLimits(const CLimits& limits, const CRoundEntry& round,
                      std::vector<CLimitBreach>& out) {
    AtMost(out, "max-mismatches", round.nRound, double(limits.nMaxMismatches),
           double(round.mismatches.nArrivals));
    // A round that never ended has no rates to judge; it fails as incomplete.
    if (!round.IsFinished())
        return;
    AtLeast(out, "min-send-mbps", round.nRound, limits.dMinSendMbps, round.dSendMbps);
    AtLeast(out, "min-echo-mbps", round.nRound, limits.dMinEchoMbps, round.dRecvMbps);
}

std::vector<CLimitBreach> JudgeLimits(const CSessionResult& result) {
    const CLimits& limits = result.plan.limits;
    const double dMaxMismatches = double(limits.nMaxMismatches);
    std::vector<CLimitBreach> out;
    switch (result.plan.nKind) {
    case CTestPlan::TcpFile:
    case CTestPlan::UdpFile:
        for (size_t i = 0; i < result.record.Rounds().size(); ++i) {
            // The dropped rounds lie between the kept first ones and the latest.
            if (i + 1 == result.record.Rounds().size())
                out.insert(out.end(), result.dropped.breaches.begin(),
                           result.dropped.breaches.end());
            JudgeRoundLimits(limits, result.record.Rounds()[i], out);
        }
        break;
    case CTestPlan::TcpPattern:
        AtMost(out, "max-mismatches", 0, dMaxMismatches, double(result.misses.nArrivals));
        break;
    case CTestPlan::Ping:
        AtMost(out, "max-mismatches", 0, dMaxMismatches, double(result.nPingFails));
        JudgeLoss(out, limits, quint64(result.nPingLosses), result.nPingResults);
        JudgeRtt(out, limits, result.pingRtt);
        break;
    }
    out.insert(out.end(), result.runBreaches.begin(), result.runBreaches.end());
    return out;
}

std::vector<CLimitBreach> JudgeLimits(const CLatencyResult& result) {
    const CLimits& limits = result.options.limits;
    std::vector<CLimitBreach> out;
    AtMost(out, "max-mismatches", 0, double(limits.nMaxMismatches),
           double(result.counts.nCorrupted));
    JudgeLoss(out, limits, result.counts.nLost, result.counts.nSent);
    JudgeRtt(out, limits, result.histogram);
    return out;
}

void AddRunEnding(QJsonObject& json, const QString& strIncomplete, const QString& strError,
                  bool bInterrupted, bool bOk, const std::vector<CLimitBreach>& failed) {
    if (!strIncomplete.isEmpty())
        json[QStringLiteral("incomplete")] = strIncomplete;
    if (!strError.isEmpty())
        json[QStringLiteral("error")] = strError;
    json[QStringLiteral("interrupted")] = bInterrupted;
    json[QStringLiteral("verdict")] = VerdictJson(bOk, failed);
    json[QStringLiteral("ok")] = bOk;
}

QJsonObject VerdictJson(bool bOk, const std::vector<CLimitBreach>& failed) {
    QJsonArray list;
    for (const CLimitBreach& breach : failed)
        list.append(breach.ToJson());
    return QJsonObject{{QStringLiteral("ok"), bOk}, {QStringLiteral("failed"), list}};
}
