#include "engine/udp_link.h"
#include "engine/engine.h"
#include "engine/engine_log.h"
#include "engine/timebase.h"
#include "net/own_socket.h"

void CUdpLink::OnUdpClose() {
    ResetUdpLink();
}

void CUdpLink::ResetUdpLink() {
    if (m_engine.m_bRoundPending && !m_engine.m_bRoundTcp)
        m_engine.m_bRoundPending = false;
    m_engine.m_bSending = false;
    m_engine.m_series.StopGap();
    m_engine.m_ping.KillTimer(IDT_UDP_PING);
    m_engine.m_window.StopUdpWindow();
    m_engine.m_sockUdp.Close();
    m_engine.m_bUdpPeerSet = m_engine.m_bPatternTest = false;
    m_engine.m_nRepeatLeft = 0;
    // A closed ping is over: the next one starts with its full grace period.
    m_engine.m_bInfinite = m_engine.m_bUdpEchoed = m_engine.m_bUdpGrace = false;
    m_engine.m_nRoundCount = 0;
    m_engine.m_host.SetLogText(QString());
    m_engine.m_host.ShowProgress(false);
}

void CUdpLink::OnUdpOpen() {
    m_engine.m_tcp.ResetTcpLink();
    ResetUdpLink();
    CPortDlgData dlg{false, 0};
    if (!m_engine.m_router.AskPort(dlg))
        return;
    m_engine.m_sockUdp.SetLocalPort(long(dlg.nPort));
    m_engine.m_host.SetLogText(QString());
    m_engine.m_nUdpRound = m_engine.m_nUdpRetry = 1;
    m_engine.m_bTcpMode = false;
}

void CUdpLink::AskUdpPeer() {
    CPeerDlgData dlg;
    dlg.bTcp = m_engine.m_bTcpMode;
    if (!m_engine.m_router.AskPeer(dlg) ||
        (!m_engine.m_bTcpMode && RefuseOwnUdpPeer(dlg.strPeerIp, dlg.nPeerPort)))
        return;
    m_engine.m_nUdpPeerPort = qint32(dlg.nPeerPort);
    m_engine.m_strUdpPeerIp = dlg.strPeerIp;
    m_engine.m_bUdpPeerSet = !m_engine.m_bTcpMode;
}

bool CUdpLink::IsOwnUdpPeer(const QHostAddress& peerAddr, unsigned nPort) const {
    return IsOwnSocket(peerAddr, int(nPort), int(m_engine.m_sockUdp.GetLocalPort()),
                       m_engine.m_sockUdp.Settings().bindAddr);
}

QString CUdpLink::OwnUdpPeerText(const QString& strHost, unsigned nPort) const {
    return QStringLiteral("%1:%2 is this tester's own socket (local port %3): it would "
                          "echo to itself and verify nothing; choose another local "
                          "port")
        .arg(strHost)
        .arg(nPort)
        .arg(m_engine.m_sockUdp.GetLocalPort());
}

bool CUdpLink::RefuseOwnUdpPeer(const QString& strHost, unsigned nPort) {
    // A host name is checked once its lookup has answered, without blocking (OnPeerAimedUdp).
    if (!IsOwnUdpPeer(QHostAddress(strHost), nPort))
        return false;
    m_engine.m_router.FailCommand(ECommandFailure::OwnSocket, OwnUdpPeerText(strHost, nPort),
                                  MB_OK | MB_ICONSTOP);
    return true;
}

void CUdpLink::ApplyUdpPeer() {
    m_engine.m_bTcpMode = false;
    m_engine.m_sockUdp.SetRemoteHost(m_engine.m_strUdpPeerIp);
    m_engine.m_sockUdp.SetRemotePort(m_engine.m_nUdpPeerPort);
}

bool CUdpLink::EnsureUdpPeer() {
    if (!m_engine.m_bUdpPeerSet)
        AskUdpPeer();
    if (!m_engine.m_bUdpPeerSet)
        return false;
    ApplyUdpPeer();
    return true;
}

void CUdpLink::OnUdpFileTest() {
    ResetUdpLink();
    if (m_engine.m_bTcpMode)
        m_engine.m_tcp.ResetTcpLink();
    if (!EnsureUdpPeer() || !m_engine.m_payload.EnsureFileReady())
        return;
    m_engine.m_nRoundCount = 0;
    m_engine.m_bInfinite = m_engine.m_bPatternTest = false;
    m_engine.m_host.SetLogText(QString());
    m_engine.m_round.StartRound();
}

void CUdpLink::OnUdpSend() {
    ResetUdpLink();
    m_engine.m_tcp.ResetTcpLink();
    m_engine.m_bUdpPeerSet = false;
    CSendDataDlgData dlg;
    dlg.bTcp = false;
    if (!m_engine.m_router.AskSendData(dlg) || dlg.nSize == 0 ||
        RefuseOwnUdpPeer(dlg.strPeerIp, dlg.nPeerPort))
        return;
    if (dlg.nSize > CMSWinsockControl::kMaxDatagram) {
        m_engine.m_router.FailCommand(
            ECommandFailure::TooLarge,
            QStringLiteral("A pattern of %1 bytes does not fit in one datagram: "
                           "the size can be at most %2")
                .arg(dlg.nSize)
                .arg(CMSWinsockControl::kMaxDatagram));
        return;
    }
    if (!m_engine.m_pattern.MakePattern(dlg.nSize, dlg.byBase))
        return;
    m_engine.m_nUdpPatternSize = dlg.nSize;
    m_engine.m_varUdpData = m_engine.m_hPatternData;
    m_engine.m_strUdpPeerIp = dlg.strPeerIp;
    m_engine.m_nUdpPeerPort = qint32(dlg.nPeerPort);
    ApplyUdpPeer();
    m_engine.m_bUdpPeerSet = true;
    m_engine.m_nUdpRound = m_engine.m_nUdpRetry = 1;
    m_engine.m_mismatches = {};
    m_engine.m_host.SetLogText(QString());
    m_engine.m_ping.ClearTally();
    // The ping runs while the peer's name is looked up; its first datagram leaves after.
    if (!m_engine.m_sockUdp.AimAtPeer()) {
        m_engine.m_bPatternTest = true;
        return;
    }
    m_engine.m_ping.BeginPing();
}

void CUdpLink::OnPeerAimedUdp() {
    if (IsOwnUdpPeer(m_engine.m_sockUdp.PeerAddress(), unsigned(m_engine.m_nUdpPeerPort))) {
        // No peer is taken: the next test asks for one again.
        m_engine.m_bUdpPeerSet = false;
        FailUdpStart(OwnUdpPeerText(m_engine.m_strUdpPeerIp, unsigned(m_engine.m_nUdpPeerPort)));
        return;
    }
    try {
        if (m_engine.m_bRoundPending && !m_engine.m_bRoundTcp && m_engine.m_nSent == 0)
            m_engine.m_window.StartUdpWindow();
        else if (m_engine.m_rules.IsPingRunning() && !m_engine.m_ping.IsTimerActive(IDT_UDP_PING))
            m_engine.m_ping.BeginPing();
    } catch (const CException& e) {
        FailUdpStart(e.GetErrorMessage());
    }
}

void CUdpLink::FailUdpStart(const QString& strReason) {
    // As when the command itself fails: nothing in flight, no series armed, the reason in a
    // box with a stop icon.
    qCWarning(lcEngine) << "UDP test failed to start:" << strReason;
    m_engine.m_bSending = m_engine.m_bRoundPending = m_engine.m_bInfinite =
        m_engine.m_bPatternTest = false;
    m_engine.m_nRepeatLeft = 0;
    m_engine.m_host.ShowProgress(false);
    Q_EMIT m_engine.m_view.CommandFailed(0, strReason);
    m_engine.m_host.MessageBox(strReason, MB_OK | MB_ICONSTOP);
}

void CUdpLink::OnDataArrivalUdp(long nBytesTotal) {
    const quint64 tickRun = ReadTickCounter();
    // Read against the counter now, as the stamp is a real-time clock's.
    const quint64 tickArrival = ArrivalTick(tickRun, m_engine.m_sockUdp.ArrivalAgeNs(),
                                            m_engine.m_tickEvent, m_engine.m_nTicksPerSec);
    const bool bPing = m_engine.m_rules.IsPingRunning();
    QByteArray data;
    try {
        data = m_engine.m_sockUdp.GetData(nBytesTotal);
    } catch (const CException& e) {
        if (bPing)
            m_engine.m_ping.KillTimer(IDT_UDP_PING);
        m_engine.m_host.MessageBox(e.GetErrorMessage());
        ResetUdpLink();
        return;
    }
    // A datagram only ever touches a ping or a round of its own transport.
    if (bPing)
        m_engine.m_ping.DataArrivalUdpPattern(data, tickArrival);
    else if (m_engine.m_bRoundPending && !m_engine.m_bRoundTcp)
        m_engine.m_window.TakeWindowEcho(data, tickRun); // stop and wait is a window of one
    else if (!m_engine.m_bTcpMode && !m_engine.m_window.TakeLateRepeat(data))
        m_engine.m_round.CountStrayEcho(data.size());
}

void CUdpLink::OnErrorUdp() {
    // The peer's name did not resolve: nothing was sent, so the test never started.
    if (m_engine.m_nUdpErrorNumber == CSocketException::kHostNotFound) {
        FailUdpStart(m_engine.m_strUdpError);
        return;
    }
    // Nothing listens at the peer (the kernel's word for an ICMP port unreachable): the
    // round in flight will never get its echo.
    if (m_engine.m_bRoundPending && !m_engine.m_bRoundTcp)
        m_engine.AppendLog(m_engine.m_round.AbandonRound());
    Q_EMIT m_engine.m_view.LinkFailed(true, LinkFailureOf(m_engine.m_nUdpErrorNumber),
                                      m_engine.m_strUdpError);
    m_engine.m_host.MessageBox(QStringLiteral("Error UDP Socket"));
}
