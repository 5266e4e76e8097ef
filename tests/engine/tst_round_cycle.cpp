/*
 * Drives echo rounds through CZentapView against the built-in CEchoDevice over TCP and UDP. It
 * checks the round report and log lines, UDP datagram sizes and progress, how many echoed bytes
 * are timed, and how a repeat count and infinite mode chain rounds. CRoundRig adds the device to
 * CViewRig, and its Prepare loads a file and links a transport. Each test then calls StartRound
 * directly and waits on the rig's report spy or on RoundFinished.
 */
#include "view_rig.h"
#include "view_test_seam.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <cmath>

namespace {

constexpr int kRoundWaitMs = 20000;

// A view linked to the built-in echo device over one transport, with a file loaded, ready
// for a round to be started directly.
struct CRoundRig : CViewRig {
    CEchoDevice m_device;

    // Returns false if the file did not load, the TCP link failed, or the UDP port is 0.
    bool Prepare(bool bTcp, const QByteArray& file) {
        m_host.AnswerFile(file);
        m_view.OnCommand(ID_FILE_OPEN);
        if (!Seam(m_view).m_bFileLoaded)
            return false;
        if (bTcp)
            return LinkToDevice(m_view, m_host, m_device, false);
        const quint16 nPort = m_device.BindUdp();
        // UDP mode is set by writing the view's socket fields directly, with no peer prompt.
        Seam(m_view).m_bTcpMode = false;
        Seam(m_view).m_sockUdp.SetRemoteHost(QStringLiteral("127.0.0.1"));
        Seam(m_view).m_sockUdp.SetRemotePort(nPort);
        return nPort != 0;
    }
};

// The send figures are true ones; an echo that came in one read may have none.
void VerifyFigures(const QList<QVariant>& report) {
    // Report fields 3 to 6 are the figures. All must be finite; 3 and 4 must be above zero, while
    // 5 and 6 may be zero.
    for (int i = 3; i < 7; ++i) {
        const double d = report.at(i).toDouble();
        QVERIFY2(std::isfinite(d) && (d > 0 || i >= 5), qPrintable(QString::number(d)));
    }
}

} // namespace

class CTestRoundCycle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void roundReport_data();
    void roundReport();
    void udpChunks_data();
    void udpChunks();
    void echoTimedOnlyAfterItsClock_data();
    void echoTimedOnlyAfterItsClock();
    void countAndInfiniteStartOneRoundPerEnd();
};

void CTestRoundCycle::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
}

void CTestRoundCycle::roundReport_data() {
    QTest::addColumn<bool>("bTcp");
    QTest::newRow("TCP") << true;
    QTest::newRow("UDP") << false;
}

void CTestRoundCycle::roundReport() {
    QFETCH(bool, bTcp);
    CRoundRig rig;
    QVERIFY(rig.Prepare(bTcp, TestBytes(3000)));

    rig.m_view.StartRound();

    QVERIFY(Seam(rig.m_view).m_bSending);
    QVERIFY(rig.m_reported.wait(kRoundWaitMs));
    QCOMPARE(rig.m_reported.at(0).at(0).toInt(), 1);
    QCOMPARE(rig.m_reported.at(0).at(1).toUInt(), 3000u);
    QCOMPARE(rig.m_reported.at(0).at(2).toUInt(), 3000u);
    VerifyFigures(rig.m_reported.at(0));
    const QStringList lines = rig.m_host.LogLines();
    RIG_CHECK(CheckReportLines(lines, 1, 3000, 3000));
    QCOMPARE(lines.at(2).size(), 60);
    QCOMPARE(Seam(rig.m_view).m_nRoundCount, 1);
    // The receive offset is back to 0 and the first-arrival flag is set again, ready for the next
    // round.
    QCOMPARE(Seam(rig.m_view).m_nRecvOffset, 0u);
    QVERIFY(Seam(rig.m_view).m_bFirstArrival);
    QVERIFY(rig.m_host.BoxTexts().count(QStringLiteral("Data Invalid")) == 0);
    // The TCP send completion hid the progress window; the UDP round end does it itself.
    QTRY_VERIFY(!Seam(rig.m_view).m_bSending);
    QVERIFY(!rig.m_host.m_bProgressVisible);
}

void CTestRoundCycle::udpChunks_data() {
    QTest::addColumn<int>("nFileSize");
    QTest::addColumn<QList<long>>("datagrams");
    QTest::addColumn<QList<int>>("positions");
    QTest::addColumn<QStringList>("sentCounts");
    // 3000 bytes go as 1460 + 1460 + 80. Progress is truncated percent: 1460/3000 gives 48 and
    // 2920/3000 gives 97, between 0 at the start and 100 at the end.
    QTest::newRow("3000 bytes") << 3000 << QList<long>{1460, 1460, 80} << QList<int>{0, 48, 97, 100}
                                << QStringList{"(1460 Bytes)", "(2920 Bytes)", "(3000 Bytes)"};
    QTest::newRow("exactly one datagram")
        << 1460 << QList<long>{1460} << QList<int>{0, 100} << QStringList{"(1460 Bytes)"};
}

void CTestRoundCycle::udpChunks() {
    QFETCH(int, nFileSize);
    QFETCH(QList<long>, datagrams);
    QFETCH(QList<int>, positions);
    QFETCH(QStringList, sentCounts);
    CRoundRig rig;
    QVERIFY(rig.Prepare(false, TestBytes(nFileSize)));
    QList<long> arrivals;
    // Records the size of each datagram as the view's UDP socket sees it arrive.
    connect(&Seam(rig.m_view).m_sockUdp, &CMSWinsockControl::DataArrival, this,
            [&arrivals](long n) { arrivals.append(n); });

    rig.m_view.StartRound();

    QVERIFY(rig.m_reported.wait(kRoundWaitMs));
    QCOMPARE(arrivals, datagrams);
    QCOMPARE(rig.m_device.DatagramsReceived(), int(datagrams.size()));
    QCOMPARE(rig.m_host.m_progressPositions, positions);
    QCOMPARE(rig.m_host.m_progressTexts.size(), sentCounts.size());
    for (int i = 0; i < sentCounts.size(); ++i) {
        // Each progress text is a rate with two decimals followed by the running byte count in
        // brackets.
        QVERIFY2(QRegularExpression(R"(^\d+\.\d{2} Mbps\(\d+ Bytes\)$)")
                     .match(rig.m_host.m_progressTexts.at(i))
                     .hasMatch(),
                 qPrintable(rig.m_host.m_progressTexts.at(i)));
        QVERIFY(rig.m_host.m_progressTexts.at(i).endsWith(sentCounts.at(i)));
    }
    QCOMPARE(rig.m_reported.at(0).at(1).toUInt(), quint32(nFileSize));
    QCOMPARE(rig.m_reported.at(0).at(2).toUInt(), quint32(nFileSize));
}

void CTestRoundCycle::echoTimedOnlyAfterItsClock_data() {
    QTest::addColumn<bool>("bTcp");
    QTest::addColumn<int>("nFileSize");
    QTest::addColumn<quint64>("nTimed"); // echoed bytes that arrived after the clock started
    QTest::newRow("TCP, one byte") << true << 1 << quint64(0);
    // All 1024 bytes came back in one read, which starts the clock, so none arrive after it.
    QTest::newRow("TCP, 1 KiB in one read") << true << 1024 << quint64(0);
    QTest::newRow("UDP, one datagram") << false << 1460 << quint64(0);
    // Stop and wait: the second and third echoes answer sends made after the first came.
    QTest::newRow("UDP, three datagrams") << false << 3000 << quint64(3000 - 1460);
}

void CTestRoundCycle::echoTimedOnlyAfterItsClock() {
    QFETCH(bool, bTcp);
    QFETCH(int, nFileSize);
    QFETCH(quint64, nTimed);
    CRoundRig rig;
    QVERIFY(rig.Prepare(bTcp, TestBytes(nFileSize)));
    QSignalSpy finished(&rig.m_view, &CZentapView::RoundFinished);

    rig.m_view.StartRound();

    QVERIFY(finished.wait(kRoundWaitMs));
    const auto outcome = finished.at(0).at(0).value<CRoundOutcome>();
    QCOMPARE(outcome.nVerdict, ERoundVerdict::Verified);
    QCOMPARE(outcome.nEchoTimed, nTimed);
    QCOMPARE(outcome.IsEchoTimed(), nTimed > 0);
    QVERIFY(outcome.dRoundTripSec > 0 && std::isfinite(outcome.dRoundTripMbps));
    QVERIFY(outcome.dSendSec > 0);
    const QString strRecv = rig.m_host.LogLines().at(1);
    if (nTimed == 0) {
        // No rate of an echo that came at once: the line tells the round trip's.
        QCOMPARE(outcome.dRecvMbps, 0.0);
        QVERIFY2(strRecv.startsWith(
                     QString::asprintf("Varnix Recv: %6.4f Mbps(", outcome.dRoundTripMbps)),
                 qPrintable(strRecv));
    } else {
        QVERIFY2(
            strRecv.startsWith(QString::asprintf("Varnix Recv: %6.4f Mbps(", outcome.dRecvMbps)),
            qPrintable(strRecv));
    }
}

void CTestRoundCycle::countAndInfiniteStartOneRoundPerEnd() {
    CRoundRig rig;
    QVERIFY(rig.Prepare(true, TestBytes(3000)));
    // One repeat is left and infinite mode is on, so round 1's end must start the repeat and not
    // also an infinite round.
    Seam(rig.m_view).m_nRepeatLeft = 1;
    Seam(rig.m_view).m_bInfinite = true;

    rig.m_view.StartRound();

    // Round 1's end starts the count's round alone; round 2's end the infinite one.
    QTRY_COMPARE_WITH_TIMEOUT(rig.m_reported.count(), 2, kRoundWaitMs);
    // The repeat consumed its count before the infinite round began.
    QCOMPARE(Seam(rig.m_view).m_nRepeatLeft, 0);
    // The gap before the infinite round runs on a timer; Stop in the next gap ends it.
    QVERIFY(rig.m_view.IsSeriesArmed());
    QTRY_COMPARE_WITH_TIMEOUT(rig.m_reported.count(), 3, kRoundWaitMs);
    rig.m_view.OnCommand(ID_STOP_TEST);
    QVERIFY(!rig.m_view.IsSeriesArmed());
    // Waiting 1.5 s after Stop shows that no fourth round starts from a timer that was already
    // armed.
    QTest::qWait(1500);
    QCOMPARE(rig.m_reported.count(), 3);
    QVERIFY(!Seam(rig.m_view).m_bRoundPending);
    CheckRounds(rig.m_reported, 3, 3000);
    // Three rounds of 3000 bytes each gives 9000 echoed over TCP.
    QCOMPARE(rig.m_device.TcpBytesEchoed(), 9000);
    QVERIFY(rig.m_host.BoxTexts().count(QStringLiteral("Data Invalid")) == 0);
}

QTEST_GUILESS_MAIN(CTestRoundCycle)
#include "tst_round_cycle.moc"
