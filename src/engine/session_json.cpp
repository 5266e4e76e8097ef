/*
 * Turns a session's record into JSON objects for reports. Each round, interval, ping, link event,
 * latency summary and sweep has its own builder, and SessionJson nests them all under counts and
 * cross-round summaries. Rates keep the record's Mbps (2^20 bit/s) under their _mbps keys.
 * AddRateUnits runs last on each object that carries rates and copies them under _mibps and an SI
 * _mbit_s key. SessionRunKind and SessionRoundsJson serve comparisons: the first finds the
 * transport and file size every kept round shares, and the second writes only the rounds of one
 * kind beside command, file_size and listen_port.
 */
#include "engine/session_json.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>

namespace {

// Written as schema_version by both SessionJson and SessionRoundsJson, so a change to either
// layout shows in both.
constexpr int kSchemaVersion = 1;

// Every timestamp goes out in UTC as ISO 8601 with milliseconds, whatever zone the QDateTime
// carries.
QString Utc(const QDateTime& when) {
    return when.toUTC().toString(Qt::ISODateWithMs);
}

QString TransportName(bool bUdp) {
    return bUdp ? QStringLiteral("udp") : QStringLiteral("tcp");
}

// Closed, and any value outside the enum, both fall through to "closed".
QString LinkKindName(CLinkEntry::EKind nKind) {
    switch (nKind) {
    case CLinkEntry::Up:
        return QStringLiteral("up");
    case CLinkEntry::Failed:
        return QStringLiteral("failed");
    case CLinkEntry::Closed:
        break;
    }
    return QStringLiteral("closed");
}

// Latency summaries stay in microseconds; no rate units are added to them.
QJsonObject LatencyJson(const CLatencyEntry& latency) {
    return QJsonObject{
        {QStringLiteral("time"), Utc(latency.when)},
        {QStringLiteral("sent"), qint64(latency.nSent)},
        {QStringLiteral("received"), qint64(latency.nReceived)},
        {QStringLiteral("lost"), qint64(latency.nLost)},
        {QStringLiteral("rtt_us"), QJsonObject{{QStringLiteral("min"), latency.dMinUs},
                                               {QStringLiteral("mean"), latency.dMeanUs},
                                               {QStringLiteral("p50"), latency.dP50Us},
                                               {QStringLiteral("p99"), latency.dP99Us},
                                               {QStringLiteral("max"), latency.dMaxUs}}}};
}

// 2^20 bit/s in SI megabits.
constexpr double kMbitPerMib = 1.048576;

// Null stays null, so an untimed echo rate is null in every unit. A plain number is scaled, so 100
// Mbps of 2^20 bit/s gives 104.8576 Mbit/s. An object from FigureJson has each numeric figure
// scaled but its count left as is, since a count of rounds has no unit.
QJsonValue InMbit(const QJsonValue& rate) {
    if (rate.isNull())
        return rate;
    if (rate.isDouble())
        return rate.toDouble() * kMbitPerMib;
    QJsonObject figures = rate.toObject();
    for (auto it = figures.begin(); it != figures.end(); ++it)
        if (it.key() != QLatin1String("count") && it.value().isDouble())
            it.value() = it.value().toDouble() * kMbitPerMib;
    return figures;
}

QJsonObject SweepJson(const CSweepEntry& sweep) {
    QJsonArray rows;
    for (const CSweepRow& row : sweep.rows)
        rows.append(SweepRowJson(row));
    // A sweep records bTcp while the rest of the record uses bUdp, hence the negation.
    QJsonObject json{{QStringLiteral("transport"), TransportName(!sweep.bTcp)},
                     {QStringLiteral("started"), Utc(sweep.started)},
                     {QStringLiteral("payload"), sweep.strPayload},
                     {QStringLiteral("rounds_per_size"), qint64(sweep.nRoundsPerSize)},
                     {QStringLiteral("sizes_planned"), qint64(sweep.nSizes)},
                     {QStringLiteral("rows"), rows}};
    // The key appears only when the sweep stopped before its last size.
    if (!sweep.strEnding.isEmpty())
        json[QStringLiteral("ending")] = sweep.strEnding;
    return json;
}

// Called with both free functions and lambdas; the array keeps the deque's order, oldest first.
template <typename T, typename F> QJsonArray ListJson(const std::deque<T>& list, F toJson) {
    QJsonArray array;
    for (const T& entry : list)
        array.append(toJson(entry));
    return array;
}

} // namespace

// Any verdict not listed, Incomplete included, reads "incomplete".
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

QString PingReplyName(EPingReply nReply) {
    switch (nReply) {
    case EPingReply::Ok:
        return QStringLiteral("ok");
    case EPingReply::Corrupted:
        return QStringLiteral("corrupted");
    case EPingReply::WrongSize:
        return QStringLiteral("wrong size");
    case EPingReply::Empty:
        break;
    }
    return QStringLiteral("empty");
}

// details holds only some arrivals; when the count runs past it, mismatches_omitted gives the
// rest. For example, 12 arrivals with 5 detailed write 5 entries and mismatches_omitted 7. The
// bytes are cast to int so JSON shows them as numbers.
void AddMismatchesJson(QJsonObject& json, const CMismatchTally& mismatches) {
    QJsonArray list;
    for (const CEchoMismatch& miss : mismatches.details)
        list.append(QJsonObject{{QStringLiteral("offset"), qint64(miss.nOffset)},
                                {QStringLiteral("expected"), int(miss.byExpected)},
                                {QStringLiteral("received"), int(miss.byReceived)}});
    // Arrivals (TCP reads, datagrams) that held wrong bytes, and the wrong bytes themselves.
    json[QStringLiteral("mismatch_count")] = qint64(mismatches.nArrivals);
    json[QStringLiteral("mismatched_bytes")] = qint64(mismatches.nBytes);
    json[QStringLiteral("mismatches")] = list;
    if (mismatches.nArrivals > mismatches.details.size())
        json[QStringLiteral("mismatches_omitted")] =
            qint64(mismatches.nArrivals - mismatches.details.size());
}

QJsonObject RoundJson(const CRoundEntry& round) {
    QJsonObject json{{QStringLiteral("round"), round.nRound},
                     {QStringLiteral("verdict"), VerdictName(round.nVerdict)},
                     {QStringLiteral("sent"), qint64(round.nSent)},
                     {QStringLiteral("echoed"), qint64(round.nEchoed)}};
    // An incomplete round has no timing, so its rate keys are absent. AddRateUnits skips missing
    // keys, so it adds no unit copies either.
    if (round.nVerdict != ERoundVerdict::Incomplete) {
        json[QStringLiteral("send_seconds")] = round.dSendSec;
        json[QStringLiteral("send_mbps")] = round.dSendMbps;
        json[QStringLiteral("echo_seconds")] = round.dRecvSec;
        json[QStringLiteral("echo_mbps")] = round.dRecvMbps;
        // The measured echo rate is replaced by null before AddRateUnits runs, so its _mibps and
        // _mbit_s copies come out null too.
        if (!round.IsEchoTimed()) {
            json[QStringLiteral("echo_mbps")] = QJsonValue::Null;
            json[QStringLiteral("echo_untimed")] = EchoUntimedReason(round);
        }
        json[QStringLiteral("echo_timed_bytes")] = qint64(round.nEchoTimed);
        json[QStringLiteral("round_trip_seconds")] = round.dRoundTripSec;
        json[QStringLiteral("round_trip_mbps")] = round.dRoundTripMbps;
        AddRateUnits(json);
    }
    AddMismatchesJson(json, round.mismatches);
    // Resend, loss and duplicate counts are written only for UDP rounds; TCP rounds omit these
    // keys rather than writing zeros.
    if (round.bUdp) {
        json[QStringLiteral("resent_datagrams")] = qint64(round.nResent);
        json[QStringLiteral("lost_datagrams")] = qint64(round.nLost);
        json[QStringLiteral("duplicate_datagrams")] = qint64(round.nDuplicated);
        QJsonArray offsets;
        for (const quint32 nOffset : round.lostOffsets)
            offsets.append(qint64(nOffset));
        json[QStringLiteral("lost_offsets")] = offsets;
    }
    if (round.tcpInfo)
        json[QStringLiteral("tcp_info")] = TcpInfoJson(*round.tcpInfo);
    if (!round.strStallCause.isEmpty())
        json[QStringLiteral("stall_cause")] = round.strStallCause;
    // The echo's verdict says how the bytes came back; these say whether the round counts.
    json[QStringLiteral("failed")] = round.IsFailed();
    if (round.IsFailed())
        json[QStringLiteral("failure")] = round.FailureText();
    return json;
}

// Only send and echo rates are present here, so AddRateUnits adds their unit keys and skips
// round_trip.
QJsonObject IntervalJson(const CRoundInterval& interval) {
    QJsonObject json{{QStringLiteral("round"), interval.nRound},
                     {QStringLiteral("time"), Utc(interval.ended)},
                     {QStringLiteral("from_seconds"), interval.dFromSec},
                     {QStringLiteral("to_seconds"), interval.dToSec},
                     {QStringLiteral("sent"), qint64(interval.nSent)},
                     {QStringLiteral("echoed"), qint64(interval.nEchoed)},
                     {QStringLiteral("verified"), qint64(interval.nVerified)},
                     {QStringLiteral("sent_in_interval"), qint64(interval.nSentInSlice)},
                     {QStringLiteral("echoed_in_interval"), qint64(interval.nEchoedInSlice)},
                     {QStringLiteral("send_mbps"), interval.dSendMbps},
                     {QStringLiteral("echo_mbps"), interval.dEchoMbps},
                     {QStringLiteral("mismatch_count"), qint64(interval.nMismatches)}};
    AddRateUnits(json);
    return json;
}

// A lost ping carries no reply kind and no round trip at all.
QJsonObject PingJson(const CPingEntry& ping) {
    QJsonObject json{{QStringLiteral("round"), ping.nRound},
                     {QStringLiteral("time"), Utc(ping.when)},
                     {QStringLiteral("lost"), ping.bLost}};
    if (!ping.bLost) {
        json[QStringLiteral("reply")] = PingReplyName(ping.nReply);
        // A reply that could not be timed has no figure, not a made-up one.
        json[QStringLiteral("rtt_us")] =
            std::isnan(ping.dRttUs) ? QJsonValue(QJsonValue::Null) : QJsonValue(ping.dRttUs);
    }
    return json;
}

// The free text goes under "peer" for a link that came up, and under "reason" for one that failed
// or was closed.
QJsonObject LinkJson(const CLinkEntry& link) {
    QJsonObject json{{QStringLiteral("event"), LinkKindName(link.nKind)},
                     {QStringLiteral("transport"), TransportName(link.bUdp)},
                     {QStringLiteral("time"), Utc(link.when)}};
    if (!link.strText.isEmpty())
        json[link.nKind == CLinkEntry::Up ? QStringLiteral("peer") : QStringLiteral("reason")] =
            link.strText;
    // Settings are keyed by name, so a later read-back of the same name replaces an earlier one.
    // The key is left out when nothing was read back.
    QJsonObject settings;
    for (const CSettingReadBack& setting : link.settings)
        settings[setting.strName] = QJsonValue::fromVariant(setting.value);
    if (!settings.isEmpty())
        json[QStringLiteral("settings")] = settings;
    return json;
}

QJsonObject FigureJson(const CFigureSummary& figure) {
    return QJsonObject{{QStringLiteral("count"), qint64(figure.nCount)},
                       {QStringLiteral("min"), figure.dMin},
                       {QStringLiteral("median"), figure.dMedian},
                       {QStringLiteral("mean"), figure.dMean},
                       {QStringLiteral("max"), figure.dMax},
                       {QStringLiteral("stddev"), figure.dStddev}};
}

namespace {

void AddRateUnitsOf(QJsonObject& json, const QString& strPrefix) {
    // value(), not [], which would add the key to an object that has no such rate.
    const QJsonValue rate = json.value(strPrefix + QLatin1String("_mbps"));
    if (rate.isUndefined())
        return;
    // The _mibps copy is the value unchanged, since the record's Mbps already are 2^20 bit/s.
    json[strPrefix + QLatin1String("_mibps")] = rate;
    json[strPrefix + QLatin1String("_mbit_s")] = InMbit(rate);
}

} // namespace

void AddRateUnits(QJsonObject& json) {
    AddRateUnitsOf(json, QStringLiteral("send"));
    AddRateUnitsOf(json, QStringLiteral("echo"));
    AddRateUnitsOf(json, QStringLiteral("round_trip"));
}

// Zero bytes back gives one reason; any other untimed echo is taken as one that arrived too fast
// to time.
QString EchoUntimedReason(const CRoundOutcome& round) {
    if (round.nEchoed == 0)
        return QStringLiteral("nothing was echoed");
    return QStringLiteral("the echo came in at once, too short to time");
}

// Each round here gains its start time, which RoundJson leaves out. The three rate summaries are
// FigureJson objects, so AddRateUnits adds scaled object copies of them.
QJsonObject SessionJson(const CSessionRecord& record) {
    const QJsonArray rounds = ListJson(record.Rounds(), [](const CRoundEntry& round) {
        QJsonObject json = RoundJson(round);
        json[QStringLiteral("started")] = Utc(round.started);
        return json;
    });
    QJsonObject json{{QStringLiteral("schema_version"), kSchemaVersion},
                     {QStringLiteral("rounds_total"), qint64(record.RoundCount())},
                     {QStringLiteral("rounds_failed"), qint64(record.FailedRounds())},
                     {QStringLiteral("rounds"), rounds},
                     {QStringLiteral("send_mbps"), FigureJson(record.SendMbps())},
                     {QStringLiteral("echo_mbps"), FigureJson(record.EchoMbps())},
                     {QStringLiteral("round_trip_mbps"), FigureJson(record.RoundTripMbps())},
                     {QStringLiteral("pings_total"), qint64(record.PingCount())},
                     {QStringLiteral("ping_losses"), qint64(record.PingLosses())},
                     {QStringLiteral("pings"), ListJson(record.Pings(), PingJson)},
                     {QStringLiteral("ping_rtt_us"), FigureJson(record.PingRttUs())},
                     {QStringLiteral("links"), ListJson(record.Links(), LinkJson)},
                     {QStringLiteral("latency"), ListJson(record.Latencies(), LatencyJson)},
                     {QStringLiteral("sweeps"), ListJson(record.Sweeps(), SweepJson)}};
    AddRateUnits(json);
    return json;
}

namespace {

bool IsOfKind(const CRoundEntry& round, const CRunKind& kind) {
    return round.bUdp == kind.bUdp && round.nFileSize == kind.nFileSize;
}

} // namespace

// The kind is read off the latest round, and every kept round must match its transport and file
// size. An empty record or any mismatch yields none, so TCP rounds of 1 MiB followed by a UDP
// round give none. The listen port is dropped for UDP.
std::optional<CRunKind> SessionRunKind(const CSessionRecord& record,
                                       std::optional<long> nListenPort) {
    const CRoundEntry* pLast = record.LastRound();
    if (pLast == nullptr)
        return std::nullopt;
    const CRunKind kind{pLast->bUdp, pLast->nFileSize, pLast->bUdp ? std::nullopt : nListenPort};
    const auto& rounds = record.Rounds();
    if (!std::all_of(rounds.begin(), rounds.end(),
                     [&kind](const CRoundEntry& round) { return IsOfKind(round, kind); }))
        return std::nullopt;
    return kind;
}

// command is the transport name, "tcp" or "udp"; listen_port is written only for TCP with a port
// known.
void AddRunKindJson(QJsonObject& json, const CRunKind& kind) {
    json[QStringLiteral("command")] = TransportName(kind.bUdp);
    json[QStringLiteral("file_size")] = qint64(kind.nFileSize);
    if (kind.nListenPort && !kind.bUdp)
        json[QStringLiteral("listen_port")] = qint64(*kind.nListenPort);
}

// Rounds of another kind are skipped without a trace, and these entries lack the started time that
// SessionJson adds.
QJsonObject SessionRoundsJson(const CSessionRecord& record, const CRunKind& kind) {
    QJsonArray rounds;
    for (const CRoundEntry& round : record.Rounds())
        if (IsOfKind(round, kind))
            rounds.append(RoundJson(round));
    QJsonObject json{{QStringLiteral("schema_version"), kSchemaVersion},
                     {QStringLiteral("rounds"), rounds}};
    AddRunKindJson(json, kind);
    return json;
}
