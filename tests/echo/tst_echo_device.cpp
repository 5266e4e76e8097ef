/*
 * Tests an echo device over loopback TCP and UDP, driving it with Qt sockets, a raw POSIX socket,
 * and a CMSWinsockControl whose received bytes a CStreamSink collects. Each test builds its own
 * CEchoDevice, then listens, binds or connects out, sends a Pattern payload and checks the echo
 * byte for byte. It also checks counters such as TcpBytesEchoed and DatagramsReceived, and the
 * TcpConnected and TcpDisconnected signals. Fault tests call SetFaults before the device starts,
 * and their data rows give the expected echo and how the link should end. Waits use QTRY macros or
 * processEvents loops, because the device and sockets only make progress while events are
 * processed.
 */
#include "echo/echo_device.h"
#include "net/winsock_control.h"
#include "stream_sink.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <cerrno>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// Bytes that differ from their neighbours, so a shifted or swapped echo never matches.
QByteArray Pattern(qsizetype nSize, int nSeed = 0) {
    // The i*7 term alone repeats every 256 bytes; the i/251 term adds 1 or 2 across such a shift,
    // so a 256-byte slip still mismatches. Example: i=0 gives 0, i=1 gives 7, i=251 gives
    // (1757+1)&0xFF = 222. Different seeds differ at every position.
    QByteArray data(nSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < nSize; ++i)
        data[i] = char((i * 7 + i / 251 + nSeed) & 0xFF);
    return data;
}

// The array is taken by value, so the caller's copy stays intact. Inverting every bit always
// changes the byte, for example 70 becomes 185. nAt must lie inside the array.
QByteArray Flipped(QByteArray data, qsizetype nAt) {
    data[nAt] = char(~data[nAt]);
    return data;
}

// Names the way a faulted TCP link should finish, which picks what tcpFaults waits on: Open waits
// for the expected size, PeerClosed for the sink's close flag, and Reset for ECONNRESET.
enum class End { Open, PeerClosed, Reset };

} // namespace

// Registration lets QTest::addColumn and QFETCH carry these types as data columns.
Q_DECLARE_METATYPE(CEchoFaults)
Q_DECLARE_METATYPE(End)

class CTestEchoDevice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tcpListenEchoesByteExact_data();
    void tcpListenEchoesByteExact();
    void tcpHalfCloseStillEchoesAll_data();
    void tcpHalfCloseStillEchoesAll();
    void tcpSmallWritesToAStalledReaderKeepTheirOrder();
    void tcpListenServesConcurrentLinks();
    void tcpConnectOutEchoes();
    void tcpConnectOutRefusedSetsError();
    void udpEchoesByteExact_data();
    void udpEchoesByteExact();
    void tcpFaults_data();
    void tcpFaults();
    void udpFaults_data();
    void udpFaults();
    void stopReleasesPorts();
    void listenOnBusyPortFails();
};

void CTestEchoDevice::tcpListenEchoesByteExact_data() {
    QTest::addColumn<qsizetype>("nSize");
    QTest::newRow("one byte") << qsizetype(1);
    QTest::newRow("64 KiB") << qsizetype(64 * 1024);
    // Larger than the device lets itself hold, so reading must pause and resume.
    QTest::newRow("24 MiB and a bit") << qsizetype(24 * 1024 * 1024 + 17);
}

void CTestEchoDevice::tcpListenEchoesByteExact() {
    QFETCH(qsizetype, nSize);
    CEchoDevice device;
    const quint16 nPort = device.ListenTcp();
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    // The spy is attached before the client connects, so the single connection is counted.
    QSignalSpy connected(&device, &CEchoDevice::TcpConnected);

    CMSWinsockControl sock(CMSWinsockControl::sckTCPProtocol);
    CStreamSink sink(sock);
    QSignalSpy up(&sock, &CMSWinsockControl::Connected);
    sock.Connect("127.0.0.1", nPort);
    QVERIFY(up.wait());
    const QByteArray payload = Pattern(nSize);
    sock.SendData(payload);

    // The generous timeout covers the 24 MiB row, whose echo pauses and resumes many times.
    QTRY_COMPARE_WITH_TIMEOUT(sink.m_data.size(), nSize, 60000);
    QVERIFY(sink.m_data == payload);
    // An exact match rules out bytes counted twice across pauses, and one client must give exactly
    // one TcpConnected.
    QCOMPARE(device.TcpBytesEchoed(), nSize);
    QCOMPARE(connected.count(), 1);
}

void CTestEchoDevice::tcpHalfCloseStillEchoesAll_data() {
    // Uses the same sizes, so the half-close also meets the case where the device must pause
    // reading.
    tcpListenEchoesByteExact_data();
}

// A peer that stops sending (as ncat does at the end of its input) still gets every byte back,
// and only then the close.
void CTestEchoDevice::tcpHalfCloseStillEchoesAll() {
    QFETCH(qsizetype, nSize);
    CEchoDevice device;
    const quint16 nPort = device.ListenTcp();
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    QSignalSpy devDisconnected(&device, &CEchoDevice::TcpDisconnected);

    QTcpSocket client;
    // A slow reader keeps the device holding echo when the end of the stream reaches it.
    client.setReadBufferSize(16 * 1024);
    QByteArray echo;
    // Echo is gathered on every readyRead because the capped read buffer holds at most 16 KiB at a
    // time.
    connect(&client, &QTcpSocket::readyRead, this, [&] { echo += client.readAll(); });
    QSignalSpy closed(&client, &QTcpSocket::disconnected);
    client.connectToHost(QHostAddress::LocalHost, nPort);
    QVERIFY(client.waitForConnected());
    const QByteArray payload = Pattern(nSize, 3);
    client.write(payload);
    // Only what the kernel has taken may be followed by the end of the stream.
    QTRY_VERIFY_WITH_TIMEOUT(client.bytesToWrite() == 0, 60000);
    // shutdown on the raw descriptor ends only the sending direction, so the echo can still arrive
    // on the read side.
    QCOMPARE(::shutdown(int(client.socketDescriptor()), SHUT_WR), 0);

    // disconnected only follows the device closing its side, which by the rule under test comes
    // after the last echoed byte.
    QTRY_VERIFY_WITH_TIMEOUT(closed.count() == 1, 60000);
    // Takes whatever was still buffered when the disconnect arrived and no readyRead handler had
    // drained it.
    echo += client.readAll();
    QCOMPARE(echo.size(), nSize);
    QVERIFY(echo == payload);
    QCOMPARE(device.TcpBytesEchoed(), nSize);
    QTRY_COMPARE(devDisconnected.count(), 1);
}

// A reader that stops reading makes the device queue its echo; small pieces that come in
// meanwhile are joined in the queue, and must still come back whole and in order.
void CTestEchoDevice::tcpSmallWritesToAStalledReaderKeepTheirOrder() {
    CEchoDevice device;
    const quint16 nPort = device.ListenTcp();
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    // A plain socket with a small receive buffer, so its window shuts while it does not read.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // SO_RCVBUF is set before connect so the small window applies from the handshake onward.
    QVERIFY(fd >= 0);
    const int nSmall = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &nSmall, sizeof nSmall);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(nPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Non-blocking is switched on only after a blocking connect; later send and recv calls return
    // -1 instead of stalling the event loop the device needs.
    QCOMPARE(::fcntl(fd, F_SETFL, O_NONBLOCK), 0);

    // More than the kernel lets the device send ahead, so its own queue holds the rest; each
    // piece is echoed before the next goes, so the device reads them one by one.
    const QByteArray payload = Pattern(6 * 1024 * 1024 + 5, 5);
    // 6291461 bytes in 700-byte pieces makes 8988 sends, the last one 561 bytes.
    constexpr qsizetype kPiece = 700;
    // One deadline covers both loops; if it runs out, both stop and the size comparison fails.
    QDeadlineTimer deadline(60000);
    for (qsizetype nSent = 0; nSent < payload.size() && !deadline.hasExpired();) {
        const qsizetype nWant = std::min(kPiece, payload.size() - nSent);
        const ssize_t n = ::send(fd, payload.constData() + nSent, size_t(nWant), 0);
        // A send that returns -1 (full buffer) counts as 0, so the same piece is tried again on
        // the next pass.
        nSent += std::max<ssize_t>(n, 0);
        while (device.TcpBytesEchoed() < nSent && !deadline.hasExpired())
            QCoreApplication::processEvents();
    }
    QByteArray echo;
    char buffer[65536];
    // recv returns -1 while nothing is waiting, so only positive counts are appended.
    // processEvents lets the device flush its queue as the window opens.
    while (echo.size() < payload.size() && !deadline.hasExpired()) {
        const ssize_t nRead = ::recv(fd, buffer, sizeof buffer, 0);
        if (nRead > 0)
            echo.append(buffer, nRead);
        QCoreApplication::processEvents();
    }
    ::close(fd);
    QCOMPARE(echo.size(), payload.size());
    QVERIFY(echo == payload);
}

// Two links carry different seeds and sizes, so echo crossing from one link to the other would
// fail the byte comparisons.
void CTestEchoDevice::tcpListenServesConcurrentLinks() {
    CEchoDevice device;
    const quint16 nPort = device.ListenTcp();
    QVERIFY(nPort != 0);
    QSignalSpy disconnected(&device, &CEchoDevice::TcpDisconnected);
    CMSWinsockControl sockA(CMSWinsockControl::sckTCPProtocol);
    CMSWinsockControl sockB(CMSWinsockControl::sckTCPProtocol);
    CStreamSink sinkA(sockA);
    CStreamSink sinkB(sockB);
    QSignalSpy upA(&sockA, &CMSWinsockControl::Connected);
    QSignalSpy upB(&sockB, &CMSWinsockControl::Connected);
    sockA.Connect("127.0.0.1", nPort);
    sockB.Connect("127.0.0.1", nPort);
    QTRY_VERIFY(upA.count() == 1 && upB.count() == 1);

    const QByteArray payloadA = Pattern(300000, 1);
    const QByteArray payloadB = Pattern(200000, 2);
    sockA.SendData(payloadA);
    sockB.SendData(payloadB);
    QTRY_VERIFY(sinkA.m_data.size() == payloadA.size() && sinkB.m_data.size() == payloadB.size());
    QVERIFY(sinkA.m_data == payloadA);
    QVERIFY(sinkB.m_data == payloadB);

    sockA.Close();
    // Only A's close should count; B is still open.
    QTRY_COMPARE(disconnected.count(), 1);
    // The link left open still echoes after its neighbour went.
    sockB.SendData("after");
    // The 5 is the length of "after", added to B's earlier echo.
    QTRY_COMPARE(sinkB.m_data.size(), payloadB.size() + 5);
    QVERIFY(sinkB.m_data.endsWith("after"));
}

void CTestEchoDevice::tcpConnectOutEchoes() {
    // The tester listens on a port the system picks, and the device connects out to it.
    QTcpServer tester;
    QVERIFY(tester.listen(QHostAddress::LocalHost));
    CEchoDevice device;
    QSignalSpy connected(&device, &CEchoDevice::TcpConnected);
    QSignalSpy disconnected(&device, &CEchoDevice::TcpDisconnected);
    device.ConnectTcp("127.0.0.1", tester.serverPort());
    QVERIFY(connected.wait());
    QTRY_VERIFY(tester.hasPendingConnections());
    // The returned socket is a child of the tester server, which deletes it at the end of the
    // test.
    QTcpSocket* pLink = tester.nextPendingConnection();

    const QByteArray payload = Pattern(1024 * 1024 + 3);
    pLink->write(payload);
    QByteArray echo;
    // The expression appends on every retry, so the echo builds up until it covers the payload.
    QTRY_VERIFY_WITH_TIMEOUT((echo += pLink->readAll()).size() >= payload.size(), 30000);
    QVERIFY(echo == payload);

    // Closing the tester's end must lead the device to report TcpDisconnected.
    pLink->close();
    QVERIFY(disconnected.wait());
}

void CTestEchoDevice::tcpConnectOutRefusedSetsError() {
    quint16 nClosedPort = 0;
    {
        // Listening and then closing at the end of the block leaves a port number with no listener
        // for the refused connect.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        nClosedPort = probe.serverPort();
    }
    CEchoDevice device;
    QSignalSpy connected(&device, &CEchoDevice::TcpConnected);
    device.ConnectTcp("127.0.0.1", nClosedPort);
    // The refusal surfaces asynchronously, so the error string is polled rather than read at once.
    QTRY_VERIFY(!device.ErrorString().isEmpty());
    QCOMPARE(connected.count(), 0);
}

void CTestEchoDevice::udpEchoesByteExact_data() {
    QTest::addColumn<qsizetype>("nSize");
    QTest::newRow("one byte") << qsizetype(1);
    // 1460 is the usual TCP payload within a 1500-byte Ethernet frame.
    QTest::newRow("Ethernet payload") << qsizetype(1460);
    // 65507 is 65535 minus the 8-byte UDP header and the 20-byte IPv4 header.
    QTest::newRow("largest datagram") << qsizetype(65507);
}

void CTestEchoDevice::udpEchoesByteExact() {
    QFETCH(qsizetype, nSize);
    CEchoDevice device;
    const quint16 nPort = device.BindUdp();
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    QUdpSocket tester;
    QVERIFY(tester.bind(QHostAddress::LocalHost, 0));
    const QByteArray payload = Pattern(nSize);
    QCOMPARE(tester.writeDatagram(payload, QHostAddress::LocalHost, nPort), nSize);

    QTRY_VERIFY(tester.hasPendingDatagrams());
    const QNetworkDatagram echo = tester.receiveDatagram();
    QVERIFY(echo.data() == payload);
    // The echo must come back from the port the device bound, not from some other socket.
    QCOMPARE(echo.senderPort(), int(nPort));
    QCOMPARE(device.DatagramsReceived(), 1);
}

void CTestEchoDevice::tcpFaults_data() {
    QTest::addColumn<CEchoFaults>("faults");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<End>("end");
    const QByteArray payload = Pattern(100);
    CEchoFaults f;

    f = {};
    f.nFlipOffset = 10;
    QTest::newRow("flip a byte") << f << Flipped(payload, 10) << End::Open;
    f = {};
    f.nFlipOffset = 1000;
    // Offset 1000 lies beyond the 100-byte stream, so the echo must come back unchanged.
    QTest::newRow("flip past the stream") << f << payload << End::Open;
    f = {};
    f.extra = "XYZ";
    QTest::newRow("extra bytes") << f << payload + "XYZ" << End::Open;
    f = {};
    f.splitSizes = {10, 30};
    QTest::newRow("split") << f << payload << End::Open;
    f = {};
    f.nCloseAfter = 50;
    QTest::newRow("close after") << f << payload.left(50) << End::PeerClosed;
    // f is not cleared here, so this row keeps nCloseAfter 50 and adds the reset.
    f.bResetAfter = true;
    QTest::newRow("reset after") << f << payload.left(50) << End::Reset;
    // Closing once the whole payload is in shows the silence without waiting for nothing.
    f = {};
    f.bSilent = true;
    f.nCloseAfter = payload.size();
    QTest::newRow("silent") << f << QByteArray() << End::PeerClosed;
}

void CTestEchoDevice::tcpFaults() {
    QFETCH(CEchoFaults, faults);
    QFETCH(QByteArray, expected);
    QFETCH(End, end);
    CEchoDevice device;
    device.SetFaults(faults);
    const quint16 nPort = device.ListenTcp();
    QVERIFY(nPort != 0);
    CMSWinsockControl sock(CMSWinsockControl::sckTCPProtocol);
    CStreamSink sink(sock);
    QSignalSpy up(&sock, &CMSWinsockControl::Connected);
    sock.Connect("127.0.0.1", nPort);
    QVERIFY(up.wait());
    // Sends the same Pattern(100) that the data rows derived their expected bytes from.
    sock.SendData(Pattern(100));

    if (end == End::Open)
        QTRY_COMPARE(sink.m_data.size(), expected.size());
    else if (end == End::PeerClosed)
        QTRY_VERIFY(sink.m_bPeerClosed);
    else
        QTRY_COMPARE(sink.m_nError, ECONNRESET);
    // Content is compared for every row, including the empty echo of the silent row.
    QCOMPARE(sink.m_data, expected);
    // Splitting leaves the bytes as they were, so it shows only as the sink seeing more than one
    // arrival.
    if (!faults.splitSizes.isEmpty())
        QVERIFY2(sink.m_arrivals.size() > 1, "the echo came in one piece");
}

void CTestEchoDevice::udpFaults_data() {
    QTest::addColumn<CEchoFaults>("faults");
    QTest::addColumn<QList<QByteArray>>("expected");
    // Seeds 1 to 6 make each datagram distinct, so drops, duplicates and reordering show in the
    // comparison.
    constexpr int kCount = 6;
    QList<QByteArray> sent;
    for (int i = 1; i <= kCount; ++i)
        sent.append(Pattern(100, i));
    CEchoFaults f;

    QTest::newRow("none") << f << sent;
    f = {};
    f.nDropEvery = 3;
    // Counting from 1, the 3rd and 6th datagrams (indices 2 and 5) are dropped, which leaves four.
    QTest::newRow("drop every 3rd") << f << QList<QByteArray>{sent[0], sent[1], sent[3], sent[4]};
    f = {};
    f.nShortenBy = 5;
    QList<QByteArray> shortened;
    for (const QByteArray& d : sent)
        shortened.append(d.left(95));
    QTest::newRow("shorten by 5") << f << shortened;
    f = {};
    f.nDuplicateEvery = 2;
    // The 2nd, 4th and 6th come back twice, so 6 sent yield 9 received.
    QTest::newRow("duplicate every 2nd")
        << f << QList<QByteArray>{sent[0], sent[1], sent[1], sent[2], sent[3],
                                  sent[3], sent[4], sent[5], sent[5]};
    f = {};
    f.nFlipDatagramByte = 7;
    QList<QByteArray> flipped;
    for (const QByteArray& d : sent)
        flipped.append(Flipped(d, 7));
    QTest::newRow("flip byte 7") << f << flipped;
    f = {};
    f.bSilent = true;
    QTest::newRow("silent") << f << QList<QByteArray>{};
}

void CTestEchoDevice::udpFaults() {
    QFETCH(CEchoFaults, faults);
    QFETCH(QList<QByteArray>, expected);
    CEchoDevice device;
    device.SetFaults(faults);
    const quint16 nPort = device.BindUdp();
    QVERIFY(nPort != 0);
    QUdpSocket tester;
    QVERIFY(tester.bind(QHostAddress::LocalHost, 0));
    QList<QByteArray> received;
    // One readyRead can cover several datagrams, so all pending ones are drained each time.
    connect(&tester, &QUdpSocket::readyRead, this, [&] {
        while (tester.hasPendingDatagrams())
            received.append(tester.receiveDatagram().data());
    });

    constexpr int kCount = 6;
    for (int i = 1; i <= kCount; ++i)
        tester.writeDatagram(Pattern(100, i), QHostAddress::LocalHost, nPort);
    // The device echoes while it counts, so once all are counted the echoes are on their way.
    QTRY_COMPARE(device.DatagramsReceived(), kCount);
    QTRY_COMPARE(received.size(), expected.size());
    // The list comparison checks order as well as content.
    QCOMPARE(received, expected);
}

void CTestEchoDevice::stopReleasesPorts() {
    CEchoDevice device;
    const quint16 nTcpPort = device.ListenTcp();
    const quint16 nUdpPort = device.BindUdp();
    QVERIFY(nTcpPort != 0 && nUdpPort != 0);
    CMSWinsockControl sock(CMSWinsockControl::sckTCPProtocol);
    CStreamSink sink(sock);
    QSignalSpy connected(&device, &CEchoDevice::TcpConnected);
    sock.Connect("127.0.0.1", nTcpPort);
    QVERIFY(connected.wait());

    device.Stop();
    // After Stop, the open link must end at the sink, either as a close or as an error.
    QTRY_VERIFY(sink.m_bPeerClosed || sink.m_nError != 0);
    QTcpServer tcp;
    // A new listener can only take the port if the device has released it.
    QVERIFY2(tcp.listen(QHostAddress::LocalHost, nTcpPort), qPrintable(tcp.errorString()));
    tcp.close();
    QUdpSocket udp;
    QVERIFY2(udp.bind(QHostAddress::LocalHost, nUdpPort), qPrintable(udp.errorString()));
    udp.close();
    // The device itself can start again where it was.
    QCOMPARE(device.ListenTcp(QHostAddress::LocalHost, nTcpPort), nTcpPort);
    QCOMPARE(device.BindUdp(QHostAddress::LocalHost, nUdpPort), nUdpPort);
}

void CTestEchoDevice::listenOnBusyPortFails() {
    QTcpServer busy;
    QVERIFY(busy.listen(QHostAddress::LocalHost));
    CEchoDevice device;
    // A failed listen returns port 0 and leaves an error string.
    QCOMPARE(device.ListenTcp(QHostAddress::LocalHost, busy.serverPort()), quint16(0));
    QVERIFY(!device.ErrorString().isEmpty());
}

// Runs the tests with a QCoreApplication, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(CTestEchoDevice)
#include "tst_echo_device.moc"
