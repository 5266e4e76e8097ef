/*
 * Serializes engine handlers: Dispatch runs one at a time and queues any that arrive meanwhile,
 * together with the tick they arrived at. After each handler, the phase is compared with the last
 * one told, and PhaseChanged is emitted when it differs. StateChanged is emitted once, after the
 * queue has drained.
 */
#include "engine/dispatcher.h"
#include "engine/engine.h"
#include "engine/engine_log.h"
#include "engine/timebase.h"

void CDispatcher::Dispatch(std::function<void()> fn, bool bEvent) {
    if (m_nHandlerDepth > 0) {
        // A nested arrival keeps its own tick, so its handler later sees when its event happened,
        // not when it ran.
        m_pending.push_back({std::move(fn), ReadTickCounter(), bEvent});
        return;
    }
    // The guard lowers the depth even when a handler throws; without it, every later dispatch
    // would be queued and never run.
    struct Depth {
        int& n;
        explicit Depth(int& nDepth) : n(nDepth) { ++n; }
        ~Depth() { --n; }
    };
    {
        Depth depth(m_nHandlerDepth);
        m_engine.m_tickEvent = ReadTickCounter();
        RunHandler(fn, bEvent);
        UpdatePhase();
        // Handlers queued by the ones run here are drained in arrival order, each with its phase
        // check.
        while (!m_pending.empty()) {
            const CQueuedEvent next = std::move(m_pending.front());
            m_pending.pop_front();
            m_engine.m_tickEvent = next.tick;
            RunHandler(next.fn, next.bEvent);
            UpdatePhase();
        }
    }
    Q_EMIT m_engine.m_view.StateChanged();
}

void CDispatcher::UpdatePhase() {
    const CZentapView::EPhase nNow = m_engine.m_rules.Phase();
    if (nNow == m_nToldPhase)
        return;
    const CZentapView::EPhase nFrom = std::exchange(m_nToldPhase, nNow);
    qCDebug(lcEngine).noquote() << "phase:" << CCommandRules::PhaseName(nFrom) << "->"
                                << CCommandRules::PhaseName(nNow);
    Q_EMIT m_engine.m_view.PhaseChanged(nFrom, nNow);
}

void CDispatcher::RunHandler(const std::function<void()>& fn, bool bEvent) {
    if (!bEvent) {
        fn();
        return;
    }
    // A socket call that fails inside an event fails that event alone.
    try {
        fn();
    } catch (const CException& e) {
        qCWarning(lcEngine) << "an event handler failed:" << e.GetErrorMessage();
    }
}

void CDispatcher::RunEvent(std::function<void()> fn) {
    // Handed on as it is: a wrapper would cost an allocation for every datagram.
    Dispatch(std::move(fn), true);
}
