#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <memory>

// Faults the device can be told to make, for tests and demos. Offsets count the bytes of
// one TCP connection's stream; datagram numbers count from 1 since the device started.
struct CEchoFaults {
    qint64 nFlipOffset = -1;    // TCP: invert the echoed byte at this stream offset
    QList<int> splitSizes;      // TCP: echo in chunks of these sizes, cycled
    QByteArray extra;           // TCP: appended once, after the first echoed chunk
    qint64 nCloseAfter = -1;    // TCP: close the connection after echoing this many bytes
    bool bResetAfter = false;   // TCP: with nCloseAfter, reset instead of closing
    bool bSilent = false;       // TCP and UDP: receive but echo nothing
    int nDropEvery = 0;         // UDP: drop every k-th datagram
    int nShortenBy = 0;         // UDP: echo each datagram shortened by k bytes
    int nDuplicateEvery = 0;    // UDP: echo every k-th datagram twice
    int nFlipDatagramByte = -1; // UDP: invert this byte of every echoed datagram
    int nHoldEvery = 0;         // UDP: hold every k-th datagram back, echo it after the next
    qint64 nDelayUs = 0;        // TCP and UDP: echo each chunk or datagram this much later,
    qint64 nJitterUs = 0;       // give or take up to this much, uniformly spread
};

class CEchoDevicePrivate;

// The built-in echo device: echoes TCP (listening, or connecting out to a listening
// tester) and UDP (to the sender). Everything it opens is released by Stop.
class CEchoDevice : public QObject {
    Q_OBJECT
public:
    explicit CEchoDevice(QObject* pParent = nullptr);
    ~CEchoDevice() override;

    void SetFaults(const CEchoFaults& faults);

    // Port 0 picks a free one; the bound port is returned, 0 on failure (see ErrorString).
    quint16 ListenTcp(const QHostAddress& addr = QHostAddress::LocalHost, quint16 nPort = 0);
    quint16 BindUdp(const QHostAddress& addr = QHostAddress::LocalHost, quint16 nPort = 0);
    // Connects out to a tester that listens; echoes on that connection once it is up.
    void ConnectTcp(const QString& strHost, quint16 nPort);
    void Stop();

    QString ErrorString() const;
    qint64 TcpBytesEchoed() const;
    int DatagramsReceived() const;
    // What a tester's settings come to as the device sees them: the largest datagram, and
    // the source address of the last TCP link or datagram.
    int LargestDatagram() const;
    QHostAddress LastPeerAddress() const;

Q_SIGNALS:
    void TcpConnected();
    void TcpDisconnected();

private:
    std::unique_ptr<CEchoDevicePrivate> d;
};
