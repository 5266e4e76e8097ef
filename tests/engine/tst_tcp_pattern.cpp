/*
 * Tests the TCP pattern send behind ID_TCP_SEND. A queued dialog answer gives a size and a base
 * byte; the view sends the bytes base, base+1 and so on, wrapping past 0xFF. It logs a start line,
 * send lines, and one receive line per arrival, then a completion line. The tests compare the log
 * with how the echo actually arrived, and check the pattern bytes at chosen offsets. They also
 * check the mismatch reported for a complemented byte, a cancelled dialog, and that a file test
 * run afterwards sends the file rather than a pattern.
 */
#include "view_rig.h"
#include "view_test_seam.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

constexpr int kEchoWaitMs = 20000;
const QString kCompleted = QStringLiteral("[Receive Completed...]");

// The answer is queued before the command, which opens the dialog; the base is narrowed to one
// byte.
void SendPattern(CViewRig& rig, unsigned nSize, int nBase) {
    CSendDataDlgData dlg;
    dlg.nSize = nSize;
    dlg.byBase = std::uint8_t(nBase);
    rig.m_host.m_sendDataAnswers.push_back(dlg);
    rig.m_view.OnCommand(ID_TCP_SEND);
}

QString ReceivedLine(int nBytes, int nTotal) {
    return QStringLiteral("    {Received : %1, Total Received : %2}").arg(nBytes).arg(nTotal);
}

// The lines of a 100-byte pattern from base 97 echoed in the given chunks.
QStringList LogOf100(const QList<int>& chunks) {
    // From base 97 (0x61), the 100th byte is 97 + 99 = 196, that is 0xC4.
    QStringList lines{"[Send Started : 0x61~0xC4 (100 Bytes)]", "  {Sent : 100, Remained : 0}",
                      "[Send Completed...]", "[Receive Started...]"};
    int nTotal = 0;
    for (int n : chunks)
        lines << ReceivedLine(n, nTotal += n);
    return lines << kCompleted;
}

} // namespace

class CTestTcpPattern : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void echoSplitByTheDevice();
    void echoIn60And40Bytes();
    void patternBytesAndStartLine_data();
    void patternBytesAndStartLine();
    void flippedByteShowsOneBoxAndCompletes();
    void cancelledDialogLeavesTheLogEmpty();
    void fileTestAfterPatternSendsTheFile();
};

void CTestTcpPattern::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
}

void CTestTcpPattern::echoSplitByTheDevice() {
    CViewRig rig;
    CEchoDevice device;
    CEchoFaults faults;
    faults.splitSizes = {60, 40};
    QVERIFY(rig.LinkTo(device, faults));
    QList<int> arrivals;
    // Records the size of each arrival, so the expected log is built from how TCP actually
    // delivered the echo, which may differ from the device's split.
    connect(&Seam(rig.m_view).m_sockTcp, &CMSWinsockControl::DataArrival, this,
            [&arrivals](long n) { arrivals.append(int(n)); });

    SendPattern(rig, 100, 97);

    QTRY_COMPARE_WITH_TIMEOUT(rig.m_host.LogLines().last(), kCompleted, kEchoWaitMs);
    // However the stream was cut on its way, the log tells each arrival with its total.
    QCOMPARE(rig.m_host.LogLines(), LogOf100(arrivals));
    QCOMPARE(rig.m_host.LogLines().count(QStringLiteral("[Receive Started...]")), 1);
    QCOMPARE(Seam(rig.m_view).m_nTcpPatternRecv, 100u);
    QCOMPARE(rig.m_host.BoxTexts(), QStringList{"Connected"});
    // When the stream kept the device's split, the log must match it exactly.
    if (arrivals == QList<int>{60, 40})
        QCOMPARE(rig.m_host.LogLines(), LogOf100({60, 40}));
}

void CTestTcpPattern::echoIn60And40Bytes() {
    CViewRig rig;
    CReplyPeer peer;
    QVERIFY(ConnectTo(rig.m_view, rig.m_host, peer.Port()));

    SendPattern(rig, 100, 97);
    QTRY_COMPARE(peer.Received().size(), 100);
    // The second part leaves only once the first is logged, so the two never merge.
    peer.Reply(peer.Received().left(60));
    QTRY_VERIFY(rig.m_host.LogLines().contains(ReceivedLine(60, 60)));
    peer.Reply(peer.Received().mid(60));

    QTRY_COMPARE(rig.m_host.LogLines().last(), kCompleted);
    QCOMPARE(rig.m_host.LogLines(), LogOf100({60, 40}));
    QCOMPARE(rig.m_host.BoxTexts(), QStringList{"Connected"});
}

void CTestTcpPattern::patternBytesAndStartLine_data() {
    QTest::addColumn<unsigned>("nSize");
    QTest::addColumn<int>("nBase");
    QTest::addColumn<QString>("strStart");
    QTest::addColumn<int>("nProbe");
    QTest::addColumn<int>("nProbeValue");
    // 100 bytes from 97: byte 99 is 0xC4.
    QTest::newRow("proposals") << 100u << 97 << "[Send Started : 0x61~0xC4 (100 Bytes)]" << 99
                               << 0xC4;
    // 300 bytes from 240 wrap: byte 16 is (240 + 16) & 0xFF = 0, and the last byte is (240 + 299)
    // & 0xFF = 27, that is 0x1B.
    QTest::newRow("wraps") << 300u << 240 << "[Send Started : 0xF0~0x1B (300 Bytes)]" << 16 << 0;
    QTest::newRow("size 1") << 1u << 0x41 << "[Send Started : 0x41~0x41 (1 Bytes)]" << 0 << 0x41;
}

void CTestTcpPattern::patternBytesAndStartLine() {
    QFETCH(unsigned, nSize);
    QFETCH(int, nBase);
    QFETCH(QString, strStart);
    QFETCH(int, nProbe);
    QFETCH(int, nProbeValue);
    CViewRig rig;
    CEchoDevice device;
    QVERIFY(rig.LinkTo(device));

    SendPattern(rig, nSize, nBase);

    QCOMPARE(rig.m_host.LogLines().value(0), strStart);
    QVERIFY(Seam(rig.m_view).m_bPatternTest);
    QCOMPARE(Seam(rig.m_view).m_nTcpPatternSize, nSize);
    // Reads one byte of the buffer the view built, at the row's probe offset.
    QCOMPARE(int(std::uint8_t(Seam(rig.m_view).m_hPatternData.at(nProbe))), nProbeValue);
    QTRY_COMPARE_WITH_TIMEOUT(rig.m_host.LogLines().last(), kCompleted, kEchoWaitMs);
    QCOMPARE(Seam(rig.m_view).m_nTcpPatternRecv, nSize);
    // The device echoed exactly the pattern's size, no more.
    QCOMPARE(device.TcpBytesEchoed(), qint64(nSize));
    QCOMPARE(rig.m_host.BoxTexts(), QStringList{"Connected"});
    // A pattern test drives neither the progress window nor the file round.
    QVERIFY(!Seam(rig.m_view).m_bSending);
    QVERIFY(!rig.m_host.m_bProgressVisible);
    QVERIFY(rig.m_host.m_progressPositions.isEmpty());
}

void CTestTcpPattern::flippedByteShowsOneBoxAndCompletes() {
    CViewRig rig;
    CEchoDevice device;
    CEchoFaults faults;
    // The device complements the byte at offset 50, whose expected value is 97 + 50 = 147.
    faults.nFlipOffset = 50;
    QVERIFY(rig.LinkTo(device, faults));

    SendPattern(rig, 100, 97);

    QTRY_COMPARE_WITH_TIMEOUT(rig.m_host.LogLines().last(), kCompleted, kEchoWaitMs);
    QCOMPARE(rig.BoxCount(QStringLiteral("Data Invalid")), 1);
    QCOMPARE(rig.m_view.GetMismatches().size(), size_t(1));
    QCOMPARE(rig.m_view.GetMismatches().front().nOffset, 50u);
    QCOMPARE(rig.m_view.GetMismatches().front().byExpected, std::uint8_t(97 + 50));
}

void CTestTcpPattern::cancelledDialogLeavesTheLogEmpty() {
    CViewRig rig;
    CEchoDevice device;
    QVERIFY(rig.LinkTo(device));
    rig.m_view.AppendLog(QStringLiteral("an earlier line"));

    rig.m_view.OnCommand(ID_TCP_SEND); // no answer queued: cancelled

    // The dialog was asked once; the earlier log line is gone even though it was cancelled, and
    // nothing was queued on the socket.
    QCOMPARE(rig.m_host.m_nSendDataAsked, 1);
    QCOMPARE(rig.m_host.GetLogText(), QString());
    QVERIFY(!Seam(rig.m_view).m_bPatternTest);
    QVERIFY(Seam(rig.m_view).m_hPatternData.isEmpty());
    QCOMPARE(Seam(rig.m_view).m_sockTcp.BytesToSend(), 0);
    QVERIFY(Seam(rig.m_view).m_bConnected);
}

void CTestTcpPattern::fileTestAfterPatternSendsTheFile() {
    CViewRig rig;
    CEchoDevice device;
    QVERIFY(rig.LinkTo(device));
    SendPattern(rig, 100, 97);
    QTRY_COMPARE_WITH_TIMEOUT(rig.m_host.LogLines().last(), kCompleted, kEchoWaitMs);
    const QByteArray file = TestBytes(5000);
    rig.m_host.AnswerFile(file);

    rig.m_view.OnCommand(ID_TCP_FILE_TEST);

    // The file command clears pattern mode before the round runs.
    QVERIFY(!Seam(rig.m_view).m_bPatternTest);
    QVERIFY(rig.m_reported.wait(kEchoWaitMs));
    QCOMPARE(rig.m_reported.at(0).at(1).toUInt(), 5000u);
    QCOMPARE(rig.m_reported.at(0).at(2).toUInt(), 5000u);
    // The device echoed 100 pattern bytes plus the 5000 file bytes, 5100 in all.
    QCOMPARE(device.TcpBytesEchoed(), 5100);
    QCOMPARE(rig.BoxCount(QStringLiteral("Data Invalid")), 0);
    QCOMPARE(rig.m_host.LogLines().size(), 3);
    // Three log lines, the first being the file round's send line.
    QVERIFY(rig.m_host.LogLines().at(0).startsWith(QLatin1String("[1] Varnix Send: ")));
}

QTEST_GUILESS_MAIN(CTestTcpPattern)
#include "tst_tcp_pattern.moc"
