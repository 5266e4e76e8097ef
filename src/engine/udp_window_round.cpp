/*
 * Runs a windowed UDP file round: datagrams are sent until the window is full, each echo is
 * matched through CUdpWindow and passed to the engine's file compare at its datagram's offset, and
 * a timer resends those whose wait ran out. The round finishes once nothing remains to send and
 * the window is empty; CUdpTally keeps the figures read afterwards.
 */
#include "engine/udp_window_round.h"
#include "engine/engine.h"
#include "engine/engine_log.h"

#include <algorithm>

namespace {

// Datagram fault lines a round writes before it only counts them; losses are always named,
// so a round that waits says for what.
constexpr quint64 kMaxFaultLines = 20;

QString DatagramLine(int nRound, const CUdpWindow::CDatagram& d, const QString& strWhat) {
    return QStringLiteral("[%1] Datagram at offset %2 (%3 bytes) %4")
        .arg(nRound)
        .arg(d.nOffset)
        .arg(d.nLen)
        .arg(strWhat);
}

} // namespace

// The loss check runs through the engine's dispatcher, with the view as the connection's context
// object, so the connection goes when the view does.
CUdpWindowRound::CUdpWindowRound(CEngine& engine) : m_engine(engine) {
    QObject::connect(&m_timerUdpLoss, &QTimer::timeout, &m_engine.m_view,
                     [this] { m_engine.m_dispatcher.RunEvent([this] { OnUdpLossCheck(); }); });
}

void CUdpWindowRound::StartUdpWindow() {
    // Clear also drops the answered history, so an echo left over from the previous round is no
    // longer told as a repeat here.
    m_udpWindow.Clear();
    m_udpTally = {};
    m_dFastestEchoMs = -1;
    m_clockUdpWindow.start();
    // Looked at a few times per wait, so a lost datagram goes again soon after its wait.
    m_timerUdpLoss.start(std::max(1, m_nUdpWaitMs / 4));
    FillUdpWindow();
}

void CUdpWindowRound::FillUdpWindow() {
    while (m_engine.m_nUdpRemain > 0 && m_udpWindow.Size() < m_nUdpWindowSize) {
        // Offset and length are read before SendUdpChunk and recorded as the datagram the window
        // expects back; the last one may be shorter than m_nDatagramSize.
        const quint32 nOffset = m_engine.m_nSent;
        const quint32 nLen = std::min(m_engine.m_nUdpRemain, m_engine.m_nDatagramSize);
        m_engine.m_round.SendUdpChunk();
        ++m_udpTally.nDatagrams;
        m_udpWindow.Sent(nOffset, nLen, NowUs());
    }
}

void CUdpWindowRound::TakeWindowEcho(const QByteArray& data, quint64 tickRun) {
    const CUdpWindow::CMatch match = m_udpWindow.Take(data, m_engine.m_hFileData);
    const CUdpWindow::CDatagram& d = match.datagram;
    // Only a first-try answer times the round trip: a resent datagram is skipped, and a duplicate
    // or stray answers nothing. A merge is timed by its head.
    if (match.nAnswered > 0 && !d.bResent) {
        const double dEchoMs = double(NowUs() - d.nSentUs) / 1000;
        if (m_dFastestEchoMs < 0 || dEchoMs < m_dFastestEchoMs)
            m_dFastestEchoMs = dEchoMs;
    }
    switch (match.nMatch) {
    case CUdpWindow::EMatch::Duplicate:
        // Compared with nothing and counted once: a repeat shifts no later compare.
        ++m_udpTally.nDuplicated;
        LogDatagramFault(
            DatagramLine(m_engine.m_nRoundCount + 1, d, QStringLiteral("echoed again")));
        // Duplicate and Stray return before the refill: they free no room in the window and cannot
        // end the round.
        return;
    case CUdpWindow::EMatch::Stray:
        m_engine.m_round.TakeFileEcho(data, tickRun, quint64(m_engine.m_nFileSize));
        return;
    case CUdpWindow::EMatch::Exact:
        m_engine.m_round.TakeFileEcho(data, tickRun, d.nOffset);
        break;
    case CUdpWindow::EMatch::Truncated:
        m_engine.m_round.TakeFileEcho(data, tickRun, d.nOffset);
        LogDatagramFault(DatagramLine(m_engine.m_nRoundCount + 1, d,
                                      QStringLiteral("truncated to %1 bytes").arg(data.size())));
        break;
    case CUdpWindow::EMatch::Merged:
        m_engine.m_round.TakeFileEcho(data, tickRun, d.nOffset);
        LogDatagramFault(DatagramLine(m_engine.m_nRoundCount + 1, d,
                                      QStringLiteral("merged with the next datagram (%1 bytes "
                                                     "for %2 datagrams)")
                                          .arg(data.size())
                                          .arg(match.nAnswered)));
        break;
    case CUdpWindow::EMatch::TooLong:
        TakeDatagramEcho(data, tickRun, d);
        LogDatagramFault(
            DatagramLine(m_engine.m_nRoundCount + 1, d,
                         QStringLiteral("too long: %1 bytes echoed").arg(data.size())));
        break;
    case CUdpWindow::EMatch::Wrong:
        TakeWrongEcho(data, tickRun, d);
        break;
    }
    // The round ends only on an answer leaving nothing to send and nothing in flight; while bytes
    // remain, each answer refills the window.
    if (m_engine.m_nUdpRemain > 0) {
        FillUdpWindow();
    } else if (m_udpWindow.IsEmpty()) {
        StopUdpWindow();
        m_engine.m_round.FinishRound(true);
    }
}

void CUdpWindowRound::TakeDatagramEcho(const QByteArray& data, quint64 tickRun,
                                       const CUdpWindow::CDatagram& d) {
    // Compared with its own datagram only: bytes past it are a length fault, not wrong bytes.
    m_engine.m_round.TakeFileEcho(data.size() > qsizetype(d.nLen) ? data.first(d.nLen) : data,
                                  tickRun, d.nOffset);
    // The bytes cut off above still advance m_nRecvOffset: a 1500-byte echo of a 1400-byte
    // datagram adds 100.
    m_engine.m_nRecvOffset += quint64(std::max<qsizetype>(0, data.size() - qsizetype(d.nLen)));
}

void CUdpWindowRound::TakeWrongEcho(const QByteArray& data, quint64 tickRun,
                                    const CUdpWindow::CDatagram& d) {
    // Read before the compare so the line can tell whether this echo added a detail or only raised
    // the arrival count; with neither it names the length alone.
    const size_t nBefore = m_engine.m_mismatches.details.size();
    const quint64 nArrivals = m_engine.m_mismatches.nArrivals;
    TakeDatagramEcho(data, tickRun, d);
    QString strWhat = data.size() == qsizetype(d.nLen)
                          ? QStringLiteral("echoed")
                          : QStringLiteral("echoed in %1 bytes").arg(data.size());
    if (m_engine.m_mismatches.details.size() > nBefore) {
        const CEchoMismatch& first = m_engine.m_mismatches.details.back();
        strWhat += QStringLiteral(" with wrong bytes, the first at offset %1 (expected 0x%2, "
                                  "received 0x%3)")
                       .arg(first.nOffset)
                       .arg(first.byExpected, 2, 16, QLatin1Char('0'))
                       .arg(first.byReceived, 2, 16, QLatin1Char('0'));
    } else if (m_engine.m_mismatches.nArrivals > nArrivals) {
        strWhat += QStringLiteral(" with wrong bytes");
    }
    LogDatagramFault(DatagramLine(m_engine.m_nRoundCount + 1, d, strWhat));
}

// Every fault is counted, but only the first kMaxFaultLines are written; loss lines bypass this
// and are never capped.
void CUdpWindowRound::LogDatagramFault(const QString& strLine) {
    ++m_udpTally.nFaults;
    if (m_udpTally.nFaults <= kMaxFaultLines)
        m_engine.AppendLog(strLine);
}

void CUdpWindowRound::OnUdpLossCheck() {
    // The check stops its own timer once no UDP round is pending, so a tick after the round ends
    // or a TCP round starts does nothing more.
    if (!m_engine.m_bRoundPending || m_engine.m_bRoundTcp) {
        StopUdpWindow();
        return;
    }
    for (const CUdpWindow::CDatagram& lost : m_udpWindow.Overdue(NowUs(), m_nUdpWaitMs)) {
        qCDebug(lcEngine) << "datagram at" << lost.nOffset << "lost";
        m_engine.AppendLog(
            DatagramLine(m_engine.m_nRoundCount + 1, lost, QStringLiteral("lost: sent again")));
        // Overdue returns the flag as it was before this loss, so a datagram lost twice counts one
        // loss but two resends in m_nUdpResent.
        if (!lost.bResent) {
            ++m_udpTally.nLost;
            if (m_udpTally.lostOffsets.size() < CRoundOutcome::kMaxLostOffsets)
                m_udpTally.lostOffsets.push_back(lost.nOffset);
        }
        m_engine.m_sockUdp.SendData(m_engine.m_hFileData.mid(lost.nOffset, lost.nLen));
        ++m_nUdpResent;
    }
}

// Only the in-flight datagrams are dropped; the answered history stays for TakeLateRepeat.
void CUdpWindowRound::StopUdpWindow() {
    m_timerUdpLoss.stop();
    m_udpWindow.ClearInFlight();
}

bool CUdpWindowRound::TakeLateRepeat(const QByteArray& data) {
    // A datagram sent again is often answered twice: the second echo after the round's end
    // is that repeat, not bytes the round echoed too many.
    CUdpWindow::CDatagram d;
    // The repeat is checked against the file's bytes, so a file must be loaded; such an echo is
    // logged but not tallied.
    if (!m_engine.m_bFileLoaded || !m_udpWindow.IsRepeat(data, m_engine.m_hFileData, d))
        return false;
    m_engine.AppendLog(DatagramLine(m_engine.m_round.LastRound(), d,
                                    QStringLiteral("echoed again after the round ended")));
    return true;
}

void CUdpWindowRound::AddUdpFigures(CRoundOutcome& outcome) const {
    outcome.nResent = m_nUdpResent;
    outcome.nDatagrams = m_udpTally.nDatagrams;
    outcome.nLost = m_udpTally.nLost;
    outcome.nDuplicated = m_udpTally.nDuplicated;
    outcome.lostOffsets = m_udpTally.lostOffsets;
}

void CUdpWindowRound::ReportUdpFaults(int nRound) {
    const CUdpTally& tally = m_udpTally;
    // With 25 faults, 20 lines were written and this reports 5 more.
    if (tally.nFaults > kMaxFaultLines)
        m_engine.AppendLog(QStringLiteral("[%1] %2 more datagram faults not shown")
                               .arg(nRound)
                               .arg(tally.nFaults - kMaxFaultLines));
    // The wrong-byte figures come from the engine's mismatch counters, not from the tally.
    if (tally.nLost > 0 || tally.nFaults > 0)
        m_engine.AppendLog(
            QStringLiteral("[%1] Datagrams: %2 sent, %3 lost, %4 echoed again, %5 with "
                           "wrong bytes (%6 wrong bytes in all)")
                .arg(nRound)
                .arg(tally.nDatagrams)
                .arg(tally.nLost)
                .arg(tally.nDuplicated)
                .arg(m_engine.m_mismatches.nArrivals)
                .arg(m_engine.m_mismatches.nBytes));
}
