#include "peer_script.h"
#include "view_rig.h"
#include "view_test_seam.h"

#include <QStandardPaths>
#include <QTimer>
#include <QUdpSocket>
#include <climits>

namespace {

// A file round over UDP, or the pattern ping of 100 bytes from 0x61.
enum class Test { File, Ping };
// How a file round ends: reported, or waiting for an echo until the user closes the link.
enum class End { Reported, Waits };

const QString kPingOk = QStringLiteral("[%1 th] 0x61~0xC4 Value, 100 Length Data Receive OK");

} // namespace

Q_DECLARE_METATYPE(CEchoFaults)
Q_DECLARE_METATYPE(Test)
Q_DECLARE_METATYPE(End)

class CTestUdpFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void fault_data();
    void fault();
    void datagramMatching_data();
    void datagramMatching();

private:
    void RunFile(CViewRig& rig, CEchoDevice& device, quint16 nPort);
    void RunPing(CViewRig& rig, quint16 nPort);
};

void CTestUdpFaults::fault_data() {
    QTest::addColumn<Test>("test");
    QTest::addColumn<CEchoFaults>("faults");
    QTest::addColumn<int>("nFileSize");
    QTest::addColumn<bool>("bStranger"); // a third socket floods the tool's port meanwhile
    QTest::addColumn<End>("end");
    QTest::addColumn<int>("nMinInvalid"); // echoes with wrong bytes
    QTest::addColumn<int>("nMaxInvalid");
    QTest::addColumn<qint64>("nMinEchoed"); // bounds of the echo line's byte count
    QTest::addColumn<qint64>("nMaxEchoed");
    QTest::addColumn<int>("nDatagrams");        // datagrams the device gets, -1 unchecked
    QTest::addColumn<QStringList>("pingLines"); // the ping's first result and loss lines

    // A dropped datagram goes again after its wait: the round ends with every byte.
    CEchoFaults drop;
    drop.nDropEvery = 3;
    QTest::newRow("file, every third datagram dropped")
        << Test::File << drop << 10000 << false << End::Reported << 0 << 0 << qint64(10000)
        << qint64(10000) << -1 << QStringList();

    // The second copy of an echo is known as a repeat: it shifts no later compare and adds
    // no echoed bytes.
    CEchoFaults dup;
    dup.nDuplicateEvery = 2;
    QTest::newRow("file, every second echo doubled")
        << Test::File << dup << 10000 << false << End::Reported << 0 << 0 << qint64(10000)
        << qint64(10000) << -1 << QStringList();

    // Each echo is 10 bytes short: the round ends with the last chunk's echo, 30 bytes short,
    // and no empty datagram goes out to make up the difference.
    CEchoFaults shortEcho;
    shortEcho.nShortenBy = 10;
    QTest::newRow("file, echoes shortened")
        << Test::File << shortEcho << 4000 << false << End::Reported << 0 << 0 << qint64(3970)
        << qint64(3970) << 3 << QStringList();

    // A corrupted echo is reported and the round goes on, chunk by chunk.
    const auto Flip = [](int nByte) {
        CEchoFaults f;
        f.nFlipDatagramByte = nByte;
        return f;
    };
    QTest::newRow("file, byte 5 of every chunk of three flipped")
        << Test::File << Flip(5) << 3000 << false << End::Reported << 3 << 3 << qint64(3000)
        << qint64(3000) << 3 << QStringList();
    QTest::newRow("file, byte 100 flipped: only the full chunks hold it")
        << Test::File << Flip(100) << 3000 << false << End::Reported << 2 << 2 << qint64(3000)
        << qint64(3000) << 3 << QStringList();
    QTest::newRow("file, last byte of the single chunk flipped")
        << Test::File << Flip(1459) << 1460 << false << End::Reported << 1 << 1 << qint64(1460)
        << qint64(1460) << 1 << QStringList();
    // Each short echo is compared at its own datagram's offset: cut, never wrong.
    QTest::newRow("file, three chunks ten bytes short each")
        << Test::File << shortEcho << 3000 << false << End::Reported << 0 << 0 << qint64(2970)
        << qint64(2970) << 3 << QStringList();
    QTest::newRow("file, last chunk echoed empty")
        << Test::File << shortEcho << 2930 << false << End::Reported << 0 << 0 << qint64(2900)
        << qint64(2900) << 3 << QStringList();
    CEchoFaults emptyEcho;
    emptyEcho.nShortenBy = 700;
    QTest::newRow("file, single chunk echoed empty")
        << Test::File << emptyEcho << 700 << false << End::Reported << 0 << 0 << qint64(0)
        << qint64(0) << 1 << QStringList();

    QTest::newRow("file, a stranger floods the port")
        << Test::File << CEchoFaults() << 300000 << true << End::Reported << 0 << 0
        << qint64(300000) << qint64(300000) << 206 << QStringList();

    CEchoFaults pingDrop;
    pingDrop.nDropEvery = 2;
    QTest::newRow("ping, every second datagram dropped")
        << Test::Ping << pingDrop << 0 << false << End::Reported << 0 << 0 << qint64(-1)
        << qint64(-1) << -1
        << QStringList{kPingOk.arg(1), QStringLiteral("[2-1 th] UDP Packet Lossed... Retry Send"),
                       kPingOk.arg(2)};

    CEchoFaults pingDup;
    pingDup.nDuplicateEvery = 1;
    QTest::newRow("ping, every echo doubled")
        << Test::Ping << pingDup << 0 << false << End::Reported << 0 << 0 << qint64(-1)
        << qint64(-1) << -1 << QStringList{kPingOk.arg(1)};

    CEchoFaults pingShort;
    pingShort.nShortenBy = 1;
    QTest::newRow("ping, echo one byte short")
        << Test::Ping << pingShort << 0 << false << End::Reported << 0 << 0 << qint64(-1)
        << qint64(-1) << -1
        << QStringList{QStringLiteral("[1 th] 0x61~0xC3 Value, 99 Length Data Receive Fail")};

    CEchoFaults pingEmpty;
    pingEmpty.nShortenBy = 100;
    QTest::newRow("ping, empty echo")
        << Test::Ping << pingEmpty << 0 << false << End::Reported << 0 << 0 << qint64(-1)
        << qint64(-1) << -1 << QStringList{QStringLiteral("[1 th] 0 Length Data Receive Fail")};

    // A wrong byte shows as "Data Invalid", and its reply's line never says OK.
    CEchoFaults pingFlip;
    pingFlip.nFlipDatagramByte = 5;
    QTest::newRow("ping, a byte flipped")
        << Test::Ping << pingFlip << 0 << false << End::Reported << 1 << INT_MAX << qint64(-1)
        << qint64(-1) << -1
        << QStringList{QStringLiteral("[1 th] 0x61~0xC4 Value, 100 Length Data Receive Fail")};
}

void CTestUdpFaults::fault() {
    QFETCH(Test, test);
    QFETCH(CEchoFaults, faults);
    QFETCH(int, nMinInvalid);
    QFETCH(int, nMaxInvalid);

    CViewRig rig;
    CEchoDevice device;
    const quint16 nPort = StartEcho(device, false, faults);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    if (test == Test::File)
        RIG_CHECK(RunFile(rig, device, nPort));
    else
        RIG_CHECK(RunPing(rig, nPort));

    const qsizetype nInvalid = qsizetype(rig.m_view.GetMismatches().size());
    QVERIFY2(nInvalid >= nMinInvalid && nInvalid <= nMaxInvalid,
             qPrintable(QString::number(nInvalid)));
    // A ping shows a box for each wrong reply; a file round one at most, once it has ended.
    const qsizetype nBoxes = test == Test::Ping ? nInvalid : std::min<qsizetype>(nInvalid, 1);
    QCOMPARE(rig.BoxCount(QStringLiteral("Data Invalid")), nBoxes);
    QCOMPARE(rig.m_host.m_boxes.size(), nBoxes);

    // Closing leaves nothing running on the link, and a fresh device works.
    rig.m_view.OnCommand(ID_UDP_CLOSE);
    QVERIFY(!Seam(rig.m_view).m_bSending);
    QVERIFY(!Seam(rig.m_view).m_bRoundPending);
    QVERIFY(!Seam(rig.m_view).m_bPatternTest);
    QVERIFY(!rig.m_view.IsTimerActive(IDT_UDP_PING));
    QVERIFY(rig.m_host.GetLogText().isEmpty());
    QVERIFY(!rig.m_host.m_bProgressVisible);
    rig.CheckFreshUdpRound();
}

void CTestUdpFaults::RunFile(CViewRig& rig, CEchoDevice& device, quint16 nPort) {
    QFETCH(int, nFileSize);
    QFETCH(bool, bStranger);
    QFETCH(End, end);
    QFETCH(qint64, nMinEchoed);
    QFETCH(qint64, nMaxEchoed);
    QFETCH(int, nDatagrams);

    RIG_CHECK(rig.LoadFile(TestBytes(nFileSize)));
    rig.m_host.AnswerPeer(nPort);
    rig.m_view.OnCommand(ID_UDP_FILE_TEST);
    QVERIFY(Seam(rig.m_view).m_bRoundPending);

    QUdpSocket stranger;
    QTimer flood;
    const quint16 nToolPort = quint16(Seam(rig.m_view).m_sockUdp.GetLocalPort());
    QObject::connect(&flood, &QTimer::timeout, &stranger, [&] {
        for (int i = 0; i < 4; ++i)
            stranger.writeDatagram(QByteArray(1460, '\x5A'), QHostAddress::LocalHost, nToolPort);
    });
    int nFlooded = 0;
    QObject::connect(&stranger, &QUdpSocket::bytesWritten, &stranger, [&] { ++nFlooded; });
    if (bStranger)
        flood.start(0);

    if (end == End::Reported) {
        QVERIFY(rig.WaitForReports(1));
        QCOMPARE(rig.m_reported.size(), 1);
        QVERIFY(!Seam(rig.m_view).m_bSending);
        QVERIFY(!rig.m_host.m_bProgressVisible);
        const qint64 nEchoed = rig.EchoedCount();
        QVERIFY2(nEchoed >= nMinEchoed && nEchoed <= nMaxEchoed,
                 qPrintable(QString::number(nEchoed)));
        RIG_CHECK(rig.CheckReport(quint32(nFileSize), nEchoed));
    } else {
        QTRY_COMPARE(device.DatagramsReceived(), nDatagrams);
        QVERIFY(!rig.m_reported.wait(300));
        QVERIFY(Seam(rig.m_view).m_bSending);
        QVERIFY(Seam(rig.m_view).m_bRoundPending);
        QVERIFY(rig.m_view.IsCommandEnabled(ID_UDP_CLOSE));
    }
    flood.stop();
    if (bStranger)
        QVERIFY(nFlooded > 0);
    if (nDatagrams >= 0)
        QCOMPARE(device.DatagramsReceived(), nDatagrams);
}

void CTestUdpFaults::RunPing(CViewRig& rig, quint16 nPort) {
    QFETCH(QStringList, pingLines);

    // Replies and losses as they are told, in one order: each line with whether it was a loss.
    QList<std::pair<QString, bool>> told;
    QObject::connect(&rig.m_view, &CZentapView::PingReplied, &rig.m_view,
                     [&](int, EPingReply, const QString& strLine) {
                         told.append({strLine, false});
                     });
    QObject::connect(&rig.m_view, &CZentapView::PingLost, &rig.m_view,
                     [&](int, int, const QString& strLine) {
                         told.append({strLine, true});
                     });
    rig.StartPing(nPort);
    QVERIFY(Seam(rig.m_view).m_bPatternTest);
    QTRY_VERIFY_WITH_TIMEOUT(told.size() >= pingLines.size(), 15000);
    for (qsizetype i = 0; i < pingLines.size(); ++i) {
        QCOMPARE(told[i].first, pingLines[i]);
        QCOMPARE(told[i].second, pingLines[i].contains(QStringLiteral("Lossed")));
        QVERIFY(rig.m_host.m_allLines.contains(pingLines[i]));
    }
}

// Peers that answer a datagram twice, cut it, join it with the next, hold it back or lose it,
// in stop and wait and with a window of four: each echo is judged against its own datagram,
// named at that datagram's offset, and a missing one is named, counted lost and sent again.
void CTestUdpFaults::datagramMatching_data() {
    QTest::addColumn<QString>("strScript"); // the peer's action for each datagram it gets
    QTest::addColumn<int>("nWindow");
    QTest::addColumn<bool>("bEnds");   // false: the round waits for a datagram never echoed
    QTest::addColumn<int>("nVerdict"); // ERoundVerdict of a round that ends
    QTest::addColumn<qint64>("nEchoed");
    QTest::addColumn<int>("nLost");
    QTest::addColumn<int>("nDuplicated");   // -1: either, as the wait and the late echo race
    QTest::addColumn<QStringList>("lines"); // log lines, or their beginnings

    const auto Named = [](int nOffset, const QString& strWhat) {
        return QStringLiteral("[1] Datagram at offset %1 (1000 bytes) %2")
            .arg(nOffset)
            .arg(strWhat);
    };
    const QString strLost = QStringLiteral("lost: sent again");
    const int nVerified = int(ERoundVerdict::Verified);
    for (const int nWindow : {1, 4}) {
        const QString strMode =
            nWindow == 1 ? QStringLiteral("stop and wait, ") : QStringLiteral("window, ");
        const auto Row = [&](const char* pszName) -> QTestData& {
            return QTest::newRow(qPrintable(strMode + QLatin1String(pszName)));
        };
        Row("second datagram echoed twice")
            << "echo,dup" << nWindow << true << nVerified << qint64(5000) << 0 << 1
            << QStringList{Named(1000, QStringLiteral("echoed again"))};
        Row("every echo cut to 600 bytes")
            << "trunc:600,*" << nWindow << true << int(ERoundVerdict::TooShort) << qint64(3000) << 0
            << 0
            << QStringList{Named(0, QStringLiteral("truncated to 600 bytes")),
                           Named(4000, QStringLiteral("truncated to 600 bytes"))};
        Row("second datagram dropped")
            << "echo,drop" << nWindow << true << nVerified << qint64(5000) << 1 << 0
            << QStringList{Named(1000, strLost)};
        // The echo of the first send comes after the wait: one of the two is a repeat, in the
        // round or after it, never more bytes of the round.
        Row("second echo late") << "echo,late:600" << nWindow << true << nVerified << qint64(5000)
                                << 1 << -1
                                << QStringList{Named(1000, strLost),
                                               Named(1000, QStringLiteral("echoed again"))};
        Row("nothing echoed") << "drop,*" << nWindow << false << 0 << qint64(0) << nWindow << 0
                              << QStringList{Named(0, strLost), Named(0, strLost)};
    }
    // Held until the next datagram comes, which in stop and wait is its own resend.
    QTest::newRow("stop and wait, second datagram held back")
        << "echo,hold" << 1 << true << int(ERoundVerdict::TooLong) << qint64(6000) << 1 << 0
        << QStringList{Named(1000, strLost),
                       Named(1000, QStringLiteral("too long: 2000 bytes echoed"))};
    QTest::newRow("window, first datagram joined with the second")
        << "hold,echo" << 4 << true << nVerified << qint64(5000) << 0 << 0
        << QStringList{Named(0, QStringLiteral("merged with the next datagram (2000 bytes for 2 "
                                               "datagrams)"))};
    // The last datagram's second echo comes once the round has ended.
    QTest::newRow("window, every echo twice")
        << "dup,*" << 4 << true << nVerified << qint64(5000) << 0 << 4
        << QStringList{Named(0, QStringLiteral("echoed again")),
                       Named(4000, QStringLiteral("echoed again after the round ended"))};
}

void CTestUdpFaults::datagramMatching() {
    QFETCH(QString, strScript);
    QFETCH(int, nWindow);
    QFETCH(bool, bEnds);
    QFETCH(int, nVerdict);
    QFETCH(qint64, nEchoed);
    QFETCH(int, nLost);
    QFETCH(int, nDuplicated);
    QFETCH(QStringList, lines);

    CPeerScript peer;
    const quint16 nPort =
        peer.Start(QStringLiteral(ZENTAP_PEER_SCRIPT), {QStringLiteral("udp-script"), strScript});
    QVERIFY2(nPort != 0, qPrintable(peer.ErrorString()));
    CViewRig rig;
    QSignalSpy finished(&rig.m_view, &CZentapView::RoundFinished);
    rig.m_view.SetDatagramSize(1000);
    rig.m_view.SetUdpWindow(nWindow, 200);
    RIG_CHECK(rig.LoadFile(TestBytes(5000)));
    rig.m_host.AnswerPeer(nPort);
    rig.m_view.OnCommand(ID_UDP_FILE_TEST);

    const auto Logged = [&rig](const QString& strLine) {
        return std::count_if(rig.m_host.m_allLines.begin(), rig.m_host.m_allLines.end(),
                             [&](const QString& s) { return s.startsWith(strLine); });
    };
    // Each line is there, and a line asked for twice comes again: a wait never goes silent.
    for (const QString& strLine : lines)
        QTRY_VERIFY2_WITH_TIMEOUT(Logged(strLine) >= lines.count(strLine),
                                  qPrintable(rig.m_host.m_allLines.join(QLatin1Char('\n'))), 10000);
    if (!bEnds) {
        QVERIFY(finished.isEmpty());
        rig.m_view.OnCommand(ID_STOP_TEST);
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    const CRoundOutcome outcome = finished.at(0).at(0).value<CRoundOutcome>();
    QCOMPARE(int(outcome.nVerdict), bEnds ? nVerdict : int(ERoundVerdict::Incomplete));
    QCOMPARE(qint64(outcome.nEchoed), nEchoed);
    QCOMPARE(outcome.nDatagrams, quint64(bEnds ? 5 : nWindow));
    QCOMPARE(outcome.nLost, quint64(nLost));
    QCOMPARE(outcome.lostOffsets.size(), size_t(nLost));
    QVERIFY(outcome.nResent >= outcome.nLost);
    if (nDuplicated >= 0)
        QCOMPARE(outcome.nDuplicated, quint64(nDuplicated));
    QVERIFY(outcome.mismatches.IsEmpty());
    QVERIFY(rig.m_host.m_boxes.isEmpty());
    // A repeat is never taken for bytes the round echoed too many.
    QCOMPARE(Logged(QStringLiteral("[1] 1000 more bytes echoed")), 0);
}

QTEST_GUILESS_MAIN(CTestUdpFaults)
#include "tst_udp_faults.moc"
