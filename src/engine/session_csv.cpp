/*
 * Builds the session's CSV text: a header, then one row per round, with interval rows sharing the
 * same columns, and an optional sweep table after a blank line. Every round and interval row
 * carries the 20 base fields in header order, then the TCP columns, left blank when a row has no
 * kernel figures, so each row has as many fields as the header. Fields a row kind does not carry
 * are emitted as empty strings rather than dropped, to keep that alignment.
 */
#include "engine/session_csv.h"

#include "engine/session_json.h"

#include <QStringList>
#include <optional>
#include <type_traits>

namespace {

// Fixed notation with six decimals, so 1.5 becomes "1.500000"; QString::number ignores the locale,
// so the decimal mark is always a dot.
QString Number(double d) {
    return QString::number(d, 'f', 6);
}

// Why a round failed, in one field: its problem, then the limits it broke by name; quoted when
// it holds a comma, as RFC 4180 reads it.
QString FailureField(const CRoundEntry& round) {
    // The problem comes first, then each breached limit's name, all joined by "; ", so a problem p
    // with limits a and b gives "p; a; b"; no problem and no breaches gives an empty field.
    QStringList parts;
    if (!round.strProblem.isEmpty())
        parts << round.strProblem;
    for (const CLimitBreach& breach : round.breaches)
        parts << breach.strLimit;
    QString strField = parts.join(QStringLiteral("; "));
    // Left bare unless it holds a comma or a quote; otherwise inner quotes are doubled and the
    // whole is quoted, so a"b,c becomes "a""b,c".
    if (!strField.contains(QLatin1Char(',')) && !strField.contains(QLatin1Char('"')))
        return strField;
    strField.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + strField + QLatin1Char('"');
}

// Joins without quoting, so any field that may hold a comma must be quoted by its builder, as
// FailureField does.
QString Row(const QStringList& fields) {
    return fields.join(QLatin1Char(',')) + QLatin1Char('\n');
}

// The kernel's view of a TCP round, after the columns every row had before it.
const QStringList& TcpColumns() {
    // Built once; its order must match the fields TcpFields returns, and its size sets how many
    // blanks stand in for a row without TCP figures.
    static const QStringList columns{QStringLiteral("tcp_mss_bytes"),
                                     QStringLiteral("tcp_window_scaling"),
                                     QStringLiteral("tcp_peer_window_scale"),
                                     QStringLiteral("tcp_sack"),
                                     QStringLiteral("tcp_timestamps"),
                                     QStringLiteral("tcp_retransmits"),
                                     QStringLiteral("tcp_rtt_us"),
                                     QStringLiteral("tcp_rttvar_us"),
                                     QStringLiteral("tcp_rwnd_limited_pct"),
                                     QStringLiteral("tcp_sndbuf_limited_pct"),
                                     QStringLiteral("tcp_peer_window_min_bytes"),
                                     QStringLiteral("tcp_delivery_rate_Mbps")};
    return columns;
}

QString Flag(bool b) {
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

// An absent value is an empty field; floating values get six decimals through Number, integers
// print plainly.
template <typename T> QString Maybe(const std::optional<T>& value) {
    if (!value)
        return QString();
    if constexpr (std::is_floating_point_v<T>)
        return Number(*value);
    else
        return QString::number(*value);
}

QStringList TcpFields(const std::optional<CTcpRoundInfo>& info) {
    // No TCP figures: one empty field per TCP column, so the row still lines up with the header.
    if (!info)
        return QStringList(TcpColumns().size(), QString());
    // Same order as TcpColumns; flags print as 1 or 0, and the four figures that may be unknown
    // stay empty when absent.
    return {QString::number(info->nMss),
            Flag(info->bWscale),
            QString::number(info->nPeerWscale),
            Flag(info->bSack),
            Flag(info->bTimestamps),
            QString::number(info->nRetransmits),
            QString::number(info->nRttUs),
            QString::number(info->nRttVarUs),
            Maybe(info->dRwndLimitedPct),
            Maybe(info->dSndbufLimitedPct),
            Maybe(info->nPeerWindowMin),
            Maybe(info->dDeliveryMbps)};
}

} // namespace

QString SessionCsvHeader() {
    // RoundCsvRow and IntervalCsvRow emit their fields in exactly this order; adding a column
    // means adding a field to both.
    return Row(QStringList{QStringLiteral("row"),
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
                           QStringLiteral("failure")} +
               TcpColumns());
}

QString RoundCsvRow(const CRoundEntry& round) {
    // An unfinished round leaves its timing, rate and round-trip fields empty, and the echo rate
    // also needs the echo to have been timed.
    const bool bFinished = round.IsFinished();
    // Only a verified round counts its echoed bytes as verified; any other verdict reports 0.
    const quint64 nVerified =
        round.nVerdict == ERoundVerdict::Verified ? round.nEchoed : quint64(0);
    // The first field names the row kind; from_s and to_s stay empty for a whole round, and the
    // datagram counts only appear for UDP rounds.
    return Row(QStringList{QStringLiteral("round"),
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
                           FailureField(round)} +
               TcpFields(round.tcpInfo));
}

// An interval fills from_s, to_s and the slice rates; the round-only columns (durations, verdict,
// datagram counts, round trip, failure) and all TCP columns stay empty.
QString IntervalCsvRow(const CRoundInterval& interval) {
    return Row(QStringList{QStringLiteral("interval"),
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
                           QString()} +
               TcpFields(std::nullopt));
}

// Rounds come first; the sweep table follows after a blank line only when there are sweeps, so a
// session without sweeps is a single table.
QString SessionCsv(const CSessionRecord& record) {
    QString strCsv = SessionCsvHeader();
    for (const CRoundEntry& round : record.Rounds())
        strCsv += RoundCsvRow(round);
    if (!record.Sweeps().empty())
        strCsv += QLatin1Char('\n') + SweepsCsv(record.Sweeps());
    return strCsv;
}

QString SweepsCsv(const std::deque<CSweepEntry>& sweeps) {
    // The sweep table has its own header, prefixed by the sweep number and transport columns.
    QString strCsv = QStringLiteral("sweep,transport,") + SweepCsvHeader() + QLatin1Char('\n');
    for (size_t i = 0; i < sweeps.size(); ++i) {
        // Sweeps are numbered from 1, so the third sweep, run over TCP, prefixes each of its rows
        // with "3,tcp,".
        const QString strHead = QStringLiteral("%1,%2,").arg(i + 1).arg(
            sweeps[i].bTcp ? QStringLiteral("tcp") : QStringLiteral("udp"));
        for (const CSweepRow& row : sweeps[i].rows)
            strCsv += strHead + SweepCsvFields(row) + QLatin1Char('\n');
    }
    return strCsv;
}
