/*
 * Keeps a session's results. Each round is judged on entry, counted into session totals and
 * running figures, and stored in deques capped at m_nCap. Rounds past the cap overwrite the latest
 * kept entry, so later amendments through AmendLast (overrun, outage) always reach the newest
 * round. AmendLast judges that round again and keeps the failed and verified-byte counts right.
 * Summaries take min, mean, max and spread from the running figures, and take an exact median from
 * the kept values only when those cover every round.
 */
#include "engine/session_record.h"

#include "engine/session_json.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

// The median of the values themselves, halfway between the middle two of an even count.
double ExactMedian(std::vector<double> values) {
    // An empty set gives a median of 0.
    if (values.empty())
        return 0;
    const size_t nMid = values.size() / 2;
    // nth_element puts the nMid-th smallest at nMid with only values no larger before it, so the
    // lower middle of an even count is the largest of those. For example, {4,1,3,2} gives nMid 2,
    // upper 3, lower 2 and a median of 2.5.
    std::nth_element(values.begin(), values.begin() + nMid, values.end());
    if (values.size() % 2 != 0)
        return values[nMid];
    const double dUpper = values[nMid];
    return (*std::max_element(values.begin(), values.begin() + nMid) + dUpper) / 2;
}

CFigureSummary Summarize(const CRunningFigure& figure, const std::vector<double>* pAll) {
    CFigureSummary summary{figure.Count(), figure.Min(), figure.Percentile(50),
                           figure.Mean(),  figure.Max(), figure.Stddev()};
    // The kept values replace the percentile estimate only when their number matches the running
    // count, meaning nothing was left out past the cap.
    if (pAll != nullptr && pAll->size() == figure.Count())
        summary.dMedian = ExactMedian(*pAll);
    return summary;
}

} // namespace

namespace {

// The checks run in a fixed order and the first that holds is reported: a changed file outranks an
// outage, and an outage outranks an unfinished round. An empty string means no problem beyond the
// limits.
QString RoundProblem(const CRoundEntry& round) {
    // A round over a file that changed under it proves nothing, whatever its echo.
    if (round.bFileChanged)
        return QStringLiteral("the test file changed on disk during the round");
    if (round.HadOutage())
        return QStringLiteral("link outage%1 (%2): %3 of %4 bytes echoed")
            .arg(round.dOutageSec < 0 ? QString()
                                      : QStringLiteral(" of %1 s").arg(round.dOutageSec, 0, 'f', 1))
            .arg(round.strOutage)
            .arg(round.nEchoed)
            .arg(round.nFileSize);
    if (!round.IsFinished())
        return QStringLiteral("incomplete: %1 of %2 bytes echoed")
            .arg(round.nEchoed)
            .arg(round.nFileSize);
    // A finished round of the right length passes here; wrong bytes within it are left to the
    // mismatch limit that JudgeRoundLimits applies.
    if (round.nEchoed == round.nFileSize)
        return QString();
    // Only the lengths are judged, with an empty mismatch tally, to name the verdict in the text.
    return QStringLiteral("%1: %2 bytes echoed for %3 sent")
        .arg(VerdictName(JudgeRound(round.nFileSize, round.nEchoed, {})))
        .arg(round.nEchoed)
        .arg(round.nFileSize);
}

quint64 VerifiedBytesOf(const CRoundOutcome& round) {
    return IsEchoVerified(round) ? round.nEchoed : 0;
}

} // namespace

// Earlier breaches are cleared first, so a round judged again through AmendLast keeps none that no
// longer apply.
void JudgeRoundEntry(const CLimits& limits, CRoundEntry& round) {
    round.strProblem = RoundProblem(round);
    round.breaches.clear();
    JudgeRoundLimits(limits, round, round.breaches);
}

QString CRoundEntry::FailureText() const {
    QStringList parts;
    if (!strProblem.isEmpty())
        parts << strProblem;
    for (const CLimitBreach& breach : breaches)
        parts << breach.Text();
    return parts.join(QStringLiteral("; "));
}

bool IsEchoVerified(const CRoundOutcome& round) {
    return round.nVerdict == ERoundVerdict::Verified && !round.bFileChanged;
}

// Past the cap a new entry is not stored, though the counters kept beside it still include it.
template <typename T> void CSessionRecord::Keep(std::deque<T>& list, const T& entry) const {
    if (list.size() < m_nCap)
        list.push_back(entry);
}

const CRoundEntry& CSessionRecord::AddRound(const CRoundOutcome& outcome,
                                            const QDateTime& started) {
    CRoundEntry entry;
    // Copies the outcome into the entry's base part; the session's own fields are set below.
    static_cast<CRoundOutcome&>(entry) = outcome;
    entry.started = started.toUTC();
    // A round numbered no higher than the one before begins a test.
    if (m_rounds.empty() || outcome.nRound <= m_rounds.back().nTestRound)
        ++m_nTests;
    // For example, test rounds numbered 1, 2, 3 and then 1 again get nTest 1, 1, 1 and 2.
    entry.nTest = m_nTests;
    entry.nTestRound = outcome.nRound;
    entry.nRound = int(++m_nRounds);
    JudgeRoundEntry(m_limits, entry);
    if (entry.IsFailed())
        ++m_nFailed;
    m_nResent += entry.nResent;
    m_nLost += entry.nLost;
    m_nVerified += VerifiedBytesOf(entry);
    // Only finished rounds feed the running rate figures, and an echo rate only when the echo was
    // long enough to time.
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

// Takes the round's verified bytes and failure out before the change and adds them back after it.
// The failed count moves by the unsigned difference, so a round that stops failing adds 0 - 1,
// which wraps to a decrement.
template <typename F> void CSessionRecord::AmendLast(F amend) {
    if (m_rounds.empty())
        return;
    CRoundEntry& last = m_rounds.back();
    const bool bWasFailed = last.IsFailed();
    m_nVerified -= VerifiedBytesOf(last);
    amend(last);
    JudgeRoundEntry(m_limits, last);
    m_nFailed += quint64(last.IsFailed()) - quint64(bWasFailed);
    m_nVerified += VerifiedBytesOf(last);
}

void CSessionRecord::TakeOverrun(quint64 nEchoedInAll) {
    // The verdict is judged again only for a round already finished, so an incomplete round stays
    // incomplete with its echo count raised.
    AmendLast([nEchoedInAll](CRoundEntry& last) {
        last.nEchoed = nEchoedInAll;
        if (last.IsFinished())
            last.nVerdict = JudgeRound(last.nFileSize, nEchoedInAll, last.mismatches);
    });
}

void CSessionRecord::BeginOutage(const QDateTime& began, const QString& strWhy) {
    AmendLast([&](CRoundEntry& last) {
        // The count is raised inside the amendment, so an outage before any round is recorded is
        // not counted.
        ++m_nOutages;
        last.outageBegan = began;
        last.strOutage = strWhy;
    });
}

void CSessionRecord::EndOutage(double dOutageSec) {
    AmendLast([this, dOutageSec](CRoundEntry& last) {
        // The total gains only the change. The first end adds all of it because the -1 counts as
        // 0, and a second end replaces the first: 2.0 and then 3.5 add 2.0 and then 1.5.
        m_dOutageSec += dOutageSec - std::max(0.0, last.dOutageSec);
        last.dOutageSec = dOutageSec;
    });
}

void CSessionRecord::AddPing(const CPingEntry& ping) {
    ++m_nPings;
    if (ping.bLost)
        ++m_nPingLosses;
    else if (!std::isnan(ping.dRttUs)) {
        m_rtt.Add(ping.dRttUs);
        // The histogram takes whole nanoseconds, so 12.3456 µs becomes 12346 and a negative time
        // becomes 0.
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
    // Samples keep microseconds while the histogram keeps nanoseconds.
    Keep(m_latencySamples, CLatencySample{nSeq, double(nRttNs) / 1000.0});
}

void CSessionRecord::BeginSweep(const CSweepEntry& sweep) {
    Keep(m_sweeps, sweep);
}

void CSessionRecord::AddSweepRow(const CSweepRow& row) {
    // Rows and the ending go to the newest kept sweep; with no sweep begun they are dropped.
    if (!m_sweeps.empty())
        m_sweeps.back().rows.push_back(row);
}

void CSessionRecord::EndSweep(const QString& strEnding) {
    if (!m_sweeps.empty())
        m_sweeps.back().strEnding = strEnding;
}

void CSessionRecord::Clear() {
    const CLimits limits = m_limits;
    *this = CSessionRecord(m_nCap);
    m_limits = limits;
}

// The member pointer picks the rate, and bEchoTimedOnly picks the same rounds that m_echo counts.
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

// Uses the same selection as AddPing, leaving out lost and untimed replies, so the count matches
// m_rtt as long as no ping was left out past the cap.
CFigureSummary CSessionRecord::PingRttUs() const {
    std::vector<double> values;
    for (const CPingEntry& ping : m_pings)
        if (!ping.bLost && !std::isnan(ping.dRttUs))
            values.push_back(ping.dRttUs);
    return Summarize(m_rtt, &values);
}
