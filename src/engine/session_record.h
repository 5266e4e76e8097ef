#pragma once

#include "engine/limits.h"
#include "engine/outcome.h"
#include "engine/rtt_histogram.h"
#include "engine/running_figure.h"
#include "engine/sweep_row.h"
#include "net/socket_settings.h"

#include <QDateTime>
#include <QString>
#include <deque>
#include <limits>
#include <vector>

// One round as a session keeps it: its outcome, numbered by the session (the view's own count
// restarts with every link reset), and when it began.
struct CRoundEntry : CRoundOutcome {
    QDateTime started; // UTC
    // The test it belongs to, counted by the session, and its round as the log numbers it:
    // every test numbers its rounds from one again.
    int nTest = 0;
    int nTestRound = 0;
    // The link was down in this round: from when, for how long (-1 while it still is), why.
    QDateTime outageBegan;
    double dOutageSec = -1;
    QString strOutage;

    // Why the round failed, as every face and report tells it (JudgeRoundEntry): what went
    // wrong with its echo, its file or its link, and the limits it broke.
    QString strProblem;
    std::vector<CLimitBreach> breaches;

    bool IsFinished() const { return nVerdict != ERoundVerdict::Incomplete; }
    bool HadOutage() const { return outageBegan.isValid(); }
    bool IsFailed() const { return !strProblem.isEmpty() || !breaches.empty(); }
    // The problem and each broken limit, in one line.
    QString FailureText() const;
};

// The one judge of a round, for every face and every record: its echo, its file, its link
// and the limits. Mismatches are judged by the limit on them.
void JudgeRoundEntry(const CLimits& limits, CRoundEntry& round);

// Whether a round's echo came back exactly as sent from a file that stayed as loaded.
bool IsEchoVerified(const CRoundOutcome& round);

// One ping result: a reply with its round trip, or a loss.
struct CPingEntry {
    int nRound = 0;
    QDateTime when; // UTC
    bool bLost = false;
    EPingReply nReply = EPingReply::Ok;
    double dRttUs = 0; // NaN: a reply that could not be timed
};

// A link made, failed or closed on purpose.
struct CLinkEntry {
    enum EKind { Up, Failed, Closed };
    EKind nKind = Up;
    bool bUdp = false;
    QDateTime when;                   // UTC
    QString strText;                  // the peer when up, the reason when failed
    QList<CSettingReadBack> settings; // up: the settings asked for, as the kernel applied them
};

// A round trip test's summary, as a latency run ends with it.
struct CLatencyEntry {
    QDateTime when; // UTC
    quint64 nSent = 0;
    quint64 nReceived = 0;
    quint64 nLost = 0;
    double dMinUs = 0;
    double dMeanUs = 0;
    double dP50Us = 0;
    double dP99Us = 0;
    double dMaxUs = 0;
};

// One timed request of a latency run.
struct CLatencySample {
    quint64 nSeq = 0;
    double dRttUs = 0;
};

// A size sweep: how it ran, and a row for each size it did.
struct CSweepEntry {
    bool bTcp = true;
    QDateTime started; // UTC
    quint32 nRoundsPerSize = 0;
    qsizetype nSizes = 0; // the sizes it set out to try
    QString strPayload;   // "counting" or "prng:SEED"
    std::vector<CSweepRow> rows;
    QString strEnding; // why it ended before its last size; empty while it runs or when it ran all
};

// The summary of one figure across rounds.
struct CFigureSummary {
    quint64 nCount = 0;
    double dMin = 0;
    double dMedian = 0;
    double dMean = 0;
    double dMax = 0;
    double dStddev = 0;
};

// What a session found, as the faces show and keep it: rounds, ping results, latency summaries
// and link events. Every entry is kept up to a cap; past it only the running figures grow, so
// a day-long series holds its memory flat. The latest round is always kept, as bytes that come
// after it or an outage may still amend it.
class CSessionRecord {
public:
    static constexpr size_t kDefaultCap = 100000;
    static constexpr size_t kUnbounded = std::numeric_limits<size_t>::max();
    explicit CSessionRecord(size_t nCap = kDefaultCap) : m_nCap(nCap) {}

    // The limits the rounds recorded from now on are judged by.
    void SetLimits(const CLimits& limits) { m_limits = limits; }
    const CLimits& Limits() const { return m_limits; }

    // Numbers the round as the session's next and keeps it; returns the entry kept.
    const CRoundEntry& AddRound(const CRoundOutcome& outcome, const QDateTime& started);
    // Bytes came back after the last round ended: its echo is longer, and judged again.
    void TakeOverrun(quint64 nEchoedInAll);
    // The link went down in the last round, and came back (or the run ended) dOutageSec later.
    void BeginOutage(const QDateTime& began, const QString& strWhy);
    void EndOutage(double dOutageSec);
    void AddPing(const CPingEntry& ping);
    void AddLink(const CLinkEntry& link);
    void AddLatency(const CLatencyEntry& latency);
    // A latency run starts: the last run's samples and histogram make way for its own.
    void BeginLatencyRun();
    void AddLatencySample(quint64 nSeq, quint64 nRttNs);
    // A sweep starts, gains a row per size done, and ends, early with the reason why.
    void BeginSweep(const CSweepEntry& sweep);
    void AddSweepRow(const CSweepRow& row);
    void EndSweep(const QString& strEnding);
    void Clear();

    // Entries kept, oldest first (for rounds: the first cap and the latest); the counts
    // include those past the cap.
    const std::deque<CRoundEntry>& Rounds() const { return m_rounds; }
    // The latest round; null before the first.
    const CRoundEntry* LastRound() const { return m_rounds.empty() ? nullptr : &m_rounds.back(); }
    quint64 RoundCount() const { return m_nRounds; }
    quint64 FailedRounds() const { return m_nFailed; }
    // Datagrams of windowed UDP rounds sent again, over every round.
    quint64 ResentDatagrams() const { return m_nResent; }
    // Datagrams of UDP rounds that had no echo within the wait, each counted once.
    quint64 LostDatagrams() const { return m_nLost; }
    // Bytes echoed back as sent in rounds that verified, over every round.
    quint64 VerifiedBytes() const { return m_nVerified; }
    // Outages over every round, and the seconds of those that ended.
    quint64 Outages() const { return m_nOutages; }
    double EndedOutageSec() const { return m_dOutageSec; }
    const std::deque<CPingEntry>& Pings() const { return m_pings; }
    quint64 PingCount() const { return m_nPings; }
    quint64 PingLosses() const { return m_nPingLosses; }
    const std::deque<CLinkEntry>& Links() const { return m_links; }
    const std::deque<CLatencyEntry>& Latencies() const { return m_latencies; }
    // The last latency run's samples up to the cap, and all its round trips in its histogram.
    const std::deque<CLatencySample>& LatencySamples() const { return m_latencySamples; }
    const CRttHistogram& LatencyRtt() const { return m_latencyRtt; }
    // Every ping reply's round trip.
    const CRttHistogram& PingRtt() const { return m_pingRtt; }
    // The sweeps, oldest first.
    const std::deque<CSweepEntry>& Sweeps() const { return m_sweeps; }
    size_t Cap() const { return m_nCap; }

    // Send and echo rates of the finished rounds, and the ping round trips; the median is
    // exact while every round is kept.
    CFigureSummary SendMbps() const;
    CFigureSummary EchoMbps() const; // of the rounds whose echo was long enough to time
    CFigureSummary RoundTripMbps() const;
    CFigureSummary PingRttUs() const;

private:
    template <typename T> void Keep(std::deque<T>& list, const T& entry) const;
    std::vector<double> FinishedValues(double CRoundOutcome::*pField,
                                       bool bEchoTimedOnly = false) const;
    // The last round changed: judged again, and counted again.
    template <typename F> void AmendLast(F amend);

    size_t m_nCap;
    CLimits m_limits;
    std::deque<CRoundEntry> m_rounds;
    std::deque<CPingEntry> m_pings;
    std::deque<CLinkEntry> m_links;
    std::deque<CLatencyEntry> m_latencies;
    std::deque<CLatencySample> m_latencySamples;
    std::deque<CSweepEntry> m_sweeps;
    CRttHistogram m_latencyRtt;
    CRttHistogram m_pingRtt;
    quint64 m_nRounds = 0;
    int m_nTests = 0;
    quint64 m_nFailed = 0;
    quint64 m_nResent = 0;
    quint64 m_nLost = 0;
    quint64 m_nVerified = 0;
    quint64 m_nOutages = 0;
    double m_dOutageSec = 0;
    quint64 m_nPings = 0;
    quint64 m_nPingLosses = 0;
    CRunningFigure m_send;
    CRunningFigure m_echo;
    CRunningFigure m_roundTrip;
    CRunningFigure m_rtt;
};
