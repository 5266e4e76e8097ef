/*
 * Judges a run's figures against its limits and returns the breaches in order, and writes
 * breaches, verdicts and run endings as JSON with the same fields for every command. File runs are
 * judged round by round, with the breaches of the dropped rounds put just before the latest round.
 * Pattern and ping runs are judged on whole-run figures. Breaches that belong to the run as a
 * whole always come last.
 */
#include "cli/run_limits.h"

#include "cli/latency_report.h"
#include "cli/session_result.h"

#include <QJsonArray>

QJsonObject BreachJson(const CLimitBreach& breach) {
    // A round of 0 or less is written as JSON null, and "unit" and "reason" are written only when
    // they are not empty.
    QJsonObject json{
        {QStringLiteral("limit"), breach.strLimit},
        {QStringLiteral("round"), breach.nRound > 0 ? QJsonValue(breach.nRound) : QJsonValue()},
        {QStringLiteral("value"), breach.dValue},
        {QStringLiteral("measured"), breach.dMeasured}};
    if (!breach.strUnit.isEmpty())
        json[QStringLiteral("unit")] = breach.strUnit;
    if (!breach.strReason.isEmpty())
        json[QStringLiteral("reason")] = breach.strReason;
    return json;
}

std::vector<CLimitBreach> JudgeLimits(const CSessionResult& result) {
    const CLimits& limits = result.plan.limits;
    const double dMaxMismatches = double(limits.nMaxMismatches);
    std::vector<CLimitBreach> out;
    switch (result.plan.nKind) {
    case CRunPlan::TcpFile:
    case CRunPlan::UdpFile:
        // The dropped rounds' breaches go in before the latest round is judged, so the list keeps
        // round order: first rounds, dropped rounds, then the latest.
        for (const CRoundEntry& round : result.record.Rounds()) {
            // The dropped rounds lie between the kept first ones and the latest.
            if (&round == result.record.LastRound())
                out.insert(out.end(), result.dropped.breaches.begin(),
                           result.dropped.breaches.end());
            JudgeRoundLimits(limits, round, out);
        }
        break;
    case CRunPlan::TcpPattern:
        // A pattern run's mismatch count is the number of arrivals recorded as misses.
        JudgeAtMost("max-mismatches", dMaxMismatches, double(result.misses.nArrivals), out);
        break;
    case CRunPlan::Ping:
        JudgeAtMost("max-mismatches", dMaxMismatches, double(result.nPingFails), out);
        // Ping loss is judged against the number of ping results.
        JudgeLoss(limits, quint64(result.nPingLosses), result.nPingResults, out);
        JudgeRtt(limits, result.pingRtt, out);
        break;
    }
    out.insert(out.end(), result.runBreaches.begin(), result.runBreaches.end());
    return out;
}

std::vector<CLimitBreach> JudgeLimits(const CLatencyResult& result) {
    const CLimits& limits = result.options.limits;
    std::vector<CLimitBreach> out;
    JudgeLatencyLimits(limits, result.counts, result.histogram, out);
    out.insert(out.end(), result.runBreaches.begin(), result.runBreaches.end());
    return out;
}

void AddReason(QString& strReasons, const QString& strWhy) {
    // An empty strWhy changes nothing, and "; " appears only between two reasons: "a" followed by
    // "b" gives "a; b".
    if (!strWhy.isEmpty())
        strReasons += (strReasons.isEmpty() ? QString() : QStringLiteral("; ")) + strWhy;
}

void AddRunEnding(QJsonObject& json, const QString& strIncomplete, const QString& strError,
                  bool bInterrupted, const QJsonObject& verdict) {
    if (!strIncomplete.isEmpty())
        json[QStringLiteral("incomplete")] = strIncomplete;
    if (!strError.isEmpty())
        json[QStringLiteral("error")] = strError;
    json[QStringLiteral("interrupted")] = bInterrupted;
    json[QStringLiteral("verdict")] = verdict;
    // The top-level "ok" is copied from the verdict, so the two never disagree.
    json[QStringLiteral("ok")] = verdict.value(QLatin1String("ok"));
}

QJsonObject VerdictJson(bool bOk, const std::vector<CLimitBreach>& failed) {
    QJsonArray list;
    for (const CLimitBreach& breach : failed)
        list.append(BreachJson(breach));
    return QJsonObject{{QStringLiteral("ok"), bOk}, {QStringLiteral("failed"), list}};
}
