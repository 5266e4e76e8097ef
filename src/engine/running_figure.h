#pragma once

#include "engine/rtt_histogram.h"

// One figure over many rounds (a rate, a round trip): count, extremes, mean and spread exact,
// percentiles from log-spaced buckets (under 0.8 % off), so memory stays flat however long a
// session runs.
class CRunningFigure {
public:
    void Add(double dValue);
    void Clear() { m_buckets.Clear(); }

    quint64 Count() const { return m_buckets.Count(); }
    double Min() const;
    double Max() const;
    double Mean() const;
    double Stddev() const;
    // dPercent from 0 to 100; 0 with no values.
    double Percentile(double dPercent) const;

private:
    // The buckets count integers: a figure is kept in thousandths.
    CRttHistogram m_buckets;
};
