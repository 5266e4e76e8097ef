#include "engine/udp_ping.h"
#include "engine/engine.h"
#include "engine/timebase.h"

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

CUdpPing::CUdpPing(CEngine& engine) : m_engine(engine) {
    QObject::connect(&m_timerPing, &QTimer::timeout, &m_engine.m_view, [this] { OnTimerFired(); });
}

void CUdpPing::OnTimerFired() {
    // Like a window timer: at most one tick waits, and none survives a kill or a reset.
    if (m_bTimerTickQueued)
        return;
    m_bTimerTickQueued = true;
    const unsigned nGeneration = m_nTimerGeneration;
    m_engine.m_dispatcher.RunEvent([this, nGeneration] {
        m_bTimerTickQueued = false;
        if (nGeneration == m_nTimerGeneration && m_timerPing.isActive())
            OnTimer(IDT_UDP_PING);
    });
}

void CUdpPing::SetTimer(unsigned nIDEvent, int nElapseMs) {
    if (nIDEvent != IDT_UDP_PING)
        return;
    ++m_nTimerGeneration;
    m_timerPing.start(nElapseMs);
}

void CUdpPing::KillTimer(unsigned nIDEvent) {
    if (nIDEvent != IDT_UDP_PING)
        return;
    ++m_nTimerGeneration;
    m_timerPing.stop();
}

bool CUdpPing::IsTimerActive(unsigned nIDEvent) const {
    return nIDEvent == IDT_UDP_PING && m_timerPing.isActive();
}

void CUdpPing::BeginPing() {
    SetTimer(IDT_UDP_PING, 2000);
    try {
        SendPing(false);
    } catch (const CException&) {
        KillTimer(IDT_UDP_PING); // no ping runs on a datagram that never left
        m_engine.m_bPatternTest = false;
        throw;
    }
    m_engine.m_bPatternTest = true;
    m_engine.AppendLog(SendOkLine(m_engine.m_nUdpRound, m_engine.m_varUdpData));
}

void CUdpPing::SendPing(bool bResend) {
    // Stamped as it leaves, so a reply's round trip is timed from its own datagram; the first
    // send's lookup and bind come before the stamp, not inside the round trip.
    m_engine.m_sockUdp.AimAtPeer();
    m_pingMatch.Sent(ReadTickCounter(), bResend);
    m_engine.m_sockUdp.SendData(m_engine.m_varUdpData);
}

void CUdpPing::DataArrivalUdpPattern(const QByteArray& data, quint64 tickArrival) {
    const CPingMatch::CReply reply = m_pingMatch.Reply(
        tickArrival, kLateReplySec * std::max<quint64>(1, m_engine.m_nTicksPerSec));
    if (reply.nKind != CPingMatch::EReply::Answer) {
        // Neither the round's result nor its clock: the reply is counted and named.
        const bool bLate = reply.nKind == CPingMatch::EReply::Late;
        ++(bLate ? m_pingTally.nLate : m_pingTally.nDuplicates);
        const QString strLine =
            bLate ? QString::asprintf("[%d th] Late reply to a datagram sent again: counted, "
                                      "not timed",
                                      m_engine.m_nUdpRound)
                  : QString::asprintf("[%d th] Duplicate reply: counted, not timed",
                                      m_engine.m_nUdpRound);
        m_engine.AppendLog(strLine);
        Q_EMIT m_engine.m_view.PingExtraReply(m_engine.m_nUdpRound, bLate, strLine);
        return;
    }
    KillTimer(IDT_UDP_PING);
    m_dPingRttUs = reply.nRttTicks
                       ? m_engine.m_calibration.SecondsBetween(0, *reply.nRttTicks) * 1e6
                       : std::numeric_limits<double>::quiet_NaN();
    m_engine.m_nUdpRetry = 1;
    m_engine.m_bUdpEchoed = true;
    m_nPingReply = JudgeReply(data, m_engine.m_varUdpData);
    m_engine.m_strUdpResult = ResultLine(m_engine.m_nUdpRound, data, m_nPingReply);
    m_engine.m_round.CheckEchoShown(data, m_engine.m_hPatternData, 0);
    SetTimer(IDT_UDP_PING, 1000);
}

void CUdpPing::LogPingResult() {
    ++m_pingTally.nReplies;
    if (!std::isnan(m_dPingRttUs))
        m_pingTally.AddRtt(m_dPingRttUs);
    m_engine.AppendLog(m_engine.m_strUdpResult);
    Q_EMIT m_engine.m_view.PingReplied(m_engine.m_nUdpRound, m_nPingReply, m_engine.m_strUdpResult,
                                       m_dPingRttUs);
}

void CUdpPing::OnTimer(unsigned nIDEvent) {
    // A ping that was closed is over for good, whatever tick still comes.
    if (nIDEvent != IDT_UDP_PING || !m_engine.m_rules.IsPingRunning())
        return;
    KillTimer(IDT_UDP_PING);
    if (m_engine.m_bUdpEchoed) {
        LogPingResult();
        ++m_engine.m_nUdpRound;
        m_engine.AppendLog(SendOkLine(m_engine.m_nUdpRound, m_engine.m_varUdpData));
        SetTimer(IDT_UDP_PING, 1000);
        m_engine.m_bUdpGrace = m_engine.m_bUdpEchoed = false;
        SendPing(false);
    } else if (!m_engine.m_bUdpGrace) {
        SetTimer(IDT_UDP_PING, 1000);
        m_engine.m_bUdpGrace = true;
    } else {
        const QString strLine = QString::asprintf("[%d-%d th] UDP Packet Lossed... Retry Send",
                                                  m_engine.m_nUdpRound, m_engine.m_nUdpRetry);
        ++m_engine.m_nUdpRetry;
        ++m_pingTally.nLosses;
        m_engine.AppendLog(strLine);
        Q_EMIT m_engine.m_view.PingLost(m_engine.m_nUdpRound, m_engine.m_nUdpRetry - 1, strLine);
        SetTimer(IDT_UDP_PING, 1000);
        m_engine.m_bUdpGrace = false;
        SendPing(true);
    }
}

void CUdpPing::StopPing() {
    KillTimer(IDT_UDP_PING);
    // A reply already in is the round's result: it is logged, not dropped.
    if (m_engine.m_bUdpEchoed)
        LogPingResult();
    m_engine.m_bPatternTest = m_engine.m_bUdpEchoed = m_engine.m_bUdpGrace = false;
    const CPingTally& t = m_pingTally;
    const QString strRtt =
        t.nTimed == 0 ? QStringLiteral("no reply timed")
                      : QString::asprintf("round trip min/avg/max %.1f/%.1f/%.1f us over %llu "
                                          "timed replies",
                                          t.dRttMinUs, t.dRttSumUs / double(t.nTimed), t.dRttMaxUs,
                                          static_cast<unsigned long long>(t.nTimed));
    m_engine.AppendLog(QString::asprintf(
        "[Ping stopped: %llu replies, %llu losses, %llu late and %llu "
        "duplicate replies; %s]",
        static_cast<unsigned long long>(t.nReplies), static_cast<unsigned long long>(t.nLosses),
        static_cast<unsigned long long>(t.nLate), static_cast<unsigned long long>(t.nDuplicates),
        qPrintable(strRtt)));
}

void CUdpPing::ClearTally() {
    m_pingMatch.Clear();
    m_pingTally = {};
}
