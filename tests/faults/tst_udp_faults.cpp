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
    QTest::addColumn<int>("nMinInvalid");
    QTest::addColumn<int>("nMaxInvalid");
    QTest::addColumn<qint64>("nMinEchoed"); // bounds of the echo line's byte count
    QTest::addColumn<qint64>("nMaxEchoed");
    QTest::addColumn<int>("nDatagrams");        // datagrams the device gets, -1 unchecked
    QTest::addColumn<QStringList>("pingLines"); // the ping's first result and loss lines

    CEchoFaults drop;
    drop.nDropEvery = 3;
    QTest::newRow("file, every third datagram dropped")
        << Test::File << drop << 10000 << false << End::Waits << 0 << 0 << qint64(-1) << qint64(-1)
        << 3 << QStringList();

    // The second copy of an echo is compared where the next chunk belongs: it differs, and
    // every later echo is one chunk behind. The count runs past the file and the round ends.
    CEchoFaults dup;
    dup.nDuplicateEvery = 2;
    QTest::newRow("file, every second echo doubled")
        << Test::File << dup << 10000 << false << End::Reported << 1 << INT_MAX << qint64(10001)
        << qint64(INT_MAX) << -1 << QStringList();

    // Each echo is 10 bytes short: the round ends with the last chunk's echo, 30 bytes short,
    // and no empty datagram goes out to make up the difference.
    CEchoFaults shortEcho;
    shortEcho.nShortenBy = 10;
    QTest::newRow("file, echoes shortened")
        << Test::File << shortEcho << 4000 << false << End::Reported << 1 << INT_MAX << qint64(3970)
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
    // Each shortfall moves the compare offset behind the file offset of the next chunk, so
    // every non-empty echo after the first is found invalid.
    QTest::newRow("file, three chunks ten bytes short each")
        << Test::File << shortEcho << 3000 << false << End::Reported << 2 << 2 << qint64(2970)
        << qint64(2970) << 3 << QStringList();
    QTest::newRow("file, last chunk echoed empty")
        << Test::File << shortEcho << 2930 << false << End::Reported << 1 << 1 << qint64(2900)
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

    const qsizetype nInvalid = rig.BoxCount(QStringLiteral("Data Invalid"));
    QVERIFY2(nInvalid >= nMinInvalid && nInvalid <= nMaxInvalid,
             qPrintable(rig.m_host.BoxTexts().join(QLatin1Char('|'))));
    QCOMPARE(rig.m_host.m_boxes.size(), nInvalid);
    QCOMPARE(rig.m_view.GetMismatches().size(), size_t(nInvalid));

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

    QSignalSpy logged(&rig.m_view, &CZentapView::PingLogged);
    rig.StartPing(nPort);
    QVERIFY(Seam(rig.m_view).m_bPatternTest);
    QTRY_VERIFY_WITH_TIMEOUT(logged.size() >= pingLines.size(), 15000);
    for (qsizetype i = 0; i < pingLines.size(); ++i) {
        QCOMPARE(logged[i][0].toString(), pingLines[i]);
        QCOMPARE(logged[i][1].toBool(), pingLines[i].contains(QStringLiteral("Lossed")));
        QVERIFY(rig.m_host.m_allLines.contains(pingLines[i]));
    }
}

QTEST_GUILESS_MAIN(CTestUdpFaults)
#include "tst_udp_faults.moc"
