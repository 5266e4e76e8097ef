/*
 * Declares the read-only rule object that turns the engine's flags into a phase and into enable
 * states for menu commands. It holds only a const reference to the engine, so it cannot change any
 * state and must not outlive the engine. Each OnUpdate method sets one command's enable state
 * through the CCmdUI it is handed.
 */
#pragma once

#include "engine/zentap_view.h"

#include <QString>

class CEngine;

// The command rules: where the tester stands, read from the record's flags, and which
// command may run there.
class CCommandRules {
public:
    using EPhase = CZentapView::EPhase;

    explicit CCommandRules(const CEngine& engine) : m_engine(engine) {}

    EPhase Phase() const;
    static const char* PhaseName(EPhase nPhase);
    bool IsBusy() const;
    QString WhyUnavailable() const;
    bool IsPingRunning() const;
    bool IsTcpPatternOwed() const;
    bool IsSeriesArmed() const;

    void OnUpdateTcpSend(CCmdUI* pCmdUI) const;
    void OnUpdateUdpClose(CCmdUI* pCmdUI) const;
    void OnUpdateUdpCommand(CCmdUI* pCmdUI) const;
    void OnUpdateInfiniteTest(CCmdUI* pCmdUI) const;
    void OnUpdateTcpConnect(CCmdUI* pCmdUI) const;
    void OnUpdateTcpListen(CCmdUI* pCmdUI) const;
    void OnUpdateTcpFileTest(CCmdUI* pCmdUI) const;
    void OnUpdateTcpRepeatTest(CCmdUI* pCmdUI) const;
    void OnUpdateTcpClose(CCmdUI* pCmdUI) const;
    void OnUpdateIdleCommand(CCmdUI* pCmdUI) const;
    void OnUpdateStopTest(CCmdUI* pCmdUI) const;

private:
    const CEngine& m_engine;
};
