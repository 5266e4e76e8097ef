/*
 * Turns a latency run's counts and round-trip histogram into text: the closing summary and one
 * line per second. LatencySummary always gives a header and a counts line. It adds a send-rate
 * line when SendRate finds one, and the round-trip lines only when the histogram holds samples.
 * CLatencySecond gathers round trips through Add, and NextLine prints them and advances the
 * second's number. Restart clears what was gathered, so calling it after each NextLine keeps every
 * line to its own second.
 */
#include "engine/latency_summary.h"

#include <algorithm>

// Nanoseconds to microseconds with one decimal: 12345 ns prints as "12.3".
QString FormatUs(double dNs) {
    return QString::number(dNs / 1000.0, 'f', 1);
}

std::optional<double> SendRate(const CLatencyCounts& counts) {
    // The rate counts the gaps between sends, not the sends themselves: 101 sent over a 1.0 s span
    // is 100 requests/s. One send, or a zero span, has no gap to measure, so there is no rate.
    if (counts.nSent < 2 || counts.dSendSpanSec <= 0)
        return std::nullopt;
    return double(counts.nSent - 1) / counts.dSendSpanSec;
}

QStringList LatencySummary(const QString& strPeer, const CLatencyParams& params,
                           const CLatencyCounts& counts, const CRttHistogram& h) {
    // With nothing sent the loss is shown as 0 rather than dividing by zero; 3 lost of 1000 prints
    // as 0.30%.
    const double dLoss =
        counts.nSent == 0 ? 0 : 100.0 * double(counts.nLost) / double(counts.nSent);
    QStringList lines{QStringLiteral("--- %1 latency (%2, %3 bytes, window %4) ---")
                          .arg(strPeer, params.bTcp ? QStringLiteral("TCP") : QStringLiteral("UDP"))
                          .arg(params.nSize)
                          .arg(params.nWindow),
                      QStringLiteral("%1 sent, %2 received, %3 lost (%4%), %5 late, %6 duplicated, "
                                     "%7 reordered, %8 corrupted")
                          .arg(counts.nSent)
                          .arg(counts.nReceived)
                          .arg(counts.nLost)
                          .arg(dLoss, 0, 'f', 2)
                          .arg(counts.nLate)
                          .arg(counts.nDuplicated)
                          .arg(counts.nReordered)
                          .arg(counts.nCorrupted)};
    // The spacing actually achieved is the reciprocal of the rate (100 requests/s gives 10.000
    // ms), printed next to the interval that was asked for.
    if (const auto dRate = SendRate(counts))
        lines << QStringLiteral("send rate = %1 requests/s, one every %2 ms (interval %3 ms)")
                     .arg(*dRate, 0, 'f', 2)
                     .arg(1000.0 / *dRate, 0, 'f', 3)
                     .arg(double(params.nIntervalUs) / 1000.0, 0, 'f', 3);
    // Without a timed echo there is no minimum, mean or percentile to print, so the summary ends
    // after the counts.
    if (h.Count() == 0)
        return lines;
    lines << QStringLiteral("rtt min/mean/max/stddev = %1/%2/%3/%4 us")
                 .arg(FormatUs(double(h.MinNs())), FormatUs(h.MeanNs()),
                      FormatUs(double(h.MaxNs())), FormatUs(h.StddevNs()))
          << QStringLiteral("rtt p50/p90/p99/p99.9 = %1/%2/%3/%4 us")
                 .arg(FormatUs(double(h.PercentileNs(50))), FormatUs(double(h.PercentileNs(90))),
                      FormatUs(double(h.PercentileNs(99))), FormatUs(double(h.PercentileNs(99.9))));
    return lines;
}

void CLatencySecond::Add(quint64 nRttNs) {
    // The first sample after a Restart sets the minimum on its own, because Restart leaves nMinNs
    // holding the previous second's value.
    nMinNs = nCount == 0 ? nRttNs : std::min(nMinNs, nRttNs);
    // Restart sets nMaxNs to 0, so a plain max over the samples is correct.
    nMaxNs = std::max(nMaxNs, nRttNs);
    dSumNs += double(nRttNs);
    ++nCount;
}

QString CLatencySecond::NextLine(const CLatencyCounts& counts) {
    // The counts are totals for the whole run, while the rtt part covers only the samples since
    // the last Restart.
    QString strLine = QStringLiteral("[%1 s] %2 sent, %3 received, %4 lost")
                          .arg(++nSecond)
                          .arg(counts.nSent)
                          .arg(counts.nReceived)
                          .arg(counts.nLost);
    // A second with no timed echo gets no rtt part, which also avoids dividing by a zero count.
    if (nCount > 0)
        strLine += QStringLiteral("; rtt min/mean/max %1/%2/%3 us")
                       .arg(FormatUs(double(nMinNs)), FormatUs(dSumNs / double(nCount)),
                            FormatUs(double(nMaxNs)));
    return strLine;
}

void CLatencySecond::Restart() {
    // nSecond is kept so the numbering carries on; the stale nMinNs is handled by the count check
    // in Add.
    nCount = 0;
    nMaxNs = 0;
    dSumNs = 0;
}
