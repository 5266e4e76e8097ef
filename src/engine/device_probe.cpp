/*
 * Runs the device probe as a chain: the TCP probe first, then the UDP probe if a UDP host was
 * given, then End, which stamps the elapsed time and emits Finished. Each stage's Finished is
 * queued, so the next stage starts from the event loop. Start resets the report. Cancel and End
 * both check m_bRunning, so a queued call that arrives after the run has ended does nothing.
 */
#include "engine/device_probe.h"

#include "engine/tcp_probe.h"
#include "engine/udp_probe.h"

namespace {

QString PeerText(const QString& strHost, quint16 nPort) {
    return strHost.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(strHost).arg(nPort)
                                              : QStringLiteral("%1:%2").arg(strHost).arg(nPort);
}

} // namespace

CDeviceProbe::CDeviceProbe(QObject* pParent) : QObject(pParent) {}

CDeviceProbe::~CDeviceProbe() = default;

void CDeviceProbe::Start(const CProbeParams& params) {
    m_params = params;
    // A fresh report for each start, so figures from an earlier run do not carry over.
    m_report = CProbeReport();
    m_report.tcp.strPeer = PeerText(params.strTcpHost, params.nTcpPort);
    if (!params.strUdpHost.isEmpty())
        m_report.udp.strPeer = PeerText(params.strUdpHost, params.nUdpPort);
    m_bRunning = true;
    m_clock.start();
    m_pTcp = std::make_unique<CTcpProbe>(m_report.tcp);
    connect(m_pTcp.get(), &CTcpProbe::Step, this, &CDeviceProbe::Step);
    // A step ends inside the socket's own signal: the next starts from the event loop.
    connect(m_pTcp.get(), &CTcpProbe::Finished, this, &CDeviceProbe::StartUdp,
            Qt::QueuedConnection);
    m_pTcp->Start(params.strTcpHost, params.nTcpPort, params.nTimeoutMs);
}

void CDeviceProbe::StartUdp() {
    // A cancelled run stops here even when the TCP probe's queued Finished still arrives.
    if (!m_bRunning || m_report.bCancelled)
        return;
    if (m_params.strUdpHost.isEmpty()) {
        End();
        return;
    }
    m_pUdp = std::make_unique<CUdpProbe>(m_report.udp);
    connect(m_pUdp.get(), &CUdpProbe::Step, this, &CDeviceProbe::Step);
    connect(m_pUdp.get(), &CUdpProbe::Finished, this, &CDeviceProbe::End, Qt::QueuedConnection);
    m_pUdp->Start(m_params.strUdpHost, m_params.nUdpPort, m_params.nTimeoutMs);
}

void CDeviceProbe::Cancel() {
    if (!m_bRunning)
        return;
    if (m_pTcp)
        m_pTcp->Cancel();
    if (m_pUdp)
        m_pUdp->Cancel();
    m_report.bCancelled = true;
    // End is queued rather than called, so Finished comes from the event loop and not inside the
    // caller's Cancel.
    QMetaObject::invokeMethod(this, &CDeviceProbe::End, Qt::QueuedConnection);
}

void CDeviceProbe::End() {
    if (!m_bRunning)
        return;
    m_bRunning = false;
    m_report.nElapsedMs = m_clock.elapsed();
    Q_EMIT Finished();
}
