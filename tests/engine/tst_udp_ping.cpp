/*
 * Tests the view's UDP pattern ping. A datagram of nSize bytes counting up from a base value is
 * sent; its echo is checked but logged only at the ping timer's next tick, together with the next
 * round's send, and silence past the loss period logs a retry and sends again. An echo device with
 * CEchoFaults (shorten, corrupt, drop or withhold echoes), or a scripted peer process for late and
 * duplicate replies, plays the far end. Tests read the log lines, boxes and the PingReplied and
 * PingExtraReply signals, and check that close and stop end every timer. Loss lines show round and
 * retry as [round-retry th].
 */
#include "peer_script.h"
#include "view_rig.h"
#include "view_test_seam.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <cmath>

// Registered so a CEchoFaults value can travel in a data column.
Q_DECLARE_METATYPE(CEchoFaults)

namespace {

// The ping's first tick comes 2 s after its send, its loss 3 s after: waits have room.
constexpr int kWaitMs = 8000;

// The result line of a whole, correct 100-byte echo from 'a', for round %1.
const QString kPingOk = QStringLiteral("[%1 th] 0x61~0xC4 Value, 100 Length Data Receive OK");

} // namespace

class CTestUdpPing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void echoLoggedAtNextTick_data();
    void echoLoggedAtNextTick();
    void lossesCountRetriesUntilEcho();
    void closeStopsEveryTick_data();
    void closeStopsEveryTick();
    void patternRefusedBeforeSend_data();
    void patternRefusedBeforeSend();
    void repliesMatchTheirDatagram();
    void stopEndsThePingWithItsSummary_data();
    void stopEndsThePingWithItsSummary();
};

void CTestUdpPing::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
}

void CTestUdpPing::echoLoggedAtNextTick_data() {
    QTest::addColumn<unsigned>("nSize");
    QTest::addColumn<int>("nBase");
    QTest::addColumn<CEchoFaults>("faults");
    QTest::addColumn<QString>("strSendLine");
    QTest::addColumn<QString>("strResultLine");
    QTest::addColumn<QString>("strNextSendLine");
    QTest::addColumn<int>("nInvalid");

    // A 100-byte pattern from 0x61 ends at 0x61 + 99 = 0xC4.
    const QString strSend100 = QStringLiteral("[%1 th] 0x61~0xC4 Value, 100 Length Data Send OK");
    QTest::newRow("whole echo") << 100u << 0x61 << CEchoFaults() << strSend100.arg(1)
                                << "[1 th] 0x61~0xC4 Value, 100 Length Data Receive OK"
                                << strSend100.arg(2) << 0;
    CEchoFaults shortened;
    shortened.nShortenBy = 1;
    // One byte short: the echo's pattern ends at 0xC3, and the line reports 99 bytes and Fail.
    QTest::newRow("one byte short")
        << 100u << 0x61 << shortened << strSend100.arg(1)
        << "[1 th] 0x61~0xC3 Value, 99 Length Data Receive Fail" << strSend100.arg(2) << 0;
    CEchoFaults empty;
    empty.nShortenBy = 100;
    // Shortened by all 100 bytes: no byte range is shown, only 0 Length.
    QTest::newRow("empty echo") << 100u << 0x61 << empty << strSend100.arg(1)
                                << "[1 th] 0 Length Data Receive Fail" << strSend100.arg(2) << 0;
    CEchoFaults firstFlipped;
    // Byte 0 of the echo is flipped; 0x9E is 0x61 with every bit inverted, and only this row
    // raises a Data Invalid box.
    firstFlipped.nFlipDatagramByte = 0;
    // A corrupted echo of the right length is a failed reply, never "OK".
    QTest::newRow("first byte corrupted")
        << 100u << 0x61 << firstFlipped << strSend100.arg(1)
        << "[1 th] 0x9E~0xC4 Value, 100 Length Data Receive Fail" << strSend100.arg(2) << 1;
    // A one-byte pattern starts and ends on its base.
    QTest::newRow("pattern of one byte")
        << 1u << 0xFF << CEchoFaults() << "[1 th] 0xFF~0xFF Value, 1 Length Data Send OK"
        << "[1 th] 0xFF~0xFF Value, 1 Length Data Receive OK"
        << "[2 th] 0xFF~0xFF Value, 1 Length Data Send OK" << 0;
    // 300 bytes from 0xF0 wrap modulo 256: 0xF0 + 299 = 539 = 2 × 256 + 27, so the last byte is
    // 0x1B.
    QTest::newRow("pattern wrapping past 0xFF")
        << 300u << 0xF0 << CEchoFaults() << "[1 th] 0xF0~0x1B Value, 300 Length Data Send OK"
        << "[1 th] 0xF0~0x1B Value, 300 Length Data Receive OK"
        << "[2 th] 0xF0~0x1B Value, 300 Length Data Send OK" << 0;
    // 65507 bytes, the most one UDP datagram over IPv4 carries; from 0x00 the last byte is 65506
    // mod 256 = 226 = 0xE2.
    QTest::newRow("largest datagram")
        << 65507u << 0x00 << CEchoFaults() << "[1 th] 0x00~0xE2 Value, 65507 Length Data Send OK"
        << "[1 th] 0x00~0xE2 Value, 65507 Length Data Receive OK"
        << "[2 th] 0x00~0xE2 Value, 65507 Length Data Send OK" << 0;
}

void CTestUdpPing::echoLoggedAtNextTick() {
    QFETCH(unsigned, nSize);
    QFETCH(int, nBase);
    QFETCH(CEchoFaults, faults);
    QFETCH(QString, strSendLine);
    QFETCH(QString, strResultLine);
    QFETCH(QString, strNextSendLine);
    QFETCH(int, nInvalid);
    CEchoDevice device;
    // StartEcho returns port 0 when the device could not start.
    const quint16 nPort = StartEcho(device, false, faults);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    CViewRig rig;
    QSignalSpy replied(&rig.m_view, &CZentapView::PingReplied);

    // The send line is logged at once and the ping timer started.
    rig.StartPing(nPort, nSize, std::uint8_t(nBase));
    QCOMPARE(rig.m_host.m_allLines, QStringList{strSendLine});
    QVERIFY(rig.m_view.IsTimerActive(IDT_UDP_PING));

    // The echo is in long before the tick; its line waits for the tick.
    QTRY_VERIFY(Seam(rig.m_view).m_bUdpEchoed);
    // The echo is in, yet only the send line is logged.
    QCOMPARE(rig.m_host.m_allLines.size(), 1);
    // One Data Invalid box per invalid echo, shown as it arrives and before its line.
    QCOMPARE(rig.m_host.BoxTexts(), QStringList(nInvalid, QStringLiteral("Data Invalid")));
    // At the tick the result line is logged and round 2 is sent right after, three lines in all.
    QTRY_COMPARE_WITH_TIMEOUT(rig.m_host.m_allLines.size(), 3, kWaitMs);
    QCOMPARE(rig.m_host.m_allLines, (QStringList{strSendLine, strResultLine, strNextSendLine}));
    // The typed reply says the same as the line, and times the datagram's round trip.
    QCOMPARE(replied.count(), 1);
    // A reply counts as Ok exactly when its line ends in Receive OK.
    QCOMPARE(replied.at(0).at(1).value<EPingReply>() == EPingReply::Ok,
             strResultLine.endsWith(QLatin1String("Receive OK")));
    QCOMPARE(replied.at(0).at(2).toString(), strResultLine);
    // The fourth argument is the round trip in microseconds, positive and finite for a reply to a
    // single send.
    const double dRttUs = replied.at(0).at(3).toDouble();
    QVERIFY2(std::isfinite(dRttUs) && dRttUs > 0, qPrintable(QString::number(dRttUs)));
    // The next round has begun and its datagram reached the device.
    QCOMPARE(Seam(rig.m_view).m_nUdpRound, 2);
    QTRY_COMPARE(device.DatagramsReceived(), 2);
}

void CTestUdpPing::lossesCountRetriesUntilEcho() {
    CEchoDevice device;
    CEchoFaults silent;
    // A silent device never echoes, so only loss ticks follow the send.
    silent.bSilent = true;
    const quint16 nPort = StartEcho(device, false, silent);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    CViewRig rig;
    const QString strSend = QStringLiteral("[%1 th] 0x61~0xC4 Value, 100 Length Data Send OK");
    const QString strLoss = QStringLiteral("[%1-%2 th] UDP Packet Lossed... Retry Send");

    rig.StartPing(nPort);
    QTRY_COMPARE_WITH_TIMEOUT(rig.m_host.m_allLines.size(), 2, kWaitMs);
    // The loss line names round 1, retry 1, and the resend went out: two datagrams.
    QCOMPARE(rig.m_host.m_allLines, (QStringList{strSend.arg(1), strLoss.arg(1).arg(1)}));
    QCOMPARE(device.DatagramsReceived(), 2);
    // From the third datagram on, every second one comes back: the next resend is echoed,
    // the send of round 2 is lost.
    CEchoFaults dropping;
    dropping.nDropEvery = 2;
    device.SetFaults(dropping);

    // Six lines: the second resend is echoed and round 1 succeeds, then round 2's send is dropped
    // and its first retry logged.
    QTRY_COMPARE_WITH_TIMEOUT(rig.m_host.m_allLines.size(), 6, kWaitMs);
    QCOMPARE(rig.m_host.m_allLines,
             (QStringList{strSend.arg(1), strLoss.arg(1).arg(1), strLoss.arg(1).arg(2),
                          "[1 th] 0x61~0xC4 Value, 100 Length Data Receive OK", strSend.arg(2),
                          strLoss.arg(2).arg(1)}));
    QVERIFY(rig.m_host.m_boxes.isEmpty());
    // Losses do not end the ping: no box is shown and the timer keeps running.
    QVERIFY(rig.m_view.IsTimerActive(IDT_UDP_PING));
}

void CTestUdpPing::closeStopsEveryTick_data() {
    QTest::addColumn<bool>("bSilent");
    QTest::addColumn<int>("nLinesBeforeClose");
    // With echoes: send, result and round 2's send, over two datagrams.
    QTest::newRow("after an echo was logged") << false << 3;
    // Silent: only the first send line and one datagram.
    QTest::newRow("while the first datagram waits") << true << 1;
}

void CTestUdpPing::closeStopsEveryTick() {
    QFETCH(bool, bSilent);
    QFETCH(int, nLinesBeforeClose);
    CEchoDevice device;
    CEchoFaults faults;
    faults.bSilent = bSilent;
    const quint16 nPort = StartEcho(device, false, faults);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    CViewRig rig;
    rig.StartPing(nPort);
    QTRY_COMPARE_WITH_TIMEOUT(rig.m_host.m_allLines.size(), nLinesBeforeClose, kWaitMs);
    QTRY_COMPARE(device.DatagramsReceived(), nLinesBeforeClose == 1 ? 1 : 2);
    // The round at close, to show no later tick advances it.
    const qint32 nRound = Seam(rig.m_view).m_nUdpRound;

    QVERIFY(rig.m_view.IsCommandEnabled(ID_UDP_CLOSE));
    // Close is enabled while the ping runs and at once clears the timer, the pattern flag and the
    // echo flag.
    rig.m_view.OnCommand(ID_UDP_CLOSE);
    QVERIFY(!rig.m_view.IsTimerActive(IDT_UDP_PING));
    QVERIFY(!Seam(rig.m_view).m_bPatternTest);
    QVERIFY(!Seam(rig.m_view).m_bUdpEchoed);
    const int nDatagrams = device.DatagramsReceived();

    // Waiting for nothing to happen: longer than any tick the ping could still have.
    QTest::qWait(2500);
    // Nothing is logged, sent or counted after close, and the retry count is 1 in both rows, as
    // close came before any loss.
    QCOMPARE(rig.m_host.m_allLines.size(), nLinesBeforeClose);
    QCOMPARE(device.DatagramsReceived(), nDatagrams);
    QVERIFY(!rig.m_view.IsTimerActive(IDT_UDP_PING));
    QCOMPARE(Seam(rig.m_view).m_nUdpRound, nRound);
    QCOMPARE(Seam(rig.m_view).m_nUdpRetry, 1);
}

void CTestUdpPing::patternRefusedBeforeSend_data() {
    QTest::addColumn<unsigned>("nSize");
    QTest::addColumn<quint16>("nPeerPort");
    QTest::addColumn<QString>("strBoxPart");
    // 65508 is one byte past the largest IPv4 UDP datagram of 65507.
    QTest::newRow("larger than a datagram")
        << 65508u << quint16(5000) << QStringLiteral("A pattern of 65508 bytes does not fit");
    // Port 0 cannot be pinged.
    QTest::newRow("no peer port") << 100u << quint16(0) << QStringLiteral("Invalid port number 0");
}

void CTestUdpPing::patternRefusedBeforeSend() {
    QFETCH(unsigned, nSize);
    QFETCH(quint16, nPeerPort);
    QFETCH(QString, strBoxPart);
    CViewRig rig;

    // A refused ping shows one box, logs nothing and starts no timer.
    rig.StartPing(nPeerPort, nSize);

    QCOMPARE(rig.m_host.m_boxes.size(), 1);
    QVERIFY2(rig.m_host.m_boxes[0].strText.contains(strBoxPart),
             qPrintable(rig.m_host.m_boxes[0].strText));
    QVERIFY(rig.m_host.m_allLines.isEmpty());
    QVERIFY(!rig.m_view.IsTimerActive(IDT_UDP_PING));
    QVERIFY(!Seam(rig.m_view).m_bPatternTest);
}

// The first datagram's reply comes after it was declared lost and sent again; the second
// datagram is answered twice. Neither extra reply becomes a result or a round trip, and the
// reply that follows a resend is not timed, as either send could have caused it.
void CTestUdpPing::repliesMatchTheirDatagram() {
    // The peer process follows a script: the first datagram is answered late, after its loss and
    // resend, and the second round's datagram is answered twice.
    CPeerScript peer;
    const quint16 nPort =
        peer.Start(QStringLiteral(ZENTAP_PEER_SCRIPT),
                   {QStringLiteral("udp-script"), QStringLiteral("late:3600,echo,dup")});
    QVERIFY2(nPort != 0, qPrintable(peer.ErrorString()));
    CViewRig rig;
    QSignalSpy replied(&rig.m_view, &CZentapView::PingReplied);
    QSignalSpy extra(&rig.m_view, &CZentapView::PingExtraReply);

    rig.StartPing(nPort);
    // Three waits' room for both extra replies, as the late one comes only after the loss period.
    QTRY_COMPARE_WITH_TIMEOUT(extra.size(), 2, 3 * kWaitMs);
    // An extra reply's arguments are its round, whether it is late rather than a duplicate, and
    // its line.
    QCOMPARE(extra.at(0).at(0).toInt(), 1);
    QCOMPARE(extra.at(0).at(1).toBool(), true);
    QCOMPARE(extra.at(0).at(2).toString(),
             QStringLiteral("[1 th] Late reply to a datagram sent again: counted, not timed"));
    QCOMPARE(extra.at(1).at(0).toInt(), 2);
    QCOMPARE(extra.at(1).at(1).toBool(), false);
    QCOMPARE(extra.at(1).at(2).toString(),
             QStringLiteral("[2 th] Duplicate reply: counted, not timed"));
    // The duplicate's line is logged too.
    QVERIFY(rig.m_host.m_allLines.contains(extra.at(1).at(2).toString()));

    QTRY_COMPARE_WITH_TIMEOUT(replied.size(), 2, kWaitMs);
    QCOMPARE(replied.at(0).at(2).toString(), kPingOk.arg(1));
    // Round 1's counted reply followed a resend, so its round trip is NaN: untimed.
    QVERIFY(std::isnan(replied.at(0).at(3).toDouble()));
    QCOMPARE(replied.at(1).at(2).toString(), kPingOk.arg(2));
    // Round 2 was sent once, so its first reply is timed.
    const double dRttUs = replied.at(1).at(3).toDouble();
    QVERIFY2(std::isfinite(dRttUs) && dRttUs > 0, qPrintable(QString::number(dRttUs)));
    QVERIFY(rig.m_host.m_boxes.isEmpty());
    // The late reply brings no second loss line for round 1.
    QCOMPARE(
        rig.m_host.m_allLines.count(QStringLiteral("[1-1 th] UDP Packet Lossed... Retry Send")), 1);
}

void CTestUdpPing::stopEndsThePingWithItsSummary_data() {
    QTest::addColumn<bool>("bSilent");
    QTest::addColumn<QString>("strSummary");
    // With an echo in, the summary counts one reply and gives round-trip min/avg/max; only the
    // start is compared, as the times vary.
    QTest::newRow("a reply waits for its tick")
        << false
        << QStringLiteral("[Ping stopped: 1 replies, 0 losses, 0 late and 0 duplicate replies; "
                          "round trip min/avg/max ");
    // With no reply, the summary says no reply was timed.
    QTest::newRow("no reply yet")
        << true
        << QStringLiteral("[Ping stopped: 0 replies, 0 losses, 0 late and 0 duplicate replies; no "
                          "reply timed]");
}

void CTestUdpPing::stopEndsThePingWithItsSummary() {
    QFETCH(bool, bSilent);
    QFETCH(QString, strSummary);
    CEchoDevice device;
    CEchoFaults faults;
    faults.bSilent = bSilent;
    const quint16 nPort = StartEcho(device, false, faults);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    CViewRig rig;
    QSignalSpy replied(&rig.m_view, &CZentapView::PingReplied);
    rig.StartPing(nPort);
    QTRY_COMPARE(device.DatagramsReceived(), 1);
    // Waits until the echo is in but not yet logged, as its tick has not come.
    if (!bSilent)
        QTRY_VERIFY(Seam(rig.m_view).m_bUdpEchoed);

    QVERIFY(rig.m_view.IsCommandEnabled(ID_STOP_TEST));
    // Stop ends the ping at once and disables its own command.
    rig.m_view.OnCommand(ID_STOP_TEST);
    QVERIFY(!rig.m_view.IsTimerActive(IDT_UDP_PING));
    QVERIFY(!rig.m_view.IsPingRunning());
    QVERIFY(!rig.m_view.IsCommandEnabled(ID_STOP_TEST));
    // The reply already in is the round's result, logged before the summary.
    QCOMPARE(replied.size(), bSilent ? 0 : 1);
    // The summary is the last line; with an echo, the round's result comes just before it.
    QVERIFY2(rig.m_host.m_allLines.last().startsWith(strSummary),
             qPrintable(rig.m_host.m_allLines.join(QLatin1Char('\n'))));
    if (!bSilent)
        QCOMPARE(rig.m_host.m_allLines.at(rig.m_host.m_allLines.size() - 2), kPingOk.arg(1));

    // Nothing is sent any more: the socket stays quiet past the ping's longest period.
    QTest::qWait(3500);
    // Still one datagram after 3.5 s, past the 3 s loss tick.
    QCOMPARE(device.DatagramsReceived(), 1);
}

QTEST_GUILESS_MAIN(CTestUdpPing)
#include "tst_udp_ping.moc"
