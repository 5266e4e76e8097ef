/*
 * Tests how CZentapView runs repeated rounds: counted repeat tests, infinite tests and Stop, over
 * TCP and UDP, against a local CEchoDevice. Each test builds a CRig and queues the host's answers
 * to the questions the view will ask (file, count, peer, port, send data) before it issues the
 * command through OnCommand, because the view asks them within that call. The test then waits on
 * the rounds collected in m_reported and reads the view's inner state through Seam. Handlers on
 * StateChanged or Reported let a test act at an exact moment: while a round is pending, in the
 * pause after a report, or once sending is done but the echo is not.
 */
#include "view_rig.h"
#include "view_test_seam.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

// A series pauses one second between rounds: room for several rounds and their pauses.
constexpr int kSeriesWaitMs = 20000;

// The tester and the built-in device, both transports open on the device side.
struct CRig : CViewRig {
    // The device opens both transports before any test step, so the ports are known when answers
    // naming them are queued; the view itself is not linked yet.
    CRig() {
        m_nTcpPort = m_device.ListenTcp();
        m_nUdpPort = m_device.BindUdp();
    }

    // Returns whether ConnectTo brought the link up. Clearing the boxes afterwards means a later
    // check that m_boxes is empty sees only boxes raised by the test's own commands.
    bool LinkTcp() {
        const bool bUp = ConnectTo(m_view, m_host, m_nTcpPort);
        m_host.m_boxes.clear(); // the "Connected" box
        return bUp;
    }
    // Queues one peer answer naming the device's UDP port, for the view's next peer question.
    void AnswerUdpPeer() { m_host.AnswerPeer(m_nUdpPort); }
    // Queues one answer to the view's count question; each queued answer serves one question.
    void AnswerCount(unsigned nCount) { m_host.m_countAnswers.push_back({nCount}); }
    // Chooses Stop as soon as the round with this number has been reported: in the pause.
    void StopAfterRound(int nRound) {
        // The handler stays connected for the rig's life and fires on any report with that number;
        // using m_view as context ties the connection to the view.
        QObject::connect(&m_reports, &CRoundReports::Reported, &m_view, [this, nRound](int n) {
            if (n == nRound)
                m_view.OnCommand(ID_STOP_TEST);
        });
    }
    // Chooses Stop once, while the round with this number is in flight.
    void StopDuringRound(int nRound) {
        // The number counts reports in m_reported, not the round numbers the view prints: in
        // udpSeriesAskPeerOnlyWhenUnset, StopDuringRound(5) acts during the fifth report overall,
        // whose round number is 4. StateChanged fires many times per round, so m_bStopChosen
        // limits Stop to a single choice.
        QObject::connect(&m_view, &CZentapView::StateChanged, &m_view, [this, nRound] {
            if (!m_bStopChosen && Seam(m_view).m_bRoundPending &&
                m_reported.count() == nRound - 1) {
                m_bStopChosen = true;
                m_view.OnCommand(ID_STOP_TEST);
            }
        });
    }
    // Set once Stop has been chosen by StopDuringRound; never reset.
    bool m_bStopChosen = false;

    CEchoDevice m_device;
    // Filled in by the constructor from the device; 0 only before it runs.
    quint16 m_nTcpPort = 0;
    quint16 m_nUdpPort = 0;
};

} // namespace

// Each private slot is a Qt Test case; a slot with a _data partner runs once per row added there.
class CTestSeries : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void countedSeriesRunsEachRound_data();
    void countedSeriesRunsEachRound();
    void stopLetsRoundInFlightReport();
    void stopInTheGapStartsNoRound();
    void infiniteContinuesNumberingAfterFileTest();
    void udpSeriesAskPeerOnlyWhenUnset();
    void udpRepeatDuringPingAsksPeerAgain();
    void udpCommandDuringTcpTransferClosesTcp_data();
    void udpCommandDuringTcpTransferClosesTcp();
    void commandDuringPendingEchoArmsSeries_data();
    void commandDuringPendingEchoArmsSeries();
    void emptyFileRefused_data();
    void emptyFileRefused();
    void infiniteWithoutConnectionRefused();
    void unsendableFirstRoundDisarmsSeries_data();
    void unsendableFirstRoundDisarmsSeries();
};

void CTestSeries::initTestCase() {
    // Test mode points QStandardPaths at test-only locations, so anything the view stores under
    // standard paths stays apart from the user's own.
    QStandardPaths::setTestModeEnabled(true);
}

// The UDP rows use 3000 bytes, which the test expects to travel as 3 datagrams a round; the TCP
// rows check whole-file echo bytes instead.
void CTestSeries::countedSeriesRunsEachRound_data() {
    QTest::addColumn<bool>("bTcp");
    QTest::addColumn<unsigned>("nCount");
    QTest::addColumn<qsizetype>("nFileSize");
    QTest::newRow("TCP, the proposed 5") << true << 5u << qsizetype(1000);
    QTest::newRow("TCP, one round") << true << 1u << qsizetype(1000);
    QTest::newRow("UDP, 3 rounds of 3 chunks") << false << 3u << qsizetype(3000);
    QTest::newRow("UDP, one round") << false << 1u << qsizetype(3000);
}

void CTestSeries::countedSeriesRunsEachRound() {
    QFETCH(bool, bTcp);
    QFETCH(unsigned, nCount);
    QFETCH(qsizetype, nFileSize);
    CRig rig;
    // TCP needs a live link before the command; UDP only needs the peer answer the view will ask
    // for.
    if (bTcp)
        QVERIFY(rig.LinkTcp());
    else
        rig.AnswerUdpPeer();
    rig.m_host.AnswerFile(TestBytes(nFileSize));
    rig.AnswerCount(nCount);
    // Stop is offered while a round is in flight; whether it would end a series is seen
    // each time the state changes.
    QList<bool> stopOffered;
    QList<bool> seriesArmed;
    // Samples Stop and the armed state only while a round is pending, so the lists describe rounds
    // in flight and never the pauses between them.
    connect(&rig.m_view, &CZentapView::StateChanged, this, [&] {
        if (Seam(rig.m_view).m_bRoundPending) {
            stopOffered.append(rig.m_view.IsCommandEnabled(ID_STOP_TEST));
            seriesArmed.append(rig.m_view.IsSeriesArmed());
        }
    });

    // Inside OnCommand the view asks for the count once and already counts the first round against
    // it: with nCount 5, 4 repeats are left.
    rig.m_view.OnCommand(bTcp ? ID_TCP_REPEAT_TEST : ID_UDP_REPEAT_TEST);
    QCOMPARE(rig.m_host.m_nCountAsked, 1);
    QCOMPARE(Seam(rig.m_view).m_nRepeatLeft, qint32(nCount - 1));

    QTRY_COMPARE_WITH_TIMEOUT(rig.m_reported.count(), int(nCount), kSeriesWaitMs);
    CheckRounds(rig.m_reported, int(nCount), nFileSize);
    QVERIFY(!Seam(rig.m_view).m_bRoundPending);
    QVERIFY(!Seam(rig.m_view).m_bSending);
    QCOMPARE(Seam(rig.m_view).m_nRepeatLeft, 0);
    QVERIFY(rig.m_host.m_boxes.isEmpty());
    // TCP echoes the whole file each round, so 5 rounds of 1000 bytes give 5000; UDP counts
    // datagrams, 3 per round.
    if (bTcp)
        QCOMPARE(rig.m_device.TcpBytesEchoed(), qint64(nCount * nFileSize));
    else
        QCOMPARE(rig.m_device.DatagramsReceived(), int(nCount) * 3);
    QVERIFY(!stopOffered.isEmpty());
    QVERIFY(!stopOffered.contains(false));
    // A single round never arms a series; with more rounds at least one sample saw it armed.
    QCOMPARE(seriesArmed.contains(true), nCount > 1);
    // The last round has no repeats left, so even while it is in flight the series is not armed.
    QCOMPARE(seriesArmed.back(), false); // the last round has no count left
    QVERIFY(!rig.m_view.IsCommandEnabled(ID_STOP_TEST));
}

void CTestSeries::stopLetsRoundInFlightReport() {
    CRig rig;
    QVERIFY(rig.LinkTcp());
    rig.m_host.AnswerFile(TestBytes(1000));
    rig.AnswerCount(5);
    // Stop chosen while round 3 is under way ends the series, not the round.
    bool bStopped = false;
    // Two reports plus a pending round means round 3 is under way, and the flag keeps Stop to one
    // choice.
    connect(&rig.m_view, &CZentapView::StateChanged, this, [&] {
        if (!bStopped && Seam(rig.m_view).m_bRoundPending && rig.m_reported.count() == 2) {
            bStopped = true;
            rig.m_view.OnCommand(ID_STOP_TEST);
        }
    });

    rig.m_view.OnCommand(ID_TCP_REPEAT_TEST);

    // Three reports of 1000 bytes: round 3 finished after Stop, and rounds 4 and 5 never began.
    QTRY_COMPARE_WITH_TIMEOUT(rig.m_reported.count(), 3, kSeriesWaitMs);
    CheckRounds(rig.m_reported, 3, 1000);
    QVERIFY(!Seam(rig.m_view).m_bRoundPending);
    QVERIFY(!rig.m_view.IsSeriesArmed());
    QCOMPARE(rig.m_device.TcpBytesEchoed(), qint64(3000));
    QVERIFY(!rig.m_view.IsCommandEnabled(ID_STOP_TEST));
    // Stop ends only the series; the TCP connection is kept.
    QVERIFY(Seam(rig.m_view).m_bConnected);
}

void CTestSeries::stopInTheGapStartsNoRound() {
    CRig rig;
    QVERIFY(rig.LinkTcp());
    rig.m_host.AnswerFile(TestBytes(1000));
    rig.AnswerCount(5);
    // The pause between rounds is a timer: Stop chosen in it takes effect at once.
    rig.StopAfterRound(2);

    rig.m_view.OnCommand(ID_TCP_REPEAT_TEST);

    // Stop fires from the second report, inside the pause, so the series is already disarmed once
    // two reports exist.
    QTRY_COMPARE_WITH_TIMEOUT(rig.m_reported.count(), 2, kSeriesWaitMs);
    QVERIFY(!rig.m_view.IsSeriesArmed());
    QTest::qWait(1500); // longer than the pause: no third round may start
    QCOMPARE(rig.m_reported.count(), 2);
    // Two rounds of 1000 bytes echoed, with no partial third round.
    QCOMPARE(rig.m_device.TcpBytesEchoed(), qint64(2000));
    QVERIFY(Seam(rig.m_view).m_bConnected);
}

void CTestSeries::infiniteContinuesNumberingAfterFileTest() {
    CRig rig;
    QVERIFY(rig.LinkTcp());
    rig.m_host.AnswerFile(TestBytes(1000));
    // The single file test yields round 1 and the file; the infinite test then reuses that file
    // and numbers on from 2.
    rig.m_view.OnCommand(ID_TCP_FILE_TEST);
    QVERIFY(rig.m_reported.wait());
    // Waits until the view offers the infinite command after the file test's round.
    QTRY_VERIFY(rig.m_view.IsCommandEnabled(ID_INFINITE_TEST));
    // Stop during the third report overall: the infinite test runs rounds 2 and 3, so three
    // reports in all.
    rig.StopDuringRound(3);

    rig.m_view.OnCommand(ID_INFINITE_TEST);
    // Stop is already offered when OnCommand returns.
    QVERIFY(rig.m_view.IsCommandEnabled(ID_STOP_TEST));

    QTRY_COMPARE_WITH_TIMEOUT(rig.m_reported.count(), 3, kSeriesWaitMs);
    CheckRounds(rig.m_reported, 3, 1000);
    QVERIFY(!Seam(rig.m_view).m_bRoundPending);
    // The file was asked for once, by the file test, and the infinite test asked for no count.
    QCOMPARE(rig.m_host.m_nFileAsked, 1);
    QCOMPARE(rig.m_host.m_nCountAsked, 0);
    // Nothing cleared the log: the three reports stand one under the other.
    const QStringList lines = rig.m_host.LogLines();
    QCOMPARE(lines.size(), 9);
    for (int i = 0; i < 3; ++i)
        QVERIFY2(lines[3 * i].startsWith(QStringLiteral("[%1] Varnix Send: ").arg(i + 1)),
                 qPrintable(lines[3 * i]));
}

void CTestSeries::udpSeriesAskPeerOnlyWhenUnset() {
    CRig rig;
    rig.AnswerUdpPeer();
    rig.m_host.AnswerFile(TestBytes(3000));
    // The file test sets the UDP peer, so the later repeat and infinite tests do not ask again:
    // m_nPeerAsked stays 1.
    rig.m_view.OnCommand(ID_UDP_FILE_TEST);
    QVERIFY(rig.m_reported.wait());
    // A count of 2 for the repeat test; with the file test's report this makes 3 reports.
    rig.AnswerCount(2);

    rig.m_view.OnCommand(ID_UDP_REPEAT_TEST);
    QTRY_COMPARE_WITH_TIMEOUT(rig.m_reported.count(), 3, kSeriesWaitMs);
    // The third report is round 2 of the repeat test, so numbering began again at 1.
    QCOMPARE(rig.m_reported.at(2).at(0).toInt(), 2);
    rig.StopDuringRound(5);
    // Stop during the fifth report overall: the infinite test adds reports 4 and 5, numbered 3 and
    // 4.
    rig.m_view.OnCommand(ID_INFINITE_TEST);
    QTRY_COMPARE_WITH_TIMEOUT(rig.m_reported.count(), 5, kSeriesWaitMs);

    QCOMPARE(rig.m_host.m_nPeerAsked, 1);
    QCOMPARE(rig.m_host.m_nFileAsked, 1);
    // The repeat test numbers afresh; the infinite test goes on from there.
    QCOMPARE(rig.m_reported.at(3).at(0).toInt(), 3);
    QCOMPARE(rig.m_reported.at(4).at(0).toInt(), 4);
    QVERIFY(!Seam(rig.m_view).m_bRoundPending);
    // Five UDP rounds of 3000 bytes at 3 datagrams each make 15.
    QCOMPARE(rig.m_device.DatagramsReceived(), 5 * 3);
    QVERIFY(rig.m_host.m_boxes.isEmpty());
}

void CTestSeries::udpRepeatDuringPingAsksPeerAgain() {
    CRig rig;
    QSignalSpy pingReplied(&rig.m_view, &CZentapView::PingReplied);
    QSignalSpy pingLost(&rig.m_view, &CZentapView::PingLost);
    // The running ping already sets the UDP peer, yet the repeat test below still asks once, so a
    // peer answer is queued.
    rig.StartPing(rig.m_nUdpPort);
    QTRY_VERIFY(Seam(rig.m_view).m_bUdpEchoed);
    QVERIFY(Seam(rig.m_view).m_bUdpPeerSet);
    QVERIFY(rig.m_view.IsCommandEnabled(ID_UDP_REPEAT_TEST));
    rig.AnswerUdpPeer();
    rig.m_host.AnswerFile(TestBytes(3000));
    rig.AnswerCount(2);

    rig.m_view.OnCommand(ID_UDP_REPEAT_TEST);
    QCOMPARE(rig.m_host.m_nPeerAsked, 1);
    // Starting the series stops the ping timer and leaves pattern-test mode.
    QVERIFY(!rig.m_view.IsTimerActive(IDT_UDP_PING));
    QVERIFY(!Seam(rig.m_view).m_bPatternTest);

    QTRY_COMPARE_WITH_TIMEOUT(rig.m_reported.count(), 2, kSeriesWaitMs);
    CheckRounds(rig.m_reported, 2, 3000);
    // The series outlasted the ping's next tick, which never came.
    QCOMPARE(pingReplied.count() + pingLost.count(), 0);
    // One log line besides the three written by each of the two rounds.
    QCOMPARE(rig.m_host.m_allLines.size(), 1 + 2 * 3);
    QVERIFY(rig.m_host.m_boxes.isEmpty());
}

// nUdpRounds is the number of reports each command yields: the two test commands run one round,
// send and open run none.
void CTestSeries::udpCommandDuringTcpTransferClosesTcp_data() {
    QTest::addColumn<unsigned>("nCommand");
    QTest::addColumn<int>("nUdpRounds");
    QTest::newRow("UDP file test") << unsigned(ID_UDP_FILE_TEST) << 1;
    QTest::newRow("UDP repeat test") << unsigned(ID_UDP_REPEAT_TEST) << 1;
    QTest::newRow("UDP send") << unsigned(ID_UDP_SEND) << 0;
    QTest::newRow("UDP open") << unsigned(ID_UDP_OPEN) << 0;
}

void CTestSeries::udpCommandDuringTcpTransferClosesTcp() {
    QFETCH(unsigned, nCommand);
    QFETCH(int, nUdpRounds);
    CRig rig;
    QVERIFY(rig.LinkTcp());
    QSignalSpy deviceLinkDown(&rig.m_device, &CEchoDevice::TcpDisconnected);
    rig.m_host.AnswerFile(TestBytes(3000));
    rig.m_view.OnCommand(ID_TCP_FILE_TEST);
    // The TCP file test is still sending when OnCommand returns, so the UDP command below lands
    // mid-transfer.
    QVERIFY(Seam(rig.m_view).m_bSending && Seam(rig.m_view).m_bTcpMode &&
            Seam(rig.m_view).m_bRoundPending);
    QVERIFY(rig.m_view.IsCommandEnabled(nCommand));
    // Answers for every question any of the four commands may ask are queued up front: peer,
    // count, a port answer and a send-data answer aimed at the device's UDP port.
    rig.AnswerUdpPeer();
    rig.AnswerCount(1);
    rig.m_host.m_portAnswers.push_back({false, 0});
    CSendDataDlgData ping;
    ping.strPeerIp = QStringLiteral("127.0.0.1");
    ping.nPeerPort = rig.m_nUdpPort;
    rig.m_host.m_sendDataAnswers.push_back(ping);

    rig.m_view.OnCommand(nCommand);
    // The UDP command drops TCP before it returns; the device then sees its side close exactly
    // once.
    QVERIFY(!Seam(rig.m_view).m_bConnected);
    QVERIFY(!Seam(rig.m_view).m_bTcpMode);

    QTRY_COMPARE(deviceLinkDown.count(), 1);
    // The interrupted TCP round never reports; only the UDP round, where there is one, does.
    QTRY_COMPARE(rig.m_reported.count(), nUdpRounds);
    if (nUdpRounds > 0) {
        CheckRounds(rig.m_reported, nUdpRounds, 3000);
        QCOMPARE(rig.m_device.DatagramsReceived(), 3);
    }
    QVERIFY(rig.m_host.m_boxes.isEmpty());
}

// nStart begins the test, nLate is chosen while the first echo is still pending, nStopDuring is
// the report count for Stop (0 for none) and nRounds the reports expected: a repeat of 2 during a
// single test gives 1 + 2 = 3.
void CTestSeries::commandDuringPendingEchoArmsSeries_data() {
    QTest::addColumn<unsigned>("nStart");
    QTest::addColumn<unsigned>("nLate");
    QTest::addColumn<int>("nStopDuring");
    QTest::addColumn<int>("nRounds");
    QTest::newRow("infinite during a count of 2")
        << unsigned(ID_TCP_REPEAT_TEST) << unsigned(ID_INFINITE_TEST) << 4 << 4;
    QTest::newRow("repeat of 2 during a single test")
        << unsigned(ID_TCP_FILE_TEST) << unsigned(ID_TCP_REPEAT_TEST) << 0 << 3;
    QTest::newRow("single test during a single test")
        << unsigned(ID_TCP_FILE_TEST) << unsigned(ID_TCP_FILE_TEST) << 0 << 2;
    // A single test ends an infinite one: after the round in flight, its own round is the last.
    QTest::newRow("single test during an infinite test")
        << unsigned(ID_INFINITE_TEST) << unsigned(ID_TCP_FILE_TEST) << 0 << 2;
}

void CTestSeries::commandDuringPendingEchoArmsSeries() {
    QFETCH(unsigned, nStart);
    QFETCH(unsigned, nLate);
    QFETCH(int, nStopDuring);
    QFETCH(int, nRounds);
    constexpr qsizetype kFileSize = 16 * 1024;
    CRig rig;
    // Small echo chunks keep the echo running well after the send has completed.
    CEchoFaults faults;
    // With 256 as the split size, the 16384-byte echo comes back in 64 pieces.
    faults.splitSizes = {256};
    rig.m_device.SetFaults(faults);
    QVERIFY(rig.LinkTcp());
    rig.m_host.AnswerFile(TestBytes(kFileSize));
    // The count answer serves whichever repeat command asks first.
    rig.AnswerCount(2);
    bool bChosen = false;
    bool bOffered = false;
    // Acts once, at the first state change where sending has finished, a round is still pending
    // and m_nRoundCount is 0, so nLate arrives while only the first echo is outstanding.
    connect(&rig.m_view, &CZentapView::StateChanged, this, [&] {
        CZentapView& view = rig.m_view;
        if (bChosen || Seam(view).m_bSending || !Seam(view).m_bRoundPending ||
            Seam(view).m_nRoundCount != 0)
            return;
        bChosen = true;
        // Records whether the view offered nLate at that moment; the test requires that it did.
        bOffered = view.IsCommandEnabled(nLate);
        view.OnCommand(nLate);
    });
    if (nStopDuring > 0)
        rig.StopDuringRound(nStopDuring);

    rig.m_view.OnCommand(nStart);

    QTRY_COMPARE_WITH_TIMEOUT(rig.m_reported.count(), nRounds, kSeriesWaitMs);
    QVERIFY(bChosen);
    QVERIFY(bOffered);
    CheckRounds(rig.m_reported, nRounds, kFileSize);
    QVERIFY(rig.m_host.m_boxes.isEmpty());
    // No mismatches: the late command did not disturb the echo being checked.
    QVERIFY(rig.m_view.GetMismatches().empty());
    QVERIFY(!Seam(rig.m_view).m_bRoundPending);
    QVERIFY(!rig.m_view.IsCommandEnabled(ID_STOP_TEST));
    // Every round's bytes were echoed: 3 rounds of 16384 give 49152.
    QTRY_COMPARE(rig.m_device.TcpBytesEchoed(), qint64(nRounds * kFileSize));
}

void CTestSeries::emptyFileRefused_data() {
    QTest::addColumn<unsigned>("nCommand");
    QTest::newRow("TCP file test") << unsigned(ID_TCP_FILE_TEST);
    QTest::newRow("TCP repeat test") << unsigned(ID_TCP_REPEAT_TEST);
    QTest::newRow("infinite test") << unsigned(ID_INFINITE_TEST);
    QTest::newRow("UDP file test") << unsigned(ID_UDP_FILE_TEST);
    QTest::newRow("UDP repeat test") << unsigned(ID_UDP_REPEAT_TEST);
}

void CTestSeries::emptyFileRefused() {
    QFETCH(unsigned, nCommand);
    CRig rig;
    // Link, peer and count are all ready, so only the empty file can cause the refusal.
    QVERIFY(rig.LinkTcp());
    rig.AnswerUdpPeer();
    // AnswerFile returns the file's path, which the refusal text must name.
    const QString strPath = rig.m_host.AnswerFile(QByteArray());
    rig.AnswerCount(3);

    rig.m_view.OnCommand(nCommand);

    QCOMPARE(
        rig.m_host.BoxTexts(),
        QStringList{strPath + QStringLiteral(" is empty: a test file needs at least one byte")});
    // The file is checked before the count is asked, so a refused repeat test asks for no count.
    QCOMPARE(rig.m_host.m_nCountAsked, 0);
    QVERIFY(!Seam(rig.m_view).m_bRoundPending);
    QVERIFY(!Seam(rig.m_view).m_bSending);
    QVERIFY(!Seam(rig.m_view).m_bInfinite);
    QCOMPARE(Seam(rig.m_view).m_nRepeatLeft, 0);
    QVERIFY(!rig.m_host.m_bProgressVisible);
}

void CTestSeries::infiniteWithoutConnectionRefused() {
    CRig rig;
    // Listening without a peer puts the view in TCP mode and offers the infinite test, though no
    // connection exists.
    rig.m_host.m_portAnswers.push_back({true, 0});
    rig.m_view.OnCommand(ID_TCP_LISTEN);
    QVERIFY(Seam(rig.m_view).m_bListening && Seam(rig.m_view).m_bTcpMode);
    QVERIFY(rig.m_view.IsCommandEnabled(ID_INFINITE_TEST));

    rig.m_view.OnCommand(ID_INFINITE_TEST);

    QCOMPARE(rig.m_host.BoxTexts(), QStringList{QStringLiteral("Not Connected")});
    // Refused before any file is asked for, and listening goes on.
    QCOMPARE(rig.m_host.m_nFileAsked, 0);
    QVERIFY(!Seam(rig.m_view).m_bInfinite);
    QVERIFY(Seam(rig.m_view).m_bListening);
}

void CTestSeries::unsendableFirstRoundDisarmsSeries_data() {
    QTest::addColumn<unsigned>("nCommand");
    QTest::newRow("UDP file test") << unsigned(ID_UDP_FILE_TEST);
    QTest::newRow("UDP repeat test") << unsigned(ID_UDP_REPEAT_TEST);
    QTest::newRow("UDP infinite test") << unsigned(ID_INFINITE_TEST);
}

void CTestSeries::unsendableFirstRoundDisarmsSeries() {
    QFETCH(unsigned, nCommand);
    CRig rig;
    // A peer answer with port 0, which the view refuses with a stop-icon box.
    rig.m_host.AnswerPeer(0);
    rig.m_host.AnswerFile(TestBytes(3000));
    rig.AnswerCount(3);

    rig.m_view.OnCommand(nCommand);

    QCOMPARE(rig.m_host.m_boxes.size(), 1);
    QCOMPARE(rig.m_host.m_boxes[0].strText, QStringLiteral("Invalid port number 0"));
    QCOMPARE(rig.m_host.m_boxes[0].nType, unsigned(MB_OK | MB_ICONSTOP));
    // Nothing of the series survives: no sending, no pending round, no infinite flag or repeats,
    // progress hidden, Stop withdrawn and a UDP file test offered again.
    QVERIFY(!Seam(rig.m_view).m_bSending);
    QVERIFY(!Seam(rig.m_view).m_bRoundPending);
    QVERIFY(!Seam(rig.m_view).m_bInfinite);
    QCOMPARE(Seam(rig.m_view).m_nRepeatLeft, 0);
    QVERIFY(!rig.m_host.m_bProgressVisible);
    QVERIFY(!rig.m_view.IsCommandEnabled(ID_STOP_TEST));
    QVERIFY(rig.m_view.IsCommandEnabled(ID_UDP_FILE_TEST));
}

// Runs the tests under a core application without a GUI.
QTEST_GUILESS_MAIN(CTestSeries)
#include "tst_series.moc"
