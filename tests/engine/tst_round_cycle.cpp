#include "echo_device.h"
#include "engine_steps.h"
#include "scripted_host.h"
#include "zentap_view.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <cmath>

using namespace engine_steps;

namespace {

constexpr int kRoundWaitMs = 20000;

// A view linked to the built-in echo device over one transport, with a file loaded, ready
// for a round to be started directly.
struct CRoundRig {
    CScriptedHost host;
    CZentapView view{host};
    CEchoDevice device;

    bool Prepare(bool bTcp, const QByteArray& file) {
        host.m_fileAnswers.push_back(host.WriteFile(QStringLiteral("round.bin"), file));
        view.OnCommand(ID_FILE_OPEN);
        if (!view.m_bFileLoaded)
            return false;
        if (bTcp)
            return LinkToDevice(view, host, device, false);
        const quint16 nPort = device.BindUdp();
        view.m_bTcpMode = false;
        view.m_sockUdp.SetRemoteHost(QStringLiteral("127.0.0.1"));
        view.m_sockUdp.SetRemotePort(nPort);
        return nPort != 0;
    }
};

void VerifyFigures(const QList<QVariant>& report) {
    for (int i = 3; i < 7; ++i) {
        const double d = report.at(i).toDouble();
        QVERIFY2(std::isfinite(d) && d > 0, qPrintable(QString::number(d)));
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
    QVERIFY(rig.Prepare(bTcp, Pattern(3000)));
    QSignalSpy reported(&rig.view, &CZentapView::RoundReported);

    rig.view.StartRound();

    QVERIFY(rig.view.m_bSending);
    QVERIFY(reported.wait(kRoundWaitMs));
    QCOMPARE(reported.at(0).at(0).toInt(), 1);
    QCOMPARE(reported.at(0).at(1).toUInt(), 3000u);
    QCOMPARE(reported.at(0).at(2).toUInt(), 3000u);
    VerifyFigures(reported.at(0));
    const QStringList lines = rig.host.LogLines();
    QCOMPARE(lines.size(), 3);
    QVERIFY2(
        QRegularExpression(R"(^\[1\] Varnix Send: \d+\.\d{4} Mbps\(3000 bytes, \d+\.\d{4} sec\)$)")
            .match(lines.at(0))
            .hasMatch(),
        qPrintable(lines.at(0)));
    QVERIFY2(QRegularExpression(R"(^Varnix Recv: \d+\.\d{4} Mbps\(3000 bytes, \d+\.\d{4} sec\)$)")
                 .match(lines.at(1))
                 .hasMatch(),
             qPrintable(lines.at(1)));
    QCOMPARE(lines.at(2),
             QStringLiteral("------------------------------------------------------------"));
    QCOMPARE(lines.at(2).size(), 60);
    QCOMPARE(rig.view.m_nRoundCount, 1);
    QCOMPARE(rig.view.m_nRecvOffset, 0u);
    QVERIFY(rig.view.m_bFirstArrival);
    QVERIFY(rig.host.BoxTexts().count(QStringLiteral("Data Invalid")) == 0);
    // The TCP send completion hid the progress window; the UDP round end does it itself.
    QTRY_VERIFY(!rig.view.m_bSending);
    QVERIFY(!rig.host.m_bProgressVisible);
}

void CTestRoundCycle::udpChunks_data() {
    QTest::addColumn<int>("nFileSize");
    QTest::addColumn<QList<long>>("datagrams");
    QTest::addColumn<QList<int>>("positions");
    QTest::addColumn<QStringList>("sentCounts");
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
    QVERIFY(rig.Prepare(false, Pattern(nFileSize)));
    QList<long> arrivals;
    connect(&rig.view.m_sockUdp, &CMSWinsockControl::DataArrival, this,
            [&arrivals](long n) { arrivals.append(n); });
    QSignalSpy reported(&rig.view, &CZentapView::RoundReported);

    rig.view.StartRound();

    QVERIFY(reported.wait(kRoundWaitMs));
    QCOMPARE(arrivals, datagrams);
    QCOMPARE(rig.device.DatagramsReceived(), int(datagrams.size()));
    QCOMPARE(rig.host.m_progressPositions, positions);
    QCOMPARE(rig.host.m_progressTexts.size(), sentCounts.size());
    for (int i = 0; i < sentCounts.size(); ++i) {
        QVERIFY2(QRegularExpression(R"(^\d+\.\d{2} Mbps\(\d+ Bytes\)$)")
                     .match(rig.host.m_progressTexts.at(i))
                     .hasMatch(),
                 qPrintable(rig.host.m_progressTexts.at(i)));
        QVERIFY(rig.host.m_progressTexts.at(i).endsWith(sentCounts.at(i)));
    }
    QCOMPARE(reported.at(0).at(1).toUInt(), quint32(nFileSize));
    QCOMPARE(reported.at(0).at(2).toUInt(), quint32(nFileSize));
}

void CTestRoundCycle::countAndInfiniteStartOneRoundPerEnd() {
    CRoundRig rig;
    QVERIFY(rig.Prepare(true, Pattern(3000)));
    QSignalSpy reported(&rig.view, &CZentapView::RoundReported);
    rig.view.m_nRepeatLeft = 1;
    rig.view.m_bInfinite = true;

    rig.view.StartRound();

    // Round 1's end starts the count's round alone; round 2's end the infinite one.
    QTRY_COMPARE_WITH_TIMEOUT(reported.count(), 2, kRoundWaitMs);
    QCOMPARE(rig.view.m_nRepeatLeft, 0);
    QVERIFY(rig.view.m_bRoundPending);
    rig.view.OnCommand(ID_STOP_TEST);
    QTRY_COMPARE_WITH_TIMEOUT(reported.count(), 3, kRoundWaitMs);
    QVERIFY(!rig.view.m_bRoundPending);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(reported.at(i).at(0).toInt(), i + 1);
        QCOMPARE(reported.at(i).at(1).toUInt(), 3000u);
        QCOMPARE(reported.at(i).at(2).toUInt(), 3000u);
    }
    QCOMPARE(rig.device.TcpBytesEchoed(), 9000);
    QVERIFY(rig.host.BoxTexts().count(QStringLiteral("Data Invalid")) == 0);
}

QTEST_GUILESS_MAIN(CTestRoundCycle)
#include "tst_round_cycle.moc"
