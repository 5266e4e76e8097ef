/*
 * Works out where the tester stands from the engine's flags and decides, command by command,
 * whether a menu item is enabled. Phase tests the flags in a fixed priority order, so when several
 * hold at once the first one tested wins. Idle or Linked is returned only when no busy test holds.
 * IsBusy, WhyUnavailable and every OnUpdate handler read the same engine record through a const
 * reference and never change it. WhyUnavailable gives the busy phase's reason in words, or, when
 * idle or linked, whether TCP is connected.
 */
#include "engine/command_rules.h"
#include "engine/engine.h"

// Gives each phase a fixed lowercase label for the phase-change debug line; a value outside the
// enumerators falls through to "?".
const char* CCommandRules::PhaseName(EPhase nPhase) {
    switch (nPhase) {
    case EPhase::Idle:
        return "idle";
    case EPhase::Linked:
        return "linked";
    case EPhase::Calibrating:
        return "calibrating";
    case EPhase::RoundSending:
        return "round sending";
    case EPhase::EchoPending:
        return "echo pending";
    case EPhase::PatternOwed:
        return "pattern echo owed";
    case EPhase::Ping:
        return "ping";
    case EPhase::SeriesArmed:
        return "series armed";
    }
    return "?";
}

// A pattern echo is owed while a TCP pattern test runs on a connected link and fewer bytes have
// come back than were sent. For example, size 1000 with 600 received is owed, and 1000 received is
// not.
bool CCommandRules::IsTcpPatternOwed() const {
    return m_engine.m_bPatternTest && m_engine.m_bTcpMode && m_engine.m_bConnected &&
           m_engine.m_nTcpPatternRecv < m_engine.m_nTcpPatternSize;
}

// The order decides the phase when flags overlap: a pending round while a series is armed reads
// EchoPending, not SeriesArmed. Linked means connected or listening with none of the busy tests
// holding.
CZentapView::EPhase CCommandRules::Phase() const {
    if (m_engine.m_bCalibrating)
        return EPhase::Calibrating;
    if (m_engine.m_bSending)
        return EPhase::RoundSending;
    if (m_engine.m_bRoundPending)
        return EPhase::EchoPending;
    if (IsTcpPatternOwed())
        return EPhase::PatternOwed;
    if (IsPingRunning())
        return EPhase::Ping;
    if (IsSeriesArmed())
        return EPhase::SeriesArmed;
    return m_engine.m_bConnected || m_engine.m_bListening ? EPhase::Linked : EPhase::Idle;
}

// The same pattern flag means a ping in UDP mode with a peer set, and an owed pattern echo in TCP
// mode.
bool CCommandRules::IsPingRunning() const {
    return m_engine.m_bPatternTest && !m_engine.m_bTcpMode && m_engine.m_bUdpPeerSet;
}

// Repeats left arm a series on their own; the infinite flag counts only when no pattern test is
// set.
bool CCommandRules::IsSeriesArmed() const {
    return m_engine.m_nRepeatLeft != 0 || (m_engine.m_bInfinite && !m_engine.m_bPatternTest);
}

// Busy is every phase except Idle and Linked, so a connection or a listen alone never blocks a
// command.
bool CCommandRules::IsBusy() const {
    return Phase() != EPhase::Idle && Phase() != EPhase::Linked;
}

// The reasons follow the phases one for one. For Idle or Linked the text depends only on the TCP
// connection, so a listening but unconnected tester reads "no device is connected over TCP".
QString CCommandRules::WhyUnavailable() const {
    switch (Phase()) {
    case EPhase::Calibrating:
        return QStringLiteral("the CPU tick is being measured");
    case EPhase::RoundSending:
        return QStringLiteral("a round is being sent");
    case EPhase::EchoPending:
        return QStringLiteral("the echo of a round is still arriving (Stop ends it)");
    case EPhase::PatternOwed:
        return QStringLiteral("the echo of the TCP pattern is still arriving (Stop ends it)");
    case EPhase::Ping:
        return QStringLiteral("a UDP ping is running (Stop or UDP > Close ends it)");
    case EPhase::SeriesArmed:
        return QStringLiteral("a series is running (Stop ends it)");
    case EPhase::Idle:
    case EPhase::Linked:
        break;
    }
    return m_engine.m_bConnected ? QStringLiteral("nothing is running that it could act on")
                                 : QStringLiteral("no device is connected over TCP");
}

// A TCP send needs a connected link and nothing in flight on it: no round sending, no round echo
// pending, no pattern echo owed, no series armed.
void CCommandRules::OnUpdateTcpSend(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(m_engine.m_bConnected && !m_engine.m_bSending && !m_engine.m_bRoundPending &&
                   !IsTcpPatternOwed() && !IsSeriesArmed());
}

void CCommandRules::OnUpdateUdpClose(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(!m_engine.m_bTcpMode);
}

// Disabled only while a send runs in UDP mode; a TCP-mode send leaves the UDP commands enabled.
void CCommandRules::OnUpdateUdpCommand(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(!(m_engine.m_bSending && !m_engine.m_bTcpMode));
}

// No connection is required here; the item is blocked only by a send, an endless or pattern test
// already on, or a calibration.
void CCommandRules::OnUpdateInfiniteTest(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(!m_engine.m_bSending && !m_engine.m_bInfinite && !m_engine.m_bPatternTest &&
                   !m_engine.m_bCalibrating);
}

// Connect and listen exclude each other: each is disabled while the other's state holds.
void CCommandRules::OnUpdateTcpConnect(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(!m_engine.m_bListening && !m_engine.m_bConnected && !m_engine.m_bSending);
}

void CCommandRules::OnUpdateTcpListen(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(!m_engine.m_bConnected && !m_engine.m_bSending && !m_engine.m_bListening);
}

// A pattern echo still owed on the link would be compared as file bytes.
void CCommandRules::OnUpdateTcpFileTest(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(m_engine.m_bConnected && !m_engine.m_bSending && !IsTcpPatternOwed());
}

// Unlike the file test, a send in UDP mode does not disable this; only a TCP-mode send does.
void CCommandRules::OnUpdateTcpRepeatTest(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(m_engine.m_bConnected && !(m_engine.m_bSending && m_engine.m_bTcpMode) &&
                   !IsTcpPatternOwed());
}

// Close also ends a listen that has no connection yet.
void CCommandRules::OnUpdateTcpClose(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(m_engine.m_bConnected || m_engine.m_bListening);
}

// The file and the clock stay as they are while anything is in flight: a swapped or dropped
// payload would leave a round sending nothing.
void CCommandRules::OnUpdateIdleCommand(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(!IsBusy());
}

// Stop is enabled for just the phases that WhyUnavailable says Stop ends: series, pending echo,
// owed pattern and ping. A lone calibration or round send leaves it disabled.
void CCommandRules::OnUpdateStopTest(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(IsSeriesArmed() || m_engine.m_bRoundPending || IsTcpPatternOwed() ||
                   IsPingRunning());
}
