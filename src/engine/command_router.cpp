/*
 * Routes numbered commands to the view's handler and enable rule through one table, whether they
 * come from the menu or from a call that already has its values. The named entry points pack their
 * values into CCommandValues and go through RunCommand. RunCommand dispatches the work, sets the
 * values and the running id for the command's span, checks the enable rule again, and reports
 * refusals and exceptions by signal. While values are given, the Ask methods answer from them
 * instead of a dialog and fail when the one they need is absent. OnCommand passes none, so the
 * dialogs are asked.
 */
#include "engine/command_router.h"
#include "engine/engine.h"
#include "engine/engine_log.h"

namespace {
// Pairs a command id with its handler and its update rule, both members of the view; neither
// pointer is checked for null before being called.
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

// Linear scan in table order, so with a duplicate id the first entry wins; an unknown id gives
// nullptr, which callers take as no such command.
const CCommandEntry* FindCommand(unsigned nID) {
    for (const CCommandEntry& entry : kCommands) {
        if (entry.nID == nID)
            return &entry;
    }
    return nullptr;
}
} // namespace

void CCommandRouter::LoadFile(const QString& strPath) {
    CCommandValues given;
    given.strPath = strPath;
    RunCommand(ID_FILE_OPEN, given);
}

void CCommandRouter::Listen(unsigned nPort) {
    CCommandValues given;
    given.nPort = nPort;
    RunCommand(ID_TCP_LISTEN, given);
}

void CCommandRouter::ConnectTcp(const QString& strHost, unsigned nPort) {
    CCommandValues given;
    given.peer = CPeerAddress{strHost, nPort};
    RunCommand(ID_TCP_CONNECT, given);
}

void CCommandRouter::CloseTcp() {
    RunCommand(ID_TCP_CLOSE, CCommandValues());
}

void CCommandRouter::OpenUdp(unsigned nPort) {
    CCommandValues given;
    given.nPort = nPort;
    RunCommand(ID_UDP_OPEN, given);
}

void CCommandRouter::SendTcpPattern(quint32 nSize, std::uint8_t byBase) {
    CCommandValues given;
    given.nSize = nSize;
    given.byBase = byBase;
    RunCommand(ID_TCP_SEND, given);
}

void CCommandRouter::StartPing(const CPeerAddress& peer, quint32 nSize, std::uint8_t byBase) {
    CCommandValues given;
    given.peer = peer;
    given.nSize = nSize;
    given.byBase = byBase;
    RunCommand(ID_UDP_SEND, given);
}

// A count of 1 picks the single file test; any other count, 0 included, picks the repeat form,
// whose count AskTestCount then answers.
void CCommandRouter::RunFileTest(bool bTcp, const CPeerAddress& udpPeer, quint32 nRounds) {
    CCommandValues given;
    given.peer = udpPeer;
    given.nCount = nRounds;
    if (nRounds == 1)
        RunCommand(bTcp ? ID_TCP_FILE_TEST : ID_UDP_FILE_TEST, given);
    else
        RunCommand(bTcp ? ID_TCP_REPEAT_TEST : ID_UDP_REPEAT_TEST, given);
}

void CCommandRouter::RunEndlessTest(const CPeerAddress& udpPeer) {
    CCommandValues given;
    given.peer = udpPeer;
    RunCommand(ID_INFINITE_TEST, given);
}

void CCommandRouter::Stop() {
    RunCommand(ID_STOP_TEST, CCommandValues());
}

void CCommandRouter::Calibrate() {
    RunCommand(ID_CPU_TICK, CCommandValues());
}

bool CCommandRouter::AskPort(CPortDlgData& dlg) {
    // No given values means the command came from the menu: the dialog answers, and having no
    // dialogs at all counts as a cancel.
    if (!m_given)
        return m_engine.m_pDialogs != nullptr && m_engine.m_pDialogs->DoPortDlg(dlg);
    // Given values without a port make the command fail as a cancel would, never falling back to a
    // dialog.
    if (!m_given->nPort)
        return false;
    dlg.nPort = *m_given->nPort;
    return true;
}

bool CCommandRouter::AskPeer(CPeerDlgData& dlg) {
    if (!m_given)
        return m_engine.m_pDialogs != nullptr && m_engine.m_pDialogs->DoPeerDlg(dlg);
    if (!m_given->peer)
        return false;
    dlg.strPeerIp = m_given->peer->strHost;
    dlg.nPeerPort = m_given->peer->nPort;
    return true;
}

bool CCommandRouter::AskSendData(CSendDataDlgData& dlg) {
    if (!m_given)
        return m_engine.m_pDialogs != nullptr && m_engine.m_pDialogs->DoSendDataDlg(dlg);
    if (!m_given->nSize)
        return false;
    dlg.nSize = *m_given->nSize;
    dlg.byBase = m_given->byBase;
    // The peer is optional here: a TCP send gives none and leaves the dialog data's own peer
    // fields as they were.
    if (m_given->peer) {
        dlg.strPeerIp = m_given->peer->strHost;
        dlg.nPeerPort = m_given->peer->nPort;
    }
    return true;
}

bool CCommandRouter::AskTestCount(CTestCountDlgData& dlg) {
    if (!m_given)
        return m_engine.m_pDialogs != nullptr && m_engine.m_pDialogs->DoTestCountDlg(dlg);
    if (!m_given->nCount)
        return false;
    dlg.nCount = *m_given->nCount;
    return true;
}

QString CCommandRouter::AskFile() {
    if (!m_given)
        return m_engine.m_pDialogs != nullptr ? m_engine.m_pDialogs->DoFileOpenDlg() : QString();
    // An absent path comes back as an empty string, as a cancelled file dialog would.
    return m_given->strPath.value_or(QString());
}

void CCommandRouter::FailCommand(ECommandFailure nWhy, const QString& strText, unsigned nType) {
    m_engine.m_host.MessageBox(strText, nType);
    // m_nCommandRunning names the command now running, so the signal carries the right id even for
    // a command nested in another.
    Q_EMIT m_engine.m_view.CommandNotDone(m_nCommandRunning, nWhy, strText);
}

bool CCommandRouter::HasCommand(unsigned nID) const {
    return FindCommand(nID) != nullptr;
}

bool CCommandRouter::IsCommandEnabled(unsigned nID) const {
    const CCommandEntry* pEntry = FindCommand(nID);
    if (pEntry == nullptr)
        return false;
    // A fresh CCmdUI is filled in by the view's update rule, and only its enabled flag is read
    // back.
    CCmdUI ui;
    (m_engine.m_view.*pEntry->pfnUpdate)(&ui);
    return ui.m_bEnabled;
}

void CCommandRouter::OnCommand(unsigned nID) {
    RunCommand(nID, std::nullopt);
}

void CCommandRouter::RunCommand(unsigned nID, std::optional<CCommandValues> given) {
    const CCommandEntry* pEntry = FindCommand(nID);
    // The entry is looked up when the call is made, and the values are moved into the task, so
    // they last until it runs.
    m_engine.m_dispatcher.Dispatch([this, pEntry, nID, given = std::move(given)] {
        // A box's nested loop may run another command inside this one: each sees its own.
        struct Running {
            CCommandRouter& router;
            std::optional<CCommandValues> given;
            unsigned nID;
            // Runs on every way out, return or exception, putting back the outer command's values
            // and id.
            ~Running() {
                router.m_given = std::move(given);
                router.m_nCommandRunning = nID;
            }
        } outer{*this, std::exchange(m_given, given), std::exchange(m_nCommandRunning, nID)};
        // The rule is asked again when the command runs, as the state may have moved on;
        // a command that cannot run says why, it never does nothing in silence.
        if (pEntry == nullptr)
            return;
        // A refused command is logged and signalled with the rules' reason rather than skipped in
        // silence.
        if (!IsCommandEnabled(nID)) {
            qCDebug(lcEngine) << "command" << nID
                              << "refused:" << m_engine.m_rules.WhyUnavailable();
            Q_EMIT m_engine.m_view.TestRefused(nID, m_engine.m_rules.WhyUnavailable());
            return;
        }
        try {
            (m_engine.m_view.*pEntry->pfnCommand)();
        } catch (const CException& e) {
            // Only CException is caught here; an empty message is replaced by a generic one, so
            // the user always reads some text.
            const QString strText = e.GetErrorMessage().isEmpty()
                                        ? QStringLiteral("The command could not be carried out.")
                                        : e.GetErrorMessage();
            qCWarning(lcEngine) << "command" << nID << "failed:" << strText;
            Q_EMIT m_engine.m_view.CommandFailed(nID, strText);
            // The signal goes out before the box, so listeners hear of the failure before the
            // box's nested loop runs.
            m_engine.m_host.MessageBox(strText, MB_OK | MB_ICONSTOP);
        }
    });
}
