#pragma once

#include "echo/echo_delay_line.h"
#include "echo/echo_device.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

class QUdpSocket;

// The echo device's UDP side: sends each datagram back to its sender, with the faults asked for.
class CEchoUdpPort : public QObject {
    Q_OBJECT
public:
    explicit CEchoUdpPort(const CEchoFaults& faults, QObject* pParent = nullptr);
    ~CEchoUdpPort() override;

    quint16 Bind(const QHostAddress& addr, quint16 nPort, QString* pError);
    void Close();
    int DatagramsReceived() const { return m_nReceived; }
    int LargestDatagram() const { return m_nLargest; }
    QHostAddress LastSender() const { return m_lastSender; }

private:
    void OnReadyRead();
    void Echo(int nNumber, const QHostAddress& sender, quint16 nPort);
    void Send(const QByteArray& data, const QHostAddress& sender, quint16 nPort);

    const CEchoFaults& m_faults;
    QUdpSocket* m_pSocket = nullptr;
    QByteArray m_buf;
    int m_nReceived = 0;
    int m_nLargest = 0;        // what a tester's datagram size came to
    QHostAddress m_lastSender; // the source address a tester sends from
    CEchoDelayLine m_delay;
    bool m_bHolding = false; // a datagram held back waits for the next one
    QByteArray m_held;
    QHostAddress m_heldSender;
    quint16 m_nHeldPort = 0;
};
