#include "view/engine_log.h"
#include "view/zentap_view.h"

#include <algorithm>

void CZentapView::StartUdpWindow() {
    m_udpWindow.Clear();
    m_clockUdpWindow.start();
    // Looked at a few times per wait, so a lost datagram goes again soon after its wait.
    m_timerUdpLoss.start(std::max(1, m_nUdpWaitMs / 4));
    FillUdpWindow();
}

void CZentapView::FillUdpWindow() {
    while (m_nUdpRemain > 0 && m_udpWindow.Size() < m_nUdpWindowSize) {
        const quint32 nOffset = m_nSent;
        const quint32 nLen = std::min(m_nUdpRemain, m_nDatagramSize);
        SendUdpChunk();
        m_udpWindow.Sent(nOffset, nLen, m_clockUdpWindow.elapsed());
    }
}

void CZentapView::TakeWindowEcho(const QByteArray& data, quint64 tickRun) {
    CUdpWindow::CDatagram datagram;
    const CUdpWindow::EMatch nMatch = m_udpWindow.Take(data, m_hFileData, datagram);
    // A repeated echo is compared with nothing: it only makes the round's echo too long.
    const bool bAnswer = nMatch == CUdpWindow::EMatch::Exact || nMatch == CUdpWindow::EMatch::Wrong;
    TakeFileEcho(data, tickRun, bAnswer ? quint64(datagram.nOffset) : quint64(m_nFileSize));
    if (m_nUdpRemain > 0) {
        FillUdpWindow();
    } else if (m_udpWindow.IsEmpty()) {
        StopUdpWindow();
        FinishRound(true);
    }
}

void CZentapView::OnUdpLossCheck() {
    if (!m_bRoundPending || m_bRoundTcp) {
        StopUdpWindow();
        return;
    }
    for (const CUdpWindow::CDatagram& lost :
         m_udpWindow.Overdue(m_clockUdpWindow.elapsed(), m_nUdpWaitMs)) {
        qCDebug(lcEngine) << "datagram at" << lost.nOffset << "lost";
        AppendLog(QStringLiteral("[%1] Datagram at offset %2 (%3 bytes) lost: sent again")
                      .arg(m_nRoundCount + 1)
                      .arg(lost.nOffset)
                      .arg(lost.nLen));
        m_sockUdp.SendData(m_hFileData.mid(lost.nOffset, lost.nLen));
        ++m_nUdpResent;
    }
}

void CZentapView::StopUdpWindow() {
    m_timerUdpLoss.stop();
    m_udpWindow.Clear();
}
