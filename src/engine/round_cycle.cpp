#include "engine/round_cycle.h"
#include "engine/engine.h"
#include "engine/engine_log.h"
#include "engine/payload.h"
#include "engine/timebase.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {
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

// The rate text follows every chunk, so it is built without QString::asprintf, which cost as
// much as the rest of a UDP round trip. Same text as "%4.2f Mbps(%u Bytes)".
QString RateText(double dMbps, quint32 nSent) {
    char sz[32];
    char* p = std::copy_n(" Mbps(", 6, sz);
    p = std::to_chars(p, sz + 24, nSent).ptr;
    p = std::copy_n(" Bytes)", 7, p);
    return QString::number(dMbps, 'f', 2).rightJustified(4) + QLatin1String(sz, p);
}

// The device's window is sampled this often while a TCP round runs: a window that closes
// for a while is seen, and the wake-ups leave a short round's clock alone.
constexpr int kTcpSampleMs = 10;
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

CRoundCycle::CRoundCycle(CEngine& engine) : m_engine(engine) {
    m_timerTcpSample.setInterval(kTcpSampleMs);
    QObject::connect(&m_timerTcpSample, &QTimer::timeout, &m_engine.m_view, [this] {
        if (m_engine.m_bRoundPending && m_engine.m_bRoundTcp)
            m_tcpWatch.Add(m_engine.m_sockTcp.TcpInfo());
        else
            m_timerTcpSample.stop();
    });
}

void CRoundCycle::ContinueRoundNumbers(int nRoundsBefore) {
    m_engine.m_nRoundCount = nRoundsBefore;
}

void CRoundCycle::StartRound() {
    m_engine.m_series.StopGap();
    // The bytes a shrunken file lost cannot be sent: the kernel would fail the send and the
    // link would be blamed.
    if (m_engine.m_payload.EndSeriesIfFileShrank(false))
        return;
    m_engine.m_nSent = 0;
    m_engine.m_nRecvOffset = 0;
    m_engine.m_bFirstArrival = true;
    m_bEchoClock = false;
    m_nEchoUntimed = 0;
    m_engine.m_bAwaitAck = m_engine.m_bTcpMode;
    m_engine.m_mismatches = {};
    m_engine.m_window.ClearResent();
    m_nProgressShown = -1;
    m_engine.m_host.SetProgressRange(0, 100);
    m_engine.m_host.SetProgressPos(0);
    m_engine.m_host.ShowProgress(true);
    m_engine.m_bSending = m_engine.m_bRoundPending = true;
    m_engine.m_bRoundTcp = m_engine.m_bTcpMode;
    qCDebug(lcEngine) << "round" << m_engine.m_nRoundCount + 1 << "starts:" << m_engine.m_nFileSize
                      << "bytes over" << (m_engine.m_bTcpMode ? "TCP" : "UDP");
    if (m_engine.m_bTcpMode) {
        m_tcpWatch.Begin(m_engine.m_sockTcp.TcpInfo());
        m_timerTcpSample.start();
    }
    m_engine.m_tickSendStart = m_engine.m_tickSendEnd = m_engine.m_tickRecvStart =
        m_engine.m_tickRecvEnd = ReadTickCounter();
    try {
        if (m_engine.m_bTcpMode) {
            m_engine.m_sockTcp.SendData(m_engine.m_hFileData);
        } else {
            m_engine.m_nUdpRemain = m_engine.m_nFileSize;
            // A peer's name is looked up without blocking: the round's clock starts with its
            // first datagram, once the lookup has answered.
            if (m_engine.m_sockUdp.AimAtPeer())
                m_engine.m_window.StartUdpWindow();
        }
    } catch (const CException&) {
        // A round that could not start leaves nothing in flight and no series armed.
        m_engine.m_bSending = m_engine.m_bRoundPending = m_engine.m_bInfinite = false;
        m_engine.m_nRepeatLeft = 0;
        m_engine.m_host.ShowProgress(false);
        throw;
    }
}

void CRoundCycle::SendUdpChunk() {
    const quint32 nLen = std::min(m_engine.m_nUdpRemain, m_engine.m_nDatagramSize);
    if (m_engine.m_nUdpRemain == m_engine.m_nFileSize)
        m_engine.m_tickSendStart = ReadTickCounter();
    m_engine.m_nUdpRemain -= nLen;
    m_chunk.resize(nLen);
    std::memcpy(m_chunk.data(), m_engine.m_hFileData.constData() + m_engine.m_nSent, nLen);
    m_engine.m_sockUdp.SendData(m_chunk);
    m_engine.m_nSent += nLen;
    m_engine.m_tickSendEnd = ReadTickCounter();
    ShowProgressRate();
}

void CRoundCycle::FinishRound(bool bUdp) {
    // Each figure comes from the round's own stamps, and the send rate from the bytes that
    // really went out. A datagram is known to have reached the device only by its echo.
    if (bUdp && m_tickLastArrival > m_engine.m_tickSendEnd)
        m_engine.m_tickSendEnd = m_tickLastArrival;
    const double dSendSec =
        m_engine.m_calibration.SecondsBetween(m_engine.m_tickSendStart, m_engine.m_tickSendEnd);
    ++m_engine.m_nRoundCount;
    const double dSendMbps = Mbps(m_engine.m_nSent, dSendSec);
    const QString strSend =
        QString::asprintf("[%d] Varnix Send: %6.4f Mbps(%u bytes, %6.4f sec)",
                          m_engine.m_nRoundCount, dSendMbps, m_engine.m_nSent, dSendSec);
    const double dRoundTripSec =
        m_engine.m_calibration.SecondsBetween(m_engine.m_tickSendStart, m_engine.m_tickRecvEnd);
    const double dRoundTripMbps = Mbps(m_engine.m_nSent, dRoundTripSec);
    const quint64 nEchoTimed = m_bEchoClock && m_engine.m_nRecvOffset > m_nEchoUntimed
                                   ? m_engine.m_nRecvOffset - m_nEchoUntimed
                                   : 0;
    const double dRecvSec =
        m_bEchoClock
            ? m_engine.m_calibration.SecondsBetween(m_tickEchoClock, m_engine.m_tickRecvEnd)
            : 0;
    const double dRecvMbps = nEchoTimed > 0 ? Mbps(nEchoTimed, dRecvSec) : 0;
    // An echo too short to time still prints a true figure: the round trip's.
    const bool bTimed = nEchoTimed > 0 && dRecvSec > 0;
    const QString strRecv = QString::asprintf(
        "Varnix Recv: %6.4f Mbps(%llu bytes, %6.4f sec)", bTimed ? dRecvMbps : dRoundTripMbps,
        static_cast<unsigned long long>(m_engine.m_nRecvOffset), bTimed ? dRecvSec : dRoundTripSec);
    if (bUdp)
        m_engine.m_window.ReportUdpFaults(m_engine.m_nRoundCount);
    m_engine.AppendLog(strSend);
    m_engine.AppendLog(strRecv);
    m_engine.AppendLog(QString(60, QLatin1Char('-')));
    const bool bFileChanged = m_engine.m_payload.FileChangedSinceLoad();
    if (bFileChanged)
        m_engine.AppendLog(FileChangedLine(m_engine.m_nRoundCount));
    CRoundOutcome outcome;
    outcome.nRound = m_engine.m_nRoundCount;
    outcome.bUdp = bUdp;
    outcome.nVerdict = JudgeRound(m_engine.m_nSent, m_engine.m_nRecvOffset, m_engine.m_mismatches);
    outcome.nFileSize = m_engine.m_nFileSize;
    outcome.nSent = m_engine.m_nSent;
    outcome.nEchoed = m_engine.m_nRecvOffset;
    outcome.dSendSec = dSendSec;
    outcome.dSendMbps = dSendMbps;
    outcome.dRecvSec = dRecvSec;
    outcome.dRecvMbps = dRecvMbps;
    outcome.mismatches = m_engine.m_mismatches;
    outcome.bFileChanged = bFileChanged;
    if (bUdp) {
        m_engine.m_window.AddUdpFigures(outcome);
        // One box a round, once its figures are taken and told: the rest is in the log.
        if (!m_engine.m_mismatches.IsEmpty())
            m_engine.m_host.MessageBox(QStringLiteral("Data Invalid"));
    }
    outcome.dRoundTripSec = dRoundTripSec;
    outcome.dRoundTripMbps = dRoundTripMbps;
    outcome.nEchoTimed = nEchoTimed;
    if (!bUdp)
        AddTcpFigures(outcome);
    qCDebug(lcEngine) << "round" << m_engine.m_nRoundCount << "ends:" << m_engine.m_nSent << "sent,"
                      << m_engine.m_nRecvOffset << "echoed," << m_engine.m_mismatches.nArrivals
                      << "mismatching";
    m_nLastRound = m_engine.m_nRoundCount;
    m_nLastRoundEchoed = m_engine.m_nRecvOffset;
    m_engine.m_nRecvOffset = 0;
    m_engine.m_bFirstArrival = true;
    m_engine.m_bRoundPending = false;
    if (bUdp) {
        m_engine.m_bSending = false;
        m_engine.m_host.ShowProgress(false);
    }
    Q_EMIT m_engine.m_view.RoundFinished(outcome);
    m_engine.m_series.ContinueSeries();
}

QString CRoundCycle::AbandonRound() {
    // A round whose echo will not end: it is reported as stopped, never as a figure.
    ++m_engine.m_nRoundCount;
    CRoundOutcome outcome;
    outcome.nRound = m_engine.m_nRoundCount;
    outcome.bUdp = !m_engine.m_bRoundTcp;
    outcome.nVerdict = ERoundVerdict::Incomplete;
    outcome.nFileSize = m_engine.m_nFileSize;
    outcome.nSent = m_engine.m_nSent;
    outcome.nEchoed = m_engine.m_nRecvOffset;
    outcome.mismatches = m_engine.m_mismatches;
    outcome.bFileChanged = m_engine.m_payload.FileChangedSinceLoad();
    if (outcome.bUdp) {
        m_engine.m_window.AddUdpFigures(outcome);
        m_engine.m_window.ReportUdpFaults(m_engine.m_nRoundCount);
    } else {
        AddTcpFigures(outcome);
        // An echo still for a second or more waits for something the kernel may name.
        const quint64 tickStill = std::max(m_tickLastArrival, m_engine.m_tickSendStart);
        const int nStillSec =
            int(m_engine.m_calibration.SecondsBetween(tickStill, ReadTickCounter()));
        if (nStillSec >= 1)
            outcome.strStallCause = TcpStallCause(nStillSec);
    }
    m_engine.m_window.StopUdpWindow(); // no datagram of an abandoned round is sent again
    qCDebug(lcEngine) << "round" << m_engine.m_nRoundCount << "abandoned after"
                      << m_engine.m_nRecvOffset << "of" << m_engine.m_nFileSize << "bytes";
    const QString strLine =
        QStringLiteral("[%1] Stopped: %2 of %3 bytes echoed; the round is incomplete")
            .arg(m_engine.m_nRoundCount)
            .arg(m_engine.m_nRecvOffset)
            .arg(m_engine.m_nFileSize);
    if (outcome.bFileChanged)
        m_engine.AppendLog(FileChangedLine(m_engine.m_nRoundCount));
    m_nLastRound = m_engine.m_nRoundCount;
    m_nLastRoundEchoed = m_engine.m_nRecvOffset;
    m_engine.m_nRecvOffset = 0;
    m_engine.m_bFirstArrival = true;
    m_engine.m_bRoundPending = m_engine.m_bSending = m_engine.m_bAwaitAck = false;
    m_engine.m_host.ShowProgress(false);
    Q_EMIT m_engine.m_view.RoundFinished(outcome);
    return strLine;
}

void CRoundCycle::AddTcpFigures(CRoundOutcome& outcome) const {
    outcome.tcpInfo = m_tcpWatch.Figures(m_engine.m_sockTcp.TcpInfo());
}

QString CRoundCycle::TcpStallCause(int nLimitSec) {
    if (!m_engine.m_bRoundPending || !m_engine.m_bRoundTcp)
        return QString();
    return m_tcpWatch.StallCause(m_engine.m_sockTcp.TcpInfo(), m_engine.m_nSent,
                                 m_engine.m_nFileSize, m_engine.m_nRecvOffset, nLimitSec);
}

void CRoundCycle::CountStrayEcho(qsizetype nBytes) {
    // Bytes after a round's end are that round's: its echo was longer than what it sent.
    if (m_nLastRound == 0 || nBytes <= 0)
        return;
    m_nLastRoundEchoed += quint64(nBytes);
    m_engine.AppendLog(QStringLiteral("[%1] %2 more bytes echoed after the round ended (%3 in all)")
                           .arg(m_nLastRound)
                           .arg(nBytes)
                           .arg(m_nLastRoundEchoed));
    Q_EMIT m_engine.m_view.RoundOverrun(m_nLastRound, quint64(nBytes), m_nLastRoundEchoed);
}

int CRoundCycle::StrayWaitMs() const {
    // A datagram round's link round trip is its fastest datagram's echoed without a resend,
    // else its first echo's. Over TCP both the first echo's delay and the kernel's smoothed
    // estimate can only be longer than the link's, so the shorter is taken: one slow echo (a
    // device starting its reader) lifts the kernel's for dozens of rounds, and a long idle wait
    // slows the next short round on its own.
    const double dFirstEchoMs =
        m_engine.m_calibration.SecondsBetween(m_engine.m_tickSendStart, m_engine.m_tickRecvStart) *
        1000;
    double dRoundTripMs = dFirstEchoMs;
    if (!m_engine.m_bRoundTcp && m_engine.m_window.FastestEchoMs() >= 0)
        dRoundTripMs = m_engine.m_window.FastestEchoMs();
    if (m_engine.m_bRoundTcp) {
        const double dKernelMs = double(m_engine.m_sockTcp.RoundTripUs()) / 1000;
        const bool bEchoed = m_engine.m_tickRecvStart > m_engine.m_tickSendStart;
        dRoundTripMs = !bEchoed || dKernelMs < 0 ? dKernelMs : std::min(dKernelMs, dFirstEchoMs);
    }
    if (dRoundTripMs < 0)
        return kUnknownStrayWaitMs;
    return std::clamp(int(std::ceil(dRoundTripMs * kStrayRoundTrips)), 1, kMaxStrayWaitMs);
}

void CRoundCycle::ShowProgressRate() {
    // At most one update per percent: a stop-and-wait round sends thousands of datagrams a
    // second, and redrawing for each would cost more than the datagram itself.
    const int nPercent = int(m_engine.m_calibration.ProgressPercent());
    if (nPercent == m_nProgressShown)
        return;
    m_nProgressShown = nPercent;
    m_engine.m_host.SetProgressPos(nPercent);
    m_engine.m_host.SetProgressText(
        RateText(m_engine.m_calibration.RunningSendRate(m_engine.m_tickSendEnd), m_engine.m_nSent));
}

bool CRoundCycle::CheckEcho(const QByteArray& data, const QByteArray& payload, quint32 nOffset) {
    const qsizetype nBad = CompareEcho(data, payload, nOffset);
    if (nBad < 0)
        return false;
    // Exact totals, bounded details: a garbling device must not grow the result without end.
    ++m_engine.m_mismatches.nArrivals;
    m_engine.m_mismatches.nBytes += quint64(CountMismatchedBytes(data, payload, nOffset));
    if (m_engine.m_mismatches.details.size() < CMismatchTally::kMaxDetails)
        m_engine.m_mismatches.details.push_back({quint32(nOffset + nBad),
                                                 std::uint8_t(payload[nOffset + nBad]),
                                                 std::uint8_t(data[nBad])});
    return true;
}

void CRoundCycle::CheckEchoShown(const QByteArray& data, const QByteArray& payload,
                                 quint32 nOffset) {
    if (CheckEcho(data, payload, nOffset))
        m_engine.m_host.MessageBox(QStringLiteral("Data Invalid"));
}

bool CRoundCycle::TakeFileEcho(const QByteArray& data, quint64 tickRun,
                               std::optional<quint64> nAt) {
    if (m_engine.m_bFirstArrival) {
        m_engine.m_tickRecvStart = m_engine.m_tickEvent;
        m_engine.m_bFirstArrival = false;
    }
    m_tickLastArrival = m_engine.m_tickEvent;
    const quint64 nOffset = nAt.value_or(m_engine.m_nRecvOffset);
    const bool bBad = m_engine.m_bFileLoaded && nOffset < m_engine.m_nFileSize &&
                      CheckEcho(data, m_engine.m_hFileData, quint32(nOffset));
    m_engine.m_nRecvOffset += quint64(data.size());
    if (!m_bEchoClock) {
        // The clock starts at this read: what it read, and what still waits behind it, came
        // before, so no rate can count it. A datagram socket tells only its next datagram's
        // size, so its clock waits for a read that leaves nothing behind.
        m_nEchoUntimed = m_engine.m_nRecvOffset;
        const qint64 nWaiting =
            (m_engine.m_bRoundTcp ? m_engine.m_sockTcp : m_engine.m_sockUdp).BytesWaiting();
        if (m_engine.m_bRoundTcp || nWaiting == 0) {
            m_nEchoUntimed += quint64(nWaiting);
            m_bEchoClock = true;
            m_tickEchoClock = m_engine.m_tickEvent;
        }
    }
    // The echo ended when this arrival came in plus the time taken to check it; the box a
    // mismatch opens is not part of it.
    m_engine.m_tickRecvEnd = m_engine.m_tickEvent + (ReadTickCounter() - tickRun);
    return bBad;
}
