/*
 * Drives the view through TCP file rounds against an echo device told to misbehave, and checks how
 * each fault shows: which message boxes appear, which mismatches are recorded, what the report's
 * echo line counts and what link state is left. fault_data gives one row per fault with its
 * expected outcome. fault starts the link one of four ways, waits for the end the row names, then
 * checks boxes and mismatches, and then either the report or a fully reset link. Every row ends by
 * proving a fresh device still carries a verified round, so a fault must leave nothing behind that
 * spoils the next link.
 */
#include "view_rig.h"
#include "view_test_seam.h"

#include <QStandardPaths>
#include <QTcpServer>
#include <climits>

namespace {

// How the link is made: connecting to the device, listening for it, connecting to a port
// nobody listens on, or listening on a port that is already taken.
enum class Start { Connect, Listen, ConnectRefused, ListenBusy };
// How the round ends: reported, the link failed and was reset, or it waits for an echo.
enum class End { Reported, LinkReset, Waits };

// Complements every byte, so each output byte differs from its input. The bytes inserted below
// therefore mismatch right where they land, and the first mismatch reads as the complement of the
// expected byte, just as a flipped byte does.
QByteArray Inverted(const QByteArray& data) {
    QByteArray out = data;
    for (char& c : out)
        c = char(~c);
    return out;
}

} // namespace

// Registered so the fault set and both enums can be data columns read back by QFETCH.
Q_DECLARE_METATYPE(CEchoFaults)
Q_DECLARE_METATYPE(Start)
Q_DECLARE_METATYPE(End)

class CTestTcpFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Test mode points standard paths at test locations, so the files the host writes stay out of
    // the user's own folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void fault_data();
    void fault();
};

void CTestTcpFaults::fault_data() {
    QTest::addColumn<Start>("start");
    QTest::addColumn<CEchoFaults>("faults");
    QTest::addColumn<int>("nFileSize");
    QTest::addColumn<End>("end");
    QTest::addColumn<int>("nMinInvalid");
    QTest::addColumn<int>("nMaxInvalid");
    QTest::addColumn<qint64>("nFirstBadAt"); // offset of the first mismatch, -1 none
    QTest::addColumn<qint64>("nMinEchoed");  // bounds of the echo line's byte count
    QTest::addColumn<qint64>("nMaxEchoed");
    QTest::addColumn<QString>("strFailBox"); // the one box besides "Data Invalid"
    QTest::addColumn<unsigned>("nFailBoxType");
    QTest::addColumn<int>("nMinArrivals"); // the echo came in at least this many reads

    const int n = 100000;
    const auto Flip = [](qint64 nAt) {
        CEchoFaults f;
        f.nFlipOffset = nAt;
        return f;
    };
    // One row each for the first, middle and last byte: exactly one Data Invalid box, the mismatch
    // at that very offset, and an echo line that still counts all n bytes.
    for (const qint64 nAt : {qint64(0), qint64(n / 2), qint64(n - 1)})
        QTest::addRow("byte %lld flipped", nAt)
            << Start::Connect << Flip(nAt) << n << End::Reported << 1 << 1 << nAt << qint64(n)
            << qint64(n) << QString() << 0u << 0;

    // A 2000-byte echo read one byte at a time must come in at least 50 arrivals and still compare
    // with no mismatch.
    CEchoFaults split;
    split.splitSizes = {1};
    QTest::newRow("echo in one-byte chunks")
        << Start::Connect << split << 2000 << End::Reported << 0 << 0 << qint64(-1) << qint64(2000)
        << qint64(2000) << QString() << 0u << 50;
    // Uneven chunk sizes on a 4000-byte echo, again with no mismatch and at least 50 arrivals.
    CEchoFaults uneven;
    uneven.splitSizes = {7, 13, 1};
    QTest::newRow("echo in uneven small chunks")
        << Start::Connect << uneven << 4000 << End::Reported << 0 << 0 << qint64(-1) << qint64(4000)
        << qint64(4000) << QString() << 0u << 50;

    // Extra bytes after an echo that comes back in one piece lie past the file's end: not
    // compared, but counted, so the echo line shows more bytes than the file holds.
    CEchoFaults tail;
    // 1000 file bytes plus these 24 give the 1024 the echo line must show.
    tail.extra = QByteArray(24, '\xEE');
    QTest::newRow("extra bytes after the echo")
        << Start::Connect << tail << 1000 << End::Reported << 0 << 0 << qint64(-1) << qint64(1024)
        << qint64(1024) << QString() << 0u << 0;

    // Inside the stream they shift every later byte: the compare catches it.
    CEchoFaults inside;
    inside.splitSizes = {4000};
    // The first 4000 bytes come back intact, then the complements of bytes 4000 to 4023 are
    // inserted. The first mismatch is therefore at 4000. The Data Invalid count is bounded only
    // from below, and the echo line may count from 12000 to 12024 bytes.
    inside.extra = Inverted(TestBytes(12000).mid(4000, 24));
    QTest::newRow("extra bytes inside the echo")
        << Start::Connect << inside << 12000 << End::Reported << 1 << INT_MAX << qint64(4000)
        << qint64(12000) << qint64(12024) << QString() << 0u << 0;

    CEchoFaults closed;
    // The device stops after half the file and closes. The round is never reported, a single
    // Connect Fail box shows and the link is reset.
    closed.nCloseAfter = n / 2;
    QTest::newRow("echo cut short, then closed")
        << Start::Connect << closed << n << End::LinkReset << 0 << 0 << qint64(-1) << qint64(-1)
        << qint64(-1) << QStringLiteral("Connect Fail") << unsigned(MB_OK) << 0;

    // Copies the close-after-half setting and adds a reset, so only the way the link ends differs
    // from the row above.
    CEchoFaults reset = closed;
    reset.bResetAfter = true;
    QTest::newRow("connection reset mid-round")
        << Start::Connect << reset << n << End::LinkReset << 0 << 0 << qint64(-1) << qint64(-1)
        << qint64(-1) << QStringLiteral("Connect Fail") << unsigned(MB_OK) << 0;

    // The same two faults, with the tool listening and the device connecting to it.
    QTest::newRow("echo cut short, then closed, tool listening")
        << Start::Listen << closed << n << End::LinkReset << 0 << 0 << qint64(-1) << qint64(-1)
        << qint64(-1) << QStringLiteral("Connect Fail") << unsigned(MB_OK) << 0;
    QTest::newRow("connection reset mid-round, tool listening")
        << Start::Listen << reset << n << End::LinkReset << 0 << 0 << qint64(-1) << qint64(-1)
        << qint64(-1) << QStringLiteral("Connect Fail") << unsigned(MB_OK) << 0;

    // The device never echoes, so the round stays pending until the test closes the link.
    CEchoFaults silent;
    silent.bSilent = true;
    QTest::newRow("device silent")
        << Start::Connect << silent << n << End::Waits << 0 << 0 << qint64(-1) << qint64(-1)
        << qint64(-1) << QString() << 0u << 0;

    // The peer answer is a free loopback port with nothing listening, so the connect command
    // itself fails and no file test starts.
    QTest::newRow("connect refused")
        << Start::ConnectRefused << CEchoFaults() << n << End::LinkReset << 0 << 0 << qint64(-1)
        << qint64(-1) << qint64(-1) << QStringLiteral("Connect Fail") << unsigned(MB_OK) << 0;

    // A server in this test holds the port the tool is told to listen on. The box must read
    // Address already in use and carry a stop icon.
    QTest::newRow("listen port in use")
        << Start::ListenBusy << CEchoFaults() << n << End::LinkReset << 0 << 0 << qint64(-1)
        << qint64(-1) << qint64(-1) << QStringLiteral("Address already in use")
        << unsigned(MB_OK | MB_ICONSTOP) << 0;
}

void CTestTcpFaults::fault() {
    QFETCH(Start, start);
    QFETCH(CEchoFaults, faults);
    QFETCH(int, nFileSize);
    QFETCH(End, end);
    QFETCH(int, nMinInvalid);
    QFETCH(int, nMaxInvalid);
    QFETCH(qint64, nFirstBadAt);
    QFETCH(qint64, nMinEchoed);
    QFETCH(qint64, nMaxEchoed);
    QFETCH(QString, strFailBox);
    QFETCH(unsigned, nFailBoxType);
    QFETCH(int, nMinArrivals);

    CViewRig rig;
    CEchoDevice device;
    const QByteArray data = TestBytes(nFileSize);
    RIG_CHECK(rig.LoadFile(data));

    // Declared outside the branches so it keeps the port taken for the whole test.
    QTcpServer busy;
    // Counts reads on the data socket. Only the Reported rows check it, against nMinArrivals.
    QSignalSpy arrivals(&Seam(rig.m_view).m_sockTcp, &CMSWinsockControl::DataArrival);
    if (start == Start::Connect || start == Start::Listen) {
        QVERIFY2(rig.LinkTo(device, faults, start == Start::Listen),
                 qPrintable(device.ErrorString()));
        // Drops the boxes shown while linking, so the checks below see only the boxes of the
        // round.
        rig.m_host.m_boxes.clear();
        rig.m_view.OnCommand(ID_TCP_FILE_TEST);
    } else if (start == Start::ConnectRefused) {
        rig.m_host.AnswerPeer(FreeLoopbackPort());
        rig.m_view.OnCommand(ID_TCP_CONNECT);
    } else {
        QVERIFY(busy.listen(QHostAddress::LocalHost));
        rig.m_host.m_portAnswers.push_back({true, busy.serverPort()});
        rig.m_view.OnCommand(ID_TCP_LISTEN);
    }

    switch (end) {
    case End::Reported:
        // Exactly one report, sending finished and the link still up: a mismatch is reported
        // without dropping the connection.
        QVERIFY(rig.WaitForReports(1));
        QCOMPARE(rig.m_reported.size(), 1);
        QTRY_VERIFY(!Seam(rig.m_view).m_bSending);
        QVERIFY(Seam(rig.m_view).m_bConnected);
        break;
    case End::LinkReset:
        // Waits only until some box appears. Which box, and how many, is checked below.
        QTRY_VERIFY(!rig.m_host.m_boxes.isEmpty());
        break;
    case End::Waits:
        // The whole file is out and nothing comes back: the round stays in flight.
        QTRY_VERIFY(!Seam(rig.m_view).m_bSending);
        QVERIFY(!rig.m_reported.wait(300));
        QVERIFY(Seam(rig.m_view).m_bRoundPending);
        QVERIFY(rig.m_view.IsCommandEnabled(ID_TCP_CLOSE));
        // Closing must end the pending round with no report and no box, leaving the same rest
        // state as a failed link.
        rig.m_view.OnCommand(ID_TCP_CLOSE);
        break;
    }

    const qsizetype nInvalid = rig.BoxCount(QStringLiteral("Data Invalid"));
    QVERIFY2(nInvalid >= nMinInvalid && nInvalid <= nMaxInvalid,
             qPrintable(rig.m_host.BoxTexts().join(QLatin1Char('|'))));
    // With no failure box expected, every box must be Data Invalid. Otherwise the failure box is
    // the only one, so no Data Invalid box may appear.
    if (strFailBox.isEmpty()) {
        QCOMPARE(rig.m_host.m_boxes.size(), nInvalid);
    } else {
        QCOMPARE(rig.m_host.m_boxes.size(), 1);
        QCOMPARE(rig.m_host.m_boxes[0].strText, strFailBox);
        QCOMPARE(rig.m_host.m_boxes[0].nType, nFailBoxType);
    }

    const auto& bad = rig.m_view.GetMismatches();
    // Only the first mismatch is checked: its offset, its expected byte, and a received byte that
    // is the complement of it, as both the flip and the inserted bytes produce.
    if (nFirstBadAt < 0) {
        QVERIFY(bad.empty());
    } else {
        QVERIFY(!bad.empty());
        QCOMPARE(qint64(bad[0].nOffset), nFirstBadAt);
        QCOMPARE(bad[0].byExpected, std::uint8_t(data[nFirstBadAt]));
        QCOMPARE(bad[0].byReceived, std::uint8_t(~data[nFirstBadAt]));
    }

    // A reported round keeps its log. CheckReport needs exactly three lines, with the echo line
    // counting nEchoed.
    if (end == End::Reported) {
        const qint64 nEchoed = rig.EchoedCount();
        QVERIFY2(nEchoed >= nMinEchoed && nEchoed <= nMaxEchoed,
                 qPrintable(QString::number(nEchoed)));
        RIG_CHECK(rig.CheckReport(quint32(nFileSize), nEchoed));
        QVERIFY2(arrivals.count() >= nMinArrivals, qPrintable(QString::number(arrivals.count())));
    } else {
        // A round ended by a link failure or by closing leaves no report and an empty log, with
        // every flag, counter, the progress display and both sockets back at rest.
        QCOMPARE(rig.m_reported.size(), 0);
        QVERIFY(rig.m_host.GetLogText().isEmpty());
        QVERIFY(!Seam(rig.m_view).m_bConnected);
        QVERIFY(!Seam(rig.m_view).m_bListening);
        QVERIFY(!Seam(rig.m_view).m_bTcpMode);
        QVERIFY(!Seam(rig.m_view).m_bSending);
        QVERIFY(!Seam(rig.m_view).m_bRoundPending);
        QVERIFY(!Seam(rig.m_view).m_bInfinite);
        QCOMPARE(Seam(rig.m_view).m_nRepeatLeft, 0);
        QCOMPARE(Seam(rig.m_view).m_nRoundCount, 0);
        QVERIFY(!rig.m_host.m_bProgressVisible);
        QCOMPARE(Seam(rig.m_view).m_sockTcp.GetState(), CMSWinsockControl::sckClosed);
        QCOMPARE(Seam(rig.m_view).m_sockListen.GetState(), CMSWinsockControl::sckClosed);
    }
    // Neither a fault nor a close unloads the file.
    QVERIFY(Seam(rig.m_view).m_bFileLoaded);

    // Proves a fresh device still gets a verified round after this fault.
    rig.CheckFreshTcpRound();
}

QTEST_GUILESS_MAIN(CTestTcpFaults)
#include "tst_tcp_faults.moc"
