#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>

class CSessionRecord;

// The figures of one size of a sweep: its rounds' rates (median, min, max) and what went
// wrong.
struct CSweepRow {
    quint32 nSize = 0;
    quint64 nRoundBytes = 0; // bytes a round carries at this size
    int nRounds = 0;         // rounds that ended, verified or not
    int nVerified = 0;
    double dSendMedian = 0, dSendMin = 0, dSendMax = 0;
    double dEchoMedian = 0, dEchoMin = 0, dEchoMax = 0;
    quint64 nMismatches = 0; // echoed chunks with a wrong byte
    QString strProblem;      // empty when every round of the size verified
    double dRoundTripMedian = 0, dRoundTripMin = 0, dRoundTripMax = 0;
    quint64 nEchoTimed = 0; // rounds whose echo was long enough to time: the echo figures' own
    QString strSkipped{};   // why the size ran no round: a single datagram told it would fail
};

// The row of the rounds one size ran, kept in record; what went wrong is the caller's to say.
CSweepRow SweepRowOf(quint32 nSize, quint64 nRoundBytes, const CSessionRecord& record);
// "V of N rounds verified", the problem of a size whose rounds did not all verify.
QString VerifiedOfText(int nVerified, quint64 nRounds);

// A row as CSV: the column names, and a row's fields under them (neither ends its line).
QString SweepCsvHeader();
QString SweepCsvFields(const CSweepRow& row);
// A row as JSON: {size, round_bytes, rounds, verified, send_mbps: {median, min, max},
// echo_mbps: {...} (null when no echo could be timed), round_trip_mbps: {...}, mismatches}
// with the rates in their units too, problem when there is one and skipped when the size ran
// no round.
QJsonObject SweepRowJson(const CSweepRow& row);

Q_DECLARE_METATYPE(CSweepRow)
