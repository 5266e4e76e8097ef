#include "echo_device.h"
#include "engine_steps.h"
#include "scripted_host.h"
#include "zentap_view.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace engine_steps;

namespace {

constexpr int kEchoWaitMs = 20000;
const QString kCompleted = QStringLiteral("[Receive Completed...]");

void SendPattern(CZentapView& view, CScriptedHost& host, unsigned nSize, int nBase) {
    CSendDataDlgData dlg;
    dlg.nSize = nSize;
    dlg.byBase = std::uint8_t(nBase);
    host.m_sendDataAnswers.push_back(dlg);
    view.OnCommand(ID_TCP_SEND);
}

QString ReceivedLine(int nBytes, int nTotal) {
    return QStringLiteral("    {Received : %1, Total Received : %2}").arg(nBytes).arg(nTotal);
}

// The lines of a 100-byte pattern from base 97 echoed in the given chunks.
QStringList LogOf100(const QList<int>& chunks) {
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
    CScriptedHost host;
    CZentapView view(host);
    CEchoDevice device;
    CEchoFaults faults;
    faults.splitSizes = {60, 40};
    device.SetFaults(faults);
    QVERIFY(LinkToDevice(view, host, device, false));
    QList<int> arrivals;
    connect(&view.m_sockTcp, &CMSWinsockControl::DataArrival, this,
            [&arrivals](long n) { arrivals.append(int(n)); });

    SendPattern(view, host, 100, 97);

    QTRY_COMPARE_WITH_TIMEOUT(host.LogLines().last(), kCompleted, kEchoWaitMs);
    // However the stream was cut on its way, the log tells each arrival with its total.
    QCOMPARE(host.LogLines(), LogOf100(arrivals));
    QCOMPARE(host.LogLines().count(QStringLiteral("[Receive Started...]")), 1);
    QCOMPARE(view.m_nTcpPatternRecv, 100u);
    QCOMPARE(host.BoxTexts(), QStringList{"Connected"});
    if (arrivals == QList<int>{60, 40})
        QCOMPARE(host.LogLines(), LogOf100({60, 40}));
}

void CTestTcpPattern::echoIn60And40Bytes() {
    CScriptedHost host;
    CZentapView view(host);
    CReplyPeer peer;
    QVERIFY(ConnectTo(view, host, peer.Port()));

    SendPattern(view, host, 100, 97);
    QTRY_COMPARE(peer.Received().size(), 100);
    // The second part leaves only once the first is logged, so the two never merge.
    peer.Reply(peer.Received().left(60));
    QTRY_VERIFY(host.LogLines().contains(ReceivedLine(60, 60)));
    peer.Reply(peer.Received().mid(60));

    QTRY_COMPARE(host.LogLines().last(), kCompleted);
    QCOMPARE(host.LogLines(), LogOf100({60, 40}));
    QCOMPARE(host.BoxTexts(), QStringList{"Connected"});
}

void CTestTcpPattern::patternBytesAndStartLine_data() {
    QTest::addColumn<unsigned>("nSize");
    QTest::addColumn<int>("nBase");
    QTest::addColumn<QString>("strStart");
    QTest::addColumn<int>("nProbe");
    QTest::addColumn<int>("nProbeValue");
    QTest::newRow("proposals") << 100u << 97 << "[Send Started : 0x61~0xC4 (100 Bytes)]" << 99
                               << 0xC4;
    QTest::newRow("wraps") << 300u << 240 << "[Send Started : 0xF0~0x1B (300 Bytes)]" << 16 << 0;
    QTest::newRow("size 1") << 1u << 0x41 << "[Send Started : 0x41~0x41 (1 Bytes)]" << 0 << 0x41;
}

void CTestTcpPattern::patternBytesAndStartLine() {
    QFETCH(unsigned, nSize);
    QFETCH(int, nBase);
    QFETCH(QString, strStart);
    QFETCH(int, nProbe);
    QFETCH(int, nProbeValue);
    CScriptedHost host;
    CZentapView view(host);
    CEchoDevice device;
    QVERIFY(LinkToDevice(view, host, device, false));

    SendPattern(view, host, nSize, nBase);

    QCOMPARE(host.LogLines().value(0), strStart);
    QVERIFY(view.m_bPatternTest);
    QCOMPARE(view.m_nTcpPatternSize, nSize);
    QCOMPARE(int(std::uint8_t(view.m_hPatternData.at(nProbe))), nProbeValue);
    QTRY_COMPARE_WITH_TIMEOUT(host.LogLines().last(), kCompleted, kEchoWaitMs);
    QCOMPARE(view.m_nTcpPatternRecv, nSize);
    QCOMPARE(device.TcpBytesEchoed(), qint64(nSize));
    QCOMPARE(host.BoxTexts(), QStringList{"Connected"});
    // A pattern test drives neither the progress window nor the file round.
    QVERIFY(!view.m_bSending);
    QVERIFY(!host.m_bProgressVisible);
    QVERIFY(host.m_progressPositions.isEmpty());
}

void CTestTcpPattern::flippedByteShowsOneBoxAndCompletes() {
    CScriptedHost host;
    CZentapView view(host);
    CEchoDevice device;
    CEchoFaults faults;
    faults.nFlipOffset = 50;
    device.SetFaults(faults);
    QVERIFY(LinkToDevice(view, host, device, false));

    SendPattern(view, host, 100, 97);

    QTRY_COMPARE_WITH_TIMEOUT(host.LogLines().last(), kCompleted, kEchoWaitMs);
    QCOMPARE(host.BoxTexts().count(QStringLiteral("Data Invalid")), 1);
    QCOMPARE(view.GetMismatches().size(), size_t(1));
    QCOMPARE(view.GetMismatches().front().nOffset, 50u);
    QCOMPARE(view.GetMismatches().front().byExpected, std::uint8_t(97 + 50));
}

void CTestTcpPattern::cancelledDialogLeavesTheLogEmpty() {
    CScriptedHost host;
    CZentapView view(host);
    CEchoDevice device;
    QVERIFY(LinkToDevice(view, host, device, false));
    view.AppendLog(QStringLiteral("an earlier line"));

    view.OnCommand(ID_TCP_SEND); // no answer queued: cancelled

    QCOMPARE(host.m_nSendDataAsked, 1);
    QCOMPARE(host.GetLogText(), QString());
    QVERIFY(!view.m_bPatternTest);
    QVERIFY(view.m_hPatternData.isEmpty());
    QCOMPARE(view.m_sockTcp.BytesToSend(), 0);
    QVERIFY(view.m_bConnected);
}

void CTestTcpPattern::fileTestAfterPatternSendsTheFile() {
    CScriptedHost host;
    CZentapView view(host);
    CEchoDevice device;
    QVERIFY(LinkToDevice(view, host, device, false));
    SendPattern(view, host, 100, 97);
    QTRY_COMPARE_WITH_TIMEOUT(host.LogLines().last(), kCompleted, kEchoWaitMs);
    const QByteArray file = Pattern(5000);
    host.m_fileAnswers.push_back(host.WriteFile(QStringLiteral("round.bin"), file));
    QSignalSpy reported(&view, &CZentapView::RoundReported);

    view.OnCommand(ID_TCP_FILE_TEST);

    QVERIFY(!view.m_bPatternTest);
    QVERIFY(reported.wait(kEchoWaitMs));
    QCOMPARE(reported.at(0).at(1).toUInt(), 5000u);
    QCOMPARE(reported.at(0).at(2).toUInt(), 5000u);
    QCOMPARE(device.TcpBytesEchoed(), 5100);
    QCOMPARE(host.BoxTexts().count(QStringLiteral("Data Invalid")), 0);
    QCOMPARE(host.LogLines().size(), 3);
    QVERIFY(host.LogLines().at(0).startsWith(QLatin1String("[1] Varnix Send: ")));
}

QTEST_GUILESS_MAIN(CTestTcpPattern)
#include "tst_tcp_pattern.moc"
