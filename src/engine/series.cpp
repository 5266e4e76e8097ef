#include "engine/engine_log.h"
#include "engine/zentap_view.h"

namespace {
const QString kStopResetLine = QStringLiteral("TCP link closed, so the rest of that echo cannot "
                                              "reach the next test: connect again");

struct CCommandEntry {
    unsigned nID;
    void (CZentapView::*pfnCommand)();
    void (CZentapView::*pfnUpdate)(CCmdUI*) const;
};

using V = CZentapView;
const CCommandEntry kCommands[] = {
    {ID_FILE_OPEN, &V::OnFileOpen, &V::OnUpdateIdleCommand},
    {ID_CPU_TICK, &V::OnCpuTick, &V::OnUpdateIdleCommand},
    {ID_TCP_LISTEN, &V::OnTcpListen, &V::OnUpdateTcpListen},
    {ID_TCP_CONNECT, &V::OnTcpConnect, &V::OnUpdateTcpConnect},
    {ID_TCP_SEND, &V::OnTcpSend, &V::OnUpdateTcpSend},
    {ID_TCP_CLOSE, &V::OnTcpClose, &V::OnUpdateTcpClose},
    {ID_UDP_OPEN, &V::OnUdpOpen, &V::OnUpdateUdpCommand},
    {ID_UDP_SEND, &V::OnUdpSend, &V::OnUpdateUdpCommand},
    {ID_UDP_CLOSE, &V::OnUdpClose, &V::OnUpdateUdpClose},
    {ID_TCP_FILE_TEST, &V::OnTcpFileTest, &V::OnUpdateTcpFileTest},
    {ID_UDP_FILE_TEST, &V::OnUdpFileTest, &V::OnUpdateUdpCommand},
    {ID_TCP_REPEAT_TEST, &V::OnTcpRepeatTest, &V::OnUpdateTcpRepeatTest},
    {ID_UDP_REPEAT_TEST, &V::OnUdpRepeatTest, &V::OnUpdateUdpCommand},
    {ID_INFINITE_TEST, &V::OnInfiniteTest, &V::OnUpdateInfiniteTest},
    {ID_STOP_TEST, &V::OnStopTest, &V::OnUpdateStopTest},
};

const CCommandEntry* FindCommand(unsigned nID) {
    for (const CCommandEntry& entry : kCommands) {
        if (entry.nID == nID)
            return &entry;
    }
    return nullptr;
}
} // namespace

bool CZentapView::HasCommand(unsigned nID) const {
    return FindCommand(nID) != nullptr;
}

bool CZentapView::IsCommandEnabled(unsigned nID) const {
    const CCommandEntry* pEntry = FindCommand(nID);
    if (pEntry == nullptr)
        return false;
    CCmdUI ui;
    (this->*pEntry->pfnUpdate)(&ui);
    return ui.m_bEnabled;
}

void CZentapView::OnCommand(unsigned nID) {
    RunCommand(nID, std::nullopt);
}

void CZentapView::RunCommand(unsigned nID, std::optional<CCommandValues> given) {
    const CCommandEntry* pEntry = FindCommand(nID);
    Dispatch([this, pEntry, nID, given = std::move(given)] {
        // A box's nested loop may run another command inside this one: each sees its own.
        struct Running {
            CZentapView& view;
            std::optional<CCommandValues> given;
            unsigned nID;
            ~Running() {
                view.m_given = std::move(given);
                view.m_nCommandRunning = nID;
            }
        } outer{*this, std::exchange(m_given, given), std::exchange(m_nCommandRunning, nID)};
        // The rule is asked again when the command runs, as the state may have moved on;
        // a command that cannot run says why, it never does nothing in silence.
        if (pEntry == nullptr)
            return;
        if (!IsCommandEnabled(nID)) {
            qCDebug(lcEngine) << "command" << nID << "refused:" << WhyUnavailable();
            Q_EMIT TestRefused(nID, WhyUnavailable());
            return;
        }
        try {
            (this->*pEntry->pfnCommand)();
        } catch (const CException& e) {
            const QString strText = e.GetErrorMessage().isEmpty()
                                        ? QStringLiteral("The command could not be carried out.")
                                        : e.GetErrorMessage();
            qCWarning(lcEngine) << "command" << nID << "failed:" << strText;
            Q_EMIT CommandFailed(nID, strText);
            m_host.MessageBox(strText, MB_OK | MB_ICONSTOP);
        }
    });
}

void CZentapView::RunRepeatTest() {
    if (m_bPatternTest)
        m_host.SetLogText(QString());
    m_bPatternTest = false;
    if (!m_bTcpMode && !EnsureUdpPeer())
        return;
    if (!EnsureFileReady())
        return;
    CTestCountDlgData dlg;
    if (!AskTestCount(dlg) || dlg.nCount == 0)
        return;
    const qint32 nCount = qint32(std::min(dlg.nCount, 65536u));
    if (m_bRoundPending) {
        // The echo of the last round still runs on this link: its end starts the series.
        m_nRepeatLeft = nCount;
        DeferTest(m_bTcpMode ? ID_TCP_REPEAT_TEST : ID_UDP_REPEAT_TEST);
        return;
    }
    m_nRepeatLeft = nCount - 1;
    StartRound();
}

void CZentapView::OnTcpRepeatTest() {
    ResetUdpLink();
    m_bTcpMode = true;
    RunRepeatTest();
}

void CZentapView::OnUdpRepeatTest() {
    const bool bPingRunning = m_bPatternTest && !m_bConnected;
    ResetTcpLink();
    m_bTcpMode = false;
    if (bPingRunning)
        ResetUdpLink();
    RunRepeatTest();
}

void CZentapView::OnInfiniteTest() {
    if (m_bTcpMode) {
        if (!m_bConnected) {
            FailCommand(ECommandFailure::NotLinked, QStringLiteral("Not Connected"));
            return;
        }
    } else {
        if (m_bPatternTest && !m_bConnected)
            ResetUdpLink();
        if (!EnsureUdpPeer())
            return;
    }
    if (!EnsureFileReady())
        return;
    m_bInfinite = true;
    if (m_bRoundPending)
        DeferTest(ID_INFINITE_TEST);
    else
        StartRound();
}

void CZentapView::DeferTest(unsigned nID) {
    const QString strWhy = QStringLiteral("The echo of the last round is still arriving: the "
                                          "test starts when it ends (Stop ends it now)");
    AppendLog(strWhy);
    Q_EMIT TestDeferred(nID, strWhy);
}

QString CZentapView::WhyUnavailable() const {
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
    return m_bConnected ? QStringLiteral("nothing is running that it could act on")
                        : QStringLiteral("no device is connected over TCP");
}

void CZentapView::OnStopTest() {
    // Stop ends a series as it always did; pressed with no series left, it ends the echo
    // that is still owed, so a device that drops bytes cannot hold the tool for good.
    if (IsSeriesArmed()) {
        m_bInfinite = false;
        m_nRepeatLeft = 0;
        m_timerGap.stop();
        return;
    }
    if (m_bRoundPending)
        StopRoundInFlight();
    else if (IsTcpPatternOwed())
        StopPatternInFlight();
    else if (IsPingRunning())
        StopPing();
}

void CZentapView::StopRoundInFlight() {
    const bool bTcp = m_bRoundTcp;
    const QString strLine = AbandonRound();
    if (bTcp)
        ResetAfterStop();
    AppendLog(strLine);
    if (bTcp)
        AppendLog(kStopResetLine);
}

void CZentapView::StopPatternInFlight() {
    const QString strLine = QStringLiteral("[Stopped: %1 of %2 pattern bytes echoed; the test is "
                                           "incomplete]")
                                .arg(m_nTcpPatternRecv)
                                .arg(m_nTcpPatternSize);
    Q_EMIT PatternFinished(m_nTcpPatternRecv, m_mismatches);
    ResetAfterStop();
    AppendLog(strLine);
    AppendLog(kStopResetLine);
}

void CZentapView::ResetAfterStop() {
    // The rest of that echo may still come, and would be compared at the wrong offset of the
    // next test: the link is closed instead.
    ResetTcpLink();
}

void CZentapView::OnUpdateTcpSend(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(m_bConnected && !m_bSending && !m_bRoundPending && !IsTcpPatternOwed() &&
                   !IsSeriesArmed());
}

void CZentapView::OnUpdateUdpClose(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(!m_bTcpMode);
}

void CZentapView::OnUpdateUdpCommand(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(!(m_bSending && !m_bTcpMode));
}

void CZentapView::OnUpdateInfiniteTest(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(!m_bSending && !m_bInfinite && !m_bPatternTest && !m_bCalibrating);
}

void CZentapView::OnUpdateTcpConnect(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(!m_bListening && !m_bConnected && !m_bSending);
}

void CZentapView::OnUpdateTcpListen(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(!m_bConnected && !m_bSending && !m_bListening);
}

// A pattern echo still owed on the link would be compared as file bytes.
void CZentapView::OnUpdateTcpFileTest(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(m_bConnected && !m_bSending && !IsTcpPatternOwed());
}

void CZentapView::OnUpdateTcpRepeatTest(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(m_bConnected && !(m_bSending && m_bTcpMode) && !IsTcpPatternOwed());
}

void CZentapView::OnUpdateTcpClose(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(m_bConnected || m_bListening);
}

// The file and the clock stay as they are while anything is in flight: a swapped or dropped
// payload would leave a round sending nothing.
void CZentapView::OnUpdateIdleCommand(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(!IsBusy());
}

void CZentapView::OnUpdateStopTest(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(IsSeriesArmed() || m_bRoundPending || IsTcpPatternOwed() || IsPingRunning());
}
