/*
 * Condenses one size's session record into a sweep row and writes rows out as a CSV line or a JSON
 * object. SweepRowOf counts finished and verified rounds and copies the record's send, echo and
 * round-trip figures. Both writers leave echo figures out when no round's echo was timed.
 */
#include "engine/sweep_row.h"

#include "engine/session_json.h"
#include "engine/session_record.h"

namespace {

QString Figure(double d) {
    // Fixed with two decimals: 3.14159 prints as 3.14.
    return QString::number(d, 'f', 2);
}

QJsonObject SpreadJson(double dMedian, double dMin, double dMax) {
    return QJsonObject{{QStringLiteral("median"), dMedian},
                       {QStringLiteral("min"), dMin},
                       {QStringLiteral("max"), dMax}};
}

} // namespace

CSweepRow SweepRowOf(quint32 nSize, quint64 nRoundBytes, const CSessionRecord& record) {
    CSweepRow row;
    row.nSize = nSize;
    row.nRoundBytes = nRoundBytes;
    for (const CRoundEntry& round : record.Rounds()) {
        // Mismatches are counted over every round, unfinished ones included; rounds and verified
        // only over finished ones.
        row.nMismatches += round.mismatches.nArrivals;
        if (!round.IsFinished())
            continue;
        ++row.nRounds;
        row.nVerified += IsEchoVerified(round);
    }
    // The record's figures over the finished rounds: the median exact, as every one is kept.
    const CFigureSummary send = record.SendMbps();
    const CFigureSummary echo = record.EchoMbps();
    row.dSendMedian = send.dMedian;
    row.dSendMin = send.dMin;
    row.dSendMax = send.dMax;
    row.dEchoMedian = echo.dMedian;
    row.dEchoMin = echo.dMin;
    row.dEchoMax = echo.dMax;
    // The number of rounds that had an echo figure; 0 blanks the echo columns in both writers.
    row.nEchoTimed = echo.nCount;
    const CFigureSummary roundTrip = record.RoundTripMbps();
    row.dRoundTripMedian = roundTrip.dMedian;
    row.dRoundTripMin = roundTrip.dMin;
    row.dRoundTripMax = roundTrip.dMax;
    return row;
}

QString VerifiedOfText(int nVerified, quint64 nRounds) {
    return QStringLiteral("%1 of %2 rounds verified").arg(nVerified).arg(nRounds);
}

QString SweepCsvHeader() {
    return QStringLiteral(
        "size,round_bytes,rounds,verified,send_mbps_median,send_mbps_min,send_mbps_max,"
        "echo_mbps_median,echo_mbps_min,echo_mbps_max,mismatches,problem,"
        "round_trip_mbps_median,round_trip_mbps_min,round_trip_mbps_max");
}

QString SweepCsvFields(const CSweepRow& row) {
    QString strProblem = row.strProblem;
    // CSV quoting: quotes inside the problem are doubled and the field is wrapped in quotes, so
    // commas in it stay in one column.
    strProblem.replace(QLatin1Char('"'), QLatin1String("\"\""));
    const bool bEcho = row.nEchoTimed > 0;
    // Placeholders fill from %1 upward in call order, so the argument order has to follow
    // SweepCsvHeader's columns.
    return QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11,\"%12\",%13,%14,%15")
        .arg(row.nSize)
        .arg(row.nRoundBytes)
        .arg(row.nRounds)
        .arg(row.nVerified)
        .arg(Figure(row.dSendMedian), Figure(row.dSendMin), Figure(row.dSendMax),
             bEcho ? Figure(row.dEchoMedian) : QString(), bEcho ? Figure(row.dEchoMin) : QString(),
             bEcho ? Figure(row.dEchoMax) : QString())
        .arg(row.nMismatches)
        .arg(strProblem)
        .arg(Figure(row.dRoundTripMedian), Figure(row.dRoundTripMin), Figure(row.dRoundTripMax));
}

QJsonObject SweepRowJson(const CSweepRow& row) {
    QJsonObject json{
        {QStringLiteral("size"), qint64(row.nSize)},
        {QStringLiteral("round_bytes"), qint64(row.nRoundBytes)},
        {QStringLiteral("rounds"), row.nRounds},
        {QStringLiteral("verified"), row.nVerified},
        {QStringLiteral("send_mbps"), SpreadJson(row.dSendMedian, row.dSendMin, row.dSendMax)},
        {QStringLiteral("echo_mbps"),
         row.nEchoTimed > 0 ? QJsonValue(SpreadJson(row.dEchoMedian, row.dEchoMin, row.dEchoMax))
                            : QJsonValue()},
        {QStringLiteral("round_trip_mbps"),
         SpreadJson(row.dRoundTripMedian, row.dRoundTripMin, row.dRoundTripMax)},
        {QStringLiteral("mismatches"), qint64(row.nMismatches)},
    };
    if (row.nEchoTimed == 0)
        json[QStringLiteral("echo_untimed")] =
            QStringLiteral("no round's echo came in slowly enough to time");
    AddRateUnits(json);
    // problem and skipped appear only when set.
    if (!row.strProblem.isEmpty())
        json[QStringLiteral("problem")] = row.strProblem;
    if (!row.strSkipped.isEmpty())
        json[QStringLiteral("skipped")] = row.strSkipped;
    return json;
}
