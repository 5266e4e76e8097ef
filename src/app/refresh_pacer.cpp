/*
 * Forwards the view's StateChanged as its own, paced. Every pass restarts a single-shot interval;
 * a change that arrives mid-interval while data is in flight is held and passed when the interval
 * ends.
 */
#include "app/refresh_pacer.h"

#include "engine/zentap_view.h"

CRefreshPacer::CRefreshPacer(const CZentapView& view, QObject* pParent)
    : QObject(pParent), m_view(view) {
    m_interval.setSingleShot(true);
    m_interval.setInterval(kIntervalMs);
    connect(&m_interval, &QTimer::timeout, this, &CRefreshPacer::OnInterval);
    connect(&view, &CZentapView::StateChanged, this, &CRefreshPacer::OnStateChanged);
}

void CRefreshPacer::OnStateChanged() {
    const bool bInFlight = m_view.State().m_bSending || m_view.State().m_bRoundPending;
    const bool bEdge = bInFlight != m_bInFlight;
    m_bInFlight = bInFlight;
    // Held only in flight with the interval running; a flight edge, a change outside flight, or
    // one after the interval passes at once.
    if (bInFlight && !bEdge && m_interval.isActive()) {
        m_bHeld = true;
        return;
    }
    Pass();
}

void CRefreshPacer::OnInterval() {
    if (m_bHeld)
        Pass();
}

void CRefreshPacer::Pass() {
    m_bHeld = false;
    m_interval.start();
    Q_EMIT StateChanged();
}
