#include "engine/session_record.h"

#include <algorithm>
#include <cmath>

namespace {

// The median of the values themselves, halfway between the middle two of an even count.
double ExactMedian(std::vector<double> values) {
    if (values.empty())
        return 0;
    const size_t nMid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + nMid, values.end());
    if (values.size() % 2 != 0)
        return values[nMid];
    const double dUpper = values[nMid];
    return (*std::max_element(values.begin(), values.begin() + nMid) + dUpper) / 2;
}

CFigureSummary Summarize(const CRunningFigure& figure, const std::vector<double>* pAll) {
    CFigureSummary summary{figure.Count(), figure.Min(), figure.Percentile(50),
                           figure.Mean(),  figure.Max(), figure.Stddev()};
    if (pAll != nullptr && pAll->size() == figure.Count())
        summary.dMedian = ExactMedian(*pAll);
    return summary;
}

} // namespace

bool IsFailedRound(const CRoundOutcome& round) {
    // A round over a file that changed under it proves nothing, whatever its echo.
    return round.nVerdict != ERoundVerdict::Verified || round.bFileChanged;
}

template <typename T> void CSessionRecord::Keep(std::deque<T>& list, const T& entry) const {
    if (list.size() < m_nCap)
        list.push_back(entry);
}

const CRoundEntry& CSessionRecord::AddRound(const CRoundOutcome& outcome,
                                            const QDateTime& started) {
    CRoundEntry entry;
    static_cast<CRoundOutcome&>(entry) = outcome;
    entry.started = started.toUTC();
    entry.nRound = int(++m_nRounds);
    if (IsFailedRound(entry))
        ++m_nFailed;
    m_nResent += entry.nResent;
    if (entry.IsFinished()) {
        m_send.Add(entry.dSendMbps);
        if (entry.IsEchoTimed())
            m_echo.Add(entry.dRecvMbps);
        m_roundTrip.Add(entry.dRoundTripMbps);
    }
    // Past the cap the latest takes the place of the one before it.
    if (m_rounds.size() > m_nCap)
        m_rounds.back() = entry;
    else
        m_rounds.push_back(entry);
    return m_rounds.back();
}

void CSessionRecord::TakeOverrun(quint64 nEchoedInAll) {
    if (m_rounds.empty())
        return;
    CRoundEntry& last = m_rounds.back();
    const bool bWasFailed = IsFailedRound(last);
    last.nEchoed = nEchoedInAll;
    if (last.IsFinished())
        last.nVerdict = JudgeRound(last.nFileSize, nEchoedInAll, last.mismatches);
    m_nFailed += quint64(IsFailedRound(last)) - quint64(bWasFailed);
}

void CSessionRecord::BeginOutage(const QDateTime& began, const QString& strWhy) {
    if (m_rounds.empty())
        return;
    m_rounds.back().outageBegan = began;
    m_rounds.back().strOutage = strWhy;
}

void CSessionRecord::EndOutage(double dOutageSec) {
    if (!m_rounds.empty())
        m_rounds.back().dOutageSec = dOutageSec;
}

void CSessionRecord::AddPing(const CPingEntry& ping) {
    ++m_nPings;
    if (ping.bLost)
        ++m_nPingLosses;
    else {
        m_rtt.Add(ping.dRttUs);
        m_pingRtt.Add(quint64(std::llround(std::max(0.0, ping.dRttUs) * 1000.0)));
    }
    Keep(m_pings, ping);
}

void CSessionRecord::AddLink(const CLinkEntry& link) {
    Keep(m_links, link);
}

void CSessionRecord::AddLatency(const CLatencyEntry& latency) {
    Keep(m_latencies, latency);
}

void CSessionRecord::BeginLatencyRun() {
    m_latencySamples.clear();
    m_latencyRtt.Clear();
}

void CSessionRecord::AddLatencySample(quint64 nSeq, quint64 nRttNs) {
    m_latencyRtt.Add(nRttNs);
    Keep(m_latencySamples, CLatencySample{nSeq, double(nRttNs) / 1000.0});
}

void CSessionRecord::BeginSweep(const CSweepEntry& sweep) {
    Keep(m_sweeps, sweep);
}

void CSessionRecord::AddSweepRow(const CSweepRow& row) {
    if (!m_sweeps.empty())
        m_sweeps.back().rows.push_back(row);
}

void CSessionRecord::EndSweep(const QString& strEnding) {
    if (!m_sweeps.empty())
        m_sweeps.back().strEnding = strEnding;
}

void CSessionRecord::Clear() {
    *this = CSessionRecord(m_nCap);
}

std::vector<double> CSessionRecord::FinishedValues(double CRoundOutcome::*pField,
                                                   bool bEchoTimedOnly) const {
    std::vector<double> values;
    for (const CRoundEntry& round : m_rounds)
        if (round.IsFinished() && (!bEchoTimedOnly || round.IsEchoTimed()))
            values.push_back(round.*pField);
    return values;
}

CFigureSummary CSessionRecord::SendMbps() const {
    const std::vector<double> values = FinishedValues(&CRoundOutcome::dSendMbps);
    return Summarize(m_send, &values);
}

CFigureSummary CSessionRecord::EchoMbps() const {
    const std::vector<double> values = FinishedValues(&CRoundOutcome::dRecvMbps, true);
    return Summarize(m_echo, &values);
}

CFigureSummary CSessionRecord::RoundTripMbps() const {
    const std::vector<double> values = FinishedValues(&CRoundOutcome::dRoundTripMbps);
    return Summarize(m_roundTrip, &values);
}

CFigureSummary CSessionRecord::PingRttUs() const {
    std::vector<double> values;
    for (const CPingEntry& ping : m_pings)
        if (!ping.bLost)
            values.push_back(ping.dRttUs);
    return Summarize(m_rtt, &values);
}
