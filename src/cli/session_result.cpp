#include "cli/session_result.h"

#include "cli/latency_report.h"
#include "engine/session_json.h"

#include <QJsonArray>

QString CTestPlan::Name() const {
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

ERoundVerdict JudgeEcho(bool bFinished, const CMismatchTally& mismatches, quint64 nEchoed,
                        quint64 nExpected) {
    return bFinished ? JudgeRound(nExpected, nEchoed, mismatches) : ERoundVerdict::Incomplete;
}

ERoundVerdict CSessionResult::PatternVerdict() const {
    return JudgeEcho(bPatternDone, misses, nPatternRecv, plan.nSize);
}

namespace {

bool IsFileKind(const CTestPlan& plan) {
    return plan.nKind == CTestPlan::TcpFile || plan.nKind == CTestPlan::UdpFile;
}

} // namespace

QString CSessionResult::EchoProblem(const CRoundEntry& round) const {
    if (!round.IsFinished())
        return QStringLiteral("incomplete: %1 of %2 bytes echoed")
            .arg(round.nEchoed)
            .arg(nFileSize);
    if (round.nEchoed == nFileSize)
        return QString();
    return QStringLiteral("%1: %2 bytes echoed for %3 sent")
        .arg(VerdictName(JudgeRound(nFileSize, round.nEchoed, {})))
        .arg(round.nEchoed)
        .arg(nFileSize);
}

QString CSessionResult::TestProblem() const {
    if (!strError.isEmpty())
        return strError;
    if (!strIncomplete.isEmpty())
        return strIncomplete;
    switch (plan.nKind) {
    case CTestPlan::TcpFile:
    case CTestPlan::UdpFile:
        if (record.RoundCount() == 0)
            return QStringLiteral("no round ran");
        if (!plan.bInfinite && record.RoundCount() < plan.nRounds)
            return QStringLiteral("%1 of %2 rounds ran").arg(record.RoundCount()).arg(plan.nRounds);
        return QString();
    case CTestPlan::TcpPattern:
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
    case CTestPlan::Ping:
        break;
    }
    if (nPingRounds == 0)
        return QStringLiteral("no ping reply");
    if (plan.nPingCount != 0 && quint32(pingLines.size()) < plan.nPingCount)
        return QStringLiteral("%1 of %2 result lines").arg(pingLines.size()).arg(plan.nPingCount);
    return QString();
}

bool CSessionResult::IsOk() const {
    // Verified means everything the run started came back right and held every limit;
    // nothing started, nothing shown. Mismatches and losses are limits of their own.
    if (!TestProblem().isEmpty() || !JudgeLimits(*this).empty())
        return false;
    return std::all_of(record.Rounds().begin(), record.Rounds().end(),
                       [this](const CRoundEntry& round) { return EchoProblem(round).isEmpty(); });
}

int CSessionResult::ExitCode() const {
    if (!strError.isEmpty())
        return 2;
    return IsOk() ? 0 : 1;
}

QJsonObject CSessionResult::ToJson() const {
    QJsonObject json{{QStringLiteral("command"), plan.Name()}};
    if (plan.bListen) {
        json[QStringLiteral("listen_port")] = plan.nListenPort;
        if (!strDevice.isEmpty())
            json[QStringLiteral("device")] = strDevice;
    } else
        json[QStringLiteral("peer")] = FormatHostPort(plan.peer);
    if (IsFileKind(plan)) {
        json[QStringLiteral("file")] = plan.strFile;
        json[QStringLiteral("file_size")] = qint64(nFileSize);
        if (plan.bInfinite)
            json[QStringLiteral("infinite")] = true;
        else
            json[QStringLiteral("rounds_requested")] = qint64(plan.nRounds);
        if (plan.nDurationMs > 0)
            json[QStringLiteral("duration_seconds")] = double(plan.nDurationMs) / 1000.0;
        QJsonArray list;
        for (const CRoundEntry& round : record.Rounds())
            list.append(RoundJson(round));
        json[QStringLiteral("rounds")] = list;
    } else {
        json[QStringLiteral("size")] = qint64(plan.nSize);
        json[QStringLiteral("base")] = int(plan.byBase);
        AddMismatchesJson(json, misses);
    }
    if (plan.nKind == CTestPlan::TcpPattern) {
        json[QStringLiteral("received")] = qint64(nPatternRecv);
        json[QStringLiteral("echo_verdict")] = VerdictName(PatternVerdict());
    }
    if (plan.nKind == CTestPlan::Ping) {
        json[QStringLiteral("rounds")] = nPingRounds;
        json[QStringLiteral("losses")] = nPingLosses;
        json[QStringLiteral("results")] = QJsonArray::fromStringList(pingLines);
        if (pingRtt.Count() > 0)
            json[QStringLiteral("rtt_us")] = RttJson(pingRtt);
    }
    if (!summary.isEmpty())
        json[QStringLiteral("summary")] = summary;
    AddRunEnding(json, strIncomplete, strError, bInterrupted, IsOk(), JudgeLimits(*this));
    return json;
}
