#pragma once

#include <QString>
#include <QThread>

class CEchoDevice;

// The built-in echo device on a thread of its own, so the tester's figures against it mean
// what they would against a real device instead of sharing one event loop with it.
class CThreadedEchoDevice {
public:
    CThreadedEchoDevice() = default;
    ~CThreadedEchoDevice();
    CThreadedEchoDevice(const CThreadedEchoDevice&) = delete;
    CThreadedEchoDevice& operator=(const CThreadedEchoDevice&) = delete;

    // TCP and UDP echo on free loopback ports; false (see ErrorString) when one cannot open.
    bool Start();
    quint16 TcpPort() const { return m_nTcpPort; }
    quint16 UdpPort() const { return m_nUdpPort; }
    const QString& ErrorString() const { return m_strError; }
    bool IsRunning() const { return m_pDevice != nullptr; }

private:
    QThread m_thread;
    QObject* m_pAnchor = nullptr;     // lives on m_thread: calls into it run there
    CEchoDevice* m_pDevice = nullptr; // made, used and deleted on m_thread
    quint16 m_nTcpPort = 0;
    quint16 m_nUdpPort = 0;
    QString m_strError;
};
