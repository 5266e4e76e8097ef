/*
 * A token bucket refilled by elapsed time. Allowance adds the bytes earned since its last call,
 * capped at the capacity; Spend removes bytes; MsUntil turns a shortfall into a wait.
 */
#include "net/send_pacer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// The burst allowed after an idle spell: a few milliseconds of the rate, at least a frame.
constexpr double kBurstSec = 0.010;
constexpr double kMinBurstBytes = 1500;
} // namespace

void CSendPacer::SetRate(quint64 nBitsPerSec) {
    m_nBitsPerSec = nBitsPerSec;
    // At 100 Mbit/s, 12.5e6 B/s times 0.010 gives 125000 bytes. At 1 Mbit/s it gives 1250, which
    // is raised to 1500. The tokens and the clock restart.
    m_dCapacity = std::max(kMinBurstBytes, double(nBitsPerSec) / 8 * kBurstSec);
    m_dTokens = 0;
    m_clock.start();
}

void CSendPacer::FitBurst(qint64 nBytes) {
    m_dCapacity = std::max(m_dCapacity, double(nBytes));
}

qint64 CSendPacer::Allowance() {
    if (!IsPaced())
        return std::numeric_limits<qint64>::max();
    const qint64 nNs = m_clock.nsecsElapsed();
    m_clock.start();
    // Restarting the clock each call counts every interval once. Spend can push the tokens below
    // zero, which max(0) reports as nothing allowed.
    m_dTokens = std::min(m_dCapacity, m_dTokens + double(m_nBitsPerSec) / 8 * double(nNs) / 1e9);
    return qint64(std::max(0.0, m_dTokens));
}

int CSendPacer::MsUntil(qint64 nBytes) const {
    const double dMissing = double(nBytes) - m_dTokens;
    // At 8 Mbit/s, 500 missing bytes take 0.5 ms, which rounds up to 1. A shortfall of zero or
    // less also gives 1.
    const double dMs = dMissing * 8 * 1000 / double(m_nBitsPerSec);
    return std::max(1, int(std::ceil(dMs)));
}
