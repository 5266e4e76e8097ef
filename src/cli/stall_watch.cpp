/*
 * Polls the mark every 100 ms. A change restarts the clock, and once the mark stands still for the
 * limit, the timer stops and Stalled fires once, until Start runs again.
 */
#include "cli/stall_watch.h"

namespace {
constexpr int kTickMs = 100;
} // namespace

CStallWatch::CStallWatch(QObject* pParent) : QObject(pParent) {
    connect(&m_timer, &QTimer::timeout, this, &CStallWatch::OnTick);
}

void CStallWatch::Start(int nLimitSec, Mark fnMark) {
    m_nLimitSec = nLimitSec;
    m_fnMark = std::move(fnMark);
    // The baseline is read at once, so only moves after Start count.
    m_nLastMark = m_fnMark();
    m_sinceMove.start();
    if (nLimitSec > 0)
        m_timer.start(kTickMs);
}

void CStallWatch::OnTick() {
    const quint64 nMark = m_fnMark();
    if (nMark != m_nLastMark) {
        m_nLastMark = nMark;
        m_sinceMove.start();
        return;
    }
    if (m_sinceMove.elapsed() < qint64(m_nLimitSec) * 1000)
        return;
    m_timer.stop();
    Q_EMIT Stalled();
}
