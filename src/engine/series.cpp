#include "zentap_view.h"

namespace {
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
    {ID_TCP_SEND, &V::OnTcpSend, &V::OnUpdateTcpRepeatTest},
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
    const CCommandEntry* pEntry = FindCommand(nID);
    Dispatch([this, pEntry, nID] {
        // The rule is asked again when the command runs, as the state may have moved on.
        if (pEntry == nullptr || !IsCommandEnabled(nID))
            return;
        try {
            (this->*pEntry->pfnCommand)();
        } catch (const CException& e) {
            const QString strText = e.GetErrorMessage().isEmpty()
                                        ? QStringLiteral("The command could not be carried out.")
                                        : e.GetErrorMessage();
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
    if (!m_host.DoTestCountDlg(dlg) || dlg.nCount == 0)
        return;
    const qint32 nCount = qint32(std::min(dlg.nCount, 65536u));
    if (m_bRoundPending) {
        // The echo of the last round still runs on this link: its end starts the series.
        m_nRepeatLeft = nCount;
        return;
    }
    m_nRepeatLeft = nCount - 1;
    StartRound();
}

void CZentapView::OnTcpRepeatTest() {
    OnUdpClose();
    m_bTcpMode = true;
    RunRepeatTest();
}

void CZentapView::OnUdpRepeatTest() {
    const bool bPingRunning = m_bPatternTest && !m_bConnected;
    OnTcpClose();
    m_bTcpMode = false;
    if (bPingRunning)
        OnUdpClose();
    RunRepeatTest();
}

void CZentapView::OnInfiniteTest() {
    if (m_bTcpMode) {
        if (!m_bConnected) {
            m_host.MessageBox(QStringLiteral("Not Connected"));
            return;
        }
    } else {
        if (m_bPatternTest && !m_bConnected)
            OnUdpClose();
        if (!EnsureUdpPeer())
            return;
    }
    if (!EnsureFileReady())
        return;
    m_bInfinite = true;
    if (!m_bRoundPending)
        StartRound();
}

void CZentapView::OnStopTest() {
    m_bInfinite = false;
    m_nRepeatLeft = 0;
}

void CZentapView::OnUpdateUdpClose(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(!m_bTcpMode);
}

void CZentapView::OnUpdateUdpCommand(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(!(m_bSending && !m_bTcpMode));
}

void CZentapView::OnUpdateInfiniteTest(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(!m_bSending && !m_bInfinite && !m_bPatternTest);
}

void CZentapView::OnUpdateTcpConnect(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(!m_bListening && !m_bConnected && !m_bSending);
}

void CZentapView::OnUpdateTcpListen(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(!m_bConnected && !m_bSending && !m_bListening);
}

void CZentapView::OnUpdateTcpFileTest(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(m_bConnected && !m_bSending);
}

void CZentapView::OnUpdateTcpRepeatTest(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(m_bConnected && !(m_bSending && m_bTcpMode));
}

void CZentapView::OnUpdateTcpClose(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(m_bConnected || m_bListening);
}

void CZentapView::OnUpdateIdleCommand(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(!m_bSending);
}

void CZentapView::OnUpdateStopTest(CCmdUI* pCmdUI) const {
    pCmdUI->Enable(m_nRepeatLeft != 0 || (m_bInfinite && !m_bPatternTest));
}
