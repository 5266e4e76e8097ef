/*
 * Names and judges a test run and writes its JSON report. CSessionResult gathers what the run
 * found: file rounds go into its record, and while more than kKeptRounds are held, each latest
 * round is folded into a dropped tally before the next is added, so counts, failures and breaches
 * survive without the full list. TestProblem, HeldSoFar, IsOk, Error and Incomplete derive the
 * outcome from the plan and these counts. ExitCode, Verdict and ToJson turn it into an exit status
 * and a report whose keys depend on the plan's kind.
 */
#include "cli/session_result.h"

#include "cli/latency_report.h"
#include "cli/run_limits.h"
#include "engine/session_json.h"

#include <QJsonArray>

// The Ping case breaks out to the shared return, so any value outside the other three cases also
// names "ping".
QString CRunPlan::Name() const {
    switch (nKind) {
    case TcpFile:
        return QStringLiteral("tcp");
    case UdpFile:
        return QStringLiteral("udp");
    case TcpPattern:
        return QStringLiteral("tcp-pattern");
    case Ping:
        break;
    }
    return QStringLiteral("ping");
}

// Writes exactly one of the two keys: the payload's name when one is set, else the file path.
void AddPayloadJson(QJsonObject& json, const CRunPlan& plan) {
    if (plan.knobs.payload)
        json[QStringLiteral("payload")] = plan.knobs.payload->Name();
    else
        json[QStringLiteral("file")] = plan.strFile;
}

// An unfinished echo is Incomplete whatever its counts; only a finished one is weighed against the
// expected size and mismatches.
ERoundVerdict JudgeEcho(bool bFinished, const CMismatchTally& mismatches, quint64 nEchoed,
                        quint64 nExpected) {
    return bFinished ? JudgeRound(nExpected, nEchoed, mismatches) : ERoundVerdict::Incomplete;
}

ERoundVerdict CSessionResult::PatternVerdict() const {
    return JudgeEcho(bPatternDone, misses, nPatternRecv, plan.nSize);
}

namespace {

// The rounds between the kept first ones and the latest: how many, and what they found.
QJsonObject DroppedJson(const CDroppedRounds& dropped) {
    QJsonObject json{{QStringLiteral("count"), qint64(dropped.nCount)},
                     {QStringLiteral("first"), dropped.nFirst},
                     {QStringLiteral("failed"), qint64(dropped.nFailed)},
                     {QStringLiteral("echoed"), qint64(dropped.nEchoed)}};
    if (!dropped.strFirstFailure.isEmpty())
        json[QStringLiteral("first_failure")] = dropped.strFirstFailure;
    if (dropped.nBreachesOmitted > 0)
        json[QStringLiteral("breaches_omitted")] = qint64(dropped.nBreachesOmitted);
    return json;
}

QJsonObject OutageJson(const CRoundEntry& round) {
    return QJsonObject{
        {QStringLiteral("began"), round.outageBegan.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("seconds"),
         round.dOutageSec < 0 ? QJsonValue() : QJsonValue(round.dOutageSec)},
        {QStringLiteral("reason"), round.strOutage}};
}

bool IsFileKind(const CRunPlan& plan) {
    return plan.nKind == CRunPlan::TcpFile || plan.nKind == CRunPlan::UdpFile;
}

// A listening run's peer is the device that connected, or else the port it listened on.
QString ListenedPeer(const CRunPlan& plan, const QString& strDevice) {
    // A connecting run names its host and port; a listening run names the device that connected,
    // or "listening on 5000" for port 5000 before any did.
    if (!plan.bListen)
        return FormatHostPort(plan.peer);
    return strDevice.isEmpty() ? QStringLiteral("listening on %1").arg(plan.nListenPort)
                               : strDevice;
}

// What the run was told to do, beside the socket settings it read back.
QJsonObject SettingsJson(const CRunPlan& plan, QJsonObject settings) {
    // The socket settings come in by value, and this copy gains the plan's keys. Pattern and ping
    // runs both take the else branch, so a ping run reports size and base beside its count; rounds
    // is null for an infinite run, and 1500 ms of duration is written as 1.5.
    settings[QStringLiteral("timeout_seconds")] = plan.nTimeoutSec;
    if (IsFileKind(plan)) {
        AddPayloadJson(settings, plan);
        settings[QStringLiteral("rounds")] = plan.bInfinite ? QJsonValue() : qint64(plan.nRounds);
        settings[QStringLiteral("gap_ms")] = plan.nGapMs;
        settings[QStringLiteral("duration_seconds")] = double(plan.nDurationMs) / 1000.0;
        settings[QStringLiteral("interval_seconds")] = plan.stream.dIntervalSec;
        settings[QStringLiteral("reconnect")] = plan.bReconnect;
    } else {
        settings[QStringLiteral("size")] = qint64(plan.nSize);
        settings[QStringLiteral("base")] = int(plan.byBase);
    }
    if (plan.nKind == CRunPlan::Ping)
        settings[QStringLiteral("count")] = qint64(plan.nPingCount);
    return settings;
}

} // namespace

const CRoundEntry& CSessionResult::AddRound(const CRoundOutcome& outcome,
                                            const QDateTime& started) {
    // The latest round beyond the kept ones can no longer change once the next arrives, so it is
    // tallied now: the first tallied round sets nFirst, echoed bytes add up, and only the first
    // echo failure and first failure keep their text.
    if (record.Rounds().size() > kKeptRounds) {
        // The latest round beyond the kept ones is final once the next one starts.
        const CRoundEntry& last = *record.LastRound();
        if (dropped.nCount++ == 0)
            dropped.nFirst = last.nRound;
        dropped.nEchoed += last.nEchoed;
        if (!last.strProblem.isEmpty() && dropped.nEchoFailed++ == 0)
            dropped.strFirstEchoFailure =
                QStringLiteral("round %1: %2").arg(last.nRound).arg(last.strProblem);
        if (last.IsFailed()) {
            ++dropped.nFailed;
            // A failed round with no echo problem is described by its first limit breach.
            if (dropped.strFirstFailure.isEmpty())
                dropped.strFirstFailure =
                    QStringLiteral("round %1: %2")
                        .arg(last.nRound)
                        .arg(last.strProblem.isEmpty() ? last.breaches.front().Text()
                                                       : last.strProblem);
        }
        // Breaches are kept up to CMismatchTally::kMaxDetails; any beyond are only counted.
        for (const CLimitBreach& breach : last.breaches) {
            if (dropped.breaches.size() < CMismatchTally::kMaxDetails)
                dropped.breaches.push_back(breach);
            else
                ++dropped.nBreachesOmitted;
        }
    }
    // The record judges each round by the plan's limits, as the verdict does.
    record.SetLimits(plan.limits);
    return record.AddRound(outcome, started);
}

void CSessionResult::AddPingLine(const QString& strLine) {
    // Every line is counted but only the first kKeptRounds are stored; ToJson reports the rest as
    // results_dropped.
    ++nPingResults;
    if (size_t(pingLines.size()) < kKeptRounds)
        pingLines.append(strLine);
}

// The first reason found wins: a run error, then a stored incompleteness reason, then a check by
// kind. A file run with 3 of 5 planned rounds gives "3 of 5 rounds ran", while an infinite run
// needs only one round. A finished pattern whose byte count differs is named by JudgeRound's
// verdict with no mismatches.
QString CSessionResult::TestProblem() const {
    if (!strError.isEmpty())
        return strError;
    if (!strIncomplete.isEmpty())
        return strIncomplete;
    switch (plan.nKind) {
    case CRunPlan::TcpFile:
    case CRunPlan::UdpFile:
        if (record.RoundCount() == 0)
            return QStringLiteral("no round ran");
        if (!plan.bInfinite && record.RoundCount() < plan.nRounds)
            return QStringLiteral("%1 of %2 rounds ran").arg(record.RoundCount()).arg(plan.nRounds);
        return QString();
    case CRunPlan::TcpPattern:
        if (!bPatternDone)
            return QStringLiteral("incomplete: %1 of %2 bytes echoed")
                .arg(nPatternRecv)
                .arg(plan.nSize);
        if (nPatternRecv != plan.nSize)
            return QStringLiteral("%1: %2 bytes echoed for %3 sent")
                .arg(VerdictName(JudgeRound(plan.nSize, nPatternRecv, {})))
                .arg(nPatternRecv)
                .arg(plan.nSize);
        return QString();
    case CRunPlan::Ping:
        break;
    }
    // A ping count of 0 sets no required number of result lines.
    if (nPingRounds == 0)
        return QStringLiteral("no ping reply");
    if (plan.nPingCount != 0 && nPingResults < plan.nPingCount)
        return QStringLiteral("%1 of %2 result lines").arg(nPingResults).arg(plan.nPingCount);
    return QString();
}

bool CSessionResult::IsOk() const {
    // Verified means everything the run started came back right and held every limit;
    // nothing started, nothing shown.
    return TestProblem().isEmpty() && HeldSoFar();
}

// TestProblem is not consulted here, so this can hold for a run that has not finished its plan;
// failures among dropped rounds count, as do kept rounds' echo problems.
bool CSessionResult::HeldSoFar() const {
    // Mismatches and losses are limits of their own.
    if (!strError.isEmpty() || !strOutputError.isEmpty() || !JudgeLimits(*this).empty() ||
        dropped.nFailed > 0)
        return false;
    return std::all_of(record.Rounds().begin(), record.Rounds().end(),
                       [](const CRoundEntry& round) { return round.strProblem.isEmpty(); });
}

int CSessionResult::ExitCode() const {
    // A run or output error gives 2 before the verdict is looked at; otherwise 0 for a verified
    // run and 1 for any other.
    if (!Error().isEmpty())
        return 2;
    return IsOk() ? 0 : 1;
}

QString CSessionResult::Error() const {
    QString strWhy = strError;
    AddReason(strWhy, strOutputError);
    return strWhy;
}

// When a reason or an error is already set, only the stored reason is returned, so an error is not
// also reported as unfinished through TestProblem; otherwise TestProblem's text, such as "3 of 5
// rounds ran", is the incompleteness.
QString CSessionResult::Incomplete() const {
    // A pattern whose echo ended is judged by its verdict, not as unfinished.
    if (!strIncomplete.isEmpty() || !strError.isEmpty() ||
        (plan.nKind == CRunPlan::TcpPattern && bPatternDone))
        return strIncomplete;
    return TestProblem();
}

// A verified run keeps VerdictJson's result as it is. Otherwise echo failures join its failed
// array: one entry per kept round with a problem, one for the dropped rounds with a null round,
// and one for a finished pattern of the wrong length.
QJsonObject CSessionResult::Verdict() const {
    const bool bOk = IsOk();
    QJsonObject verdict = VerdictJson(bOk, JudgeLimits(*this));
    if (bOk)
        return verdict;
    QJsonArray failed = verdict.value(QLatin1String("failed")).toArray();
    const auto echo = [&failed](const QJsonValue& round, double dSent, double dEchoed,
                                const QString& strWhy) {
        failed.append(QJsonObject{{QStringLiteral("limit"), QStringLiteral("echo")},
                                  {QStringLiteral("round"), round},
                                  {QStringLiteral("value"), dSent},
                                  {QStringLiteral("measured"), dEchoed},
                                  {QStringLiteral("unit"), QStringLiteral("bytes")},
                                  {QStringLiteral("reason"), strWhy}});
    };
    for (const CRoundEntry& round : record.Rounds()) {
        if (!round.strProblem.isEmpty())
            echo(round.nRound, double(nFileSize), double(round.nEchoed), round.strProblem);
    }
    // The dropped rounds are named as a range: nFirst 21 with 100 dropped reads rounds 21 to 120,
    // with 100 times the file size as the bytes sent.
    if (dropped.nEchoFailed > 0)
        echo(QJsonValue(), double(dropped.nCount) * nFileSize, double(dropped.nEchoed),
             QStringLiteral("%1 of rounds %2 to %3 failed their echo; the first, %4")
                 .arg(dropped.nEchoFailed)
                 .arg(dropped.nFirst)
                 .arg(quint64(dropped.nFirst) + dropped.nCount - 1)
                 .arg(dropped.strFirstEchoFailure));
    if (plan.nKind == CRunPlan::TcpPattern && bPatternDone && nPatternRecv != plan.nSize)
        echo(QJsonValue(), double(plan.nSize), double(nPatternRecv), TestProblem());
    verdict[QStringLiteral("failed")] = failed;
    return verdict;
}

CJsonMeta CSessionResult::Meta() const {
    // The end is the start plus the elapsed seconds in milliseconds: 2.5 s gives 2500 ms.
    return {plan.Name(),
            ListenedPeer(plan, strDevice),
            started,
            started.addMSecs(qint64(dElapsedSec * 1000)),
            nTicksPerSec,
            SettingsJson(plan, settings),
            LimitsJson(plan.limits)};
}

// A listening run gives its port and the connected device, if any, and a connecting run its peer.
// File runs list the kept rounds with any outage, and UDP runs add datagram counts. Pattern and
// ping runs give size, base and mismatches, and ping writes its ping-round count under rounds.
QJsonObject CSessionResult::ToJson() const {
    QJsonObject json{{QStringLiteral("command"), plan.Name()}};
    if (plan.bListen) {
        json[QStringLiteral("listen_port")] = plan.nListenPort;
        if (!strDevice.isEmpty())
            json[QStringLiteral("device")] = strDevice;
    } else
        json[QStringLiteral("peer")] = FormatHostPort(plan.peer);
    if (IsFileKind(plan)) {
        AddPayloadJson(json, plan);
        json[QStringLiteral("file_size")] = qint64(nFileSize);
        if (plan.bInfinite)
            json[QStringLiteral("infinite")] = true;
        else
            json[QStringLiteral("rounds_requested")] = qint64(plan.nRounds);
        if (plan.nDurationMs > 0)
            json[QStringLiteral("duration_seconds")] = double(plan.nDurationMs) / 1000.0;
        QJsonArray list;
        for (const CRoundEntry& round : record.Rounds()) {
            QJsonObject json = RoundJson(round);
            if (round.HadOutage())
                json[QStringLiteral("outage")] = OutageJson(round);
            list.append(json);
        }
        json[QStringLiteral("rounds")] = list;
        json[QStringLiteral("rounds_run")] = qint64(record.RoundCount());
        if (plan.nKind == CRunPlan::UdpFile) {
            json[QStringLiteral("resent_datagrams")] = qint64(record.ResentDatagrams());
            json[QStringLiteral("lost_datagrams")] = qint64(record.LostDatagrams());
        }
        if (dropped.nCount > 0)
            json[QStringLiteral("rounds_dropped")] = DroppedJson(dropped);
    } else {
        json[QStringLiteral("size")] = qint64(plan.nSize);
        json[QStringLiteral("base")] = int(plan.byBase);
        AddMismatchesJson(json, misses);
    }
    if (plan.nKind == CRunPlan::TcpPattern) {
        json[QStringLiteral("received")] = qint64(nPatternRecv);
        json[QStringLiteral("echo_verdict")] = VerdictName(PatternVerdict());
    }
    if (plan.nKind == CRunPlan::Ping) {
        json[QStringLiteral("rounds")] = nPingRounds;
        json[QStringLiteral("losses")] = nPingLosses;
        json[QStringLiteral("late_replies")] = qint64(nPingLate);
        json[QStringLiteral("duplicate_replies")] = qint64(nPingDuplicates);
        json[QStringLiteral("results")] = QJsonArray::fromStringList(pingLines);
        if (nPingResults > quint64(pingLines.size()))
            json[QStringLiteral("results_dropped")] = qint64(nPingResults - pingLines.size());
        if (pingRtt.Count() > 0)
            json[QStringLiteral("rtt_us")] = RttJson(pingRtt);
    }
    if (!summary.isEmpty())
        json[QStringLiteral("summary")] = summary;
    // The head is built from Meta, and the ending from Incomplete, Error, the interrupted flag and
    // Verdict.
    AddDocumentHead(json, Meta());
    AddRunEnding(json, Incomplete(), Error(), bInterrupted, Verdict());
    return json;
}
