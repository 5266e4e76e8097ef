/*
 * Checks a run's measured figures against the CLimits and records each limit broken as a
 * CLimitBreach; also writes the limits as JSON and a breach as text. AtMost and AtLeast append a
 * breach only when the figure lies on the wrong side, and an unset minimum never breaks.
 * JudgeRoundLimits judges one throughput round. JudgeLatencyLimits judges a latency run through
 * JudgeAtMost, JudgeLoss and JudgeRtt, using round 0 for the whole test. Every judge only appends,
 * so one out vector can gather the breaches of several calls.
 */
#include "engine/limits.h"

namespace {

QString Figure(double dValue, const QString& strUnit) {
    // Counts have no unit and print as whole numbers; figures with a unit get two decimals. "%" is
    // attached directly ("2.50%") and any other unit follows a space ("12.00 Mbps").
    const QString strNumber = QString::number(dValue, 'f', strUnit.isEmpty() ? 0 : 2);
    if (strUnit.isEmpty())
        return strNumber;
    return strUnit == QLatin1String("%") ? strNumber + strUnit
                                         : strNumber + QLatin1Char(' ') + strUnit;
}

void AtMost(std::vector<CLimitBreach>& out, const char* pszLimit, int nRound, double dLimit,
            double dMeasured, const char* pszUnit = "") {
    // The comparison is strict, so a figure equal to its limit passes: with the default of 0
    // mismatches allowed, 0 mismatches is not a breach.
    if (dMeasured > dLimit)
        out.push_back({QLatin1String(pszLimit), nRound, dLimit, dMeasured, QLatin1String(pszUnit)});
}

void AtLeast(std::vector<CLimitBreach>& out, const char* pszLimit, int nRound,
             const std::optional<double>& dLimit, double dMeasured) {
    // A minimum that was never set produces no breach, whatever was measured.
    if (dLimit && dMeasured < *dLimit)
        out.push_back(
            {QLatin1String(pszLimit), nRound, *dLimit, dMeasured, QStringLiteral("Mbps")});
}

// Losses as a count, or as a share of what was sent.
void AtMostLost(std::vector<CLimitBreach>& out, const CLimits& limits, int nRound, quint64 nLost,
                quint64 nSent) {
    if (!limits.bLossPercent) {
        AtMost(out, "max-loss", nRound, limits.dMaxLoss, double(nLost));
        return;
    }
    // The share is a percentage, and nothing sent counts as 0% lost: 5 lost of 200 is 2.5, which
    // breaks a max-loss of 2.
    const double dShare = nSent == 0 ? 0 : 100.0 * double(nLost) / double(nSent);
    AtMost(out, "max-loss", nRound, limits.dMaxLoss, dShare, "%");
}

} // namespace

QJsonObject LimitsJson(const CLimits& limits) {
    // The mismatch and loss limits always have values, so they are always written. The optional
    // limits and the baseline's name are written only when set.
    QJsonObject json{{QStringLiteral("max-mismatches"), qint64(limits.nMaxMismatches)},
                     {QStringLiteral("max-loss"), limits.dMaxLoss},
                     {QStringLiteral("max-loss-percent"), limits.bLossPercent}};
    const auto addSet = [&json](const char* pszName, const std::optional<double>& dValue) {
        if (dValue)
            json[QLatin1String(pszName)] = *dValue;
    };
    addSet("min-echo-mbps", limits.dMinEchoMbps);
    addSet("min-send-mbps", limits.dMinSendMbps);
    addSet("max-rtt-p99-ms", limits.dMaxRttP99Ms);
    addSet("max-drift", limits.dMaxDriftPct);
    addSet("max-regression", limits.dMaxRegressionPct);
    if (!limits.strBaseline.isEmpty())
        json[QStringLiteral("baseline")] = limits.strBaseline;
    return json;
}

QString CLimitBreach::Text() const {
    const QString strWho =
        nRound > 0 ? QStringLiteral("round %1").arg(nRound) : QStringLiteral("the test");
    // The direction comes from the limit's name: a "min" limit is a floor, so breaking it means
    // measuring below it.
    const QString strWay = strLimit.startsWith(QLatin1String("min")) ? QStringLiteral("below")
                                                                     : QStringLiteral("above");
    // The limit as the user typed it, the measured figure to two decimals.
    const QString strValue =
        QString::number(dValue, 'g', 12) + (strUnit == QLatin1String("%") ? strUnit : QString());
    // A breach that carries a reason prints that reason instead of the comparison, for example
    // "round 3 failed --min-echo-mbps 100: measured 87.50 Mbps, below the limit".
    if (!strReason.isEmpty())
        return QStringLiteral("%1 failed --%2 %3: %4").arg(strWho, strLimit, strValue, strReason);
    return QStringLiteral("%1 failed --%2 %3: measured %4, %5 the limit")
        .arg(strWho, strLimit, strValue, Figure(dMeasured, strUnit), strWay);
}

void JudgeRoundLimits(const CLimits& limits, const CRoundOutcome& round,
                      std::vector<CLimitBreach>& out) {
    // This compares mismatching arrivals against the limit, not wrong bytes: one arrival with ten
    // bad bytes counts as one.
    AtMost(out, "max-mismatches", round.nRound, double(limits.nMaxMismatches),
           double(round.mismatches.nArrivals));
    // A datagram counts as lost once, however often it went again.
    if (round.bUdp)
        AtMostLost(out, limits, round.nRound, round.nLost, round.nDatagrams);
    // An incomplete round is still judged on mismatches and losses, but its rates are left
    // unjudged.
    if (round.nVerdict == ERoundVerdict::Incomplete)
        return;
    AtLeast(out, "min-send-mbps", round.nRound, limits.dMinSendMbps, round.dSendMbps);
    // An echo too short to time is held to its round trip, which it cannot have outrun.
    AtLeast(out, "min-echo-mbps", round.nRound, limits.dMinEchoMbps,
            round.IsEchoTimed() ? round.dRecvMbps : round.dRoundTripMbps);
    // The round trip runs from the first byte handed to the socket to the last byte verified, so
    // it covers sending and echo together.
    AtLeast(out, "min-round-trip-mbps", round.nRound, limits.dMinRoundTripMbps,
            round.dRoundTripMbps);
}

void JudgeLatencyLimits(const CLimits& limits, const CLatencyCounts& counts,
                        const CRttHistogram& rtt, std::vector<CLimitBreach>& out) {
    // In a latency run, corrupted echoes are held to the max-mismatches limit.
    JudgeAtMost("max-mismatches", double(limits.nMaxMismatches), double(counts.nCorrupted), out);
    JudgeLoss(limits, counts.nLost, counts.nSent, out);
    JudgeRtt(limits, rtt, out);
}

void JudgeAtMost(const char* pszLimit, double dLimit, double dMeasured,
                 std::vector<CLimitBreach>& out) {
    // Round 0 marks the breach as belonging to the whole test.
    AtMost(out, pszLimit, 0, dLimit, dMeasured);
}

void JudgeLoss(const CLimits& limits, quint64 nLost, quint64 nSent,
               std::vector<CLimitBreach>& out) {
    AtMostLost(out, limits, 0, nLost, nSent);
}

void JudgeRtt(const CLimits& limits, const CRttHistogram& rtt, std::vector<CLimitBreach>& out) {
    // The p99 in nanoseconds is divided by 1e6 to get milliseconds (2,500,000 ns is 2.5 ms). A run
    // with no samples is not judged.
    if (limits.dMaxRttP99Ms && rtt.Count() > 0)
        AtMost(out, "max-rtt-p99-ms", 0, *limits.dMaxRttP99Ms, double(rtt.PercentileNs(99)) / 1e6,
               "ms");
}
