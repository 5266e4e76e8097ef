/*
 * Builds the Prometheus text snapshots of a session run or a latency run, either while it goes on
 * or once it has ended. Each snapshot starts with the command, peer and run-name labels, then the
 * run state (ok, running, duration), then the families that the run's kind counts: file rounds,
 * verified pattern bytes, or request counters with an RTT summary. Before the end, the duration
 * runs from the start time to now and ok means nothing failed so far; after the end, both come
 * from the recorded result. Families that several commands write come from one helper each, so
 * their help text stays the same everywhere, and every Mbps figure is written as bytes per second.
 */
#include "cli/metrics_snapshot.h"

#include "cli/latency_report.h"
#include "cli/session_result.h"
#include "engine/prometheus_text.h"

#include <cmath>

namespace {

// Zentap's Mbps are of 2^20 bit/s; Prometheus counts bytes.
constexpr double kBytesPerSecPerMbps = 1048576.0 / 8;

double Seconds(double dNs) {
    return dNs / 1e9;
}

// A listening run is one series whichever port the device connects from.
QString PeerLabel(const CRunPlan& plan) {
    // A listening run gives "listening on" followed by its port, so a device that reconnects from
    // a new source port still lands in the same series; any other run gives the peer's host:port.
    return plan.bListen ? QStringLiteral("listening on %1").arg(plan.nListenPort)
                        : FormatHostPort(plan.peer);
}

// An empty run name falls back to the command and the peer joined by one space, so two devices
// tested by the same command still get different run names.
QString RunName(const CMetricsOptions& options, const QString& strCommand, const QString& strPeer) {
    return options.strRunName.isEmpty() ? QStringLiteral("%1 %2").arg(strCommand, strPeer)
                                        : options.strRunName;
}

CPrometheusText NewSnapshot(const QString& strCommand, const QString& strPeer,
                            const QString& strRunName) {
    // The three label pairs are handed to the snapshot once, so every family written into it
    // carries the same command, peer and run name.
    return CPrometheusText({{QStringLiteral("command"), strCommand},
                            {QStringLiteral("peer"), strPeer},
                            {QStringLiteral("run_name"), strRunName}});
}

void AddRunState(CPrometheusText& text, bool bOk, bool bEnded, double dSeconds) {
    // zentap_ok is 1 or 0 from bOk, and zentap_running is the inverse of bEnded, so a running
    // snapshot shows 1 and the final one shows 0.
    text.AddGauge("zentap_ok",
                  "1 when every round or request so far verified and every limit held; once the "
                  "run ended, its verdict.",
                  bOk ? 1 : 0);
    text.AddGauge("zentap_running", "1 while the run goes on, 0 once it ended.", bEnded ? 0 : 1);
    text.AddGauge("zentap_run_duration_seconds", "How long the run has run.", dSeconds);
}

// The summary gives the 50th, 90th, 99th and 99.9th percentiles as the 0.5 to 0.999 quantiles, in
// seconds. The histogram gives a mean rather than a sum, so the sum is rebuilt as mean times
// count: a mean of 2 ms over 500 trips gives 1 s.
void AddRtt(CPrometheusText& text, const CRttHistogram& rtt) {
    // No round trip yet: no quantile either, as Prometheus's own clients say it.
    const auto at = [&rtt](double dPercent) {
        // With an empty histogram every quantile is NaN rather than a percentile read from no
        // data; otherwise nanoseconds are divided by 1e9.
        return rtt.Count() == 0 ? std::nan("") : Seconds(double(rtt.PercentileNs(dPercent)));
    };
    text.AddSummary("zentap_rtt_seconds",
                    "Round trips of the right echoes: nearest-rank quantiles, at most 1/128 above "
                    "the sample.",
                    {{0.5, at(50)}, {0.9, at(90)}, {0.99, at(99)}, {0.999, at(99.9)}},
                    Seconds(rtt.MeanNs() * double(rtt.Count())), rtt.Count());
}

// The families more than one command writes: one help text each, as a collector that reads
// several files takes a family's help to be the same in all of them.
void AddLosses(CPrometheusText& text, quint64 nLost) {
    text.AddCounter("zentap_losses_total",
                    "Requests or UDP datagrams with no right echo within the wait.", double(nLost));
}

void AddVerifiedBytes(CPrometheusText& text, quint64 nBytes) {
    text.AddCounter("zentap_verified_bytes_total",
                    "Bytes echoed exactly as sent, in the rounds that verified.", double(nBytes));
}

// What a request-and-echo run counted: pings or latency requests.
struct CRequestCounts {
    quint64 nSent = 0;
    quint64 nAnswered = 0;
    quint64 nLost = 0;
    quint64 nLate = 0;
    quint64 nDuplicated = 0;
    quint64 nCorrupted = 0;
};

// Writes six counters: requests, replies, losses (through the shared helper), late, duplicate and
// corrupted replies. The latency and ping runs both pass through here, so their families match.
void AddRequests(CPrometheusText& text, const CRequestCounts& counts) {
    text.AddCounter("zentap_requests_total",
                    "Echo requests sent: ping datagrams or latency "
                    "requests.",
                    double(counts.nSent));
    text.AddCounter("zentap_replies_total",
                    "Requests answered by their right echo within the wait.",
                    double(counts.nAnswered));
    AddLosses(text, counts.nLost);
    text.AddCounter("zentap_late_replies_total", "Right echoes that came after their wait.",
                    double(counts.nLate));
    text.AddCounter("zentap_duplicate_replies_total",
                    "Echoes of a request that was answered already.", double(counts.nDuplicated));
    text.AddCounter("zentap_corrupted_replies_total", "Echoes that differ from every request sent.",
                    double(counts.nCorrupted));
}

// Each Mbps is 131072 bytes per second, so 8 Mbps is written as 1048576 bytes per second.
void AddRate(CPrometheusText& text, const char* pszName, const char* pszHelp, double dMbps) {
    text.AddGauge(pszName, pszHelp, dMbps * kBytesPerSecPerMbps);
}

// Writes a file run's round counters and verified bytes, then the latest round's rates, the
// medians, the outage figures and, for UDP only, the datagram counters.
void AddFileRounds(CPrometheusText& text, const CSessionResult& result) {
    const CSessionRecord& record = result.record;
    text.AddCounter("zentap_rounds_total", "File rounds run, the failed ones included.",
                    double(record.RoundCount()));
    text.AddCounter("zentap_rounds_failed_total",
                    "File rounds that failed: an echo not as sent, a broken limit, an outage.",
                    double(record.FailedRounds()));
    AddVerifiedBytes(text, record.VerifiedBytes());
    // A round the link took with it has no figures: the latest ones are of a finished round.
    if (const CRoundEntry* pLast = record.LastRound(); pLast && pLast->IsFinished()) {
        AddRate(text, "zentap_last_send_bytes_per_second",
                "Send rate of the latest round, until the device had the bytes.", pLast->dSendMbps);
        // The echo rate is only written when the round's echo could be timed, so an untimed echo
        // leaves the family out instead of writing a zero.
        if (pLast->IsEchoTimed())
            AddRate(text, "zentap_last_echo_bytes_per_second",
                    "Echo rate of the latest round, from its first echoed byte to its last.",
                    pLast->dRecvMbps);
        AddRate(text, "zentap_last_round_trip_bytes_per_second",
                "Round-trip rate of the latest round, from the first byte sent to the last "
                "verified.",
                pLast->dRoundTripMbps);
        text.AddGauge("zentap_last_round_trip_seconds",
                      "Round trip of the latest round, from the first byte sent to the last "
                      "verified.",
                      pLast->dRoundTripSec);
    }
    // Each median is written only when at least one finished round gave that figure, so a run with
    // no finished round shows no median at all.
    if (const CFigureSummary send = record.SendMbps(); send.nCount > 0)
        AddRate(text, "zentap_median_send_bytes_per_second",
                "Median send rate of the finished rounds.", send.dMedian);
    if (const CFigureSummary echo = record.EchoMbps(); echo.nCount > 0)
        AddRate(text, "zentap_median_echo_bytes_per_second",
                "Median echo rate of the finished rounds whose echo could be timed.", echo.dMedian);
    if (const CFigureSummary trip = record.RoundTripMbps(); trip.nCount > 0)
        AddRate(text, "zentap_median_round_trip_bytes_per_second",
                "Median round-trip rate of the finished rounds.", trip.dMedian);
    // Outages that have ended are summed by the record. A last round whose outage has begun but
    // whose dOutageSec is still negative is still in its outage, so the time from its start to now
    // is added: an outage that began 2.5 s ago adds 2.5.
    double dOutageSec = record.EndedOutageSec();
    // The outage the run is in counts up to now.
    if (const CRoundEntry* pLast = record.LastRound();
        pLast && pLast->HadOutage() && pLast->dOutageSec < 0)
        dOutageSec += double(pLast->outageBegan.msecsTo(QDateTime::currentDateTimeUtc())) / 1000;
    text.AddCounter("zentap_outages_total", "Times the link to the device went down in a run.",
                    double(record.Outages()));
    text.AddCounter("zentap_outage_seconds_total", "Seconds the link to the device was down.",
                    dOutageSec);
    // Only UDP file runs count lost and resent datagrams; TCP file snapshots leave both families
    // out.
    if (result.plan.nKind == CRunPlan::UdpFile) {
        AddLosses(text, record.LostDatagrams());
        text.AddCounter("zentap_resent_datagrams_total",
                        "UDP datagrams sent again after no echo within the wait.",
                        double(record.ResentDatagrams()));
    }
}

} // namespace

QString SessionRunName(const CRunPlan& plan) {
    return RunName(plan.stream.metrics, plan.Name(), PeerLabel(plan));
}

// Latency runs always take "latency" as the command and the peer's host:port; there is no
// listening form here.
QString LatencyRunName(const CLatencyOptions& options) {
    return RunName(options.stream.metrics, QStringLiteral("latency"), FormatHostPort(options.peer));
}

QByteArray SessionMetrics(const CSessionResult& result, const QString& strRunName, bool bEnded) {
    const CRunPlan& plan = result.plan;
    CPrometheusText text = NewSnapshot(plan.Name(), PeerLabel(plan), strRunName);
    // The recorded elapsed time is used once the run has ended, and also while no valid start time
    // exists yet; otherwise the duration is the milliseconds from the start to now, divided by
    // 1000.
    const double dSeconds =
        bEnded || !result.started.isValid()
            ? result.dElapsedSec
            : double(result.started.msecsTo(QDateTime::currentDateTimeUtc())) / 1000;
    // While running, ok is HeldSoFar(); once ended, it is the verdict from IsOk().
    AddRunState(text, bEnded ? result.IsOk() : result.HeldSoFar(), bEnded, dSeconds);
    switch (plan.nKind) {
    case CRunPlan::TcpFile:
    case CRunPlan::UdpFile:
        AddFileRounds(text, result);
        break;
    case CRunPlan::TcpPattern:
        // A pattern run's verified bytes count only when its verdict is Verified; any other
        // verdict still writes the counter, with the value 0.
        AddVerifiedBytes(
            text, result.PatternVerdict() == ERoundVerdict::Verified ? result.nPatternRecv : 0);
        break;
    case CRunPlan::Ping:
        // Ping figures map onto the request counts: sent is the results count, answered is rounds
        // minus fails, and fails also count as corrupted. For example, 10 rounds with 1 fail give
        // 9 answered and 1 corrupted.
        AddRequests(text, {result.nPingResults, quint64(result.nPingRounds - result.nPingFails),
                           quint64(result.nPingLosses), result.nPingLate, result.nPingDuplicates,
                           quint64(result.nPingFails)});
        AddRtt(text, result.pingRtt);
        break;
    }
    return text.Text();
}

QByteArray LatencyMetrics(const CLatencyResult& result, const QString& strRunName, bool bEnded) {
    const CLatencyCounts& counts = result.counts;
    CPrometheusText text =
        NewSnapshot(QStringLiteral("latency"), FormatHostPort(result.options.peer), strRunName);
    // While the run goes on, ok holds when there is no error and JudgeLimits finds no breach in
    // the figures so far.
    const bool bHeld = result.Error().isEmpty() && JudgeLimits(result).empty();
    AddRunState(text, bEnded ? result.IsOk() : bHeld, bEnded,
                bEnded ? result.dElapsedSec
                       : double(result.started.msecsTo(QDateTime::currentDateTimeUtc())) / 1000);
    AddRequests(text, {counts.nSent, counts.nReceived, counts.nLost, counts.nLate,
                       counts.nDuplicated, counts.nCorrupted});
    // Only latency runs write the reordered-replies family.
    text.AddCounter("zentap_reordered_replies_total",
                    "Right echoes that came after the echo of a request sent later.",
                    double(counts.nReordered));
    AddRtt(text, result.histogram);
    return text.Text();
}
