#include "timebase.h"
#include "zentap_view.h"

namespace {
constexpr quint32 kMaxChunk = 1460;
constexpr int kRoundPauseMs = 1000;
} // namespace

void CZentapView::StartRound() {
    m_nSent = m_nRecvOffset = 0;
    m_bFirstArrival = true;
    m_mismatches.clear();
    m_host.SetProgressRange(0, 100);
    m_host.SetProgressPos(0);
    m_host.ShowProgress(true);
    m_bSending = m_bRoundPending = true;
    m_tickSendStart = ReadTickCounter();
    try {
        if (m_bTcpMode) {
            m_sockTcp.SendData(m_hFileData);
        } else {
            m_nUdpRemain = m_nFileSize;
            SendUdpChunk();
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
    const quint32 nLen = std::min(m_nUdpRemain, kMaxChunk);
    if (m_nUdpRemain == m_nFileSize)
        m_tickSendStart = ReadTickCounter();
    m_nUdpRemain -= nLen;
    m_sockUdp.SendData(m_hFileData.mid(m_nSent, nLen));
    m_nSent += nLen;
    m_tickSendEnd = ReadTickCounter();
    ShowProgressRate();
}

void CZentapView::FinishRound(bool bUdp) {
    const double dSendSec = SecondsBetween(m_tickSendStart, m_tickSendEnd);
    ++m_nRoundCount;
    const double dSendMbps = Mbps(m_nFileSize, dSendSec);
    const QString strSend = QString::asprintf("[%d] Varnix Send: %6.4f Mbps(%u bytes, %6.4f sec)",
                                              m_nRoundCount, dSendMbps, m_nSent, dSendSec);
    m_tickRecvEnd = ReadTickCounter();
    const double dRecvSec = SecondsBetween(m_tickRecvStart, m_tickRecvEnd);
    const double dRecvMbps = Mbps(m_nFileSize, dRecvSec);
    const QString strRecv = QString::asprintf("Varnix Recv: %6.4f Mbps(%u bytes, %6.4f sec)",
                                              dRecvMbps, m_nRecvOffset, dRecvSec);
    AppendLog(strSend);
    AppendLog(strRecv);
    AppendLog(QString(60, QLatin1Char('-')));
    Q_EMIT RoundReported(m_nRoundCount, m_nSent, m_nRecvOffset, dSendSec, dSendMbps, dRecvSec,
                         dRecvMbps);
    m_nRecvOffset = 0;
    m_bFirstArrival = true;
    m_bRoundPending = false;
    if (bUdp) {
        m_bSending = false;
        m_host.ShowProgress(false);
    }
    ContinueSeries();
}

void CZentapView::ContinueSeries() {
    // One continuation at most, so never two rounds share a socket.
    if (m_nRepeatLeft != 0) {
        Pause(kRoundPauseMs);
        StartRoundReported();
        if (m_nRepeatLeft > 0)
            --m_nRepeatLeft;
    } else if (m_bInfinite) {
        Pause(kRoundPauseMs);
        StartRoundReported();
    }
}

void CZentapView::StartRoundReported() {
    try {
        StartRound();
    } catch (const CException& e) {
        m_host.MessageBox(e.GetErrorMessage());
    }
}
