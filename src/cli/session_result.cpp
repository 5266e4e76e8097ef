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

namespace {

QJsonArray MismatchesToJson(const std::vector<CEchoMismatch>& misses) {
    QJsonArray list;
    for (const CEchoMismatch& miss : misses)
        list.append(QJsonObject{{QStringLiteral("offset"), qint64(miss.nOffset)},
                                {QStringLiteral("expected"), int(miss.byExpected)},
                                {QStringLiteral("received"), int(miss.byReceived)}});
    return list;
}

QJsonObject RoundToJson(const CRoundRecord& round) {
    return {{QStringLiteral("round"), round.nRound},
            {QStringLiteral("sent"), qint64(round.nSent)},
            {QStringLiteral("echoed"), qint64(round.nEchoed)},
            {QStringLiteral("send_seconds"), round.dSendSec},
            {QStringLiteral("send_mbps"), round.dSendMbps},
            {QStringLiteral("echo_seconds"), round.dRecvSec},
            {QStringLiteral("echo_mbps"), round.dRecvMbps},
            {QStringLiteral("mismatch_count"), qint64(round.mismatches.size())},
            {QStringLiteral("mismatches"), MismatchesToJson(round.mismatches)}};
}

} // namespace

bool CSessionResult::IsOk() const {
    if (!strError.isEmpty() || !strIncomplete.isEmpty() || !misses.empty())
        return false;
    switch (plan.nKind) {
    case CTestPlan::TcpFile:
    case CTestPlan::UdpFile:
        return std::all_of(rounds.begin(), rounds.end(), [this](const CRoundRecord& round) {
            return round.mismatches.empty() && round.nEchoed == nFileSize;
        });
    case CTestPlan::TcpPattern:
        // Stopped by the user, a pattern is judged by what came back so far.
        return bInterrupted ? nPatternRecv <= plan.nSize : nPatternRecv == plan.nSize;
    case CTestPlan::Ping:
        break;
    }
    return nPingLosses == 0 && nPingFails == 0;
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
    if (plan.nKind == CTestPlan::TcpFile || plan.nKind == CTestPlan::UdpFile) {
        json[QStringLiteral("file")] = plan.strFile;
        json[QStringLiteral("file_size")] = qint64(nFileSize);
        if (plan.bInfinite)
            json[QStringLiteral("infinite")] = true;
        else
            json[QStringLiteral("rounds_requested")] = qint64(plan.nRounds);
        QJsonArray list;
        for (const CRoundRecord& round : rounds)
            list.append(RoundToJson(round));
        json[QStringLiteral("rounds")] = list;
    } else {
        json[QStringLiteral("size")] = qint64(plan.nSize);
        json[QStringLiteral("base")] = int(plan.byBase);
        json[QStringLiteral("mismatch_count")] = qint64(misses.size());
        json[QStringLiteral("mismatches")] = MismatchesToJson(misses);
    }
    if (plan.nKind == CTestPlan::TcpPattern)
        json[QStringLiteral("received")] = qint64(nPatternRecv);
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
