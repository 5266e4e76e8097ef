/*
 * Each value goes into exact running statistics (Welford's mean and squared deviations) and, in
 * thousandths, into a CRttHistogram, from which Percentile reads a bucket bound and scales it
 * back.
 */
#include "engine/running_figure.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kScale = 1000.0;
}

void CRunningFigure::Add(double dValue) {
    m_dMin = m_nCount == 0 ? dValue : std::min(m_dMin, dValue);
    m_dMax = m_nCount == 0 ? dValue : std::max(m_dMax, dValue);
    ++m_nCount;
    const double dDelta = dValue - m_dMean;
    m_dMean += dDelta / double(m_nCount);
    m_dSquares += dDelta * (dValue - m_dMean);
    // A negative value is counted as 0; 1.2345 becomes 1235 in the buckets.
    m_buckets.Add(quint64(std::llround(std::max(dValue, 0.0) * kScale)));
}

double CRunningFigure::Stddev() const {
    return m_nCount < 2 ? 0 : std::sqrt(m_dSquares / double(m_nCount - 1));
}

double CRunningFigure::Percentile(double dPercent) const {
    const double d = double(m_buckets.PercentileNs(dPercent)) / kScale;
    // The bucket's bound, never outside what was seen.
    return m_nCount == 0 ? 0 : std::clamp(d, m_dMin, m_dMax);
}
