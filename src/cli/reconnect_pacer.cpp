/*
 * Paces reconnect tries on a single-shot timer: each timeout doubles the delay up to the ceiling,
 * rearms the timer and emits TryNow.
 */
#include "cli/reconnect_pacer.h"

#include <algorithm>

CReconnectPacer::CReconnectPacer(QObject* pParent) : QObject(pParent) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CReconnectPacer::OnTimeout);
}

void CReconnectPacer::Begin() {
    m_clock.start();
    m_nTries = 0;
    m_nDelayMs = kFirstDelayMs;
    m_timer.start(m_nDelayMs);
}

void CReconnectPacer::Stop() {
    m_timer.stop();
    m_clock.invalidate();
}

double CReconnectPacer::OutageSec() const {
    return m_clock.isValid() ? double(m_clock.elapsed()) / 1000.0 : 0;
}

void CReconnectPacer::OnTimeout() {
    ++m_nTries;
    // The delays run 100, 200, 400, 800, 1600 and 3200 ms, then stay at 5000.
    m_nDelayMs = std::min(m_nDelayMs * 2, kMaxDelayMs);
    m_timer.start(m_nDelayMs);
    Q_EMIT TryNow();
}
