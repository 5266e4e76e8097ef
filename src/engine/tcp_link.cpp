#include "engine/tcp_link.h"
#include "engine/engine.h"
#include "engine/engine_log.h"
#include "engine/timebase.h"

#include <cerrno>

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

void CTcpLink::OnTcpClose() {
    ResetTcpLink();
}

void CTcpLink::ResetTcpLink(bool bOnPurpose) {
    const bool bWasLinked = m_engine.m_bConnected || m_engine.m_bListening;
    if (m_engine.m_bRoundPending && m_engine.m_bRoundTcp)
        m_engine.m_bRoundPending = false;
    m_engine.m_series.StopGap();
    m_engine.m_sockListen.Close();
    m_engine.m_sockTcp.Close();
    m_engine.m_host.SetLogText(QString());
    m_engine.m_bSending = m_engine.m_bPatternTest = m_engine.m_bConnected = m_engine.m_bTcpMode =
        m_engine.m_bListening = false;
    m_engine.m_nRepeatLeft = 0;
    m_engine.m_bInfinite = false;
    m_engine.m_nRoundCount = 0;
    m_engine.m_host.ShowProgress(false);
    if (bWasLinked && bOnPurpose)
        Q_EMIT m_engine.m_view.LinkClosed(false);
}

void CTcpLink::OnTcpListen() {
    CPortDlgData dlg{true, 3000};
    if (!m_engine.m_router.AskPort(dlg))
        return;
    m_engine.m_sockListen.SetLocalPort(long(dlg.nPort));
    m_engine.m_sockListen.Listen();
    m_engine.m_bTcpMode = m_engine.m_bListening = true;
    m_engine.m_udp.ResetUdpLink();
}

void CTcpLink::OnConnectionRequestListen(long nRequestID) {
    m_engine.m_sockTcp.SetLocalPort(0);
    const QString strPeer = m_engine.m_sockListen.RequestPeerName(nRequestID);
    try {
        m_engine.m_sockTcp.Accept(m_engine.m_sockListen, nRequestID);
    } catch (const CSocketException& e) {
        // The linked device keeps its link; the newcomer is told, not dropped unseen.
        if (e.GetError() == EISCONN)
            Q_EMIT m_engine.m_view.DeviceRefused(strPeer);
        throw;
    }
    m_engine.m_bConnected = true;
    Q_EMIT m_engine.m_view.LinkUp(m_engine.m_sockTcp.GetRemoteName());
    m_engine.m_host.MessageBox(QStringLiteral("Connected"));
}

void CTcpLink::OnTcpConnect() {
    CPeerDlgData dlg;
    dlg.bTcp = true;
    if (!m_engine.m_router.AskPeer(dlg))
        return;
    m_engine.m_udp.ResetUdpLink();
    m_engine.m_sockTcp.Connect(dlg.strPeerIp, long(dlg.nPeerPort));
}

void CTcpLink::OnConnectTcp() {
    m_engine.m_udp.ResetUdpLink();
    // The link is up before the box: a face that waits for it need not wait for the user.
    m_engine.m_bConnected = m_engine.m_bTcpMode = true;
    m_engine.m_nRoundCount = 0;
    Q_EMIT m_engine.m_view.LinkUp(m_engine.m_sockTcp.GetRemoteName());
    m_engine.m_host.MessageBox(QStringLiteral("Connected"));
    m_engine.m_host.SetLogText(QString());
}

void CTcpLink::OnErrorTcp() {
    FailTcpLink(LinkFailureOf(m_engine.m_nTcpErrorNumber), m_engine.m_strTcpError);
}

void CTcpLink::FailTcpLink(ELinkFailure nFailure, const QString& strReason) {
    // The round in flight dies with the link: it is told as incomplete, never as a figure.
    qCDebug(lcEngine) << "TCP link failed:" << strReason;
    if (m_engine.m_bRoundPending && m_engine.m_bRoundTcp)
        m_engine.m_round.AbandonRound();
    Q_EMIT m_engine.m_view.LinkFailed(false, nFailure, strReason);
    m_engine.m_host.MessageBox(QStringLiteral("Connect Fail"));
    ResetTcpLink(false);
}

void CTcpLink::OnSendAbortedTcp() {
    // A send fails on its own memory only when the mapped test file was cut under it: the
    // round is lost, the link is not.
    if (m_engine.m_bRoundPending && m_engine.m_bRoundTcp && m_engine.m_pFileMap) {
        m_engine.m_bSending = false;
        m_engine.AppendLog(m_engine.m_round.AbandonRound());
        m_engine.m_payload.EndSeriesIfFileShrank(true);
        return;
    }
    OnErrorTcp();
}

void CTcpLink::OnCloseTcp() {
    // A device that hangs up while its echo is owed has failed the link; otherwise the
    // link stays marked as it is until the user closes it.
    if ((m_engine.m_bRoundPending && m_engine.m_bRoundTcp) || m_engine.m_rules.IsTcpPatternOwed())
        FailTcpLink(ELinkFailure::ClosedByPeer, QStringLiteral("the device closed the link"));
}

void CTcpLink::OnTcpFileTest() {
    if (!m_engine.m_bTcpMode)
        m_engine.m_udp.ResetUdpLink();
    if (!m_engine.m_bConnected) {
        m_engine.m_router.FailCommand(ECommandFailure::NotLinked, QStringLiteral("Not Connected"));
        return;
    }
    if (!m_engine.m_payload.EnsureFileReady())
        return;
    if (m_engine.m_bRoundPending) {
        // The echo of the last round still runs on this link: its end starts this one,
        // which as a single test ends an infinite series.
        m_engine.m_bInfinite = false;
        m_engine.m_nRepeatLeft = std::max(m_engine.m_nRepeatLeft, 1);
        m_engine.m_series.DeferTest(ID_TCP_FILE_TEST);
        return;
    }
    m_engine.m_nRoundCount = 0;
    m_engine.m_bTcpMode = true;
    m_engine.m_bInfinite = m_engine.m_bPatternTest = false;
    m_engine.m_host.SetLogText(QString());
    m_engine.m_round.StartRound();
}

void CTcpLink::OnSendProgressTcp(long nBytesSent, long nBytesRemaining) {
    if (m_engine.m_bPatternTest) {
        m_engine.AppendLog(
            QString::asprintf("  {Sent : %ld, Remained : %ld}", nBytesSent, nBytesRemaining));
        return;
    }
    if (!m_engine.m_bSending)
        return; // a late event of a send that a reset has ended
    m_engine.m_nSent += quint32(nBytesSent);
    m_engine.m_tickSendEnd = m_engine.m_tickEvent;
    m_engine.m_round.ShowProgressRate();
    if (nBytesRemaining == 0)
        m_engine.m_nFileSize = m_engine.m_nSent;
}

void CTcpLink::OnSendCompleteTcp() {
    if (m_engine.m_bPatternTest) {
        m_engine.AppendLog(QStringLiteral("[Send Completed...]"));
        return;
    }
    if (!m_engine.m_bSending)
        return;
    m_engine.m_tickSendEnd = m_engine.m_tickEvent;
    m_engine.m_host.ShowProgress(false);
    m_engine.m_bSending = false;
    // A device that answered with more than it got ends the round only now, once the whole
    // file is out: the send figure is never that of a partial send.
    if (m_engine.m_bRoundPending && m_engine.m_bRoundTcp && !m_engine.m_bAwaitAck &&
        m_engine.m_nRecvOffset >= m_engine.m_nFileSize)
        m_engine.m_round.FinishRound(false);
}

void CTcpLink::OnSendAcknowledgedTcp() {
    // The kernel taking the last byte is not the device having it: its acknowledgement is.
    if (!m_engine.m_bAwaitAck || !m_engine.m_bRoundPending || !m_engine.m_bRoundTcp ||
        m_engine.m_bSending)
        return;
    m_engine.m_bAwaitAck = false;
    m_engine.m_tickSendEnd = m_engine.m_tickEvent;
    if (m_engine.m_nRecvOffset >= m_engine.m_nFileSize)
        m_engine.m_round.FinishRound(false);
}

bool CTcpLink::FetchTcp(long nBytesTotal, QByteArray& data) {
    try {
        data = m_engine.m_sockTcp.GetData(nBytesTotal);
        return true;
    } catch (const CException& e) {
        m_engine.m_host.MessageBox(e.GetErrorMessage());
        ResetTcpLink();
        return false;
    }
}

void CTcpLink::OnDataArrivalTcp(long nBytesTotal) {
    if (m_engine.m_bPatternTest)
        m_engine.m_pattern.DataArrivalTcpPattern(nBytesTotal);
    else
        DataArrivalTcpFile(nBytesTotal);
}

void CTcpLink::DataArrivalTcpFile(long nBytesTotal) {
    const quint64 tickRun = ReadTickCounter();
    QByteArray data;
    if (!FetchTcp(nBytesTotal, data))
        return;
    // Bytes with no round in flight belong to the round before, never to a stale payload.
    if (!m_engine.m_bRoundPending || !m_engine.m_bRoundTcp) {
        m_engine.m_round.CountStrayEcho(data.size());
        return;
    }
    if (m_engine.m_round.TakeFileEcho(data, tickRun))
        m_engine.m_host.MessageBox(QStringLiteral("Data Invalid"));
    if (!m_engine.m_bSending && !m_engine.m_bAwaitAck &&
        m_engine.m_nRecvOffset >= m_engine.m_nFileSize)
        m_engine.m_round.FinishRound(false);
}
