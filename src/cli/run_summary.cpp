/*
 * Keeps running statistics for a long series of rounds without storing every round. Each round
 * feeds three CFigure accumulators (send, echo, round trip) that hold count, mean and spread by
 * Welford's method and a bounded reservoir sample for the median, all drawing from one shared
 * xorshift state. Echo rates also fill a fixed first window and a sliding last window, whose
 * medians give the drift. Failures are counted with first and last times, every change bumps the
 * revision, and Lines and ToJson render the same figures as text and as JSON.
 */
#include "cli/run_summary.h"

#include "engine/session_json.h"

#include <algorithm>
#include <cmath>

namespace {
// Enough for a median within a fraction of a percent of the truth, small enough to stay flat.
constexpr size_t kSampleSize = 4096;

QString Time(const QDateTime& when) {
    return when.isValid() ? when.toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("none");
}
} // namespace

// A window of 0 is raised to 1, so DriftPct never compares empty windows and needs at least 2 echo
// rounds.
CRunSummary::CRunSummary(quint32 nWindow) : m_nWindow(std::max<quint32>(nWindow, 1)) {}

quint64 CRunSummary::NextRandom() {
    // xorshift: the sample needs no more than an even spread.
    m_nRandom ^= m_nRandom << 13;
    m_nRandom ^= m_nRandom >> 7;
    m_nRandom ^= m_nRandom << 17;
    return m_nRandom;
}

// Once the sample is full, the nth value replaces a random slot with chance 4096/n: the 8192nd
// value gets in half the time, which keeps the sample uniform over all values seen.
void CRunSummary::CFigure::Add(double d, quint64 nRandom) {
    ++nCount;
    // dDelta is taken against the old mean and multiplied by the distance from the new one; values
    // 2 then 4 give mean 2 then 3 and dM2 0 then 2, so Stddev is sqrt(2/1).
    const double dDelta = d - dMean;
    dMean += dDelta / double(nCount);
    dM2 += dDelta * (d - dMean);
    // The first value sets min and max outright, since both start at 0.
    dMin = nCount == 1 ? d : std::min(dMin, d);
    dMax = nCount == 1 ? d : std::max(dMax, d);
    // Reservoir sampling: every value so far has the same chance to be in the sample.
    if (sample.size() < kSampleSize)
        sample.push_back(d);
    else if (const quint64 nSlot = nRandom % nCount; nSlot < kSampleSize)
        sample[nSlot] = d;
}

double CRunSummary::CFigure::Stddev() const {
    return nCount < 2 ? 0 : std::sqrt(dM2 / double(nCount - 1));
}

double CRunSummary::Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    const auto mid = values.begin() + qsizetype(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    if (values.size() % 2 == 1)
        return *mid;
    // For an even count, nth_element leaves only values no larger than *mid before it, so their
    // maximum is the lower middle: {4,1,3,2} gives 3 and 2, median 2.5.
    return (*mid + *std::max_element(values.begin(), mid)) / 2;
}

double CRunSummary::CFigure::Median() const {
    return CRunSummary::Median(sample);
}

QString CRunSummary::CFigure::Text() const {
    return QStringLiteral("%1/%2/%3/%4")
        .arg(dMin, 0, 'f', 4)
        .arg(Median(), 0, 'f', 4)
        .arg(dMax, 0, 'f', 4)
        .arg(Stddev(), 0, 'f', 4);
}

QJsonObject CRunSummary::CFigure::ToJson() const {
    return QJsonObject{{QStringLiteral("min"), dMin},
                       {QStringLiteral("median"), Median()},
                       {QStringLiteral("max"), dMax},
                       {QStringLiteral("stddev"), Stddev()}};
}

// Send and round-trip rates count for every round; an echo rate, when present, fills the first
// window until it holds nWindow values and slides the last one to keep the latest nWindow.
void CRunSummary::AddRound(double dSendMbps, std::optional<double> dEchoMbps, double dRoundTripMbps,
                           quint64 nVerifiedBytes, bool bFailed, const QDateTime& when) {
    ++m_nRounds;
    m_nVerifiedBytes += nVerifiedBytes;
    m_send.Add(dSendMbps, NextRandom());
    m_roundTrip.Add(dRoundTripMbps, NextRandom());
    if (dEchoMbps) {
        m_echo.Add(*dEchoMbps, NextRandom());
        if (m_firstEcho.size() < m_nWindow)
            m_firstEcho.push_back(*dEchoMbps);
        m_lastEcho.push_back(*dEchoMbps);
        if (m_lastEcho.size() > m_nWindow)
            m_lastEcho.pop_front();
    }
    m_nLastVerifiedBytes = nVerifiedBytes;
    m_bLastFailed = bFailed;
    ++m_nRevision;
    if (bFailed)
        CountFailure(when);
}

void CRunSummary::AddLostRound(const QDateTime& when) {
    // A lost round adds to the round and failure counts only; its failed mark makes a later
    // FailLastRound return without change.
    ++m_nRounds;
    m_nLastVerifiedBytes = 0;
    m_bLastFailed = true;
    ++m_nRevision;
    CountFailure(when);
}

void CRunSummary::FailLastRound(const QDateTime& when) {
    // A round is never counted as failed twice, and a round's bytes are withdrawn at most once.
    if (m_nRounds == 0 || m_bLastFailed)
        return;
    m_nVerifiedBytes -= m_nLastVerifiedBytes;
    m_nLastVerifiedBytes = 0;
    m_bLastFailed = true;
    ++m_nRevision;
    CountFailure(when);
}

void CRunSummary::CountFailure(const QDateTime& when) {
    ++m_nFailed;
    if (!m_firstFailure.isValid())
        m_firstFailure = when;
    m_lastFailure = when;
}

std::optional<double> CRunSummary::DriftPct() const {
    // Both windows must be full and apart: with nWindow 10, drift appears from the 20th echo
    // round. A first median of 100 and a last of 90 give 10 (below); a last of 110 gives -10
    // (above); a first median at or under 0 gives nothing.
    if (m_echo.nCount < 2 * quint64(m_nWindow))
        return std::nullopt;
    const double dFirst = Median(m_firstEcho);
    const double dLast = Median(std::vector<double>(m_lastEcho.begin(), m_lastEcho.end()));
    if (dFirst <= 0)
        return std::nullopt;
    return 100.0 * (dFirst - dLast) / dFirst;
}

QStringList CRunSummary::Lines() const {
    QStringList lines{
        QStringLiteral("--- summary after %1 rounds: %2 failed, %3 bytes verified ---")
            .arg(m_nRounds)
            .arg(m_nFailed)
            .arg(m_nVerifiedBytes),
        QStringLiteral("send Mbps min/median/max/stddev = %1").arg(m_send.Text()),
        QStringLiteral("echo Mbps min/median/max/stddev = %1").arg(m_echo.Text()),
        QStringLiteral("round trip Mbps min/median/max/stddev = %1").arg(m_roundTrip.Text()),
        QStringLiteral("failures: first %1, last %2")
            .arg(Time(m_firstFailure), Time(m_lastFailure))};
    if (const auto dDrift = DriftPct())
        lines << QStringLiteral("drift: echo median of the last %1 rounds %2 Mbps, of the first "
                                "%1 %3 Mbps (%4% %5)")
                     .arg(m_nWindow)
                     .arg(Median(std::vector<double>(m_lastEcho.begin(), m_lastEcho.end())), 0, 'f',
                          4)
                     .arg(Median(m_firstEcho), 0, 'f', 4)
                     .arg(std::abs(*dDrift), 0, 'f', 2)
                     .arg(*dDrift < 0 ? QStringLiteral("above") : QStringLiteral("below"));
    return lines;
}

// Failure times appear only once a round failed, and drift only when DriftPct has a value.
QJsonObject CRunSummary::ToJson() const {
    QJsonObject json{{QStringLiteral("rounds"), qint64(m_nRounds)},
                     {QStringLiteral("failed_rounds"), qint64(m_nFailed)},
                     {QStringLiteral("bytes_verified"), qint64(m_nVerifiedBytes)},
                     {QStringLiteral("send_mbps"), m_send.ToJson()},
                     {QStringLiteral("echo_mbps"), m_echo.ToJson()},
                     {QStringLiteral("round_trip_mbps"), m_roundTrip.ToJson()}};
    AddRateUnits(json);
    if (m_firstFailure.isValid()) {
        json[QStringLiteral("first_failure")] = Time(m_firstFailure);
        json[QStringLiteral("last_failure")] = Time(m_lastFailure);
    }
    if (const auto dDrift = DriftPct())
        json[QStringLiteral("drift_percent")] = *dDrift;
    return json;
}
