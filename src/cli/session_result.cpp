#include "session_result.h"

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

EEchoVerdict JudgeEcho(bool bFinished, quint64 nMismatches, quint64 nEchoed, quint64 nExpected) {
    if (!bFinished)
        return EEchoVerdict::Incomplete;
    if (nMismatches != 0)
        return EEchoVerdict::Mismatched;
    if (nEchoed > nExpected)
        return EEchoVerdict::TooLong;
    if (nEchoed < nExpected)
        return EEchoVerdict::TooShort;
    return EEchoVerdict::Verified;
}

QString VerdictName(EEchoVerdict nVerdict) {
    switch (nVerdict) {
    case EEchoVerdict::Verified:
        return QStringLiteral("verified");
    case EEchoVerdict::Mismatched:
        return QStringLiteral("mismatched");
    case EEchoVerdict::TooLong:
        return QStringLiteral("too long");
    case EEchoVerdict::TooShort:
        return QStringLiteral("too short");
    case EEchoVerdict::Incomplete:
        break;
    }
    return QStringLiteral("incomplete");
}

CMismatchSummary CMismatchSummary::Of(const std::vector<CEchoMismatch>& all) {
    CMismatchSummary summary;
    summary.nCount = all.size();
    const auto nKeep = std::min<qsizetype>(qsizetype(all.size()), kMaxMismatchDetails);
    summary.first.assign(all.begin(), all.begin() + nKeep);
    return summary;
}

EEchoVerdict CRoundRecord::Verdict(quint32 nFileSize) const {
    return JudgeEcho(bFinished, mismatches.nCount, nEchoed, nFileSize);
}

EEchoVerdict CSessionResult::PatternVerdict() const {
    return JudgeEcho(bPatternDone, misses.nCount, nPatternRecv, plan.nSize);
}

namespace {

void AddMismatches(QJsonObject& json, const CMismatchSummary& summary) {
    QJsonArray list;
    for (const CEchoMismatch& miss : summary.first)
        list.append(QJsonObject{{QStringLiteral("offset"), qint64(miss.nOffset)},
                                {QStringLiteral("expected"), int(miss.byExpected)},
                                {QStringLiteral("received"), int(miss.byReceived)}});
    json[QStringLiteral("mismatch_count")] = qint64(summary.nCount);
    json[QStringLiteral("mismatches")] = list;
    if (summary.nCount > summary.first.size())
        json[QStringLiteral("mismatches_omitted")] = qint64(summary.nCount - summary.first.size());
}

QJsonObject RoundToJson(const CRoundRecord& round, quint32 nFileSize) {
    QJsonObject json{{QStringLiteral("round"), round.nRound},
                     {QStringLiteral("verdict"), VerdictName(round.Verdict(nFileSize))},
                     {QStringLiteral("sent"), qint64(round.nSent)},
                     {QStringLiteral("echoed"), qint64(round.nEchoed)}};
    if (round.bFinished) {
        json[QStringLiteral("send_seconds")] = round.dSendSec;
        json[QStringLiteral("send_mbps")] = round.dSendMbps;
        json[QStringLiteral("echo_seconds")] = round.dRecvSec;
        json[QStringLiteral("echo_mbps")] = round.dRecvMbps;
    }
    AddMismatches(json, round.mismatches);
    return json;
}

bool IsFileKind(const CTestPlan& plan) {
    return plan.nKind == CTestPlan::TcpFile || plan.nKind == CTestPlan::UdpFile;
}

} // namespace

bool CSessionResult::IsOk() const {
    // Verified means everything the run started came back right; nothing started, nothing shown.
    if (!strError.isEmpty() || !strIncomplete.isEmpty())
        return false;
    switch (plan.nKind) {
    case CTestPlan::TcpFile:
    case CTestPlan::UdpFile:
        if (rounds.empty() || (!plan.bInfinite && rounds.size() < plan.nRounds))
            return false;
        return std::all_of(rounds.begin(), rounds.end(), [this](const CRoundRecord& round) {
            return round.Verdict(nFileSize) == EEchoVerdict::Verified;
        });
    case CTestPlan::TcpPattern:
        return PatternVerdict() == EEchoVerdict::Verified;
    case CTestPlan::Ping:
        break;
    }
    const bool bCountMet = plan.nPingCount == 0 || quint32(pingLines.size()) >= plan.nPingCount;
    return nPingRounds > 0 && bCountMet && nPingLosses == 0 && nPingFails == 0 &&
           misses.nCount == 0;
}

int CSessionResult::ExitCode() const {
    if (!strError.isEmpty())
        return 2;
    return IsOk() ? 0 : 1;
}

QJsonObject CSessionResult::ToJson() const {
    QJsonObject json{{QStringLiteral("command"), plan.Name()}};
    if (plan.bListen)
        json[QStringLiteral("listen_port")] = plan.nListenPort;
    else
        json[QStringLiteral("peer")] = FormatHostPort(plan.peer);
    if (IsFileKind(plan)) {
        json[QStringLiteral("file")] = plan.strFile;
        json[QStringLiteral("file_size")] = qint64(nFileSize);
        if (plan.bInfinite)
            json[QStringLiteral("infinite")] = true;
        else
            json[QStringLiteral("rounds_requested")] = qint64(plan.nRounds);
        QJsonArray list;
        for (const CRoundRecord& round : rounds)
            list.append(RoundToJson(round, nFileSize));
        json[QStringLiteral("rounds")] = list;
    } else {
        json[QStringLiteral("size")] = qint64(plan.nSize);
        json[QStringLiteral("base")] = int(plan.byBase);
        AddMismatches(json, misses);
    }
    if (plan.nKind == CTestPlan::TcpPattern) {
        json[QStringLiteral("received")] = qint64(nPatternRecv);
        json[QStringLiteral("verdict")] = VerdictName(PatternVerdict());
    }
    if (plan.nKind == CTestPlan::Ping) {
        json[QStringLiteral("rounds")] = nPingRounds;
        json[QStringLiteral("losses")] = nPingLosses;
        json[QStringLiteral("results")] = QJsonArray::fromStringList(pingLines);
    }
    if (!strIncomplete.isEmpty())
        json[QStringLiteral("incomplete")] = strIncomplete;
    if (!strError.isEmpty())
        json[QStringLiteral("error")] = strError;
    json[QStringLiteral("interrupted")] = bInterrupted;
    json[QStringLiteral("ok")] = IsOk();
    return json;
}
