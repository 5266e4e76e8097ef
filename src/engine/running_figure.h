#pragma once

#include "engine/rtt_histogram.h"

// One figure over many rounds (a rate, a round trip): count, extremes, mean and spread exact,
// percentiles from log-spaced buckets (under 0.8 % off), so memory stays flat however long a
// session runs.
class CRunningFigure {
public:
    void Add(double dValue);

    quint64 Count() const { return m_nCount; }
    double Min() const { return m_dMin; }
    double Max() const { return m_dMax; }
    double Mean() const { return m_dMean; }
    double Stddev() const;
    // dPercent from 0 to 100; 0 with no values.
    double Percentile(double dPercent) const;

private:
    quint64 m_nCount = 0;
    double m_dMin = 0;
    double m_dMax = 0;
    double m_dMean = 0;
    double m_dSquares = 0; // Welford's running sum of squared deviations
    // The buckets count integers: a figure is kept there in thousandths.
    CRttHistogram m_buckets;
};
