/*
 * Turns a finished latency run into its verdict, exit code, JSON document and text summary. Error,
 * Incomplete and JudgeLimits decide IsOk, and these feed both ExitCode and the ending ToJson
 * writes after the Meta head. The histogram holds nanoseconds, and every figure is given in
 * microseconds. It is binned at 8 buckets per power of two for JSON and 2 for the text bars.
 */
#include "cli/latency_report.h"

#include "cli/run_limits.h"

#include <QJsonArray>

namespace {

// Buckets per power of two: fine enough for JSON readers, few enough lines for a terminal.
constexpr int kJsonBinsPerOctave = 8;
// Coarser than the JSON bins, so that the summary stays a few lines long.
constexpr int kTextBinsPerOctave = 2;
// The number of '#' in the fullest bucket's bar; every other bar is scaled against it.
constexpr int kBarWidth = 40;

// The histogram counts nanoseconds; for example, 1500 ns becomes 1.5 us.
double Us(double dNs) {
    return dNs / 1000.0;
}

QString ProtocolName(const CLatencyParams& params) {
    return params.bTcp ? QStringLiteral("tcp") : QStringLiteral("udp");
}

} // namespace

// The percentile arguments are in percent, so p999 asks for 99.9, not 999.
QJsonObject RttJson(const CRttHistogram& h) {
    return QJsonObject{{QStringLiteral("min"), Us(double(h.MinNs()))},
                       {QStringLiteral("mean"), Us(h.MeanNs())},
                       {QStringLiteral("stddev"), Us(h.StddevNs())},
                       {QStringLiteral("p50"), Us(double(h.PercentileNs(50)))},
                       {QStringLiteral("p90"), Us(double(h.PercentileNs(90)))},
                       {QStringLiteral("p99"), Us(double(h.PercentileNs(99)))},
                       {QStringLiteral("p999"), Us(double(h.PercentileNs(99.9)))},
                       {QStringLiteral("max"), Us(double(h.MaxNs()))}};
}

// All three must hold: no error, no incompleteness (which includes a run that got no echo), and no
// limit breach.
bool CLatencyResult::IsOk() const {
    // Losses and corrupted echoes are judged by --max-loss and --max-mismatches.
    return Error().isEmpty() && Incomplete().isEmpty() && JudgeLimits(*this).empty();
}

// A report that could not be written is added to strError through AddReason, so a run that went
// well still counts as failed.
QString CLatencyResult::Error() const {
    QString strWhy = strError;
    AddReason(strWhy, strOutputError);
    return strWhy;
}

// The "no echo came back" reason applies only when nothing else was told, there is no error and
// nothing arrived. With all of those empty and nReceived 0, this is the reason; with nReceived 3,
// it returns empty. An error keeps a run that never started from also being called incomplete.
QString CLatencyResult::Incomplete() const {
    if (!strIncomplete.isEmpty() || !strError.isEmpty() || counts.nReceived > 0)
        return strIncomplete;
    return QStringLiteral("no echo came back");
}

// Error is checked before IsOk, so 2 wins over 1; IsOk would fail on an error as well.
int CLatencyResult::ExitCode() const {
    if (!Error().isEmpty())
        return 2;
    return IsOk() ? 0 : 1;
}

// Works on a copy of settings, so the member stays as it was read back. The end time is started
// plus the elapsed milliseconds, e.g. 2.5 s gives 2500 ms.
CJsonMeta CLatencyResult::Meta() const {
    const CLatencyParams& params = options.params;
    QJsonObject settings = this->settings;
    settings[QStringLiteral("protocol")] = ProtocolName(params);
    settings[QStringLiteral("count")] = qint64(params.nCount);
    settings[QStringLiteral("duration_ms")] = params.nDurationMs;
    // The interval is kept in microseconds, so 500 us is written as 0.5 ms.
    settings[QStringLiteral("interval_ms")] = double(params.nIntervalUs) / 1000.0;
    settings[QStringLiteral("size")] = params.nSize;
    settings[QStringLiteral("wait_ms")] = params.nWaitMs;
    settings[QStringLiteral("window")] = params.nWindow;
    settings[QStringLiteral("timeout_seconds")] = options.nTimeoutSec;
    return {QStringLiteral("latency"),
            FormatHostPort(options.peer),
            started,
            started.addMSecs(qint64(dElapsedSec * 1000)),
            nTicksPerSec,
            settings,
            LimitsJson(options.limits)};
}

QJsonObject CLatencyResult::ToJson() const {
    const CLatencyParams& params = options.params;
    QJsonArray bins;
    // Each bin gives its upper bound in microseconds and its own count.
    for (const CRttHistogram::CBin& bin : histogram.Bins(kJsonBinsPerOctave))
        bins.append(QJsonObject{{QStringLiteral("le_us"), Us(double(bin.nUpperNs))},
                                {QStringLiteral("count"), qint64(bin.nCount)}});
    const QJsonObject latency{{QStringLiteral("sent"), qint64(counts.nSent)},
                              {QStringLiteral("received"), qint64(counts.nReceived)},
                              {QStringLiteral("lost"), qint64(counts.nLost)},
                              {QStringLiteral("late"), qint64(counts.nLate)},
                              {QStringLiteral("duplicated"), qint64(counts.nDuplicated)},
                              {QStringLiteral("reordered"), qint64(counts.nReordered)},
                              {QStringLiteral("corrupted"), qint64(counts.nCorrupted)},
                              {QStringLiteral("send_rate_per_s"),
                               SendRate(counts) ? QJsonValue(*SendRate(counts)) : QJsonValue()},
                              {QStringLiteral("rtt_us"), RttJson(histogram)},
                              {QStringLiteral("histogram"), bins}};
    QJsonObject json{{QStringLiteral("command"), QStringLiteral("latency")},
                     {QStringLiteral("peer"), FormatHostPort(options.peer)},
                     {QStringLiteral("protocol"), ProtocolName(params)},
                     {QStringLiteral("size"), params.nSize},
                     {QStringLiteral("window"), params.nWindow},
                     {QStringLiteral("interval_ms"), double(params.nIntervalUs) / 1000.0},
                     {QStringLiteral("wait_ms"), params.nWaitMs},
                     {QStringLiteral("latency"), latency}};
    // The head and the ending are added after the body's keys are set.
    AddDocumentHead(json, Meta());
    AddRunEnding(json, Incomplete(), Error(), bInterrupted,
                 VerdictJson(IsOk(), JudgeLimits(*this)));
    return json;
}

QStringList CLatencyResult::Summary() const {
    const CRttHistogram& h = histogram;
    QStringList lines = LatencySummary(FormatHostPort(options.peer), options.params, counts, h);
    if (h.Count() == 0)
        return lines;
    lines << QStringLiteral("rtt histogram (us, upper bound of each bucket):");
    const std::vector<CRttHistogram::CBin> bins = h.Bins(kTextBinsPerOctave);
    // Starting at 1 keeps the division below defined even when every bucket is empty.
    quint64 nMost = 1;
    for (const CRttHistogram::CBin& bin : bins)
        nMost = std::max(nMost, bin.nCount);
    for (const CRttHistogram::CBin& bin : bins) {
        // Rounds up, so any nonzero bucket shows at least one '#'. With nMost 200 and a count of
        // 3: (120 + 199) / 200 = 1; the fullest bucket gets exactly 40.
        const auto nBar = qsizetype((bin.nCount * kBarWidth + nMost - 1) / nMost);
        lines << QStringLiteral("  <= %1 %2 %3")
                     .arg(FormatUs(double(bin.nUpperNs)), 10)
                     .arg(QString(nBar, QLatin1Char('#')), -kBarWidth)
                     .arg(bin.nCount);
    }
    return lines;
}
