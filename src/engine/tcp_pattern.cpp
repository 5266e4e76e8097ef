#include "engine/payload.h"
#include "engine/zentap_view.h"

#include <new>

namespace {
QString SendStartedLine(const QByteArray& pattern) {
    return QString::asprintf(
        "[Send Started : 0x%02X~0x%02X (%llu Bytes)]", unsigned(std::uint8_t(pattern.front())),
        unsigned(std::uint8_t(pattern.back())), static_cast<unsigned long long>(pattern.size()));
}
} // namespace

bool CZentapView::MakePattern(quint32 nSize, std::uint8_t byBase) {
    m_hPatternData.clear();
    try {
        m_hPatternData = QByteArray(qsizetype(nSize), Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        FailCommand(ECommandFailure::Memory, QStringLiteral("Fail to allocate memory"));
        return false;
    }
    FillPattern(m_hPatternData.data(), nSize, byBase);
    return true;
}

void CZentapView::OnTcpSend() {
    CSendDataDlgData dlg;
    dlg.bTcp = true;
    m_host.SetLogText(QString());
    if (!AskSendData(dlg) || dlg.nSize == 0)
        return;
    if (!MakePattern(dlg.nSize, dlg.byBase))
        return;
    m_nTcpPatternSize = dlg.nSize;
    m_bPatternTest = m_bFirstArrival = true;
    m_nTcpPatternRecv = 0;
    m_mismatches = {};
    m_sockTcp.SendData(m_hPatternData);
    AppendLog(SendStartedLine(m_hPatternData));
}

void CZentapView::DataArrivalTcpPattern(long nBytesTotal) {
    if (m_bFirstArrival) {
        m_bFirstArrival = false;
        AppendLog(QStringLiteral("[Receive Started...]"));
    }
    QByteArray data;
    if (!FetchTcp(nBytesTotal, data))
        return;
    CheckEchoShown(data, m_hPatternData, m_nTcpPatternRecv);
    m_nTcpPatternRecv += quint32(data.size());
    AppendLog(QString::asprintf("    {Received : %d, Total Received : %u}", int(data.size()),
                                m_nTcpPatternRecv));
    if (m_nTcpPatternRecv == m_nTcpPatternSize)
        AppendLog(QStringLiteral("[Receive Completed...]"));
    // An echo that jumps past the size has ended too, as a too-long one.
    if (m_nTcpPatternRecv >= m_nTcpPatternSize &&
        m_nTcpPatternRecv - quint32(data.size()) < m_nTcpPatternSize)
        Q_EMIT PatternFinished(m_nTcpPatternRecv, m_mismatches);
}
