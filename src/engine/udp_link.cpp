#include "engine/engine_log.h"
#include "engine/timebase.h"
#include "engine/zentap_view.h"
#include "net/own_socket.h"

#include <cmath>
#include <limits>

namespace {
// A reply this long after a send is taken as no reply to it: a datagram really lost leaves
// the later replies ambiguous for no longer than this.
constexpr quint64 kLateReplySec = 10;

QString PingLine(const char* pszFormat, qint32 nRound, const QByteArray& bytes, qsizetype nLength) {
    return QString::asprintf(pszFormat, nRound, unsigned(std::uint8_t(bytes.front())),
                             unsigned(std::uint8_t(bytes.back())), int(nLength));
}

QString SendOkLine(qint32 nRound, const QByteArray& pattern) {
    return PingLine("[%d th] 0x%02X~0x%02X Value, %d Length Data Send OK", nRound, pattern,
                    pattern.size());
}

EPingReply JudgeReply(const QByteArray& echo, const QByteArray& pattern) {
    if (echo.isEmpty())
        return EPingReply::Empty;
    if (echo.size() != pattern.size())
        return EPingReply::WrongSize;
    return echo == pattern ? EPingReply::Ok : EPingReply::Corrupted;
}

QString ResultLine(qint32 nRound, const QByteArray& echo, EPingReply nReply) {
    // An empty datagram has no first or last byte to show.
    if (nReply == EPingReply::Empty)
        return QString::asprintf("[%d th] 0 Length Data Receive Fail", nRound);
    // A corrupted echo of the right length is a failed reply too, never "OK".
    if (nReply == EPingReply::Ok)
        return PingLine("[%d th] 0x%02X~0x%02X Value, %d Length Data Receive OK", nRound, echo,
                        echo.size());
    return PingLine("[%d th] 0x%02X~0x%02X Value, %d Length Data Receive Fail", nRound, echo,
                    echo.size());
}
} // namespace

void CZentapView::OnUdpOpen() {
    ResetTcpLink();
    ResetUdpLink();
    CPortDlgData dlg{false, 0};
    if (!AskPort(dlg))
        return;
    m_sockUdp.SetLocalPort(long(dlg.nPort));
    m_host.SetLogText(QString());
    m_nUdpRound = m_nUdpRetry = 1;
    m_bTcpMode = false;
}

void CZentapView::AskUdpPeer() {
    CPeerDlgData dlg;
    dlg.bTcp = m_bTcpMode;
    if (!AskPeer(dlg) || (!m_bTcpMode && RefuseOwnUdpPeer(dlg.strPeerIp, dlg.nPeerPort)))
        return;
    m_nUdpPeerPort = qint32(dlg.nPeerPort);
    m_strUdpPeerIp = dlg.strPeerIp;
    m_bUdpPeerSet = !m_bTcpMode;
}

bool CZentapView::RefuseOwnUdpPeer(const QString& strHost, unsigned nPort) {
    const long nLocalPort = m_sockUdp.GetLocalPort();
    if (!IsOwnSocket(strHost, int(nPort), int(nLocalPort), m_sockUdp.Settings().bindAddr))
        return false;
    FailCommand(ECommandFailure::OwnSocket,
                QStringLiteral("%1:%2 is this tester's own socket (local port %3): it would "
                               "echo to itself and verify nothing; choose another local "
                               "port")
                    .arg(strHost)
                    .arg(nPort)
                    .arg(nLocalPort),
                MB_OK | MB_ICONSTOP);
    return true;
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
    ResetUdpLink();
    if (m_bTcpMode)
        ResetTcpLink();
    if (!EnsureUdpPeer() || !EnsureFileReady())
        return;
    m_nRoundCount = 0;
    m_bInfinite = m_bPatternTest = false;
    m_host.SetLogText(QString());
    StartRound();
}

void CZentapView::OnUdpSend() {
    ResetUdpLink();
    ResetTcpLink();
    m_bUdpPeerSet = false;
    CSendDataDlgData dlg;
    dlg.bTcp = false;
    if (!AskSendData(dlg) || dlg.nSize == 0 || RefuseOwnUdpPeer(dlg.strPeerIp, dlg.nPeerPort))
        return;
    if (dlg.nSize > CMSWinsockControl::kMaxDatagram) {
        FailCommand(ECommandFailure::TooLarge,
                    QStringLiteral("A pattern of %1 bytes does not fit in one datagram: "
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
    m_mismatches = {};
    m_host.SetLogText(QString());
    m_pingMatch.Clear();
    m_pingTally = {};
    // The ping runs while the peer's name is looked up; its first datagram leaves after.
    if (!m_sockUdp.AimAtPeer()) {
        m_bPatternTest = true;
        return;
    }
    BeginPing();
}

void CZentapView::BeginPing() {
    SetTimer(IDT_UDP_PING, 2000);
    try {
        SendPing(false);
    } catch (const CException&) {
        KillTimer(IDT_UDP_PING); // no ping runs on a datagram that never left
        m_bPatternTest = false;
        throw;
    }
    m_bPatternTest = true;
    AppendLog(SendOkLine(m_nUdpRound, m_varUdpData));
}

void CZentapView::OnPeerAimedUdp() {
    try {
        if (m_bRoundPending && !m_bRoundTcp && m_nSent == 0)
            StartUdpWindow();
        else if (IsPingRunning() && !m_timerPing.isActive())
            BeginPing();
    } catch (const CException& e) {
        FailUdpStart(e.GetErrorMessage());
    }
}

void CZentapView::FailUdpStart(const QString& strReason) {
    // As when the command itself fails: nothing in flight, no series armed, the reason in a
    // box with a stop icon.
    qCWarning(lcEngine) << "UDP test failed to start:" << strReason;
    m_bSending = m_bRoundPending = m_bInfinite = m_bPatternTest = false;
    m_nRepeatLeft = 0;
    m_host.ShowProgress(false);
    Q_EMIT CommandFailed(0, strReason);
    m_host.MessageBox(strReason, MB_OK | MB_ICONSTOP);
}

void CZentapView::OnDataArrivalUdp(long nBytesTotal) {
    const quint64 tickRun = ReadTickCounter();
    // Read against the counter now, as the stamp is a real-time clock's.
    const quint64 tickArrival =
        ArrivalTick(tickRun, m_sockUdp.ArrivalAgeNs(), m_tickEvent, m_nTicksPerSec);
    const bool bPing = IsPingRunning();
    QByteArray data;
    try {
        data = m_sockUdp.GetData(nBytesTotal);
    } catch (const CException& e) {
        if (bPing)
            KillTimer(IDT_UDP_PING);
        m_host.MessageBox(e.GetErrorMessage());
        ResetUdpLink();
        return;
    }
    // A datagram only ever touches a ping or a round of its own transport.
    if (bPing)
        DataArrivalUdpPattern(data, tickArrival);
    else if (m_bRoundPending && !m_bRoundTcp)
        TakeWindowEcho(data, tickRun); // stop and wait is a window of one
    else if (!m_bTcpMode && !TakeLateRepeat(data))
        CountStrayEcho(data.size());
}

void CZentapView::SendPing(bool bResend) {
    // Stamped as it leaves, so a reply's round trip is timed from its own datagram; the first
    // send's lookup and bind come before the stamp, not inside the round trip.
    m_sockUdp.AimAtPeer();
    m_pingMatch.Sent(ReadTickCounter(), bResend);
    m_sockUdp.SendData(m_varUdpData);
}

void CZentapView::DataArrivalUdpPattern(const QByteArray& data, quint64 tickArrival) {
    const CPingMatch::CReply reply =
        m_pingMatch.Reply(tickArrival, kLateReplySec * std::max<quint64>(1, m_nTicksPerSec));
    if (reply.nKind != CPingMatch::EReply::Answer) {
        // Neither the round's result nor its clock: the reply is counted and named.
        const bool bLate = reply.nKind == CPingMatch::EReply::Late;
        ++(bLate ? m_pingTally.nLate : m_pingTally.nDuplicates);
        const QString strLine =
            bLate ? QString::asprintf("[%d th] Late reply to a datagram sent again: counted, "
                                      "not timed",
                                      m_nUdpRound)
                  : QString::asprintf("[%d th] Duplicate reply: counted, not timed", m_nUdpRound);
        AppendLog(strLine);
        Q_EMIT PingExtraReply(m_nUdpRound, bLate, strLine);
        return;
    }
    KillTimer(IDT_UDP_PING);
    m_dPingRttUs = reply.nRttTicks ? SecondsBetween(0, *reply.nRttTicks) * 1e6
                                   : std::numeric_limits<double>::quiet_NaN();
    m_nUdpRetry = 1;
    m_bUdpEchoed = true;
    m_nPingReply = JudgeReply(data, m_varUdpData);
    m_strUdpResult = ResultLine(m_nUdpRound, data, m_nPingReply);
    CheckEchoShown(data, m_hPatternData, 0);
    SetTimer(IDT_UDP_PING, 1000);
}

void CZentapView::LogPingResult() {
    ++m_pingTally.nReplies;
    if (!std::isnan(m_dPingRttUs))
        m_pingTally.AddRtt(m_dPingRttUs);
    AppendLog(m_strUdpResult);
    Q_EMIT PingReplied(m_nUdpRound, m_nPingReply, m_strUdpResult, m_dPingRttUs);
}

void CZentapView::OnTimer(unsigned nIDEvent) {
    // A ping that was closed is over for good, whatever tick still comes.
    if (nIDEvent != IDT_UDP_PING || !IsPingRunning())
        return;
    KillTimer(IDT_UDP_PING);
    if (m_bUdpEchoed) {
        LogPingResult();
        ++m_nUdpRound;
        AppendLog(SendOkLine(m_nUdpRound, m_varUdpData));
        SetTimer(IDT_UDP_PING, 1000);
        m_bUdpGrace = m_bUdpEchoed = false;
        SendPing(false);
    } else if (!m_bUdpGrace) {
        SetTimer(IDT_UDP_PING, 1000);
        m_bUdpGrace = true;
    } else {
        const QString strLine = QString::asprintf("[%d-%d th] UDP Packet Lossed... Retry Send",
                                                  m_nUdpRound, m_nUdpRetry);
        ++m_nUdpRetry;
        ++m_pingTally.nLosses;
        AppendLog(strLine);
        Q_EMIT PingLost(m_nUdpRound, m_nUdpRetry - 1, strLine);
        SetTimer(IDT_UDP_PING, 1000);
        m_bUdpGrace = false;
        SendPing(true);
    }
}

void CZentapView::StopPing() {
    KillTimer(IDT_UDP_PING);
    // A reply already in is the round's result: it is logged, not dropped.
    if (m_bUdpEchoed)
        LogPingResult();
    m_bPatternTest = m_bUdpEchoed = m_bUdpGrace = false;
    const CPingTally& t = m_pingTally;
    const QString strRtt =
        t.nTimed == 0 ? QStringLiteral("no reply timed")
                      : QString::asprintf("round trip min/avg/max %.1f/%.1f/%.1f us over %llu "
                                          "timed replies",
                                          t.dRttMinUs, t.dRttSumUs / double(t.nTimed), t.dRttMaxUs,
                                          static_cast<unsigned long long>(t.nTimed));
    AppendLog(QString::asprintf(
        "[Ping stopped: %llu replies, %llu losses, %llu late and %llu "
        "duplicate replies; %s]",
        static_cast<unsigned long long>(t.nReplies), static_cast<unsigned long long>(t.nLosses),
        static_cast<unsigned long long>(t.nLate), static_cast<unsigned long long>(t.nDuplicates),
        qPrintable(strRtt)));
}

void CZentapView::OnErrorUdp() {
    // The peer's name did not resolve: nothing was sent, so the test never started.
    if (m_nUdpErrorNumber == CSocketException::kHostNotFound) {
        FailUdpStart(m_strUdpError);
        return;
    }
    // Nothing listens at the peer (the kernel's word for an ICMP port unreachable): the
    // round in flight will never get its echo.
    if (m_bRoundPending && !m_bRoundTcp)
        AppendLog(AbandonRound());
    Q_EMIT LinkFailed(true, LinkFailureOf(m_nUdpErrorNumber), m_strUdpError);
    m_host.MessageBox(QStringLiteral("Error UDP Socket"));
}
