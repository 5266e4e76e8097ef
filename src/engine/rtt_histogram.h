#pragma once

#include <QtGlobal>
#include <vector>

// Round-trip times in nanoseconds, kept as counts in log-spaced buckets: every bucket is at
// most 1/128 of its value wide, so memory stays fixed however many samples come, and a
// percentile is off by under 0.8 %. Min, max, mean and deviation are exact.
class CRttHistogram {
public:
    // One bucket as reported: its inclusive upper bound and how many samples it holds.
    struct CBin {
        quint64 nUpperNs = 0;
        quint64 nCount = 0;
    };

    CRttHistogram();

    void Add(quint64 nNs);
    void Clear();

    quint64 Count() const { return m_nCount; }
    quint64 MinNs() const { return m_nCount == 0 ? 0 : m_nMinNs; }
    quint64 MaxNs() const { return m_nMaxNs; }
    double MeanNs() const { return m_dMean; }
    double StddevNs() const;
    // The sample of nearest rank ceil(dPercent / 100 * count), dPercent from 0 to 100 in steps
    // of 0.0001, read as the upper bound of its bucket, within [min, max]; 0 with no samples.
    quint64 PercentileNs(double dPercent) const;
    // The non-empty buckets, merged so each spans 1/nPerOctave of a power of two at most
    // (nPerOctave a power of two up to 128); in rising order.
    std::vector<CBin> Bins(int nPerOctave = 128) const;

private:
    static size_t IndexOf(quint64 nNs);
    static quint64 UpperOf(size_t nIndex);

    std::vector<quint64> m_counts;
    quint64 m_nCount = 0;
    quint64 m_nMinNs = 0;
    quint64 m_nMaxNs = 0;
    double m_dMean = 0;
    double m_dSquares = 0; // Welford's running sum of squared deviations
};
