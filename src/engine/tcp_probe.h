#pragma once

#include "engine/probe_report.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <optional>
#include <vector>

class QHostInfo;

// The TCP half of the device probe: connects, reads what the link negotiated from the
// kernel, times 1-byte round trips and watches the device's window under a burst of echo.
class CTcpProbe : public QObject {
    Q_OBJECT
public:
    static constexpr int kRoundTrips = 9;
    static constexpr qint64 kWindowBytes = 256 * 1024;

    // Fills side as it learns; side outlives the probe.
    CTcpProbe(CProbeSide& side, QObject* pParent = nullptr);
    ~CTcpProbe() override;

    // nTimeoutMs bounds the connect and every wait for echo progress.
    void Start(const QString& strHost, quint16 nPort, int nTimeoutMs);
    // Ends at once; Finished is not emitted.
    void Cancel();

Q_SIGNALS:
    void Step(const QString& strWhat);
    void Finished();

private:
    enum EPhase { Idle, LookingUp, Connecting, RoundTrips, Window };

    void OnLookedUp(const QHostInfo& info);
    void OnConnected();
    void OnReadyRead();
    void OnError(QAbstractSocket::SocketError nError);
    void OnTimeout();
    void TakeRoundTrip(const QByteArray& data);
    void TakeWindowEcho(const QByteArray& data);
    void SendWindow();
    void SampleWindow();
    void AddWindowFindings();
    void End(const QString& strError = QString());

    CProbeSide& m_side;
    QTcpSocket m_socket;
    QTimer m_wait;
    QElapsedTimer m_clock;
    EPhase m_nPhase = Idle;
    int m_nLookupId = -1;
    quint16 m_nPort = 0;
    int m_nTimeoutMs = 0;
    std::vector<qint64> m_rttNs;
    qint64 m_nSent = 0;
    qint64 m_nEchoed = 0;
    std::optional<quint32> m_nWindowMin;
    std::optional<quint32> m_nWindowMax;
    int m_nWindowSamples = 0;
};
