#include "echo_device.h"
#include "engine_steps.h"
#include "scripted_host.h"
#include "socat_peer.h"
#include "zentap_view.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

#include <cerrno>
#include <cstring>

using namespace engine_steps;

namespace {

constexpr int kRoundWaitMs = 20000;
constexpr int kBigRoundWaitMs = 240000;

enum class Direction { ToolConnects, ToolListens };

// A port nothing listens on a moment after this returns.
quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QByteArray Flipped(QByteArray data, std::initializer_list<int> offsets) {
    for (int n : offsets)
        data[n] = char(~data[n]);
    return data;
}

int Count(const CScriptedHost& host, const char* pszText) {
    return int(host.BoxTexts().count(QLatin1String(pszText)));
}

// Loads the file through the dialog the file test opens and starts one round.
void RunFileTest(CZentapView& view, CScriptedHost& host, const QByteArray& file) {
    host.m_fileAnswers.push_back(host.WriteFile(QStringLiteral("round.bin"), file));
    view.OnCommand(ID_TCP_FILE_TEST);
}

void VerifyTcpReset(const CZentapView& view, const CScriptedHost& host) {
    QCOMPARE(Count(host, "Connect Fail"), 1);
    QVERIFY(!view.m_bConnected);
    QVERIFY(!view.m_bListening);
    QVERIFY(!view.m_bTcpMode);
    QVERIFY(!view.m_bSending);
    QVERIFY(!view.m_bRoundPending);
    QVERIFY(!view.m_bInfinite);
    QCOMPARE(view.m_nRepeatLeft, 0);
    QCOMPARE(view.m_nRoundCount, 0);
    QCOMPARE(host.GetLogText(), QString());
    QVERIFY(!host.m_bProgressVisible);
    QCOMPARE(view.m_sockTcp.GetState(), CMSWinsockControl::sckClosed);
    QCOMPARE(view.m_sockListen.GetState(), CMSWinsockControl::sckClosed);
}

} // namespace

Q_DECLARE_METATYPE(Direction)

class CTestTcpLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void fileRound_data();
    void fileRound();
    void echoInManySmallChunks();
    void flippedByteShowsOneBox();
    void severalWrongBytesInOneChunkShowOneBox();
    void extraEchoEndsTheRoundAndLateBytesAreOnlyCounted();
    void linkFailureResetsTcp_data();
    void linkFailureResetsTcp();
    void connectRefusedResetsTcp();
    void fileTestWithoutLinkClosesUdpAndSaysNotConnected();
    void secondDeviceIsRefused();
    void listenOnBusyPortFails();
    void socatRound_data();
    void socatRound();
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
    CScriptedHost host;
    CZentapView view(host);
    CEchoDevice device;
    const bool bListen = nDirection == Direction::ToolListens;
    view.AppendLog(QStringLiteral("an earlier line"));
    view.m_nRoundCount = 5;
    QVERIFY(LinkToDevice(view, host, device, bListen));
    QCOMPARE(host.BoxTexts(), QStringList{"Connected"});
    QCOMPARE(host.GetLogText(), QString());
    QCOMPARE(view.m_nRoundCount, 0);
    QVERIFY(view.m_bTcpMode);
    if (bListen)
        QCOMPARE(view.m_sockListen.GetState(), CMSWinsockControl::sckListening);
    QSignalSpy reported(&view, &CZentapView::RoundReported);

    RunFileTest(view, host, Pattern(100000));

    QVERIFY(view.m_bSending);
    QVERIFY(host.m_bProgressVisible);
    QVERIFY(reported.wait(kRoundWaitMs));
    QCOMPARE(reported.at(0).at(1).toUInt(), 100000u);
    QCOMPARE(reported.at(0).at(2).toUInt(), 100000u);
    QCOMPARE(device.TcpBytesEchoed(), 100000);
    QCOMPARE(host.BoxTexts(), QStringList{"Connected"});
    QCOMPARE(host.LogLines().size(), 3);
    QVERIFY(!host.m_progressTexts.isEmpty());
    for (const QString& strText : std::as_const(host.m_progressTexts))
        QVERIFY2(QRegularExpression(R"(^\d+\.\d{2} Mbps\(\d+ Bytes\)$)").match(strText).hasMatch(),
                 qPrintable(strText));
    QVERIFY(host.m_progressTexts.last().endsWith(QLatin1String("(100000 Bytes)")));
    QCOMPARE(host.m_progressPositions.last(), 100);
    QTRY_VERIFY(!view.m_bSending);
    QVERIFY(!host.m_bProgressVisible);
    QVERIFY(view.m_bConnected);
}

void CTestTcpLink::echoInManySmallChunks() {
    CScriptedHost host;
    CZentapView view(host);
    CEchoDevice device;
    CEchoFaults faults;
    faults.splitSizes = {7, 13, 1};
    device.SetFaults(faults);
    QVERIFY(LinkToDevice(view, host, device, false));
    QSignalSpy arrivals(&view.m_sockTcp, &CMSWinsockControl::DataArrival);
    QSignalSpy reported(&view, &CZentapView::RoundReported);

    RunFileTest(view, host, Pattern(4000));

    QVERIFY(reported.wait(kRoundWaitMs));
    QVERIFY2(arrivals.count() > 50, qPrintable(QString::number(arrivals.count())));
    QCOMPARE(reported.at(0).at(2).toUInt(), 4000u);
    QCOMPARE(Count(host, "Data Invalid"), 0);
}

void CTestTcpLink::flippedByteShowsOneBox() {
    CScriptedHost host;
    CZentapView view(host);
    CEchoDevice device;
    CEchoFaults faults;
    faults.nFlipOffset = 1234;
    device.SetFaults(faults);
    QVERIFY(LinkToDevice(view, host, device, false));
    QSignalSpy reported(&view, &CZentapView::RoundReported);
    const QByteArray file = Pattern(5000);

    RunFileTest(view, host, file);

    QVERIFY(reported.wait(kRoundWaitMs));
    QCOMPARE(Count(host, "Data Invalid"), 1);
    QCOMPARE(reported.at(0).at(2).toUInt(), 5000u);
    QCOMPARE(view.GetMismatches().size(), size_t(1));
    const CEchoMismatch& bad = view.GetMismatches().front();
    QCOMPARE(bad.nOffset, 1234u);
    QCOMPARE(bad.byExpected, std::uint8_t(file.at(1234)));
    QCOMPARE(bad.byReceived, std::uint8_t(~file.at(1234)));
}

void CTestTcpLink::severalWrongBytesInOneChunkShowOneBox() {
    CScriptedHost host;
    CZentapView view(host);
    CReplyPeer peer;
    QVERIFY(ConnectTo(view, host, peer.Port()));
    QSignalSpy reported(&view, &CZentapView::RoundReported);
    const QByteArray file = Pattern(100);

    RunFileTest(view, host, file);
    QTRY_COMPARE(peer.Received().size(), 100);
    peer.Reply(Flipped(file, {10, 11, 12, 50}));

    QVERIFY(reported.wait(kRoundWaitMs));
    QCOMPARE(Count(host, "Data Invalid"), 1);
    QCOMPARE(view.GetMismatches().size(), size_t(1));
    QCOMPARE(view.GetMismatches().front().nOffset, 10u);
    QCOMPARE(reported.at(0).at(2).toUInt(), 100u);
}

void CTestTcpLink::extraEchoEndsTheRoundAndLateBytesAreOnlyCounted() {
    CScriptedHost host;
    CZentapView view(host);
    CReplyPeer peer;
    QVERIFY(ConnectTo(view, host, peer.Port()));
    QSignalSpy reported(&view, &CZentapView::RoundReported);
    const QByteArray file = Pattern(3000);

    RunFileTest(view, host, file);
    QTRY_COMPARE(peer.Received().size(), 3000);
    peer.Reply(file + QByteArray("EXTRA"));

    QVERIFY(reported.wait(kRoundWaitMs));
    QCOMPARE(reported.at(0).at(1).toUInt(), 3000u);
    QCOMPARE(reported.at(0).at(2).toUInt(), 3005u);
    QVERIFY(host.LogLines().at(1).contains(QLatin1String("(3005 bytes, ")));
    QCOMPARE(Count(host, "Data Invalid"), 0);

    // With no round in flight, stray bytes are counted and never compared.
    peer.Reply(Flipped(file.left(64), {0, 1, 2}));
    QTRY_COMPARE(view.m_nRecvOffset, 64u);
    QCOMPARE(Count(host, "Data Invalid"), 0);
    QCOMPARE(reported.count(), 1);
    QVERIFY(view.m_bConnected);
}

void CTestTcpLink::linkFailureResetsTcp_data() {
    QTest::addColumn<Direction>("nDirection");
    QTest::addColumn<bool>("bReset");
    QTest::newRow("device closes, tool connected") << Direction::ToolConnects << false;
    QTest::newRow("device resets, tool connected") << Direction::ToolConnects << true;
    QTest::newRow("device closes, tool listening") << Direction::ToolListens << false;
    QTest::newRow("device resets, tool listening") << Direction::ToolListens << true;
}

void CTestTcpLink::linkFailureResetsTcp() {
    QFETCH(Direction, nDirection);
    QFETCH(bool, bReset);
    CScriptedHost host;
    CZentapView view(host);
    CEchoDevice device;
    CEchoFaults faults;
    faults.nCloseAfter = 1000;
    faults.bResetAfter = bReset;
    device.SetFaults(faults);
    QVERIFY(LinkToDevice(view, host, device, nDirection == Direction::ToolListens));
    QSignalSpy reported(&view, &CZentapView::RoundReported);

    RunFileTest(view, host, Pattern(3000));

    QTRY_COMPARE_WITH_TIMEOUT(Count(host, "Connect Fail"), 1, kRoundWaitMs);
    VerifyTcpReset(view, host);
    QCOMPARE(reported.count(), 0);
    QVERIFY(view.m_bFileLoaded);
}

void CTestTcpLink::connectRefusedResetsTcp() {
    CScriptedHost host;
    CZentapView view(host);
    host.m_peerAnswers.push_back({true, QStringLiteral("127.0.0.1"), FreePort()});

    view.OnCommand(ID_TCP_CONNECT);

    QTRY_COMPARE_WITH_TIMEOUT(Count(host, "Connect Fail"), 1, kLinkWaitMs);
    VerifyTcpReset(view, host);
    QCOMPARE(host.m_boxes.size(), 1);
}

void CTestTcpLink::fileTestWithoutLinkClosesUdpAndSaysNotConnected() {
    CScriptedHost host;
    CZentapView view(host);
    view.m_bUdpPeerSet = true;
    view.SetTimer(IDT_UDP_PING, 60000);

    view.OnTcpFileTest();

    QCOMPARE(host.BoxTexts(), QStringList{"Not Connected"});
    QVERIFY(!view.m_bUdpPeerSet);
    QVERIFY(!view.IsTimerActive(IDT_UDP_PING));
    QCOMPARE(host.m_nFileAsked, 0);
    QVERIFY(!view.m_bSending);
}

void CTestTcpLink::secondDeviceIsRefused() {
    CScriptedHost host;
    CZentapView view(host);
    CEchoDevice first;
    QVERIFY(AcceptFrom(view, host, first));
    CEchoDevice second;
    QSignalSpy secondDropped(&second, &CEchoDevice::TcpDisconnected);

    second.ConnectTcp(QStringLiteral("127.0.0.1"), quint16(view.m_sockListen.GetLocalPort()));

    QVERIFY(secondDropped.wait(kLinkWaitMs));
    QCOMPARE(host.BoxTexts(), QStringList{"Connected"});
    QVERIFY(view.m_bConnected);
    QVERIFY(view.m_bListening);
    QSignalSpy reported(&view, &CZentapView::RoundReported);
    RunFileTest(view, host, Pattern(20000));
    QVERIFY(reported.wait(kRoundWaitMs));
    QCOMPARE(reported.at(0).at(2).toUInt(), 20000u);
    QCOMPARE(first.TcpBytesEchoed(), 20000);
    QCOMPARE(second.TcpBytesEchoed(), 0);
}

void CTestTcpLink::listenOnBusyPortFails() {
    QTcpServer blocker;
    QVERIFY(blocker.listen(QHostAddress::Any, 0));
    CScriptedHost host;
    CZentapView view(host);
    host.m_portAnswers.push_back({true, blocker.serverPort()});

    view.OnCommand(ID_TCP_LISTEN);

    QCOMPARE(host.m_boxes.size(), 1);
    QCOMPARE(host.m_boxes.at(0).strText, QString::fromLocal8Bit(std::strerror(EADDRINUSE)));
    QCOMPARE(host.m_boxes.at(0).nType, unsigned(MB_OK | MB_ICONSTOP));
    QVERIFY(!view.m_bListening);
    QVERIFY(!view.m_bTcpMode);
    QCOMPARE(view.m_sockListen.GetState(), CMSWinsockControl::sckClosed);
}

void CTestTcpLink::socatRound_data() {
    QTest::addColumn<qsizetype>("nSize");
    QTest::addColumn<int>("nMinPositions");
    QTest::newRow("4 MiB and 3 bytes") << qsizetype(4 * 1024 * 1024 + 3) << 1;
    // Large enough that the send runs over many progress events while the echo comes back.
    QTest::newRow("256 MiB") << qsizetype(256 * 1024 * 1024) << 20;
}

void CTestTcpLink::socatRound() {
    QFETCH(qsizetype, nSize);
    QFETCH(int, nMinPositions);
    if (!CSocatPeer::IsInstalled())
        QSKIP("socat is not installed");
    CSocatPeer socat;
    QVERIFY2(socat.Start(CSocatPeer::Tcp), qPrintable(socat.ErrorString()));
    CScriptedHost host;
    CZentapView view(host);
    // The file is made before the link: socat drops a connection that stays idle too long.
    host.m_fileAnswers.push_back(host.WriteFile(QStringLiteral("big.bin"), Pattern(nSize, 5)));
    QVERIFY(ConnectTo(view, host, socat.Port()));
    QSignalSpy reported(&view, &CZentapView::RoundReported);

    view.OnCommand(ID_TCP_FILE_TEST);

    QVERIFY(reported.wait(kBigRoundWaitMs));
    QCOMPARE(reported.at(0).at(1).toUInt(), quint32(nSize));
    QCOMPARE(reported.at(0).at(2).toUInt(), quint32(nSize));
    QCOMPARE(Count(host, "Data Invalid"), 0);
    QList<int> positions = host.m_progressPositions;
    QVERIFY(std::is_sorted(positions.cbegin(), positions.cend()));
    QCOMPARE(positions.last(), 100);
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    QVERIFY2(positions.size() > nMinPositions, qPrintable(QString::number(positions.size())));
    qDebug("%lld bytes via socat: send %.1f Mbps, echo %.1f Mbps, %d progress events",
           qlonglong(nSize), reported.at(0).at(4).toDouble(), reported.at(0).at(6).toDouble(),
           int(host.m_progressPositions.size()));
}

QTEST_GUILESS_MAIN(CTestTcpLink)
#include "tst_tcp_link.moc"
