#include "timebase.h"
#include "zentap_view.h"

namespace {
QString PingLine(const char* pszFormat, qint32 nRound, const QByteArray& bytes, qsizetype nLength) {
    return QString::asprintf(pszFormat, nRound, unsigned(std::uint8_t(bytes.front())),
                             unsigned(std::uint8_t(bytes.back())), int(nLength));
}

QString SendOkLine(qint32 nRound, const QByteArray& pattern) {
    return PingLine("[%d th] 0x%02X~0x%02X Value, %d Length Data Send OK", nRound, pattern,
                    pattern.size());
}

QString ResultLine(qint32 nRound, const QByteArray& echo, quint32 nPatternSize) {
    // An empty datagram has no first or last byte to show.
    if (echo.isEmpty())
        return QString::asprintf("[%d th] 0 Length Data Receive Fail", nRound);
    if (quint64(echo.size()) == nPatternSize)
        return PingLine("[%d th] 0x%02X~0x%02X Value, %d Length Data Receive OK", nRound, echo,
                        echo.size());
    return PingLine("[%d th] 0x%02X~0x%02X Value, %d Length Data Receive Fail", nRound, echo,
                    echo.size());
}
} // namespace

void CZentapView::OnUdpOpen() {
    OnTcpClose();
    OnUdpClose();
    CPortDlgData dlg{false, 0};
    if (!m_host.DoPortDlg(dlg))
        return;
    m_sockUdp.SetLocalPort(long(dlg.nPort));
    m_host.SetLogText(QString());
    m_nUdpRound = m_nUdpRetry = 1;
    m_bTcpMode = false;
}

void CZentapView::AskUdpPeer() {
    CPeerDlgData dlg;
    dlg.bTcp = m_bTcpMode;
    if (!m_host.DoPeerDlg(dlg))
        return;
    m_nUdpPeerPort = qint32(dlg.nPeerPort);
    m_strUdpPeerIp = dlg.strPeerIp;
    m_bUdpPeerSet = !m_bTcpMode;
}

void CZentapView::ApplyUdpPeer() {
    m_bTcpMode = false;
    m_sockUdp.SetRemoteHost(m_strUdpPeerIp);
    m_sockUdp.SetRemotePort(m_nUdpPeerPort);
}

bool CZentapView::EnsureUdpPeer() {
    if (!m_bUdpPeerSet)
        AskUdpPeer();
    if (!m_bUdpPeerSet)
        return false;
    ApplyUdpPeer();
    return true;
}

void CZentapView::OnUdpFileTest() {
    OnUdpClose();
    if (m_bTcpMode)
        OnTcpClose();
    if (!EnsureUdpPeer() || !EnsureFileReady())
        return;
    m_nRoundCount = 0;
    m_bInfinite = m_bPatternTest = false;
    m_host.SetLogText(QString());
    StartRound();
}

void CZentapView::OnUdpSend() {
    OnUdpClose();
    OnTcpClose();
    m_bUdpPeerSet = false;
    CSendDataDlgData dlg;
    dlg.bTcp = false;
    if (!m_host.DoSendDataDlg(dlg) || dlg.nSize == 0)
        return;
    if (dlg.nSize > CMSWinsockControl::kMaxDatagram) {
        m_host.MessageBox(QStringLiteral("A pattern of %1 bytes does not fit in one datagram: "
                                         "the size can be at most %2")
                              .arg(dlg.nSize)
                              .arg(CMSWinsockControl::kMaxDatagram));
        return;
    }
    if (!MakePattern(dlg.nSize, dlg.byBase))
        return;
    m_nUdpPatternSize = dlg.nSize;
    m_varUdpData = m_hPatternData;
    m_strUdpPeerIp = dlg.strPeerIp;
    m_nUdpPeerPort = qint32(dlg.nPeerPort);
    ApplyUdpPeer();
    m_bUdpPeerSet = true;
    m_nUdpRound = m_nUdpRetry = 1;
    m_mismatches.clear();
    m_host.SetLogText(QString());
    SetTimer(IDT_UDP_PING, 2000);
    try {
        m_sockUdp.SendData(m_varUdpData);
    } catch (const CException&) {
        KillTimer(IDT_UDP_PING); // no ping runs on a datagram that never left
        throw;
    }
    m_bPatternTest = true;
    AppendLog(SendOkLine(m_nUdpRound, m_varUdpData));
}

void CZentapView::OnDataArrivalUdp(long nBytesTotal) {
    if (m_bPatternTest)
        KillTimer(IDT_UDP_PING);
    else if (m_bFirstArrival) {
        m_tickRecvStart = ReadTickCounter();
        m_bFirstArrival = false;
    }
    QByteArray data;
    try {
        data = m_sockUdp.GetData(nBytesTotal);
    } catch (const CException& e) {
        m_host.MessageBox(e.GetErrorMessage());
        OnUdpClose();
        return;
    }
    if (m_bPatternTest)
        DataArrivalUdpPattern(data);
    else
        DataArrivalUdpFile(data);
}

void CZentapView::DataArrivalUdpPattern(const QByteArray& data) {
    m_nUdpRetry = 1;
    g_bUdpEchoed = true;
    g_strUdpResult = ResultLine(m_nUdpRound, data, m_nUdpPatternSize);
    CheckEcho(data, m_hPatternData, 0);
    SetTimer(IDT_UDP_PING, 1000);
}

void CZentapView::DataArrivalUdpFile(const QByteArray& data) {
    if (!m_bRoundPending)
        return; // a late echo of a round that a reset has ended
    if (m_bFileLoaded)
        CheckEcho(data, m_hFileData, m_nRecvOffset);
    m_nRecvOffset += quint32(data.size());
    // Once the whole file is out, the last chunk's echo ends the round even when the
    // device shortened its echoes: an empty datagram would only bounce back forever.
    if (m_nRecvOffset < m_nFileSize && m_nUdpRemain > 0)
        SendUdpChunk();
    else
        FinishRound(true);
}

void CZentapView::OnTimer(unsigned nIDEvent) {
    if (nIDEvent != IDT_UDP_PING)
        return;
    KillTimer(IDT_UDP_PING);
    if (g_bUdpEchoed) {
        AppendLog(g_strUdpResult);
        Q_EMIT PingLogged(g_strUdpResult, false);
        ++m_nUdpRound;
        AppendLog(SendOkLine(m_nUdpRound, m_varUdpData));
        SetTimer(IDT_UDP_PING, 1000);
        g_bUdpGrace = g_bUdpEchoed = false;
        m_sockUdp.SendData(m_varUdpData);
    } else if (!g_bUdpGrace) {
        SetTimer(IDT_UDP_PING, 1000);
        g_bUdpGrace = true;
    } else {
        const QString strLine = QString::asprintf("[%d-%d th] UDP Packet Lossed... Retry Send",
                                                  m_nUdpRound, m_nUdpRetry);
        ++m_nUdpRetry;
        AppendLog(strLine);
        Q_EMIT PingLogged(strLine, true);
        SetTimer(IDT_UDP_PING, 1000);
        g_bUdpGrace = false;
        m_sockUdp.SendData(m_varUdpData);
    }
}

void CZentapView::OnErrorUdp() {
    m_host.MessageBox(QStringLiteral("Error UDP Socket"));
}
