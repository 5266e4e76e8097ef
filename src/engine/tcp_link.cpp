#include "engine/engine_log.h"
#include "engine/timebase.h"
#include "engine/zentap_view.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace {

// The rate text follows every chunk, so it is built without QString::asprintf, which cost as
// much as the rest of a UDP round trip. Same text as "%4.2f Mbps(%u Bytes)".
QString RateText(double dMbps, quint32 nSent) {
    char sz[32];
    char* p = std::copy_n(" Mbps(", 6, sz);
    p = std::to_chars(p, sz + 24, nSent).ptr;
    p = std::copy_n(" Bytes)", 7, p);
    return QString::number(dMbps, 'f', 2).rightJustified(4) + QLatin1String(sz, p);
}

} // namespace

ELinkFailure LinkFailureOf(int nError) {
    switch (nError) {
    case ECONNREFUSED:
        return ELinkFailure::Refused;
    case ECONNRESET:
    case EPIPE:
        return ELinkFailure::Reset;
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ETIMEDOUT:
        return ELinkFailure::Unreachable;
    case CSocketException::kHostNotFound:
        return ELinkFailure::NameNotFound;
    default:
        return ELinkFailure::Other;
    }
}

void CZentapView::OnTcpListen() {
    CPortDlgData dlg{true, 3000};
    if (!AskPort(dlg))
        return;
    m_sockListen.SetLocalPort(long(dlg.nPort));
    m_sockListen.Listen();
    m_bTcpMode = m_bListening = true;
    ResetUdpLink();
}

void CZentapView::OnConnectionRequestListen(long nRequestID) {
    m_sockTcp.SetLocalPort(0);
    const QString strPeer = m_sockListen.RequestPeerName(nRequestID);
    try {
        m_sockTcp.Accept(m_sockListen, nRequestID);
    } catch (const CSocketException& e) {
        // The linked device keeps its link; the newcomer is told, not dropped unseen.
        if (e.GetError() == EISCONN)
            Q_EMIT DeviceRefused(strPeer);
        throw;
    }
    m_bConnected = true;
    Q_EMIT LinkUp(m_sockTcp.GetRemoteName());
    m_host.MessageBox(QStringLiteral("Connected"));
}

void CZentapView::OnTcpConnect() {
    CPeerDlgData dlg;
    dlg.bTcp = true;
    if (!AskPeer(dlg))
        return;
    ResetUdpLink();
    m_sockTcp.Connect(dlg.strPeerIp, long(dlg.nPeerPort));
}

void CZentapView::OnConnectTcp() {
    ResetUdpLink();
    // The link is up before the box: a face that waits for it need not wait for the user.
    m_bConnected = m_bTcpMode = true;
    m_nRoundCount = 0;
    Q_EMIT LinkUp(m_sockTcp.GetRemoteName());
    m_host.MessageBox(QStringLiteral("Connected"));
    m_host.SetLogText(QString());
}

void CZentapView::OnErrorTcp() {
    FailTcpLink(LinkFailureOf(m_nTcpErrorNumber), m_strTcpError);
}

void CZentapView::FailTcpLink(ELinkFailure nFailure, const QString& strReason) {
    // The round in flight dies with the link: it is told as incomplete, never as a figure.
    qCDebug(lcEngine) << "TCP link failed:" << strReason;
    if (m_bRoundPending && m_bRoundTcp)
        AbandonRound();
    Q_EMIT LinkFailed(false, nFailure, strReason);
    m_host.MessageBox(QStringLiteral("Connect Fail"));
    m_bConnected = m_bListening = false; // failed, not closed on purpose: no LinkClosed
    ResetTcpLink();
}

void CZentapView::OnSendAbortedTcp() {
    // A send fails on its own memory only when the mapped test file was cut under it: the
    // round is lost, the link is not.
    if (m_bRoundPending && m_bRoundTcp && m_pFileMap) {
        m_bSending = false;
        AppendLog(AbandonRound());
        EndSeriesIfFileShrank(true);
        return;
    }
    OnErrorTcp();
}

void CZentapView::OnCloseTcp() {
    // A device that hangs up while its echo is owed has failed the link; otherwise the
    // link stays marked as it is until the user closes it.
    if ((m_bRoundPending && m_bRoundTcp) || IsTcpPatternOwed())
        FailTcpLink(ELinkFailure::ClosedByPeer, QStringLiteral("the device closed the link"));
}

void CZentapView::OnTcpFileTest() {
    if (!m_bTcpMode)
        ResetUdpLink();
    if (!m_bConnected) {
        FailCommand(ECommandFailure::NotLinked, QStringLiteral("Not Connected"));
        return;
    }
    if (!EnsureFileReady())
        return;
    if (m_bRoundPending) {
        // The echo of the last round still runs on this link: its end starts this one,
        // which as a single test ends an infinite series.
        m_bInfinite = false;
        m_nRepeatLeft = std::max(m_nRepeatLeft, 1);
        DeferTest(ID_TCP_FILE_TEST);
        return;
    }
    m_nRoundCount = 0;
    m_bTcpMode = true;
    m_bInfinite = m_bPatternTest = false;
    m_host.SetLogText(QString());
    StartRound();
}

void CZentapView::ShowProgressRate() {
    // At most one update per percent: a stop-and-wait round sends thousands of datagrams a
    // second, and redrawing for each would cost more than the datagram itself.
    const int nPercent = int(ProgressPercent());
    if (nPercent == m_nProgressShown)
        return;
    m_nProgressShown = nPercent;
    m_host.SetProgressPos(nPercent);
    m_host.SetProgressText(RateText(RunningSendRate(m_tickSendEnd), m_nSent));
}

void CZentapView::OnSendProgressTcp(long nBytesSent, long nBytesRemaining) {
    if (m_bPatternTest) {
        AppendLog(QString::asprintf("  {Sent : %ld, Remained : %ld}", nBytesSent, nBytesRemaining));
        return;
    }
    if (!m_bSending)
        return; // a late event of a send that a reset has ended
    m_nSent += quint32(nBytesSent);
    m_tickSendEnd = m_tickEvent;
    ShowProgressRate();
    if (nBytesRemaining == 0)
        m_nFileSize = m_nSent;
}

void CZentapView::OnSendCompleteTcp() {
    if (m_bPatternTest) {
        AppendLog(QStringLiteral("[Send Completed...]"));
        return;
    }
    if (!m_bSending)
        return;
    m_tickSendEnd = m_tickEvent;
    m_host.ShowProgress(false);
    m_bSending = false;
    // A device that answered with more than it got ends the round only now, once the whole
    // file is out: the send figure is never that of a partial send.
    if (m_bRoundPending && m_bRoundTcp && !m_bAwaitAck && m_nRecvOffset >= m_nFileSize)
        FinishRound(false);
}

void CZentapView::OnSendAcknowledgedTcp() {
    // The kernel taking the last byte is not the device having it: its acknowledgement is.
    if (!m_bAwaitAck || !m_bRoundPending || !m_bRoundTcp || m_bSending)
        return;
    m_bAwaitAck = false;
    m_tickSendEnd = m_tickEvent;
    if (m_nRecvOffset >= m_nFileSize)
        FinishRound(false);
}

bool CZentapView::FetchTcp(long nBytesTotal, QByteArray& data) {
    try {
        data = m_sockTcp.GetData(nBytesTotal);
        return true;
    } catch (const CException& e) {
        m_host.MessageBox(e.GetErrorMessage());
        ResetTcpLink();
        return false;
    }
}

void CZentapView::OnDataArrivalTcp(long nBytesTotal) {
    if (m_bPatternTest)
        DataArrivalTcpPattern(nBytesTotal);
    else
        DataArrivalTcpFile(nBytesTotal);
}

void CZentapView::DataArrivalTcpFile(long nBytesTotal) {
    const quint64 tickRun = ReadTickCounter();
    QByteArray data;
    if (!FetchTcp(nBytesTotal, data))
        return;
    // Bytes with no round in flight belong to the round before, never to a stale payload.
    if (!m_bRoundPending || !m_bRoundTcp) {
        CountStrayEcho(data.size());
        return;
    }
    if (TakeFileEcho(data, tickRun))
        m_host.MessageBox(QStringLiteral("Data Invalid"));
    if (!m_bSending && !m_bAwaitAck && m_nRecvOffset >= m_nFileSize)
        FinishRound(false);
}
