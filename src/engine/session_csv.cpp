#include "engine/session_csv.h"

#include "engine/session_json.h"

#include <QStringList>

namespace {

QString Number(double d) {
    return QString::number(d, 'f', 6);
}

// Why a round failed, in one field: its problem, then the limits it broke by name; quoted when
// it holds a comma, as RFC 4180 reads it.
QString FailureField(const CRoundEntry& round) {
    QStringList parts;
    if (!round.strProblem.isEmpty())
        parts << round.strProblem;
    for (const CLimitBreach& breach : round.breaches)
        parts << breach.strLimit;
    QString strField = parts.join(QStringLiteral("; "));
    if (!strField.contains(QLatin1Char(',')) && !strField.contains(QLatin1Char('"')))
        return strField;
    strField.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + strField + QLatin1Char('"');
}

QString Row(const QStringList& fields) {
    return fields.join(QLatin1Char(',')) + QLatin1Char('\n');
}

} // namespace

QString SessionCsvHeader() {
    return Row({QStringLiteral("row"),
                QStringLiteral("round"),
                QStringLiteral("time_utc"),
                QStringLiteral("from_s"),
                QStringLiteral("to_s"),
                QStringLiteral("sent_bytes"),
                QStringLiteral("echoed_bytes"),
                QStringLiteral("verified_bytes"),
                QStringLiteral("send_s"),
                QStringLiteral("send_Mbps"),
                QStringLiteral("echo_s"),
                QStringLiteral("echo_Mbps"),
                QStringLiteral("verdict"),
                QStringLiteral("mismatch_chunks"),
                QStringLiteral("resent_datagrams"),
                QStringLiteral("lost_datagrams"),
                QStringLiteral("duplicate_datagrams"),
                QStringLiteral("round_trip_s"),
                QStringLiteral("round_trip_Mbps"),
                QStringLiteral("failure")});
}

QString RoundCsvRow(const CRoundEntry& round) {
    const bool bFinished = round.IsFinished();
    const quint64 nVerified =
        round.nVerdict == ERoundVerdict::Verified ? round.nEchoed : quint64(0);
    return Row({QStringLiteral("round"),
                QString::number(round.nRound),
                round.started.toUTC().toString(Qt::ISODateWithMs),
                QString(),
                QString(),
                QString::number(round.nSent),
                QString::number(round.nEchoed),
                QString::number(nVerified),
                bFinished ? Number(round.dSendSec) : QString(),
                bFinished ? Number(round.dSendMbps) : QString(),
                bFinished ? Number(round.dRecvSec) : QString(),
                bFinished && round.IsEchoTimed() ? Number(round.dRecvMbps) : QString(),
                VerdictName(round.nVerdict),
                QString::number(round.mismatches.nArrivals),
                round.bUdp ? QString::number(round.nResent) : QString(),
                round.bUdp ? QString::number(round.nLost) : QString(),
                round.bUdp ? QString::number(round.nDuplicated) : QString(),
                bFinished ? Number(round.dRoundTripSec) : QString(),
                bFinished ? Number(round.dRoundTripMbps) : QString(),
                FailureField(round)});
}

QString IntervalCsvRow(const CRoundInterval& interval) {
    return Row({QStringLiteral("interval"),
                QString::number(interval.nRound),
                interval.ended.toUTC().toString(Qt::ISODateWithMs),
                Number(interval.dFromSec),
                Number(interval.dToSec),
                QString::number(interval.nSent),
                QString::number(interval.nEchoed),
                QString::number(interval.nVerified),
                QString(),
                Number(interval.dSendMbps),
                QString(),
                Number(interval.dEchoMbps),
                QString(),
                QString::number(interval.nMismatches),
                QString(),
                QString(),
                QString(),
                QString(),
                QString(),
                QString()});
}

QString SessionCsv(const CSessionRecord& record) {
    QString strCsv = SessionCsvHeader();
    for (const CRoundEntry& round : record.Rounds())
        strCsv += RoundCsvRow(round);
    if (!record.Sweeps().empty())
        strCsv += QLatin1Char('\n') + SweepsCsv(record.Sweeps());
    return strCsv;
}

QString SweepsCsv(const std::deque<CSweepEntry>& sweeps) {
    QString strCsv = QStringLiteral("sweep,transport,") + SweepCsvHeader() + QLatin1Char('\n');
    for (size_t i = 0; i < sweeps.size(); ++i) {
        const QString strHead = QStringLiteral("%1,%2,").arg(i + 1).arg(
            sweeps[i].bTcp ? QStringLiteral("tcp") : QStringLiteral("udp"));
        for (const CSweepRow& row : sweeps[i].rows)
            strCsv += strHead + SweepCsvFields(row) + QLatin1Char('\n');
    }
    return strCsv;
}
