#include "engine/rtt_histogram.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {
// Values below 2^(kSubBits + 1) have a bucket each; above, every power of two is split in
// 2^kSubBits buckets (HdrHistogram's layout with 2 significant digits).
constexpr int kSubBits = 7;
constexpr quint64 kSubCount = quint64(1) << kSubBits;
constexpr size_t kBucketCount = size_t(kSubCount) * (64 - kSubBits + 1);
constexpr quint64 kMillion = 1000000;

// ceil(nPpm * nCount / 10^6), split so the product cannot overflow however many samples.
quint64 RankOf(quint64 nPpm, quint64 nCount) {
    return nCount / kMillion * nPpm + (nCount % kMillion * nPpm + kMillion - 1) / kMillion;
}
} // namespace

CRttHistogram::CRttHistogram() : m_counts(kBucketCount, 0) {}

size_t CRttHistogram::IndexOf(quint64 nNs) {
    const int nShift = std::max(0, int(std::bit_width(nNs)) - (kSubBits + 1));
    return size_t(kSubCount) * size_t(nShift) + size_t(nNs >> nShift);
}

quint64 CRttHistogram::UpperOf(size_t nIndex) {
    if (nIndex < 2 * kSubCount)
        return nIndex;
    const size_t nShift = nIndex / kSubCount - 1;
    const quint64 nSub = nIndex - kSubCount * nShift;
    return ((nSub + 1) << nShift) - 1;
}

void CRttHistogram::Add(quint64 nNs) {
    ++m_counts[IndexOf(nNs)];
    m_nMinNs = m_nCount == 0 ? nNs : std::min(m_nMinNs, nNs);
    m_nMaxNs = std::max(m_nMaxNs, nNs);
    ++m_nCount;
    const double dDelta = double(nNs) - m_dMean;
    m_dMean += dDelta / double(m_nCount);
    m_dSquares += dDelta * (double(nNs) - m_dMean);
}

void CRttHistogram::Clear() {
    std::fill(m_counts.begin(), m_counts.end(), 0);
    m_nCount = m_nMinNs = m_nMaxNs = 0;
    m_dMean = m_dSquares = 0;
}

double CRttHistogram::StddevNs() const {
    return m_nCount < 2 ? 0 : std::sqrt(m_dSquares / double(m_nCount - 1));
}

quint64 CRttHistogram::PercentileNs(double dPercent) const {
    if (m_nCount == 0)
        return 0;
    // The rank of the sample sought, counted from 1: nearest rank, as ping tools report. In
    // whole parts per million, since 99.9 / 100 * 1000 is 999.0000000000001 in floating point.
    const auto nPpm = quint64(std::llround(std::clamp(dPercent, 0.0, 100.0) * 10000));
    const quint64 nRank = std::max<quint64>(1, RankOf(nPpm, m_nCount));
    quint64 nSeen = 0;
    for (size_t i = IndexOf(m_nMinNs); i < m_counts.size(); ++i) {
        nSeen += m_counts[i];
        if (nSeen >= nRank)
            return std::clamp(UpperOf(i), m_nMinNs, m_nMaxNs);
    }
    return m_nMaxNs;
}

std::vector<CRttHistogram::CBin> CRttHistogram::Bins(int nPerOctave) const {
    std::vector<CBin> bins;
    if (m_nCount == 0)
        return bins;
    const int nMerge = int(kSubCount) / std::clamp(nPerOctave, 1, int(kSubCount));
    for (size_t i = IndexOf(m_nMinNs); i <= IndexOf(m_nMaxNs); ++i) {
        if (m_counts[i] == 0)
            continue;
        // Buckets of one group share their upper bound; the small exact values merge too.
        const size_t nLast = (i / size_t(nMerge) + 1) * size_t(nMerge) - 1;
        const quint64 nUpper = UpperOf(nLast);
        if (!bins.empty() && bins.back().nUpperNs == nUpper)
            bins.back().nCount += m_counts[i];
        else
            bins.push_back({nUpper, m_counts[i]});
    }
    return bins;
}
