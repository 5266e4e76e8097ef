/*
 * Tests the socket control over the IPv6 loopback against an echo device: TCP and UDP round trips
 * for each way of writing the host, and the largest datagram IPv6 allows. initTestCase skips the
 * whole case when the echo device cannot bind UDP on ::1. Each test first binds or listens on ::1,
 * then points the control at the port it got back and waits on the control's signals.
 */
#include "echo/echo_device.h"
#include "net/winsock_control.h"

#include <QSignalSpy>
#include <QTest>

// The socket component on the IPv6 loopback, with the address as the window's dialogs take
// it: bare, or in the brackets it takes before a port.
class CTestIpv6Link : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void tcpEchoesOverIpv6_data() { HostRows(); }
    void tcpEchoesOverIpv6();
    void udpEchoesOverIpv6_data() { HostRows(); }
    void udpEchoesOverIpv6();
    void largestIpv6DatagramGoesWhole();

private:
    static void HostRows();
};

void CTestIpv6Link::initTestCase() {
    CEchoDevice probe;
    // A port of zero means the bind failed, and a skip in initTestCase skips every test in the
    // case.
    if (probe.BindUdp(QHostAddress::LocalHostIPv6) == 0)
        QSKIP("this machine has no IPv6 loopback (::1)");
}

// All three strings name ::1. The TCP and UDP tests share these rows, so each of them runs once
// per spelling.
void CTestIpv6Link::HostRows() {
    QTest::addColumn<QString>("strHost");
    QTest::newRow("bare") << "::1";
    QTest::newRow("in brackets") << "[::1]";
    QTest::newRow("spelled out") << "0:0:0:0:0:0:0:1";
}

void CTestIpv6Link::tcpEchoesOverIpv6() {
    QFETCH(QString, strHost);
    CEchoDevice device;
    const quint16 nPort = device.ListenTcp(QHostAddress::LocalHostIPv6);
    QVERIFY(nPort != 0);
    CMSWinsockControl sock(CMSWinsockControl::sckTCPProtocol);
    QSignalSpy connected(&sock, &CMSWinsockControl::Connected);
    sock.Connect(strHost, nPort);
    QVERIFY(connected.wait());
    // The remote name always comes back in the bracketed form with its port, whichever spelling
    // was given: "[::1]:5000" for port 5000.
    QCOMPARE(sock.GetRemoteName(), QStringLiteral("[::1]:%1").arg(nPort));
    QByteArray echoed;
    // 100000 bytes may arrive over several DataArrival signals, so each one reads its own count
    // and appends it until the total reaches the size sent.
    connect(&sock, &CMSWinsockControl::DataArrival, this,
            [&](long nBytes) { echoed += sock.GetData(nBytes); });
    sock.SendData(QByteArray(100000, 'z'));
    QTRY_COMPARE(echoed.size(), 100000);
    QCOMPARE(echoed, QByteArray(100000, 'z'));
}

void CTestIpv6Link::udpEchoesOverIpv6() {
    QFETCH(QString, strHost);
    CEchoDevice device;
    const quint16 nPort = device.BindUdp(QHostAddress::LocalHostIPv6);
    QVERIFY(nPort != 0);
    CMSWinsockControl sock(CMSWinsockControl::sckUDPProtocol);
    sock.SetRemoteHost(strHost);
    sock.SetRemotePort(nPort);
    QSignalSpy arrived(&sock, &CMSWinsockControl::DataArrival);
    sock.SendData("ping over six");
    QVERIFY(arrived.wait());
    QCOMPARE(sock.GetData(arrived.takeFirst().at(0).toInt()), QByteArray("ping over six"));
    // The echo device records ::1 itself as the sender's address.
    QCOMPARE(device.LastPeerAddress(), QHostAddress(QHostAddress::LocalHostIPv6));
}

// IPv6 counts its 65535-byte length without its own header, so 20 bytes more fit than over IPv4.
void CTestIpv6Link::largestIpv6DatagramGoesWhole() {
    CEchoDevice device;
    const quint16 nPort = device.BindUdp(QHostAddress::LocalHostIPv6);
    QVERIFY(nPort != 0);
    CMSWinsockControl sock(CMSWinsockControl::sckUDPProtocol);
    sock.SetRemoteHost(QStringLiteral("::1"));
    sock.SetRemotePort(nPort);
    QSignalSpy arrived(&sock, &CMSWinsockControl::DataArrival);
    const QByteArray data(CMSWinsockControl::kMaxDatagramV6, 'x');
    sock.SendData(data);
    QVERIFY(arrived.wait());
    QCOMPARE(arrived.takeFirst().at(0).toInt(), int(data.size()));
    QCOMPARE(device.LargestDatagram(), int(data.size()));
    // One byte over the limit makes SendData throw at once, so the oversized datagram never
    // reaches the echo device.
    QVERIFY_THROWS_EXCEPTION(CSocketException, sock.SendData(data + 'x'));
}

QTEST_GUILESS_MAIN(CTestIpv6Link)
#include "tst_ipv6_link.moc"
