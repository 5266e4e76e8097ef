#include "engine/engine_log.h"
#include "engine/timebase.h"
#include "engine/zentap_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr int kRoundPauseMs = 1000;
// Stray bytes are waited for this many round trips, within bounds a broken estimate cannot
// stretch; a link with no estimate yet waits the fixed time.
constexpr int kStrayRoundTrips = 8;
constexpr int kMaxStrayWaitMs = 10000;
constexpr int kUnknownStrayWaitMs = 50;

QString FileChangedLine(int nRound) {
    return QStringLiteral("[%1] The test file changed on disk during the test: this round's "
                          "figures and verdict do not count; open it again")
        .arg(nRound);
}
} // namespace

ERoundVerdict JudgeRound(quint64 nSent, quint64 nEchoed, const CMismatchTally& mismatches) {
    if (!mismatches.IsEmpty())
        return ERoundVerdict::Mismatched;
    if (nEchoed > nSent)
        return ERoundVerdict::TooLong;
    if (nEchoed < nSent)
        return ERoundVerdict::TooShort;
    return ERoundVerdict::Verified;
}

void CZentapView::ContinueRoundNumbers(int nRoundsBefore) {
    m_nRoundCount = nRoundsBefore;
}

void CZentapView::StartRound() {
    m_timerGap.stop();
    // The bytes a shrunken file lost cannot be sent: the kernel would fail the send and the
    // link would be blamed.
    if (EndSeriesIfFileShrank(false))
        return;
    m_nSent = 0;
    m_nRecvOffset = 0;
    m_bFirstArrival = true;
    m_bEchoClock = false;
    m_nEchoUntimed = 0;
    m_bAwaitAck = m_bTcpMode;
    m_mismatches = {};
    m_nUdpResent = 0;
    m_nProgressShown = -1;
    m_host.SetProgressRange(0, 100);
    m_host.SetProgressPos(0);
    m_host.ShowProgress(true);
    m_bSending = m_bRoundPending = true;
    m_bRoundTcp = m_bTcpMode;
    qCDebug(lcEngine) << "round" << m_nRoundCount + 1 << "starts:" << m_nFileSize << "bytes over"
                      << (m_bTcpMode ? "TCP" : "UDP");
    if (m_bTcpMode) {
        m_tcpWatch.Begin(m_sockTcp.TcpInfo());
        m_timerTcpSample.start();
    }
    m_tickSendStart = m_tickSendEnd = m_tickRecvStart = m_tickRecvEnd = ReadTickCounter();
    try {
        if (m_bTcpMode) {
            m_sockTcp.SendData(m_hFileData);
        } else {
            m_nUdpRemain = m_nFileSize;
            // A peer's name is looked up without blocking: the round's clock starts with its
            // first datagram, once the lookup has answered.
            if (m_sockUdp.AimAtPeer())
                StartUdpWindow();
        }
    } catch (const CException&) {
        // A round that could not start leaves nothing in flight and no series armed.
        m_bSending = m_bRoundPending = m_bInfinite = false;
        m_nRepeatLeft = 0;
        m_host.ShowProgress(false);
        throw;
    }
}

void CZentapView::SendUdpChunk() {
    const quint32 nLen = std::min(m_nUdpRemain, m_nDatagramSize);
    if (m_nUdpRemain == m_nFileSize)
        m_tickSendStart = ReadTickCounter();
    m_nUdpRemain -= nLen;
    m_chunk.resize(nLen);
    std::memcpy(m_chunk.data(), m_hFileData.constData() + m_nSent, nLen);
    m_sockUdp.SendData(m_chunk);
    m_nSent += nLen;
    m_tickSendEnd = ReadTickCounter();
    ShowProgressRate();
}

void CZentapView::FinishRound(bool bUdp) {
    // Each figure comes from the round's own stamps, and the send rate from the bytes that
    // really went out. A datagram is known to have reached the device only by its echo.
    if (bUdp && m_tickLastArrival > m_tickSendEnd)
        m_tickSendEnd = m_tickLastArrival;
    const double dSendSec = SecondsBetween(m_tickSendStart, m_tickSendEnd);
    ++m_nRoundCount;
    const double dSendMbps = Mbps(m_nSent, dSendSec);
    const QString strSend = QString::asprintf("[%d] Varnix Send: %6.4f Mbps(%u bytes, %6.4f sec)",
                                              m_nRoundCount, dSendMbps, m_nSent, dSendSec);
    const double dRoundTripSec = SecondsBetween(m_tickSendStart, m_tickRecvEnd);
    const double dRoundTripMbps = Mbps(m_nSent, dRoundTripSec);
    const quint64 nEchoTimed =
        m_bEchoClock && m_nRecvOffset > m_nEchoUntimed ? m_nRecvOffset - m_nEchoUntimed : 0;
    const double dRecvSec = m_bEchoClock ? SecondsBetween(m_tickEchoClock, m_tickRecvEnd) : 0;
    const double dRecvMbps = nEchoTimed > 0 ? Mbps(nEchoTimed, dRecvSec) : 0;
    // An echo too short to time still prints a true figure: the round trip's.
    const bool bTimed = nEchoTimed > 0 && dRecvSec > 0;
    const QString strRecv = QString::asprintf(
        "Varnix Recv: %6.4f Mbps(%llu bytes, %6.4f sec)", bTimed ? dRecvMbps : dRoundTripMbps,
        static_cast<unsigned long long>(m_nRecvOffset), bTimed ? dRecvSec : dRoundTripSec);
    if (bUdp)
        ReportUdpFaults(m_nRoundCount);
    AppendLog(strSend);
    AppendLog(strRecv);
    AppendLog(QString(60, QLatin1Char('-')));
    const bool bFileChanged = FileChangedSinceLoad();
    if (bFileChanged)
        AppendLog(FileChangedLine(m_nRoundCount));
    Q_EMIT RoundReported(m_nRoundCount, m_nSent, m_nRecvOffset, dSendSec, dSendMbps, dRecvSec,
                         dRecvMbps);
    CRoundOutcome outcome;
    outcome.nRound = m_nRoundCount;
    outcome.bUdp = bUdp;
    outcome.nVerdict = JudgeRound(m_nSent, m_nRecvOffset, m_mismatches);
    outcome.nFileSize = m_nFileSize;
    outcome.nSent = m_nSent;
    outcome.nEchoed = m_nRecvOffset;
    outcome.dSendSec = dSendSec;
    outcome.dSendMbps = dSendMbps;
    outcome.dRecvSec = dRecvSec;
    outcome.dRecvMbps = dRecvMbps;
    outcome.mismatches = m_mismatches;
    outcome.bFileChanged = bFileChanged;
    if (bUdp) {
        AddUdpFigures(outcome);
        // One box a round, once its figures are taken and told: the rest is in the log.
        if (!m_mismatches.IsEmpty())
            m_host.MessageBox(QStringLiteral("Data Invalid"));
    }
    outcome.dRoundTripSec = dRoundTripSec;
    outcome.dRoundTripMbps = dRoundTripMbps;
    outcome.nEchoTimed = nEchoTimed;
    if (!bUdp)
        AddTcpFigures(outcome);
    qCDebug(lcEngine) << "round" << m_nRoundCount << "ends:" << m_nSent << "sent," << m_nRecvOffset
                      << "echoed," << m_mismatches.nArrivals << "mismatching";
    m_nLastRound = m_nRoundCount;
    m_nLastRoundEchoed = m_nRecvOffset;
    m_nRecvOffset = 0;
    m_bFirstArrival = true;
    m_bRoundPending = false;
    if (bUdp) {
        m_bSending = false;
        m_host.ShowProgress(false);
    }
    Q_EMIT RoundFinished(outcome);
    ContinueSeries();
}

QString CZentapView::AbandonRound() {
    // A round whose echo will not end: it is reported as stopped, never as a figure.
    ++m_nRoundCount;
    CRoundOutcome outcome;
    outcome.nRound = m_nRoundCount;
    outcome.bUdp = !m_bRoundTcp;
    outcome.nVerdict = ERoundVerdict::Incomplete;
    outcome.nFileSize = m_nFileSize;
    outcome.nSent = m_nSent;
    outcome.nEchoed = m_nRecvOffset;
    outcome.mismatches = m_mismatches;
    outcome.bFileChanged = FileChangedSinceLoad();
    if (outcome.bUdp) {
        AddUdpFigures(outcome);
        ReportUdpFaults(m_nRoundCount);
    } else {
        AddTcpFigures(outcome);
        // An echo still for a second or more waits for something the kernel may name.
        const quint64 tickStill = std::max(m_tickLastArrival, m_tickSendStart);
        const int nStillSec = int(SecondsBetween(tickStill, ReadTickCounter()));
        if (nStillSec >= 1)
            outcome.strStallCause = TcpStallCause(nStillSec);
    }
    StopUdpWindow(); // no datagram of an abandoned round is sent again
    qCDebug(lcEngine) << "round" << m_nRoundCount << "abandoned after" << m_nRecvOffset << "of"
                      << m_nFileSize << "bytes";
    const QString strLine =
        QStringLiteral("[%1] Stopped: %2 of %3 bytes echoed; the round is incomplete")
            .arg(m_nRoundCount)
            .arg(m_nRecvOffset)
            .arg(m_nFileSize);
    if (outcome.bFileChanged)
        AppendLog(FileChangedLine(m_nRoundCount));
    m_nLastRound = m_nRoundCount;
    m_nLastRoundEchoed = m_nRecvOffset;
    m_nRecvOffset = 0;
    m_bFirstArrival = true;
    m_bRoundPending = m_bSending = m_bAwaitAck = false;
    m_host.ShowProgress(false);
    Q_EMIT RoundFinished(outcome);
    return strLine;
}

void CZentapView::AddTcpFigures(CRoundOutcome& outcome) const {
    outcome.tcpInfo = m_tcpWatch.Figures(m_sockTcp.TcpInfo());
}

QString CZentapView::TcpStallCause(int nLimitSec) {
    if (!m_bRoundPending || !m_bRoundTcp)
        return QString();
    return m_tcpWatch.StallCause(m_sockTcp.TcpInfo(), m_nSent, m_nFileSize, m_nRecvOffset,
                                 nLimitSec);
}

void CZentapView::CountStrayEcho(qsizetype nBytes) {
    // Bytes after a round's end are that round's: its echo was longer than what it sent.
    if (m_nLastRound == 0 || nBytes <= 0)
        return;
    m_nLastRoundEchoed += quint64(nBytes);
    AppendLog(QStringLiteral("[%1] %2 more bytes echoed after the round ended (%3 in all)")
                  .arg(m_nLastRound)
                  .arg(nBytes)
                  .arg(m_nLastRoundEchoed));
    Q_EMIT RoundOverrun(m_nLastRound, quint64(nBytes), m_nLastRoundEchoed);
}

void CZentapView::ContinueSeries() {
    // The gap runs on a timer: the window stays live, Stop takes effect at once, and bytes
    // arriving meanwhile are counted against the round that just ended.
    // Never shorter than the wait for stray bytes, so they are not taken for the next echo.
    if (IsSeriesArmed())
        m_timerGap.start(
            std::max(m_nRoundGapMs < 0 ? kRoundPauseMs : m_nRoundGapMs, StrayWaitMs()));
}

int CZentapView::StrayWaitMs() const {
    // A TCP link's round trip is the kernel's (the first echo of a stream waits behind the
    // first send); a datagram round's is its first echo's.
    const double dRoundTripMs = m_bRoundTcp
                                    ? double(m_sockTcp.RoundTripUs()) / 1000
                                    : SecondsBetween(m_tickSendStart, m_tickRecvStart) * 1000;
    if (dRoundTripMs < 0)
        return kUnknownStrayWaitMs;
    return std::clamp(int(std::ceil(dRoundTripMs * kStrayRoundTrips)), 1, kMaxStrayWaitMs);
}

void CZentapView::OnGapElapsed() {
    // A round already in flight (a test chosen during the gap) continues the series itself.
    if (m_bRoundPending || !IsSeriesArmed())
        return;
    if (!m_bFileLoaded || m_nFileSize == 0) {
        m_nRepeatLeft = 0;
        m_bInfinite = false;
        return;
    }
    StartRoundReported();
    if (m_nRepeatLeft > 0)
        --m_nRepeatLeft;
}

void CZentapView::StartRoundReported() {
    try {
        StartRound();
    } catch (const CException& e) {
        m_host.MessageBox(e.GetErrorMessage());
    }
}
