/*
 * Checks that the view's typed calls run file rounds, patterns and pings from the values passed
 * alone, against a CEchoDevice on loopback, while the scripted host's dialog counters stay at
 * zero. A call that cannot run emits CommandNotDone with the command ID, an ECommandFailure reason
 * and the same text as the window's box, and leaves nothing pending. A view built without the
 * dialog argument treats menu commands as no-ops: nothing opens and nothing is reported as failed.
 */
#include "echo/echo_device.h"
#include "engine/zentap_view.h"
#include "scripted_host.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The link a file round runs over; Udp needs no connection and passes its peer to RunFileTest
// instead.
enum class ELink { Connect, Listen, Udp };

// Totals every dialog the scripted host has been asked to show; 0 means only typed values drove
// the run.
int DialogsAsked(const CScriptedHost& host) {
    return host.m_nPortAsked + host.m_nPeerAsked + host.m_nSendDataAsked + host.m_nCountAsked +
           host.m_nFileAsked;
}

// Byte i holds i × 7 + 3 truncated to a char, so neighbouring bytes differ and a verified round
// compares varying content.
QByteArray Bytes(qsizetype nSize) {
    QByteArray data(nSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < nSize; ++i)
        data[i] = char(i * 7 + 3);
    return data;
}

} // namespace

// Registered so QFETCH and QVariant::value can carry these enums through data columns and signal
// arguments.
Q_DECLARE_METATYPE(ELink)
Q_DECLARE_METATYPE(ECommandFailure)

// Typed commands carry their values: no dialog is asked, and a face without dialogs (the
// command line) drives the tester by them alone.
class CTestTypedCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileRoundsRunWithoutDialogs_data();
    void fileRoundsRunWithoutDialogs();
    void patternAndPingRunWithoutDialogs();
    void commandsThatCannotRunSayWhy_data();
    void commandsThatCannotRunSayWhy();
    void menuCommandWithoutDialogsDoesNothing();
};

void CTestTypedCommands::fileRoundsRunWithoutDialogs_data() {
    QTest::addColumn<ELink>("nLink");
    QTest::addColumn<quint32>("nRounds");
    QTest::newRow("tcp connect, one round") << ELink::Connect << 1u;
    QTest::newRow("tcp connect, a series") << ELink::Connect << 3u;
    QTest::newRow("tcp listen, a series") << ELink::Listen << 2u;
    QTest::newRow("udp, a series") << ELink::Udp << 2u;
}

void CTestTypedCommands::fileRoundsRunWithoutDialogs() {
    QFETCH(ELink, nLink);
    QFETCH(quint32, nRounds);
    CScriptedHost host;
    CZentapView view(host, &host); // the dialogs are there, and never asked
    QSignalSpy finished(&view, &CZentapView::RoundFinished);
    CEchoDevice device;
    // LoadFile takes the path the host wrote, and the loaded flag is set before any round.
    view.LoadFile(host.WriteFile(QStringLiteral("file.bin"), Bytes(5000)));
    QVERIFY(view.State().m_bFileLoaded);
    CPeerAddress udpPeer;
    switch (nLink) {
    case ELink::Connect:
        // ListenTcp returns the device's port; the connection completes later, hence the QTRY
        // wait.
        view.ConnectTcp(QStringLiteral("127.0.0.1"), device.ListenTcp());
        QTRY_VERIFY(view.State().m_bConnected);
        break;
    case ELink::Listen:
        // Port 0 lets the view listen on a free port, which is then read from its listening socket
        // for the device to dial.
        view.Listen(0);
        QVERIFY(view.State().m_bListening);
        device.ConnectTcp(QStringLiteral("127.0.0.1"),
                          quint16(view.State().m_sockListen.GetLocalPort()));
        QTRY_VERIFY(view.State().m_bConnected);
        break;
    case ELink::Udp:
        // UDP has no handshake; the device's bound port becomes the peer handed to RunFileTest.
        udpPeer = {QStringLiteral("127.0.0.1"), device.BindUdp()};
        break;
    }
    // The first argument picks TCP for Connect and Listen and UDP otherwise; nRounds runs a series
    // with no question between rounds.
    view.RunFileTest(nLink != ELink::Udp, udpPeer, nRounds);
    // Each round emits RoundFinished once, so the count reaches nRounds when the series ends.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), qsizetype(nRounds), 10000);
    // Each round's outcome, carried as a CRoundOutcome, must be Verified.
    for (const QList<QVariant>& round : finished)
        QCOMPARE(round.first().value<CRoundOutcome>().nVerdict, ERoundVerdict::Verified);
    QCOMPARE(DialogsAsked(host), 0);
}

void CTestTypedCommands::patternAndPingRunWithoutDialogs() {
    CScriptedHost host;
    CZentapView view(host, &host); // the dialogs are there, and never asked
    CEchoDevice device;
    QSignalSpy pattern(&view, &CZentapView::PatternFinished);
    view.ConnectTcp(QStringLiteral("127.0.0.1"), device.ListenTcp());
    QTRY_VERIFY(view.State().m_bConnected);
    // 3000 bytes of pattern from 'a'; PatternFinished carries the byte count sent.
    view.SendTcpPattern(3000, 'a');
    QTRY_COMPARE(pattern.count(), 1);
    QCOMPARE(pattern.first().first().toULongLong(), 3000u);

    QSignalSpy replied(&view, &CZentapView::PingReplied);
    // A 100-byte ping at the device's UDP port; a reply's second argument is its EPingReply.
    view.StartPing({QStringLiteral("127.0.0.1"), device.BindUdp()}, 100, 'b');
    QTRY_VERIFY(!replied.isEmpty());
    QCOMPARE(replied.first().at(1).value<EPingReply>(), EPingReply::Ok);
    // Stop ends the running ping at once.
    view.Stop();
    QVERIFY(!view.IsPingRunning());
    QCOMPARE(DialogsAsked(host), 0);
}

void CTestTypedCommands::commandsThatCannotRunSayWhy_data() {
    QTest::addColumn<QString>("strCase");
    QTest::addColumn<unsigned>("nID");
    QTest::addColumn<ECommandFailure>("nWhy");
    // Each row names the command the failure is charged to: the open for a missing file, the TCP
    // file test for an empty one, and UDP send for both ping refusals.
    QTest::newRow("a file that is not there")
        << "missing file" << unsigned(ID_FILE_OPEN) << ECommandFailure::File;
    QTest::newRow("an empty file")
        << "empty file" << unsigned(ID_TCP_FILE_TEST) << ECommandFailure::File;
    QTest::newRow("a ping at this tester's own socket")
        << "own socket" << unsigned(ID_UDP_SEND) << ECommandFailure::OwnSocket;
    QTest::newRow("a ping larger than a datagram")
        << "too large" << unsigned(ID_UDP_SEND) << ECommandFailure::TooLarge;
}

void CTestTypedCommands::commandsThatCannotRunSayWhy() {
    QFETCH(QString, strCase);
    QFETCH(unsigned, nID);
    QFETCH(ECommandFailure, nWhy);
    CScriptedHost host;
    CZentapView view(host, &host); // the dialogs are there, and never asked
    QSignalSpy notDone(&view, &CZentapView::CommandNotDone);
    CEchoDevice device;
    const CPeerAddress peer{QStringLiteral("127.0.0.1"), device.BindUdp()};
    if (strCase == QLatin1String("missing file")) {
        // The written file's path with .missing appended names a file beside it that does not
        // exist.
        view.LoadFile(host.WriteFile(QStringLiteral("gone.bin"), "x") + QStringLiteral(".missing"));
    } else if (strCase == QLatin1String("empty file")) {
        view.ConnectTcp(QStringLiteral("127.0.0.1"), device.ListenTcp());
        QTRY_VERIFY(view.State().m_bConnected);
        // The connection is up, so the round fails on the file alone, which has no bytes.
        view.LoadFile(host.WriteFile(QStringLiteral("empty.bin"), QByteArray()));
        view.RunFileTest(true, peer, 1);
    } else if (strCase == QLatin1String("own socket")) {
        // The UDP socket is opened on peer.nPort + 1 and the ping is aimed at that same port, the
        // view's own socket.
        view.OpenUdp(peer.nPort + 1);
        view.StartPing({QStringLiteral("127.0.0.1"), peer.nPort + 1}, 100, 'a');
    } else {
        // 70000 bytes is more than one UDP datagram carries.
        view.StartPing(peer, 70000, 'a');
    }
    // Exactly one CommandNotDone per refused call, with command ID, reason and text as its three
    // arguments.
    QCOMPARE(notDone.count(), 1);
    QCOMPARE(notDone.first().at(0).toUInt(), nID);
    QCOMPARE(notDone.first().at(1).value<ECommandFailure>(), nWhy);
    // The reason told is the box the window shows, word for word.
    QCOMPARE(notDone.first().at(2).toString(), host.BoxTexts().last());
    QVERIFY(!view.State().m_bRoundPending && !view.IsPingRunning());
}

void CTestTypedCommands::menuCommandWithoutDialogsDoesNothing() {
    CScriptedHost host;
    // No dialog argument: this view has no dialogs to ask.
    CZentapView view(host);
    CEchoDevice device;
    host.AnswerPeer(device.ListenTcp()); // answers only a face that has the dialogs
    QSignalSpy failed(&view, &CZentapView::CommandFailed);
    // Each command that would need a dialog is sent in turn.
    for (unsigned nID : {ID_FILE_OPEN, ID_TCP_CONNECT, ID_TCP_LISTEN, ID_UDP_OPEN, ID_TCP_SEND})
        view.OnCommand(nID);
    QVERIFY(!view.State().m_bConnected && !view.State().m_bListening);
    QVERIFY(!view.State().m_bFileLoaded);
    QCOMPARE(DialogsAsked(host), 0);
    // Doing nothing is not a failure: CommandFailed stays silent.
    QCOMPARE(failed.count(), 0);
}

QTEST_MAIN(CTestTypedCommands)
#include "tst_typed_commands.moc"
