#include "engine/running_figure.h"

#include <cmath>

namespace {
constexpr double kScale = 1000.0;
}

void CRunningFigure::Add(double dValue) {
    m_buckets.Add(quint64(std::llround(std::max(dValue, 0.0) * kScale)));
}

double CRunningFigure::Min() const {
    return double(m_buckets.MinNs()) / kScale;
}

double CRunningFigure::Max() const {
    return double(m_buckets.MaxNs()) / kScale;
}

double CRunningFigure::Mean() const {
    return m_buckets.MeanNs() / kScale;
}

double CRunningFigure::Stddev() const {
    return m_buckets.StddevNs() / kScale;
}

double CRunningFigure::Percentile(double dPercent) const {
    return double(m_buckets.PercentileNs(dPercent)) / kScale;
}
