#include "echo_device.h"
#include "scripted_host.h"
#include "socat_peer.h"
#include "zentap_view.h"

#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

namespace {

QByteArray FileBytes(qsizetype nSize) {
    QByteArray data(nSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < nSize; ++i)
        data[i] = char((i * 13 + i / 256) & 0xFF);
    return data;
}

// A UDP echo that records every datagram it gets. Echoes leave a moment later, or when
// released, so a tester that does not wait for each echo shows up as datagrams held at once.
class CRecordingEcho : public QObject {
public:
    CRecordingEcho() {
        m_socket.bind(QHostAddress::LocalHost, 0);
        connect(&m_socket, &QUdpSocket::readyRead, this, &CRecordingEcho::OnReadyRead);
    }
    quint16 Port() const { return m_socket.localPort(); }

    void Release() {
        m_bHold = false;
        for (const QNetworkDatagram& datagram : std::as_const(m_held))
            m_socket.writeDatagram(datagram.makeReply(datagram.data()));
        m_held.clear();
    }

    QList<qsizetype> m_sizes;
    qsizetype m_nMostHeld = 0;
    bool m_bHold = false;

private:
    void OnReadyRead() {
        while (m_socket.hasPendingDatagrams()) {
            m_held.append(m_socket.receiveDatagram());
            m_sizes.append(m_held.back().data().size());
        }
        m_nMostHeld = std::max(m_nMostHeld, m_held.size());
        if (!m_bHold)
            QTimer::singleShot(5, this, [this] {
                if (!m_bHold)
                    Release();
            });
    }

    QUdpSocket m_socket;
    QList<QNetworkDatagram> m_held;
};

// The three report lines of one round, in order.
void VerifyReport(const QStringList& lines, int nRound, qsizetype nSent, qsizetype nEchoed) {
    const QString strFigures =
        QStringLiteral("\\s*\\d+\\.\\d{4} Mbps\\(%1 bytes,\\s*\\d+\\.\\d{4} sec\\)$");
    const QRegularExpression sendLine(QStringLiteral("^\\[%1\\] Varnix Send:").arg(nRound) +
                                      strFigures.arg(nSent));
    const QRegularExpression recvLine(QStringLiteral("^Varnix Recv:") + strFigures.arg(nEchoed));
    QCOMPARE(lines.size(), 3);
    QVERIFY2(sendLine.match(lines[0]).hasMatch(), qPrintable(lines[0]));
    QVERIFY2(recvLine.match(lines[1]).hasMatch(), qPrintable(lines[1]));
    QCOMPARE(lines[2], QString(60, QLatin1Char('-')));
}

} // namespace

class CTestUdpLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void fileRoundStopAndWait_data();
    void fileRoundStopAndWait();
    void corruptedEchoesReportedRoundGoesOn_data();
    void corruptedEchoesReportedRoundGoesOn();
    void shortenedEchoesEndRoundOnceFileIsOut_data();
    void shortenedEchoesEndRoundOnceFileIsOut();
    void datagramFromThirdSenderIgnored();
    void fileRoundAgainstSocat_data();
    void fileRoundAgainstSocat();
    void fileTestAsksPeerEveryTime();
};

void CTestUdpLink::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
}

void CTestUdpLink::fileRoundStopAndWait_data() {
    QTest::addColumn<qsizetype>("nFileSize");
    QTest::addColumn<QList<qsizetype>>("sizes");
    QTest::addColumn<QList<int>>("percents");
    QTest::newRow("3000 bytes") << qsizetype(3000) << QList<qsizetype>{1460, 1460, 80}
                                << QList<int>{0, 48, 97, 100};
    QTest::newRow("exactly one chunk")
        << qsizetype(1460) << QList<qsizetype>{1460} << QList<int>{0, 100};
    QTest::newRow("one byte") << qsizetype(1) << QList<qsizetype>{1} << QList<int>{0, 100};
    QTest::newRow("one byte past two chunks")
        << qsizetype(2921) << QList<qsizetype>{1460, 1460, 1} << QList<int>{0, 49, 99, 100};
}

void CTestUdpLink::fileRoundStopAndWait() {
    QFETCH(qsizetype, nFileSize);
    QFETCH(QList<qsizetype>, sizes);
    QFETCH(QList<int>, percents);
    CRecordingEcho echo;
    CScriptedHost host;
    CZentapView view(host);
    QSignalSpy reported(&view, &CZentapView::RoundReported);
    host.m_peerAnswers.push_back({false, QStringLiteral("127.0.0.1"), echo.Port()});
    host.m_fileAnswers.push_back(host.WriteFile(QStringLiteral("f.bin"), FileBytes(nFileSize)));

    view.OnCommand(ID_UDP_FILE_TEST);
    QVERIFY(view.m_bSending);
    QVERIFY(host.m_bProgressVisible);

    QVERIFY(reported.wait());
    QCOMPARE(echo.m_sizes, sizes);
    QCOMPARE(echo.m_nMostHeld, qsizetype(1));
    QCOMPARE(reported.at(0).at(0).toInt(), 1);
    QCOMPARE(reported.at(0).at(1).toUInt(), quint32(nFileSize));
    QCOMPARE(reported.at(0).at(2).toUInt(), quint32(nFileSize));
    QCOMPARE(host.m_progressPositions, percents);
    VerifyReport(host.LogLines(), 1, nFileSize, nFileSize);
    QVERIFY(host.m_boxes.isEmpty());
    QVERIFY(!view.m_bSending);
    QVERIFY(!host.m_bProgressVisible);
    QCOMPARE(reported.count(), 1);
}

void CTestUdpLink::corruptedEchoesReportedRoundGoesOn_data() {
    QTest::addColumn<qsizetype>("nFileSize");
    QTest::addColumn<int>("nFlipByte");
    QTest::addColumn<int>("nInvalid");
    QTest::newRow("every chunk of three") << qsizetype(3000) << 5 << 3;
    QTest::newRow("only the full chunks") << qsizetype(3000) << 100 << 2;
    QTest::newRow("last byte of the single chunk") << qsizetype(1460) << 1459 << 1;
}

void CTestUdpLink::corruptedEchoesReportedRoundGoesOn() {
    QFETCH(qsizetype, nFileSize);
    QFETCH(int, nFlipByte);
    QFETCH(int, nInvalid);
    CEchoDevice device;
    CEchoFaults faults;
    faults.nFlipDatagramByte = nFlipByte;
    device.SetFaults(faults);
    const quint16 nPort = device.BindUdp();
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    CScriptedHost host;
    CZentapView view(host);
    QSignalSpy reported(&view, &CZentapView::RoundReported);
    host.m_peerAnswers.push_back({false, QStringLiteral("127.0.0.1"), nPort});
    host.m_fileAnswers.push_back(host.WriteFile(QStringLiteral("f.bin"), FileBytes(nFileSize)));

    view.OnCommand(ID_UDP_FILE_TEST);

    QVERIFY(reported.wait());
    QCOMPARE(host.BoxTexts(), QStringList(nInvalid, QStringLiteral("Data Invalid")));
    VerifyReport(host.LogLines(), 1, nFileSize, nFileSize);
    QCOMPARE(device.DatagramsReceived(), int((nFileSize + 1459) / 1460));
}

void CTestUdpLink::shortenedEchoesEndRoundOnceFileIsOut_data() {
    QTest::addColumn<qsizetype>("nFileSize");
    QTest::addColumn<int>("nShortenBy");
    QTest::addColumn<int>("nDatagrams");
    QTest::addColumn<qsizetype>("nEchoed");
    QTest::addColumn<int>("nInvalid");
    // Each shortfall moves the compare offset behind the file offset of the next chunk, so
    // every non-empty echo after the first is found invalid.
    QTest::newRow("three chunks, ten bytes short each")
        << qsizetype(3000) << 10 << 3 << qsizetype(2970) << 2;
    QTest::newRow("last chunk echoed empty") << qsizetype(2930) << 10 << 3 << qsizetype(2900) << 1;
    QTest::newRow("single chunk echoed empty") << qsizetype(700) << 700 << 1 << qsizetype(0) << 0;
}

void CTestUdpLink::shortenedEchoesEndRoundOnceFileIsOut() {
    QFETCH(qsizetype, nFileSize);
    QFETCH(int, nShortenBy);
    QFETCH(int, nDatagrams);
    QFETCH(qsizetype, nEchoed);
    QFETCH(int, nInvalid);
    CEchoDevice device;
    CEchoFaults faults;
    faults.nShortenBy = nShortenBy;
    device.SetFaults(faults);
    const quint16 nPort = device.BindUdp();
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    CScriptedHost host;
    CZentapView view(host);
    QSignalSpy reported(&view, &CZentapView::RoundReported);
    host.m_peerAnswers.push_back({false, QStringLiteral("127.0.0.1"), nPort});
    host.m_fileAnswers.push_back(host.WriteFile(QStringLiteral("f.bin"), FileBytes(nFileSize)));

    view.OnCommand(ID_UDP_FILE_TEST);

    QVERIFY(reported.wait());
    QCOMPARE(host.BoxTexts(), QStringList(nInvalid, QStringLiteral("Data Invalid")));
    VerifyReport(host.LogLines(), 1, nFileSize, nEchoed);
    QCOMPARE(device.DatagramsReceived(), nDatagrams);
    QVERIFY(!view.m_bSending);
}

void CTestUdpLink::datagramFromThirdSenderIgnored() {
    quint16 nLocalPort = 0;
    {
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
        nLocalPort = probe.localPort();
    }
    CRecordingEcho echo;
    echo.m_bHold = true;
    CScriptedHost host;
    CZentapView view(host);
    QSignalSpy reported(&view, &CZentapView::RoundReported);
    host.m_portAnswers.push_back({false, nLocalPort});
    view.OnCommand(ID_UDP_OPEN);
    host.m_peerAnswers.push_back({false, QStringLiteral("127.0.0.1"), echo.Port()});
    const QByteArray file = FileBytes(3000);
    host.m_fileAnswers.push_back(host.WriteFile(QStringLiteral("f.bin"), file));
    view.OnCommand(ID_UDP_FILE_TEST);
    QCOMPARE(view.m_sockUdp.GetLocalPort(), long(nLocalPort));
    QTRY_COMPARE(echo.m_sizes.size(), 1);

    // One datagram that would corrupt the round, one that would pass as its first echo.
    QUdpSocket third;
    QCOMPARE(third.writeDatagram(QByteArray(1460, 'x'), QHostAddress::LocalHost, nLocalPort),
             qint64(1460));
    QCOMPARE(third.writeDatagram(file.left(1460), QHostAddress::LocalHost, nLocalPort),
             qint64(1460));
    echo.Release();

    QVERIFY(reported.wait());
    QCOMPARE(echo.m_sizes, (QList<qsizetype>{1460, 1460, 80}));
    QCOMPARE(reported.at(0).at(2).toUInt(), 3000u);
    QVERIFY(host.m_boxes.isEmpty());
    VerifyReport(host.LogLines(), 1, 3000, 3000);
}

void CTestUdpLink::fileRoundAgainstSocat_data() {
    QTest::addColumn<qsizetype>("nFileSize");
    QTest::newRow("3000 bytes") << qsizetype(3000);
    QTest::newRow("exactly one chunk") << qsizetype(1460);
    QTest::newRow("64 KiB") << qsizetype(65536);
}

void CTestUdpLink::fileRoundAgainstSocat() {
    QFETCH(qsizetype, nFileSize);
    if (!CSocatPeer::IsInstalled())
        QSKIP("socat is not installed");
    CSocatPeer peer;
    QVERIFY2(peer.Start(CSocatPeer::Udp), qPrintable(peer.ErrorString()));
    CScriptedHost host;
    CZentapView view(host);
    QSignalSpy reported(&view, &CZentapView::RoundReported);
    host.m_peerAnswers.push_back({false, QStringLiteral("127.0.0.1"), peer.Port()});
    host.m_fileAnswers.push_back(host.WriteFile(QStringLiteral("f.bin"), FileBytes(nFileSize)));

    view.OnCommand(ID_UDP_FILE_TEST);

    QVERIFY(reported.wait(10000));
    QVERIFY(host.m_boxes.isEmpty());
    VerifyReport(host.LogLines(), 1, nFileSize, nFileSize);
}

void CTestUdpLink::fileTestAsksPeerEveryTime() {
    CEchoDevice device;
    const quint16 nPort = device.BindUdp();
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    CScriptedHost host;
    CZentapView view(host);
    QSignalSpy reported(&view, &CZentapView::RoundReported);
    host.m_fileAnswers.push_back(host.WriteFile(QStringLiteral("f.bin"), FileBytes(3000)));

    for (int nRun = 1; nRun <= 2; ++nRun) {
        host.m_peerAnswers.push_back({false, QStringLiteral("127.0.0.1"), nPort});
        view.OnCommand(ID_UDP_FILE_TEST);
        QTRY_COMPARE(reported.count(), nRun);
        QCOMPARE(host.m_nPeerAsked, nRun);
        // Each single test starts its numbering afresh.
        QCOMPARE(reported.back().at(0).toInt(), 1);
    }
    QCOMPARE(host.m_nFileAsked, 1);

    // Cancelling the question ends the test before anything is sent.
    view.OnCommand(ID_UDP_FILE_TEST);
    QCOMPARE(host.m_nPeerAsked, 3);
    QVERIFY(!view.m_bSending);
    QVERIFY(!view.m_bUdpPeerSet);
    QCOMPARE(device.DatagramsReceived(), 6);
    QCOMPARE(reported.count(), 2);
}

QTEST_GUILESS_MAIN(CTestUdpLink)
#include "tst_udp_link.moc"
