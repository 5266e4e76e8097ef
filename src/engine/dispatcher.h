#pragma once

#include "engine/zentap_view.h"

#include <QtGlobal>
#include <deque>
#include <functional>

class CEngine;

// The handler queue: one handler runs at a time; one that arrives meanwhile (from a box's
// nested loop) runs after it, in order. After each, the told phase is brought up to date.
class CDispatcher {
public:
    explicit CDispatcher(CEngine& engine) : m_engine(engine) {}

    // Runs a handler unless another one is running; then it runs, in order, after it.
    void Dispatch(std::function<void()> fn, bool bEvent = false);
    // A socket or timer event: a socket failure in it fails it alone.
    void RunEvent(std::function<void()> fn);

private:
    struct CQueuedEvent {
        std::function<void()> fn;
        quint64 tick; // when it happened, not when it runs
        bool bEvent;
    };

    void RunHandler(const std::function<void()>& fn, bool bEvent);
    // The one writer of the told phase: compares it with the state after a handler.
    void UpdatePhase();

    CEngine& m_engine;
    CZentapView::EPhase m_nToldPhase = CZentapView::EPhase::Idle;
    int m_nHandlerDepth = 0;
    std::deque<CQueuedEvent> m_pending;
};
