#pragma once

#include "engine/probe_report.h"

#include <QElapsedTimer>
#include <QObject>
#include <memory>

class CTcpProbe;
class CUdpProbe;

// Where the probe looks: the device's TCP echo, and its UDP echo when a port is given.
struct CProbeParams {
    QString strTcpHost;
    quint16 nTcpPort = 0;
    QString strUdpHost; // empty: no UDP probe
    quint16 nUdpPort = 0;
    int nTimeoutMs = 10000; // the connect and the first answer; later waits follow the RTT
};

// Characterizes a device's stack in seconds, each finding with how it was found: TCP first
// (what the link negotiated, the round trip, the window under load), then UDP. Runs on the
// caller's event loop and never blocks it.
class CDeviceProbe : public QObject {
    Q_OBJECT
public:
    explicit CDeviceProbe(QObject* pParent = nullptr);
    ~CDeviceProbe() override;

    void Start(const CProbeParams& params);
    // Stops what runs; Finished follows from the event loop, the report marked cancelled.
    void Cancel();
    bool IsRunning() const { return m_bRunning; }
    const CProbeReport& Report() const { return m_report; }

Q_SIGNALS:
    // What the probe does now, for a progress line.
    void Step(const QString& strWhat);
    void Finished();

private:
    void StartUdp();
    void End();

    CProbeParams m_params;
    CProbeReport m_report;
    QElapsedTimer m_clock;
    std::unique_ptr<CTcpProbe> m_pTcp;
    std::unique_ptr<CUdpProbe> m_pUdp;
    bool m_bRunning = false;
};
