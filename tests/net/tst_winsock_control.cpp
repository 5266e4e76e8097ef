/*
 * Tests the socket control against local echo peers: byte-exact TCP transfers with send-progress
 * accounting, accepting connections, UDP round trips, dropping foreign senders, asynchronous
 * lookup of the peer's name, long stop-and-wait series, and the errors raised for refused, reset,
 * busy, oversized or misdirected operations. The peers are the echo device, a threaded echo
 * device, or socat through CEchoPeer, and socat rows are skipped when socat is not installed. Each
 * test builds its own control and peers on the stack and waits on signal spies, so the tests share
 * no state.
 */
#include "echo/echo_device.h"
#include "echo/threaded_echo_device.h"
#include "free_port.h"
#include "net/winsock_control.h"
#include "socat_peer.h"
#include "stream_sink.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <cerrno>
#include <memory>
#include <sys/socket.h>

namespace {

enum class Peer { Device, Socat };

// Byte i is (13*i + i/509) & 0xFF. For example, i = 1 gives 13 and i = 509 gives 6618 & 255 = 218.
// The i/509 term adds one every 509 bytes, so the sequence does not simply repeat every 256 bytes
// as 13*i alone would.
QByteArray Pattern(qsizetype nSize) {
    QByteArray data(nSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < nSize; ++i)
        data[i] = char((i * 13 + i / 509) & 0xFF);
    return data;
}

// An echo peer of either kind, started on a free loopback port.
class CEchoPeer {
public:
    // A port of zero means the peer failed to start. For socat the port stays 0 when Start fails;
    // for the device, the kind chooses between a TCP listener and a bound UDP socket.
    bool Start(Peer nPeer, CSocatPeer::Kind nKind) {
        if (nPeer == Peer::Socat) {
            m_nPort = m_socat.Start(nKind) ? m_socat.Port() : 0;
            return m_nPort != 0;
        }
        m_nPort = nKind == CSocatPeer::Tcp ? m_device.ListenTcp() : m_device.BindUdp();
        return m_nPort != 0;
    }
    quint16 Port() const { return m_nPort; }
    CEchoDevice& Device() { return m_device; }

private:
    CEchoDevice m_device;
    CSocatPeer m_socat;
    quint16 m_nPort = 0;
};

} // namespace

// QTest::addColumn<Peer> and QFETCH need Peer registered as a metatype.
Q_DECLARE_METATYPE(Peer)

class CTestWinsockControl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void connectSendsAndReceivesByteExact_data();
    void connectSendsAndReceivesByteExact();
    void listenAndAccept_data();
    void listenAndAccept();
    void udpRoundTrip_data();
    void udpRoundTrip();
    void udpDropsOtherSenders();
    void udpPeerNameIsLookedUpWithoutBlocking_data();
    void udpPeerNameIsLookedUpWithoutBlocking();
    void udpNewPeerNeverGetsTheOldAddress();
    void udpStopAndWaitKeepsTheLoopServed_data();
    void udpStopAndWaitKeepsTheLoopServed();
    void refusedConnectRaisesError();
    void resetBeforeTheFirstSendIsAReset();
    void listenOnBusyPortThrows();
    void secondAcceptOnLiveLinkFails();
    void requestsBelongToTheirListener();
    void closeOnClosedSocketDoesNothing();
    void udpOversizeDatagramThrows();
};

void CTestWinsockControl::connectSendsAndReceivesByteExact_data() {
    QTest::addColumn<Peer>("peer");
    QTest::addColumn<qsizetype>("nSize");
    QTest::newRow("echo device, one byte") << Peer::Device << qsizetype(1);
    // The odd +5 and +1 keep the sizes off any power-of-two boundary.
    QTest::newRow("echo device, 12 MiB") << Peer::Device << qsizetype(12 * 1024 * 1024 + 5);
    QTest::newRow("socat, 2 MiB") << Peer::Socat << qsizetype(2 * 1024 * 1024 + 1);
}

void CTestWinsockControl::connectSendsAndReceivesByteExact() {
    QFETCH(Peer, peer);
    QFETCH(qsizetype, nSize);
    if (peer == Peer::Socat && !CSocatPeer::IsInstalled())
        QSKIP("socat is not installed");
    CEchoPeer echo;
    QVERIFY(echo.Start(peer, CSocatPeer::Tcp));

    CMSWinsockControl sock(CMSWinsockControl::sckTCPProtocol);
    // sink.m_data is what the test compares against the payload once the whole echo is in.
    CStreamSink sink(sock);
    QSignalSpy connected(&sock, &CMSWinsockControl::Connected);
    sock.Connect("127.0.0.1", echo.Port());
    QVERIFY(connected.wait());
    QCOMPARE(sock.GetState(), CMSWinsockControl::sckConnected);
    QVERIFY(sock.GetLocalPort() != 0);

    // Progress as a list of bytes sent, each with what remained; -1 marks the completion.
    QList<std::pair<long, long>> events;
    // Each progress event is (bytes sent in this step, bytes still to send).
    connect(&sock, &CMSWinsockControl::SendProgress, this, [&](long nSent, long nRemaining) {
        events.append({nSent, nRemaining});
    });
    connect(&sock, &CMSWinsockControl::SendComplete, this, [&] { events.append({-1, -1}); });
    const QByteArray payload = Pattern(nSize);
    sock.SendData(payload);

    // The 60-second limit covers the 12 MiB row.
    QTRY_COMPARE_WITH_TIMEOUT(sink.m_data.size(), nSize, 60000);
    QVERIFY(sink.m_data == payload);
    QVERIFY(!events.isEmpty());
    QCOMPARE(events.constLast(), std::make_pair(-1L, -1L));
    long nTotal = 0;
    // The final completion entry is skipped. Each progress step must be positive, and its
    // remaining count must equal the size minus the running total. For size 10 with steps (4,6)
    // and (6,0), the running totals are 4 and 10, matching remaining counts of 6 and 0.
    for (qsizetype i = 0; i + 1 < events.size(); ++i) {
        QVERIFY(events[i].first > 0);
        nTotal += events[i].first;
        QCOMPARE(events[i].second, long(nSize) - nTotal);
    }
    // The steps must add up to exactly the size, so no byte is counted twice or left out.
    QCOMPARE(nTotal, long(nSize));
    QCOMPARE(sock.BytesToSend(), 0);
}

void CTestWinsockControl::listenAndAccept_data() {
    QTest::addColumn<bool>("bOnListener");
    QTest::newRow("on a second control") << false;
    QTest::newRow("on the listener itself") << true;
}

void CTestWinsockControl::listenAndAccept() {
    QFETCH(bool, bOnListener);
    CMSWinsockControl listener(CMSWinsockControl::sckTCPProtocol);
    // Port 0 lets the system pick a port, which GetLocalPort reads back once the control is
    // listening.
    listener.SetLocalPort(0);
    listener.Listen();
    QCOMPARE(listener.GetState(), CMSWinsockControl::sckListening);
    const long nPort = listener.GetLocalPort();
    QVERIFY(nPort > 0);

    CEchoDevice device;
    QSignalSpy requests(&listener, &CMSWinsockControl::ConnectionRequest);
    device.ConnectTcp("127.0.0.1", quint16(nPort));
    QVERIFY(requests.wait());
    CMSWinsockControl second(CMSWinsockControl::sckTCPProtocol);
    // In the "on the listener itself" row the listener takes the connection, and its own state
    // then has to be sckConnected.
    CMSWinsockControl& link = bOnListener ? listener : second;
    CStreamSink sink(link);
    // The first argument of ConnectionRequest is the request id that Accept takes.
    link.Accept(listener, requests.first().first().toLongLong());
    QCOMPARE(link.GetState(), CMSWinsockControl::sckConnected);

    const QByteArray payload = Pattern(3 * 1024 * 1024);
    link.SendData(payload);
    QTRY_COMPARE_WITH_TIMEOUT(sink.m_data.size(), payload.size(), 30000);
    QVERIFY(sink.m_data == payload);
}

void CTestWinsockControl::udpRoundTrip_data() {
    QTest::addColumn<Peer>("peer");
    QTest::addColumn<qsizetype>("nSize");
    QTest::newRow("echo device, one byte") << Peer::Device << qsizetype(1);
    QTest::newRow("echo device, 1460") << Peer::Device << qsizetype(1460);
    // kMaxDatagram is the largest datagram the control sends over IPv4.
    QTest::newRow("echo device, largest") << Peer::Device << CMSWinsockControl::kMaxDatagram;
    QTest::newRow("socat, 1460") << Peer::Socat << qsizetype(1460);
}

void CTestWinsockControl::udpRoundTrip() {
    QFETCH(Peer, peer);
    QFETCH(qsizetype, nSize);
    if (peer == Peer::Socat && !CSocatPeer::IsInstalled())
        QSKIP("socat is not installed");
    CEchoPeer echo;
    QVERIFY(echo.Start(peer, CSocatPeer::Udp));

    CMSWinsockControl sock(CMSWinsockControl::sckUDPProtocol);
    sock.SetRemoteHost("127.0.0.1");
    sock.SetRemotePort(echo.Port());
    QSignalSpy arrivals(&sock, &CMSWinsockControl::DataArrival);
    const QByteArray payload = Pattern(nSize);
    // Three rounds on one socket. Each round expects exactly one arrival, with a count equal to
    // the size sent, so a datagram is never split or merged.
    for (int nRound = 1; nRound <= 3; ++nRound) {
        sock.SendData(payload);
        QVERIFY(arrivals.wait());
        QCOMPARE(arrivals.count(), 1);
        QCOMPARE(arrivals.takeFirst().first().toLongLong(), nSize);
        QVERIFY(sock.GetData(long(nSize)) == payload);
    }
    QVERIFY(sock.GetLocalPort() != 0);
}

void CTestWinsockControl::udpPeerNameIsLookedUpWithoutBlocking_data() {
    QTest::addColumn<QString>("strHost");
    QTest::addColumn<bool>("bResolves");
    QTest::newRow("localhost") << "localhost" << true;
    QTest::newRow("a name that does not resolve") << "nonexistent.invalid" << false;
}

void CTestWinsockControl::udpPeerNameIsLookedUpWithoutBlocking() {
    QFETCH(QString, strHost);
    QFETCH(bool, bResolves);
    CEchoDevice device;
    const quint16 nPort = device.BindUdp();
    CMSWinsockControl sock(CMSWinsockControl::sckUDPProtocol);
    QSignalSpy aimed(&sock, &CMSWinsockControl::PeerAimed);
    QSignalSpy errors(&sock, &CMSWinsockControl::Error);
    QSignalSpy arrivals(&sock, &CMSWinsockControl::DataArrival);
    sock.SetRemoteHost(strHost);
    sock.SetRemotePort(nPort);
    // The call returns at once, the answer comes as an event; what is sent meanwhile waits.
    QVERIFY(!sock.AimAtPeer());
    sock.SendData("one");
    sock.SendData("two");
    QCOMPARE(aimed.count(), 0);
    // A failed lookup raises Error with kHostNotFound and the host in the message. The held sends
    // are dropped (BytesToSend is 0) and none reach the device.
    if (!bResolves) {
        QVERIFY(errors.wait(30000));
        QCOMPARE(errors.first().at(0).toInt(), CSocketException::kHostNotFound);
        QCOMPARE(errors.first().at(1).toString(),
                 QStringLiteral("Host not found: nonexistent.invalid"));
        QCOMPARE(aimed.count(), 0);
        QCOMPARE(sock.BytesToSend(), 0);
        QCOMPARE(device.DatagramsReceived(), 0);
        return;
    }
    QVERIFY(aimed.wait());
    // Once PeerAimed has fired, AimAtPeer returns true.
    QVERIFY(sock.AimAtPeer());
    // The held datagrams go out in the order they were sent, so "one" is echoed before "two". 100
    // bytes is more than either needs.
    for (const QByteArray& expected : {QByteArray("one"), QByteArray("two")}) {
        QTRY_VERIFY(!arrivals.isEmpty());
        arrivals.clear();
        QCOMPARE(sock.GetData(100), expected);
    }
    QCOMPARE(errors.count(), 0);
}

void CTestWinsockControl::udpNewPeerNeverGetsTheOldAddress() {
    CEchoDevice oldDevice;
    CEchoDevice newDevice;
    const quint16 nOldPort = oldDevice.BindUdp();
    const quint16 nNewPort = newDevice.BindUdp();
    CMSWinsockControl sock(CMSWinsockControl::sckUDPProtocol);
    QSignalSpy arrivals(&sock, &CMSWinsockControl::DataArrival);
    sock.SetRemoteHost("127.0.0.1");
    sock.SetRemotePort(nOldPort);
    sock.SendData("old");
    QVERIFY(arrivals.wait());
    QCOMPARE(sock.GetData(100), QByteArray("old"));

    // Sent while the new peer's name is looked up: held for it, never sent to the old one.
    sock.SetRemoteHost("localhost");
    sock.SetRemotePort(nNewPort);
    sock.SendData("new");
    QVERIFY(arrivals.wait());
    QCOMPARE(sock.GetData(100), QByteArray("new"));
    // The old device received only "old", so "new" went only to the new peer.
    QCOMPARE(oldDevice.DatagramsReceived(), 1);
    QCOMPARE(newDevice.DatagramsReceived(), 1);
}

void CTestWinsockControl::udpDropsOtherSenders() {
    CEchoDevice device;
    const quint16 nEchoPort = device.BindUdp();
    QVERIFY(nEchoPort != 0);
    CMSWinsockControl sock(CMSWinsockControl::sckUDPProtocol);
    sock.SetRemoteHost("127.0.0.1");
    sock.SetRemotePort(nEchoPort);
    QSignalSpy arrivals(&sock, &CMSWinsockControl::DataArrival);
    sock.SendData("first");
    QVERIFY(arrivals.wait());
    QCOMPARE(sock.GetData(100), QByteArray("first"));

    // The stranger's datagram is queued ahead of the echo, so a leak would arrive first.
    QUdpSocket stranger;
    // Port 0 gives the stranger any free loopback port.
    QVERIFY(stranger.bind(QHostAddress::LocalHost, 0));
    QCOMPARE(
        stranger.writeDatagram("stranger", QHostAddress::LocalHost, quint16(sock.GetLocalPort())),
        qint64(8));
    sock.SendData("second");
    QVERIFY(arrivals.wait());
    // The count is 2 because the echo of "first" is still in the spy. The stranger's datagram
    // raised no DataArrival, and the data read is the echo of "second".
    QCOMPARE(arrivals.count(), 2);
    QCOMPARE(sock.GetData(100), QByteArray("second"));
}

// Where the UDP echo runs: on a thread of its own, on this test's event loop, or in socat.
enum class EUdpPeer { OwnThread, ThisLoop, Socat };
Q_DECLARE_METATYPE(EUdpPeer)

void CTestWinsockControl::udpStopAndWaitKeepsTheLoopServed_data() {
    QTest::addColumn<EUdpPeer>("nPeer");
    QTest::newRow("echo device on a thread of its own") << EUdpPeer::OwnThread;
    // Its echo needs this very loop: awaiting it in place would only delay it.
    QTest::newRow("echo device on this loop") << EUdpPeer::ThisLoop;
    QTest::newRow("socat") << EUdpPeer::Socat;
}

// Each echo's handler sends the next datagram, as a stop-and-wait round does: the echoes that
// the socket awaits in place all come, in order, and timers still run while the series does.
void CTestWinsockControl::udpStopAndWaitKeepsTheLoopServed() {
    QFETCH(EUdpPeer, nPeer);
    CThreadedEchoDevice threaded;
    CEchoPeer local;
    quint16 nPort = 0;
    if (nPeer == EUdpPeer::OwnThread) {
        QVERIFY2(threaded.Start(), qPrintable(threaded.ErrorString()));
        nPort = threaded.UdpPort();
    } else {
        if (nPeer == EUdpPeer::Socat && !CSocatPeer::IsInstalled())
            QSKIP("socat is not installed");
        QVERIFY(
            local.Start(nPeer == EUdpPeer::Socat ? Peer::Socat : Peer::Device, CSocatPeer::Udp));
        nPort = local.Port();
    }
    // 3000 round trips, each waiting for the previous echo before the next send.
    constexpr int kDatagrams = 3000;
    // datagram(n) is n in decimal, padded on the left with dots to 64 bytes: datagram(7) is 63
    // dots followed by "7".
    const auto datagram = [](int n) { return QByteArray::number(n).rightJustified(64, '.'); };
    CMSWinsockControl sock(CMSWinsockControl::sckUDPProtocol);
    sock.SetRemoteHost("127.0.0.1");
    sock.SetRemotePort(nPort);
    int nEchoed = 0;
    int nWrong = 0;
    // The handler checks each echo against the datagram with the index counted so far, then sends
    // the next one until all 3000 have come back.
    connect(&sock, &CMSWinsockControl::DataArrival, this, [&](long nBytes) {
        nWrong += sock.GetData(nBytes) == datagram(nEchoed) ? 0 : 1;
        if (++nEchoed < kDatagrams)
            sock.SendData(datagram(nEchoed));
    });
    int nTicksInFlight = 0;
    QTimer ticker;
    // A zero-interval timer counts the ticks that fire while the series is still running. At least
    // one tick shows that timers were served during the series.
    connect(&ticker, &QTimer::timeout, this, [&] { nTicksInFlight += nEchoed < kDatagrams; });
    ticker.start(0);
    sock.SendData(datagram(0));
    QTRY_COMPARE_WITH_TIMEOUT(nEchoed, kDatagrams, 60000);
    QCOMPARE(nWrong, 0);
    QVERIFY(nTicksInFlight > 0);
}

void CTestWinsockControl::refusedConnectRaisesError() {
    // No one listens on this port, so the connection is refused.
    const quint16 nPort = FreeLoopbackPort();
    QVERIFY(nPort != 0);
    CMSWinsockControl sock(CMSWinsockControl::sckTCPProtocol);
    QSignalSpy errors(&sock, &CMSWinsockControl::Error);
    QSignalSpy connected(&sock, &CMSWinsockControl::Connected);
    sock.Connect("127.0.0.1", nPort);
    QVERIFY(errors.wait());
    // The error code is the errno value. The state ends as sckError and Connected is never
    // emitted.
    QCOMPARE(errors.first().at(0).toInt(), ECONNREFUSED);
    QVERIFY(!errors.first().at(1).toString().isEmpty());
    QCOMPARE(sock.GetState(), CMSWinsockControl::sckError);
    QCOMPARE(connected.count(), 0);
}

void CTestWinsockControl::resetBeforeTheFirstSendIsAReset() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    CMSWinsockControl sock(CMSWinsockControl::sckTCPProtocol);
    QSignalSpy connected(&sock, &CMSWinsockControl::Connected);
    QSignalSpy errors(&sock, &CMSWinsockControl::Error);
    QSignalSpy closed(&sock, &CMSWinsockControl::PeerClosed);
    sock.Connect("127.0.0.1", server.serverPort());
    QVERIFY(connected.wait());
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket* pPeer = server.nextPendingConnection();
    const linger reset{1, 0}; // a close that resets
    // SO_LINGER on with a zero timeout makes the peer's close send a reset instead of an orderly
    // shutdown.
    QVERIFY(::setsockopt(int(pPeer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset,
                         sizeof reset) == 0);
    pPeer->abort();
    QThread::msleep(50); // the reset is in before the send that meets it, and not yet read
    // 64 KiB is sent into the connection that has already been reset.
    sock.SendData(QByteArray(64 * 1024, 'x'));
    QVERIFY(errors.wait());
    // The reset is reported as Error with ECONNRESET, not as PeerClosed.
    QCOMPARE(errors.first().at(0).toInt(), ECONNRESET);
    QCOMPARE(closed.count(), 0);
}

void CTestWinsockControl::listenOnBusyPortThrows() {
    CEchoDevice device;
    const quint16 nBusyPort = device.ListenTcp();
    QVERIFY(nBusyPort != 0);
    CMSWinsockControl sock(CMSWinsockControl::sckTCPProtocol);
    sock.SetLocalPort(nBusyPort);
    try {
        sock.Listen();
        QFAIL("Listen on a busy port succeeded");
    } catch (const CSocketException& e) {
        // Listen throws with EADDRINUSE and a non-empty message, and the control stays sckClosed.
        QCOMPARE(e.GetError(), EADDRINUSE);
        QVERIFY(!e.GetErrorMessage().isEmpty());
    }
    QCOMPARE(sock.GetState(), CMSWinsockControl::sckClosed);
}

void CTestWinsockControl::secondAcceptOnLiveLinkFails() {
    CMSWinsockControl listener(CMSWinsockControl::sckTCPProtocol);
    listener.Listen();
    const quint16 nPort = quint16(listener.GetLocalPort());
    QSignalSpy requests(&listener, &CMSWinsockControl::ConnectionRequest);
    CMSWinsockControl link(CMSWinsockControl::sckTCPProtocol);
    CStreamSink sink(link);

    CEchoDevice first;
    first.ConnectTcp("127.0.0.1", nPort);
    QVERIFY(requests.wait());
    link.Accept(listener, requests.takeFirst().first().toLongLong());

    CEchoDevice second;
    QSignalSpy secondGone(&second, &CEchoDevice::TcpDisconnected);
    second.ConnectTcp("127.0.0.1", nPort);
    QVERIFY(requests.wait());
    // Accept onto a link that is already connected throws.
    QVERIFY_THROWS_EXCEPTION(CSocketException,
                             link.Accept(listener, requests.takeFirst().first().toLongLong()));
    // The refused second client sees its connection closed.
    QVERIFY(secondGone.wait());

    // The first connection survives the failed Accept and still carries data. The second client
    // never got any of it echoed.
    QCOMPARE(link.GetState(), CMSWinsockControl::sckConnected);
    link.SendData("still here");
    QTRY_COMPARE(sink.m_data, QByteArray("still here"));
    QCOMPARE(second.TcpBytesEchoed(), 0);
}

void CTestWinsockControl::requestsBelongToTheirListener() {
    CMSWinsockControl listener(CMSWinsockControl::sckTCPProtocol);
    CMSWinsockControl other(CMSWinsockControl::sckTCPProtocol);
    listener.Listen();
    other.Listen();
    QSignalSpy requests(&listener, &CMSWinsockControl::ConnectionRequest);
    CEchoDevice first;
    CEchoDevice second;
    first.ConnectTcp("127.0.0.1", quint16(listener.GetLocalPort()));
    second.ConnectTcp("127.0.0.1", quint16(listener.GetLocalPort()));
    // Both connection requests reach the same listener, each with its own id.
    QTRY_COMPARE(requests.count(), 2);
    const long nFirst = requests.at(0).first().toLongLong();
    const long nSecond = requests.at(1).first().toLongLong();
    QVERIFY(other.RequestPeerName(nFirst).isEmpty());
    QVERIFY(listener.RequestPeerName(nFirst).startsWith(QStringLiteral("127.0.0.1:")));

    // Another listener knows nothing of the request; its own still hands it over.
    CMSWinsockControl link(CMSWinsockControl::sckTCPProtocol);
    try {
        link.Accept(other, nFirst);
        QFAIL("a request of another listener was accepted");
    } catch (const CSocketException& e) {
        // Accepting another listener's request fails with EBADF.
        QCOMPARE(e.GetError(), EBADF);
    }
    link.Accept(listener, nFirst);
    QCOMPARE(link.GetState(), CMSWinsockControl::sckConnected);

    // A closed listener takes its requests not yet accepted with it.
    QSignalSpy secondGone(&second, &CEchoDevice::TcpDisconnected);
    // The client behind the request still pending (nSecond) is disconnected when the listener
    // closes.
    listener.Close();
    QVERIFY(secondGone.wait());
    CMSWinsockControl late(CMSWinsockControl::sckTCPProtocol);
    // Accepting a request of a closed listener throws, and the control stays sckClosed.
    QVERIFY_THROWS_EXCEPTION(CSocketException, late.Accept(listener, nSecond));
    QCOMPARE(late.GetState(), CMSWinsockControl::sckClosed);
}

void CTestWinsockControl::closeOnClosedSocketDoesNothing() {
    CEchoDevice device;
    const quint16 nPort = device.ListenTcp();
    QVERIFY(nPort != 0);
    CMSWinsockControl sock(CMSWinsockControl::sckTCPProtocol);
    QSignalSpy errors(&sock, &CMSWinsockControl::Error);
    sock.Close(); // never opened
    QCOMPARE(sock.GetState(), CMSWinsockControl::sckClosed);

    QSignalSpy connected(&sock, &CMSWinsockControl::Connected);
    sock.Connect("127.0.0.1", nPort);
    QVERIFY(connected.wait());
    sock.Close();
    sock.Close(); // already closed
    QCOMPARE(sock.GetState(), CMSWinsockControl::sckClosed);
    // Neither Close raised an Error.
    QCOMPARE(errors.count(), 0);
    // A closed control connects again.
    sock.Connect("127.0.0.1", nPort);
    QVERIFY(connected.wait());
}

void CTestWinsockControl::udpOversizeDatagramThrows() {
    CEchoDevice device;
    const quint16 nPort = device.BindUdp();
    CMSWinsockControl sock(CMSWinsockControl::sckUDPProtocol);
    sock.SetRemoteHost("127.0.0.1");
    sock.SetRemotePort(nPort);
    try {
        // One byte over kMaxDatagram makes SendData throw EMSGSIZE at once, so nothing reaches the
        // device.
        sock.SendData(QByteArray(CMSWinsockControl::kMaxDatagram + 1, 'x'));
        QFAIL("an oversize datagram was sent");
    } catch (const CSocketException& e) {
        QCOMPARE(e.GetError(), EMSGSIZE);
    }
    QCOMPARE(device.DatagramsReceived(), 0);
}

// Runs the tests with a core application only, without a GUI.
QTEST_GUILESS_MAIN(CTestWinsockControl)
#include "tst_winsock_control.moc"
