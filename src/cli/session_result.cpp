#include "cli/session_result.h"

#include "cli/latency_report.h"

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

QString VerdictName(ERoundVerdict nVerdict) {
    switch (nVerdict) {
    case ERoundVerdict::Verified:
        return QStringLiteral("verified");
    case ERoundVerdict::Mismatched:
        return QStringLiteral("mismatched");
    case ERoundVerdict::TooLong:
        return QStringLiteral("too long");
    case ERoundVerdict::TooShort:
        return QStringLiteral("too short");
    case ERoundVerdict::Incomplete:
        break;
    }
    return QStringLiteral("incomplete");
}

ERoundVerdict CRoundRecord::Verdict(quint32 nFileSize) const {
    return JudgeEcho(bFinished, mismatches, nEchoed, nFileSize);
}

ERoundVerdict CSessionResult::PatternVerdict() const {
    return JudgeEcho(bPatternDone, misses, nPatternRecv, plan.nSize);
}

namespace {

void AddMismatches(QJsonObject& json, const CMismatchTally& summary) {
    QJsonArray list;
    for (const CEchoMismatch& miss : summary.details)
        list.append(QJsonObject{{QStringLiteral("offset"), qint64(miss.nOffset)},
                                {QStringLiteral("expected"), int(miss.byExpected)},
                                {QStringLiteral("received"), int(miss.byReceived)}});
    // Arrivals (TCP reads, datagrams) that held wrong bytes, and the wrong bytes themselves.
    json[QStringLiteral("mismatch_count")] = qint64(summary.nArrivals);
    json[QStringLiteral("mismatched_bytes")] = qint64(summary.nBytes);
    json[QStringLiteral("mismatches")] = list;
    if (summary.nArrivals > summary.details.size())
        json[QStringLiteral("mismatches_omitted")] =
            qint64(summary.nArrivals - summary.details.size());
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

QString CSessionResult::EchoProblem(const CRoundRecord& round) const {
    if (!round.bFinished)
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
        if (rounds.empty())
            return QStringLiteral("no round ran");
        if (!plan.bInfinite && rounds.size() < plan.nRounds)
            return QStringLiteral("%1 of %2 rounds ran").arg(rounds.size()).arg(plan.nRounds);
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
    return std::all_of(rounds.begin(), rounds.end(),
                       [this](const CRoundRecord& round) { return EchoProblem(round).isEmpty(); });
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
        if (plan.knobs.payload)
            json[QStringLiteral("payload")] = plan.knobs.payload->Name();
        else
            json[QStringLiteral("file")] = plan.strFile;
        json[QStringLiteral("file_size")] = qint64(nFileSize);
        if (plan.bInfinite)
            json[QStringLiteral("infinite")] = true;
        else
            json[QStringLiteral("rounds_requested")] = qint64(plan.nRounds);
        if (plan.nDurationMs > 0)
            json[QStringLiteral("duration_seconds")] = double(plan.nDurationMs) / 1000.0;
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
    if (!settings.isEmpty()) {
        QJsonObject meta = json[QStringLiteral("meta")].toObject();
        meta[QStringLiteral("settings")] = settings;
        json[QStringLiteral("meta")] = meta;
    }
    AddRunEnding(json, strIncomplete, strError, bInterrupted, IsOk(), JudgeLimits(*this));
    return json;
}
