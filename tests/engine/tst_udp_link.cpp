/*
 * Tests the view's UDP file round over loopback: each chunk of the file is sent, its echo is
 * awaited before the next goes out, and the echoes are checked against the file. CRecordingEcho
 * plays the peer, recording every datagram's size and echoing each after a short delay, or holding
 * them until Release so a test can act while the round waits on its first chunk. CViewRig gives
 * the view a scripted host whose queued answers fill the port, peer and file dialogs, and
 * rig.m_reported records each round's report. Cases cover chunk splits, a stray third sender, a
 * socat echo, repeated runs, name lookup and a file changed on disk mid-round.
 */
#include "socat_peer.h"
#include "view_rig.h"
#include "view_test_seam.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

namespace {

// A UDP echo that records every datagram it gets. Echoes leave a moment later, or when
// released, so a tester that does not wait for each echo shows up as datagrams held at once.
class CRecordingEcho : public QObject {
public:
    // Binds to the loopback address on a port the system picks; Port reads it back for the peer
    // dialog.
    CRecordingEcho() {
        m_socket.bind(QHostAddress::LocalHost, 0);
        connect(&m_socket, &QUdpSocket::readyRead, this, &CRecordingEcho::OnReadyRead);
    }
    quint16 Port() const { return m_socket.localPort(); }

    // Clears the hold, sends every held datagram back to its sender with its own bytes, then
    // forgets them.
    void Release() {
        m_bHold = false;
        for (const QNetworkDatagram& datagram : std::as_const(m_held))
            m_socket.writeDatagram(datagram.makeReply(datagram.data()));
        m_held.clear();
    }

    // Size of every datagram received, in arrival order.
    QList<qsizetype> m_sizes;
    // The most datagrams ever waiting at once; a stop-and-wait sender keeps it at 1.
    qsizetype m_nMostHeld = 0;
    // While true, datagrams wait for Release instead of the timed echo.
    bool m_bHold = false;

private:
    // Takes all pending datagrams in one pass, so several that arrive together all count toward
    // m_nMostHeld.
    void OnReadyRead() {
        while (m_socket.hasPendingDatagrams()) {
            m_held.append(m_socket.receiveDatagram());
            m_sizes.append(m_held.back().data().size());
        }
        m_nMostHeld = std::max(m_nMostHeld, m_held.size());
        // Not holding: echo 5 ms later. The hold is tested again inside because a test may set it
        // meanwhile, and the held list then waits for that test's Release.
        if (!m_bHold)
            QTimer::singleShot(5, this, [this] {
                if (!m_bHold)
                    Release();
            });
    }

    QUdpSocket m_socket;
    QList<QNetworkDatagram> m_held;
};

} // namespace

class CTestUdpLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void fileRoundStopAndWait_data();
    void fileRoundStopAndWait();
    void datagramFromThirdSenderIgnored();
    void fileRoundAgainstSocat_data();
    void fileRoundAgainstSocat();
    void fileTestAsksPeerEveryTime();
    void peerNameIsLookedUpWithoutBlocking_data();
    void peerNameIsLookedUpWithoutBlocking();
    void fileChangedOnDiskDuringRoundIsTold_data();
    void fileChangedOnDiskDuringRoundIsTold();
};

void CTestUdpLink::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
}

void CTestUdpLink::fileRoundStopAndWait_data() {
    QTest::addColumn<qsizetype>("nFileSize");
    QTest::addColumn<QList<qsizetype>>("sizes");
    QTest::addColumn<QList<int>>("percents");
    // 3000 bytes splits into 1460 + 1460 + 80; progress moves 0, then 1460/3000 = 48.7 truncated
    // to 48, then 2920/3000 = 97.3 to 97, then 100.
    QTest::newRow("3000 bytes") << qsizetype(3000) << QList<qsizetype>{1460, 1460, 80}
                                << QList<int>{0, 48, 97, 100};
    // A file of exactly 1460 bytes is one datagram, with no empty one after it.
    QTest::newRow("exactly one chunk")
        << qsizetype(1460) << QList<qsizetype>{1460} << QList<int>{0, 100};
    QTest::newRow("one byte") << qsizetype(1) << QList<qsizetype>{1} << QList<int>{0, 100};
    // 2921 bytes: 1460/2921 = 49.98 shows as 49 and 2920/2921 = 99.97 as 99, so 100 appears only
    // once every byte is back.
    QTest::newRow("one byte past two chunks")
        << qsizetype(2921) << QList<qsizetype>{1460, 1460, 1} << QList<int>{0, 49, 99, 100};
}

void CTestUdpLink::fileRoundStopAndWait() {
    QFETCH(qsizetype, nFileSize);
    QFETCH(QList<qsizetype>, sizes);
    QFETCH(QList<int>, percents);
    CRecordingEcho echo;
    CViewRig rig;
    // The peer and file dialogs are answered from the host's queue when the command asks them.
    rig.m_host.AnswerPeer(echo.Port());
    rig.m_host.AnswerFile(TestBytes(nFileSize));

    // Sending starts within the command: the flag and the progress bar are up as it returns.
    rig.m_view.OnCommand(ID_UDP_FILE_TEST);
    QVERIFY(Seam(rig.m_view).m_bSending);
    QVERIFY(rig.m_host.m_bProgressVisible);

    QVERIFY(rig.m_reported.wait());
    QCOMPARE(echo.m_sizes, sizes);
    // Never more than one datagram waited at the echo, so each chunk went out only after the
    // previous echo came back.
    QCOMPARE(echo.m_nMostHeld, qsizetype(1));
    // The report's arguments are the round number, bytes sent and bytes received.
    QCOMPARE(rig.m_reported.at(0).at(0).toInt(), 1);
    QCOMPARE(rig.m_reported.at(0).at(1).toUInt(), quint32(nFileSize));
    QCOMPARE(rig.m_reported.at(0).at(2).toUInt(), quint32(nFileSize));
    QCOMPARE(rig.m_host.m_progressPositions, percents);
    RIG_CHECK(CheckReportLines(rig.m_host.LogLines(), 1, nFileSize, nFileSize));
    // The round ends with no box, sending off, the bar hidden and a single report.
    QVERIFY(rig.m_host.m_boxes.isEmpty());
    QVERIFY(!Seam(rig.m_view).m_bSending);
    QVERIFY(!rig.m_host.m_bProgressVisible);
    QCOMPARE(rig.m_reported.count(), 1);
}

void CTestUdpLink::datagramFromThirdSenderIgnored() {
    // A free port is picked first so the view's UDP socket opens on a known port for the third
    // sender to aim at.
    const quint16 nLocalPort = FreeLoopbackPort(false);
    QVERIFY(nLocalPort != 0);
    CRecordingEcho echo;
    // Holding keeps the round waiting on its first echo while the third sender's datagrams arrive.
    echo.m_bHold = true;
    CViewRig rig;
    // The port dialog is answered with the free port, so ID_UDP_OPEN opens the socket there before
    // the file test.
    rig.m_host.m_portAnswers.push_back({false, nLocalPort});
    rig.m_view.OnCommand(ID_UDP_OPEN);
    rig.m_host.AnswerPeer(echo.Port());
    const QByteArray file = TestBytes(3000);
    rig.m_host.AnswerFile(file);
    rig.m_view.OnCommand(ID_UDP_FILE_TEST);
    QCOMPARE(Seam(rig.m_view).m_sockUdp.GetLocalPort(), long(nLocalPort));
    // The round's first chunk has reached the echo and is held.
    QTRY_COMPARE(echo.m_sizes.size(), 1);

    // One datagram that would corrupt the round, one that would pass as its first echo.
    QUdpSocket third;
    // 1460 bytes of 'x' would fail verification if taken as an echo.
    QCOMPARE(third.writeDatagram(QByteArray(1460, 'x'), QHostAddress::LocalHost, nLocalPort),
             qint64(1460));
    // The file's first 1460 bytes match the awaited echo, so only the sender's address sets them
    // apart.
    QCOMPARE(third.writeDatagram(file.left(1460), QHostAddress::LocalHost, nLocalPort),
             qint64(1460));
    echo.Release();

    QVERIFY(rig.m_reported.wait());
    // The echo saw exactly the round's three chunks, and all 3000 bytes were received.
    QCOMPARE(echo.m_sizes, (QList<qsizetype>{1460, 1460, 80}));
    QCOMPARE(rig.m_reported.at(0).at(2).toUInt(), 3000u);
    QVERIFY(rig.m_host.m_boxes.isEmpty());
    RIG_CHECK(CheckReportLines(rig.m_host.LogLines(), 1, 3000, 3000));
}

void CTestUdpLink::fileRoundAgainstSocat_data() {
    QTest::addColumn<qsizetype>("nFileSize");
    QTest::newRow("3000 bytes") << qsizetype(3000);
    QTest::newRow("exactly one chunk") << qsizetype(1460);
    // 65536 bytes is 44 full chunks of 1460 and a last one of 1296.
    QTest::newRow("64 KiB") << qsizetype(65536);
}

void CTestUdpLink::fileRoundAgainstSocat() {
    QFETCH(qsizetype, nFileSize);
    // Without socat the test is skipped, not failed.
    if (!CSocatPeer::IsInstalled())
        QSKIP("socat is not installed");
    CSocatPeer peer;
    QVERIFY2(peer.Start(CSocatPeer::Udp), qPrintable(peer.ErrorString()));
    CViewRig rig;
    rig.m_host.AnswerPeer(peer.Port());
    rig.m_host.AnswerFile(TestBytes(nFileSize));

    rig.m_view.OnCommand(ID_UDP_FILE_TEST);

    // Up to 10 s for the external process's echoes.
    QVERIFY(rig.m_reported.wait(10000));
    QVERIFY(rig.m_host.m_boxes.isEmpty());
    RIG_CHECK(CheckReportLines(rig.m_host.LogLines(), 1, nFileSize, nFileSize));
}

void CTestUdpLink::fileTestAsksPeerEveryTime() {
    CEchoDevice device;
    const quint16 nPort = device.BindUdp();
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    CViewRig rig;
    rig.m_host.AnswerFile(TestBytes(3000));

    // Two runs, each with a peer answer queued first, since every run asks for its peer.
    for (int nRun = 1; nRun <= 2; ++nRun) {
        rig.m_host.AnswerPeer(nPort);
        rig.m_view.OnCommand(ID_UDP_FILE_TEST);
        QTRY_COMPARE(rig.m_reported.count(), nRun);
        QCOMPARE(rig.m_host.m_nPeerAsked, nRun);
        // Each single test starts its numbering afresh.
        QCOMPARE(rig.m_reported.back().at(0).toInt(), 1);
    }
    // The file is asked only once: the first run's file stays loaded for the second.
    QCOMPARE(rig.m_host.m_nFileAsked, 1);

    // Cancelling the question ends the test before anything is sent.
    rig.m_view.OnCommand(ID_UDP_FILE_TEST);
    // No peer answer was queued for this run; the peer stays unset and nothing is sent.
    QCOMPARE(rig.m_host.m_nPeerAsked, 3);
    QVERIFY(!Seam(rig.m_view).m_bSending);
    QVERIFY(!Seam(rig.m_view).m_bUdpPeerSet);
    // Six datagrams: two runs of three chunks for 3000 bytes each, none from the cancelled run.
    QCOMPARE(device.DatagramsReceived(), 6);
    QCOMPARE(rig.m_reported.count(), 2);
}

void CTestUdpLink::peerNameIsLookedUpWithoutBlocking_data() {
    QTest::addColumn<QString>("strHost");
    QTest::addColumn<bool>("bResolves");
    QTest::newRow("localhost") << "localhost" << true;
    // A name under .invalid cannot resolve, so the lookup must fail.
    QTest::newRow("a name that does not resolve") << "nonexistent.invalid" << false;
}

void CTestUdpLink::peerNameIsLookedUpWithoutBlocking() {
    QFETCH(QString, strHost);
    QFETCH(bool, bResolves);
    CRecordingEcho echo;
    CViewRig rig;
    QSignalSpy failed(&rig.m_view, &CZentapView::CommandFailed);
    // A peer given by name rather than address.
    rig.m_host.m_peerAnswers.push_back({false, strHost, echo.Port()});
    rig.m_host.AnswerFile(TestBytes(3000));

    // The command returns while the name is looked up: the round waits, unsent.
    rig.m_view.OnCommand(ID_UDP_FILE_TEST);
    QVERIFY(Seam(rig.m_view).m_bRoundPending);
    QCOMPARE(Seam(rig.m_view).m_nSent, 0u);
    if (!bResolves) {
        // Up to 30 s for the lookup to fail; the failure text is CommandFailed's second argument.
        QVERIFY(failed.wait(30000));
        QCOMPARE(failed.first().at(1).toString(),
                 QStringLiteral("Host not found: nonexistent.invalid"));
        QCOMPARE(rig.m_host.BoxTexts(), QStringList{"Host not found: nonexistent.invalid"});
        // The failure is shown as an OK box with the stop icon.
        QCOMPARE(rig.m_host.m_boxes.first().nType, unsigned(MB_OK | MB_ICONSTOP));
        // A failed lookup leaves no round pending, nothing sending, no progress bar and no
        // datagram at the echo.
        QVERIFY(!Seam(rig.m_view).m_bRoundPending);
        QVERIFY(!Seam(rig.m_view).m_bSending);
        QVERIFY(!rig.m_host.m_bProgressVisible);
        QVERIFY(echo.m_sizes.isEmpty());
        return;
    }
    // Once the name resolves, the round runs in full.
    QVERIFY(rig.m_reported.wait());
    QCOMPARE(rig.m_reported.at(0).at(2).toUInt(), 3000u);
    QVERIFY(rig.m_host.m_boxes.isEmpty());
    QCOMPARE(failed.count(), 0);
}

void CTestUdpLink::fileChangedOnDiskDuringRoundIsTold_data() {
    QTest::addColumn<bool>("bTruncate");
    QTest::newRow("bytes overwritten in place") << false;
    // The pages past the new end vanish from under the mapping: no crash, a told change.
    QTest::newRow("cut short") << true;
}

void CTestUdpLink::fileChangedOnDiskDuringRoundIsTold() {
    QFETCH(bool, bTruncate);
    // Five 4096-byte pages, so cutting the file to 100 bytes removes pages from under the round.
    const qsizetype nFileSize = 5 * 4096;
    CRecordingEcho echo;
    // Holding pauses the round after its first chunk, leaving time to change the file.
    echo.m_bHold = true;
    CViewRig rig;
    QSignalSpy finished(&rig.m_view, &CZentapView::RoundFinished);
    rig.m_host.AnswerPeer(echo.Port());
    const QString strPath = rig.m_host.AnswerFile(TestBytes(nFileSize));
    rig.m_view.OnCommand(ID_UDP_FILE_TEST);
    QTRY_COMPARE(echo.m_sizes.size(), 1);

    QFile file(strPath);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Through a separate handle, the file is either cut to 100 bytes or overwritten in place with
    // 'x' along its whole length.
    if (bTruncate)
        QVERIFY(file.resize(100));
    else
        QCOMPARE(file.write(QByteArray(nFileSize, 'x')), nFileSize);
    file.close();
    // The released echo carries the original first chunk, which no longer matches the file.
    echo.Release();

    QVERIFY(rig.m_reported.wait());
    QCOMPARE(finished.count(), 1);
    // The round outcome flags the change on disk.
    QVERIFY(finished.at(0).at(0).value<CRoundOutcome>().bFileChanged);
    // The report and then the change end the log; the echo that no longer matched the file
    // is named before them.
    const QStringList lines = rig.m_host.LogLines();
    // At least four lines, so the fourth from last can be read.
    QVERIFY(lines.size() >= 4);
    // The fourth line from the end begins the round's report, tagged with round 1.
    QVERIFY2(lines.at(lines.size() - 4).startsWith(QStringLiteral("[1] Varnix Send:")),
             qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(lines.last().startsWith(
                 QStringLiteral("[1] The test file changed on disk during the test")),
             qPrintable(lines.last()));
}

QTEST_GUILESS_MAIN(CTestUdpLink)
#include "tst_udp_link.moc"
