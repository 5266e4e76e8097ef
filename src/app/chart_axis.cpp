#include "app/chart_axis.h"

#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {
// At most this many steps between the ends, so the labels never crowd at any panel size.
constexpr double g_dMaxSteps = 6;

// The smallest of 1, 2 and 5 times a power of ten at least dSpan / g_dMaxSteps.
double NiceStep(double dSpan) {
    const double dRaw = dSpan / g_dMaxSteps;
    const double dPower = std::pow(10.0, std::floor(std::log10(dRaw)));
    for (const double dMantissa : {1.0, 2.0, 5.0}) {
        if (dMantissa * dPower >= dRaw * (1 - 1e-9))
            return dMantissa * dPower;
    }
    return 10 * dPower;
}

void SetTicks(QValueAxis& axis, double dLow, double dHigh, double dStep) {
    // The axis makes an item per tick at each change: a wide new range under the old small
    // step would make thousands. Range and step change in the order that never needs more
    // ticks than the old or the new axis.
    if (dStep >= axis.tickInterval()) {
        axis.setTickInterval(dStep);
        axis.setRange(dLow, dHigh);
    } else {
        axis.setRange(dLow, dHigh);
        axis.setTickInterval(dStep);
    }
    axis.setTickAnchor(0);
    axis.setTickType(QValueAxis::TicksDynamic);
    axis.setMinorTickCount(0);
    const int nDecimals = std::max(0, int(-std::floor(std::log10(dStep) + 1e-9)));
    axis.setLabelFormat(QStringLiteral("%.%1f").arg(nDecimals));
}
} // namespace

void FitCountAxis(QValueAxis& axis, double dLast) {
    const double dHigh = std::isfinite(dLast) ? std::max(2.0, std::ceil(dLast)) : 2.0;
    SetTicks(axis, 1, dHigh, std::max(1.0, NiceStep(dHigh - 1)));
}

void FitValueAxis(QValueAxis& axis, double dMax, bool bWhole) {
    // A little room above the highest point, so it does not sit on the chart's edge.
    const double dTop = dMax > 0 && std::isfinite(dMax) ? dMax * 1.05 : 1.0;
    const double dStep = bWhole ? std::max(1.0, NiceStep(dTop)) : NiceStep(dTop);
    SetTicks(axis, 0, std::ceil(dTop / dStep - 1e-9) * dStep, dStep);
}
