/*
 * Tests CZentapView's TCP link through a CViewRig. It covers connecting and listening, file rounds
 * checked against their echo, replies crafted by a reply peer, refusal of a second device, a socat
 * peer, a large round's progress, and a test file shrunk while it is being sent. Flipped builds a
 * corrupted reply. RunFileTest queues the dialog's file before issuing the command, because the
 * command opens the dialog. RunWithReply waits until the peer holds the whole file before
 * replying, so the reply is compared against a fully sent round.
 */
#include "socat_peer.h"
#include "view_rig.h"
#include "view_test_seam.h"

#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

// Wait for one ordinary round; the larger bound is for the multi-megabyte rounds.
constexpr int kRoundWaitMs = 20000;
constexpr int kBigRoundWaitMs = 240000;

enum class Direction { ToolConnects, ToolListens };

// Works on its own copy and complements each byte at the given offsets, so 0x0A becomes 0xF5;
// every offset must lie inside the data.
QByteArray Flipped(QByteArray data, std::initializer_list<int> offsets) {
    for (int n : offsets)
        data[n] = char(~data[n]);
    return data;
}

int Count(const CScriptedHost& host, const char* pszText) {
    // Counts boxes whose text equals pszText exactly.
    return int(host.BoxTexts().count(QLatin1String(pszText)));
}

// Loads the file through the dialog the file test opens and starts one round.
void RunFileTest(CViewRig& rig, const QByteArray& file) {
    // The answer must be queued first; the command asks for the file as soon as it runs.
    rig.m_host.AnswerFile(file);
    rig.m_view.OnCommand(ID_TCP_FILE_TEST);
}

// One round against the reply peer, which answers the whole file with these bytes.
void RunWithReply(CViewRig& rig, CReplyPeer& peer, const QByteArray& file,
                  const QByteArray& reply) {
    RunFileTest(rig, file);
    // The reply is held back until the peer has the whole file, so no part of it races the send.
    QTRY_COMPARE(peer.Received().size(), file.size());
    peer.Reply(reply);
    QVERIFY(rig.m_reported.wait(kRoundWaitMs));
}

} // namespace

Q_DECLARE_METATYPE(Direction)

class CTestTcpLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void fileRound_data();
    void fileRound();
    void severalWrongBytesInOneChunkShowOneBox();
    void extraEchoEndsTheRoundAndLateBytesAreOnlyCounted();
    void fileTestWithoutLinkClosesUdpAndSaysNotConnected();
    void secondDeviceIsRefused();
    void socatRound();
    void largeRoundKeepsProgressComing();
    void fileCutShortDuringItsSendKeepsTheLink();
};

void CTestTcpLink::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
}

void CTestTcpLink::fileRound_data() {
    QTest::addColumn<Direction>("nDirection");
    QTest::newRow("tool connects") << Direction::ToolConnects;
    QTest::newRow("tool listens") << Direction::ToolListens;
}

void CTestTcpLink::fileRound() {
    QFETCH(Direction, nDirection);
    CViewRig rig;
    CEchoDevice device;
    const bool bListen = nDirection == Direction::ToolListens;
    // The earlier log line and the round count of 5 are there to show that linking clears the log
    // and resets the count to 0.
    rig.m_view.AppendLog(QStringLiteral("an earlier line"));
    Seam(rig.m_view).m_nRoundCount = 5;
    QVERIFY(rig.LinkTo(device, {}, bListen));
    QCOMPARE(rig.m_host.BoxTexts(), QStringList{"Connected"});
    QCOMPARE(rig.m_host.GetLogText(), QString());
    QCOMPARE(Seam(rig.m_view).m_nRoundCount, 0);
    QVERIFY(Seam(rig.m_view).m_bTcpMode);
    if (bListen)
        QCOMPARE(Seam(rig.m_view).m_sockListen.GetState(), CMSWinsockControl::sckListening);

    RunFileTest(rig, TestBytes(100000));

    QVERIFY(Seam(rig.m_view).m_bSending);
    QVERIFY(rig.m_host.m_bProgressVisible);
    QVERIFY(rig.m_reported.wait(kRoundWaitMs));
    // Field 1 is the file's size and field 2 the bytes echoed; here both are 100000.
    QCOMPARE(rig.m_reported.at(0).at(1).toUInt(), 100000u);
    QCOMPARE(rig.m_reported.at(0).at(2).toUInt(), 100000u);
    QCOMPARE(device.TcpBytesEchoed(), 100000);
    QCOMPARE(rig.m_host.BoxTexts(), QStringList{"Connected"});
    QCOMPARE(rig.m_host.LogLines().size(), 3);
    QVERIFY(!rig.m_host.m_progressTexts.isEmpty());
    // Every progress text has the form "12.34 Mbps(100000 Bytes)": a rate with two decimals, then
    // the byte count.
    for (const QString& strText : std::as_const(rig.m_host.m_progressTexts))
        QVERIFY2(QRegularExpression(R"(^\d+\.\d{2} Mbps\(\d+ Bytes\)$)").match(strText).hasMatch(),
                 qPrintable(strText));
    QVERIFY(rig.m_host.m_progressTexts.last().endsWith(QLatin1String("(100000 Bytes)")));
    QCOMPARE(rig.m_host.m_progressPositions.last(), 100);
    // The sending flag drops only after the round is reported, so it is polled rather than read at
    // once.
    QTRY_VERIFY(!Seam(rig.m_view).m_bSending);
    QVERIFY(!rig.m_host.m_bProgressVisible);
    QVERIFY(Seam(rig.m_view).m_bConnected);
}

void CTestTcpLink::severalWrongBytesInOneChunkShowOneBox() {
    CViewRig rig;
    CReplyPeer peer;
    QVERIFY(ConnectTo(rig.m_view, rig.m_host, peer.Port()));
    const QByteArray file = TestBytes(100);

    // Offsets 10, 11, 12 and 50 come back complemented in one reply; the view still shows one box
    // and keeps one mismatch at the first wrong offset, 10.
    RIG_CHECK(RunWithReply(rig, peer, file, Flipped(file, {10, 11, 12, 50})));

    QCOMPARE(Count(rig.m_host, "Data Invalid"), 1);
    QCOMPARE(rig.m_view.GetMismatches().size(), size_t(1));
    QCOMPARE(rig.m_view.GetMismatches().front().nOffset, 10u);
    // Wrong bytes still count as echoed: all 100 came back.
    QCOMPARE(rig.m_reported.at(0).at(2).toUInt(), 100u);
}

void CTestTcpLink::extraEchoEndsTheRoundAndLateBytesAreOnlyCounted() {
    CViewRig rig;
    CReplyPeer peer;
    QVERIFY(ConnectTo(rig.m_view, rig.m_host, peer.Port()));
    const QByteArray file = TestBytes(3000);

    // Five bytes past the 3000-byte file: the round reports 3000 sent and 3005 echoed, and the
    // extra bytes raise no Data Invalid box.
    RIG_CHECK(RunWithReply(rig, peer, file, file + QByteArray("EXTRA")));

    QCOMPARE(rig.m_reported.at(0).at(1).toUInt(), 3000u);
    QCOMPARE(rig.m_reported.at(0).at(2).toUInt(), 3005u);
    QVERIFY(rig.m_host.LogLines().at(1).contains(QLatin1String("(3005 bytes, ")));
    QCOMPARE(Count(rig.m_host, "Data Invalid"), 0);

    // With no round in flight, stray bytes are never compared: they are counted against the
    // round before, whose echo they make longer still.
    QSignalSpy overrun(&rig.m_view, &CZentapView::RoundOverrun);
    peer.Reply(Flipped(file.left(64), {0, 1, 2}));
    QVERIFY(overrun.wait());
    // Overrun carries the round number 1, the 64 late bytes, and the round's echoed total 3005 +
    // 64 = 3069; the three complemented bytes raise no box and no second report.
    QCOMPARE(overrun.at(0).at(0).toInt(), 1);
    QCOMPARE(overrun.at(0).at(1).toULongLong(), 64ull);
    QCOMPARE(overrun.at(0).at(2).toULongLong(), 3069ull);
    QVERIFY(rig.m_host.LogLines().last().startsWith(QLatin1String("[1] 64 more bytes echoed")));
    QCOMPARE(Count(rig.m_host, "Data Invalid"), 0);
    QCOMPARE(rig.m_reported.count(), 1);
    QVERIFY(Seam(rig.m_view).m_bConnected);
}

void CTestTcpLink::fileTestWithoutLinkClosesUdpAndSaysNotConnected() {
    CViewRig rig;
    // A UDP peer and its ping timer are set up first, to show that a file test without a TCP link
    // tears both down and never asks for a file.
    Seam(rig.m_view).m_bUdpPeerSet = true;
    rig.m_view.SetTimer(IDT_UDP_PING, 60000);

    rig.m_view.OnTcpFileTest();

    QCOMPARE(rig.m_host.BoxTexts(), QStringList{"Not Connected"});
    QVERIFY(!Seam(rig.m_view).m_bUdpPeerSet);
    QVERIFY(!rig.m_view.IsTimerActive(IDT_UDP_PING));
    QCOMPARE(rig.m_host.m_nFileAsked, 0);
    QVERIFY(!Seam(rig.m_view).m_bSending);
}

void CTestTcpLink::secondDeviceIsRefused() {
    CViewRig rig;
    CEchoDevice first;
    QVERIFY(AcceptFrom(rig.m_view, rig.m_host, first));
    CEchoDevice second;
    QSignalSpy secondDropped(&second, &CEchoDevice::TcpDisconnected);

    // The second device dials the same listening port the first one came in on.
    second.ConnectTcp(QStringLiteral("127.0.0.1"),
                      quint16(Seam(rig.m_view).m_sockListen.GetLocalPort()));

    // The second device is dropped, while the first stays linked and the listener stays up.
    QVERIFY(secondDropped.wait(kLinkWaitMs));
    QCOMPARE(rig.m_host.BoxTexts(), QStringList{"Connected"});
    QVERIFY(Seam(rig.m_view).m_bConnected);
    QVERIFY(Seam(rig.m_view).m_bListening);
    RunFileTest(rig, TestBytes(20000));
    QVERIFY(rig.m_reported.wait(kRoundWaitMs));
    QCOMPARE(rig.m_reported.at(0).at(2).toUInt(), 20000u);
    QCOMPARE(first.TcpBytesEchoed(), 20000);
    // The round goes through the first device alone.
    QCOMPARE(second.TcpBytesEchoed(), 0);
}

void CTestTcpLink::socatRound() {
    if (!CSocatPeer::IsInstalled())
        QSKIP("socat is not installed");
    CSocatPeer socat;
    QVERIFY2(socat.Start(CSocatPeer::Tcp), qPrintable(socat.ErrorString()));
    CViewRig rig;
    // 4 * 1024 * 1024 + 3 = 4194307 bytes, a round far larger than the others in this file, hence
    // the longer wait.
    const qsizetype nSize = 4 * 1024 * 1024 + 3;
    rig.m_host.AnswerFile(TestBytes(nSize, 5));
    QVERIFY(ConnectTo(rig.m_view, rig.m_host, socat.Port()));

    rig.m_view.OnCommand(ID_TCP_FILE_TEST);

    QVERIFY(rig.m_reported.wait(kBigRoundWaitMs));
    QCOMPARE(rig.m_reported.at(0).at(1).toUInt(), quint32(nSize));
    QCOMPARE(rig.m_reported.at(0).at(2).toUInt(), quint32(nSize));
    QCOMPARE(rig.m_host.BoxTexts(), QStringList(QStringLiteral("Connected")));
}

void CTestTcpLink::largeRoundKeepsProgressComing() {
    CEchoDevice device;
    CViewRig rig;
    // 256 * 1024 * 1024 = 268435456 bytes, which still fits the quint32 the report fields are read
    // as.
    const qsizetype nSize = 256 * 1024 * 1024;
    rig.m_host.AnswerFile(TestBytes(nSize, 5));
    QVERIFY(rig.LinkTo(device));

    rig.m_view.OnCommand(ID_TCP_FILE_TEST);

    // A broken link shows a box: stop waiting then, rather than wait out the whole time.
    const qsizetype nBoxes = rig.m_host.m_boxes.size();
    // Ends at the report or at any new box, whichever comes first.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.m_reported.isEmpty() || rig.m_host.m_boxes.size() > nBoxes,
                             kBigRoundWaitMs);
    QCOMPARE(rig.m_host.m_boxes.size(), nBoxes);
    QCOMPARE(rig.m_reported.at(0).at(1).toUInt(), quint32(nSize));
    QCOMPARE(rig.m_reported.at(0).at(2).toUInt(), quint32(nSize));
    // The send runs over many progress events while the echo comes back.
    QList<int> positions = rig.m_host.m_progressPositions;
    // Positions never go back, end at 100, and hold more than 20 distinct values once repeats are
    // merged.
    QVERIFY(std::is_sorted(positions.cbegin(), positions.cend()));
    QCOMPARE(positions.last(), 100);
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    QVERIFY2(positions.size() > 20, qPrintable(QString::number(positions.size())));
    // Fields 4 and 6 of the report are printed as the send and echo rates in Mbps.
    qDebug("%lld bytes via the echo device: send %.1f Mbps, echo %.1f Mbps, %d progress events",
           qlonglong(nSize), rig.m_reported.at(0).at(4).toDouble(),
           rig.m_reported.at(0).at(6).toDouble(), int(rig.m_host.m_progressPositions.size()));
}

// The test file is cut short while a round of a series is still being sent: the send fails on
// the pages that vanished, which is the file's doing, not the device's. The round ends
// incomplete over a changed file, the series ends with a message about the file, and the link
// stays up.
void CTestTcpLink::fileCutShortDuringItsSendKeepsTheLink() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QPointer<QTcpSocket> pPeer;
    connect(&server, &QTcpServer::newConnection, &server, [&server, &pPeer] {
        pPeer = server.nextPendingConnection();
        // The peer stops reading at 4096 buffered bytes, so the view's send soon blocks.
        pPeer->setReadBufferSize(4096); // takes no more until the test lets it
    });
    CViewRig rig;
    rig.ConnectTcp(server.serverPort());
    QTRY_VERIFY(pPeer);
    // Far more than the kernel's buffers hold: the send waits for the peer to read.
    const qsizetype nFileSize = qsizetype(64) << 20;
    const QString strPath = rig.m_host.AnswerFile(QByteArray(nFileSize, 'z'));
    QSignalSpy shrank(&rig.m_view, &CZentapView::FileShrank);
    QSignalSpy failed(&rig.m_view, &CZentapView::LinkFailed);
    QSignalSpy finished(&rig.m_view, &CZentapView::RoundFinished);
    // Runs a series of rounds, so the send is under way when the file changes.
    rig.m_view.OnCommand(ID_INFINITE_TEST);
    QTRY_VERIFY(Seam(rig.m_view).m_nSent > 0);

    QFile file(strPath);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The file is cut to 4096 bytes while the send is still blocked, well before its end.
    QVERIFY(file.resize(4096));
    file.close();
    // From here on the peer drains everything it gets; lifting the buffer limit and reading what
    // is already queued lets the blocked send go on into pages the file no longer has.
    connect(pPeer, &QTcpSocket::readyRead, pPeer, [&pPeer] { pPeer->readAll(); });
    pPeer->setReadBufferSize(0);
    pPeer->readAll();

    QVERIFY(shrank.wait(kLinkWaitMs));
    QVERIFY2(shrank.at(0).at(0).toString().contains(QLatin1String("is now 4096 bytes")),
             qPrintable(shrank.at(0).at(0).toString()));
    // The send error is put down to the file: no LinkFailed, the link stays up, and there is no
    // Connect Fail box.
    QCOMPARE(failed.count(), 0);
    QVERIFY(Seam(rig.m_view).m_bConnected);
    QCOMPARE(finished.count(), 1);
    const auto outcome = finished.at(0).at(0).value<CRoundOutcome>();
    // The one round ends incomplete and marked as over a changed file, and the series is no longer
    // running.
    QCOMPARE(outcome.nVerdict, ERoundVerdict::Incomplete);
    QVERIFY(outcome.bFileChanged);
    QVERIFY(!Seam(rig.m_view).m_bInfinite);
    QCOMPARE(rig.BoxCount(QStringLiteral("Connect Fail")), 0);
    // The last box shows the same message FileShrank carried.
    QCOMPARE(rig.m_host.BoxTexts().last(), shrank.at(0).at(0).toString());
}

QTEST_GUILESS_MAIN(CTestTcpLink)
#include "tst_tcp_link.moc"
