/*
 * Sends a pattern built from a size and a base byte over the TCP link and checks its echo.
 * OnTcpSend builds the pattern into the engine's shared buffer, zeroes the receive counters and
 * sends it, and DataArrivalTcpPattern compares each arrival with the pattern at the offset
 * received so far.
 */
#include "engine/tcp_pattern.h"
#include "engine/engine.h"
#include "engine/payload.h"

#include <new>

namespace {
// OnTcpSend returns on a size of zero before building the pattern, so front() and back() have a
// byte to read.
QString SendStartedLine(const QByteArray& pattern) {
    return QString::asprintf(
        "[Send Started : 0x%02X~0x%02X (%llu Bytes)]", unsigned(std::uint8_t(pattern.front())),
        unsigned(std::uint8_t(pattern.back())), static_cast<unsigned long long>(pattern.size()));
}
} // namespace

bool CTcpPattern::MakePattern(quint32 nSize, std::uint8_t byBase) {
    // Dropping the old pattern first keeps the old and new buffers from holding memory together,
    // and leaves the buffer empty if the allocation fails.
    m_engine.m_hPatternData.clear();
    try {
        m_engine.m_hPatternData = QByteArray(qsizetype(nSize), Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        m_engine.m_router.FailCommand(ECommandFailure::Memory,
                                      QStringLiteral("Fail to allocate memory"));
        return false;
    }
    FillPattern(m_engine.m_hPatternData.data(), nSize, byBase);
    return true;
}

void CTcpPattern::OnTcpSend() {
    CSendDataDlgData dlg;
    dlg.bTcp = true;
    m_engine.m_host.SetLogText(QString());
    if (!m_engine.m_router.AskSendData(dlg) || dlg.nSize == 0)
        return;
    if (!MakePattern(dlg.nSize, dlg.byBase))
        return;
    m_engine.m_nTcpPatternSize = dlg.nSize;
    m_engine.m_bPatternTest = m_engine.m_bFirstArrival = true;
    m_engine.m_nTcpPatternRecv = 0;
    m_engine.m_mismatches = {};
    m_engine.m_sockTcp.SendData(m_engine.m_hPatternData);
    m_engine.AppendLog(SendStartedLine(m_engine.m_hPatternData));
}

void CTcpPattern::DataArrivalTcpPattern(long nBytesTotal) {
    if (m_engine.m_bFirstArrival) {
        m_engine.m_bFirstArrival = false;
        m_engine.AppendLog(QStringLiteral("[Receive Started...]"));
    }
    QByteArray data;
    if (!m_engine.m_tcp.FetchTcp(nBytesTotal, data))
        return;
    // This is compared before the count grows, because m_nTcpPatternRecv is still the offset of
    // this chunk's first byte.
    m_engine.m_round.CheckEchoShown(data, m_engine.m_hPatternData, m_engine.m_nTcpPatternRecv);
    m_engine.m_nTcpPatternRecv += quint32(data.size());
    m_engine.AppendLog(QString::asprintf("    {Received : %d, Total Received : %u}",
                                         int(data.size()), m_engine.m_nTcpPatternRecv));
    // Completed is logged only on an exact hit, but the finish below fires once, for the chunk
    // that crosses the size. With size 1000, a 200-byte chunk taking the count from 900 to 1100
    // fires it, and a later chunk from 1100 to 1150 does not.
    if (m_engine.m_nTcpPatternRecv == m_engine.m_nTcpPatternSize)
        m_engine.AppendLog(QStringLiteral("[Receive Completed...]"));
    // An echo that jumps past the size has ended too, as a too-long one.
    if (m_engine.m_nTcpPatternRecv >= m_engine.m_nTcpPatternSize &&
        m_engine.m_nTcpPatternRecv - quint32(data.size()) < m_engine.m_nTcpPatternSize)
        Q_EMIT m_engine.m_view.PatternFinished(m_engine.m_nTcpPatternRecv, m_engine.m_mismatches);
}
