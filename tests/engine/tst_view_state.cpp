/*
 * Tests how the view keeps and resets its state. It checks that a freshly built view is idle. It
 * checks that the TCP close command and the UDP close handler each clear the sending state, the
 * log and the progress bar, while keeping the loaded file and the transfer counters. It checks
 * that the log takes text literally and starts over on its 25th line. It checks that a socket
 * arrival during a "Data Invalid" box is handled only after the box returns. Dirty moves fields
 * away from their initial values, and the Verify helpers then sort them into what a reset cleared
 * and what it kept.
 */
#include "echo/echo_device.h"
#include "engine/zentap_view.h"
#include "scripted_host.h"
#include "view_rig.h"
#include "view_test_seam.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

// Upper bound in milliseconds for waiting on a round's report signal.
constexpr int kRoundWaitMs = 20000;

// Every field a reset may touch, away from its initial value.
void Dirty(CZentapView& view, CScriptedHost& host) {
    // The chained assignment sets all four flags to true in one statement.
    Seam(view).m_bSending = Seam(view).m_bPatternTest = Seam(view).m_bInfinite =
        Seam(view).m_bUdpPeerSet = true;
    // A fresh view starts with m_bFirstArrival true, as freshViewIsIdle checks, so false is the
    // dirty value here.
    Seam(view).m_bFirstArrival = false;
    Seam(view).m_nRepeatLeft = 3;
    Seam(view).m_nRoundCount = 4;
    Seam(view).m_nSent = 11;
    Seam(view).m_nRecvOffset = 12;
    Seam(view).m_nTcpPatternRecv = 13;
    Seam(view).m_hPatternData = QByteArray("abc");
    Seam(view).m_bUdpEchoed = Seam(view).m_bUdpGrace = true;
    // A one-minute interval keeps the ping timer active for the whole test, so IsTimerActive
    // afterwards shows only whether the reset killed it.
    view.SetTimer(IDT_UDP_PING, 60000);
    view.AppendLog(QStringLiteral("before the reset"));
    host.ShowProgress(true);
}

// What neither reset touches.
void VerifyKeptByBoth(const CZentapView& view, const QByteArray& file) {
    QVERIFY(Seam(view).m_bFileLoaded);
    QCOMPARE(Seam(view).m_hFileData, file);
    QCOMPARE(Seam(view).m_nFileSize, quint32(file.size()));
    // These are the exact values Dirty wrote, so a reset that zeroed the per-transfer counters or
    // the pattern buffer would fail here.
    QCOMPARE(Seam(view).m_nSent, 11u);
    QCOMPARE(Seam(view).m_nRecvOffset, 12u);
    QCOMPARE(Seam(view).m_bFirstArrival, false);
    QCOMPARE(Seam(view).m_nTcpPatternRecv, 13u);
    QCOMPARE(Seam(view).m_hPatternData, QByteArray("abc"));
}

// What both resets clear.
void VerifyClearedByBoth(const CZentapView& view, const CScriptedHost& host) {
    QCOMPARE(Seam(view).m_bSending, false);
    QCOMPARE(Seam(view).m_bPatternTest, false);
    QCOMPARE(Seam(view).m_bInfinite, false);
    QCOMPARE(Seam(view).m_nRepeatLeft, 0);
    QCOMPARE(Seam(view).m_nRoundCount, 0);
    // The line Dirty appended must be gone, so the reset empties the log rather than appending to
    // it.
    QCOMPARE(host.GetLogText(), QString());
    QCOMPARE(host.m_bProgressVisible, false);
}

// A host whose message box keeps the event loop running until the socket has delivered
// another chunk, as a user who reads the box before closing it would.
class CSlowReaderHost : public CScriptedHost {
public:
    // Only for the "Data Invalid" box, this records the receive offset, runs the event loop for up
    // to 10 seconds until the arrival counter grows, then records the offset again. Equal offsets
    // show the arrival was not processed while the box was open. Without a view set, it behaves
    // like the plain scripted host.
    int MessageBox(const QString& strText, unsigned nType) override {
        if (strText == QLatin1String("Data Invalid") && m_pView != nullptr) {
            const int nBefore = m_nArrivals;
            m_nOffsetBefore = Seam(*m_pView).m_nRecvOffset;
            // qWaitFor processes events while it polls, and it returns false if no new arrival
            // comes within the timeout.
            m_bArrivedDuringBox = QTest::qWaitFor([&] { return m_nArrivals > nBefore; }, 10000);
            m_nOffsetAfter = Seam(*m_pView).m_nRecvOffset;
        }
        return CScriptedHost::MessageBox(strText, nType);
    }

    CZentapView* m_pView = nullptr;
    // Incremented by the lambda the test connects to the TCP socket's DataArrival signal.
    int m_nArrivals = 0;
    bool m_bArrivedDuringBox = false;
    quint64 m_nOffsetBefore = 0;
    quint64 m_nOffsetAfter = 0;
};

} // namespace

class CTestViewState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void freshViewIsIdle();
    void tcpCloseClearsTheTcpSide();
    void udpCloseKeepsTheTcpLink();
    void appendLogCapsAt24Lines_data();
    void appendLogCapsAt24Lines();
    void appendLogTakesPercentSignsLiterally();
    void eventDuringMessageBoxRunsAfterIt();
};

void CTestViewState::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
}

void CTestViewState::freshViewIsIdle() {
    CScriptedHost host;
    CZentapView view(host, &host);
    // Each flag's current value is copied into the initializer list, and every one must still be
    // false.
    for (bool bFlag : {Seam(view).m_bUdpPeerSet, Seam(view).m_bTcpMode, Seam(view).m_bFileLoaded,
                       Seam(view).m_bPatternTest, Seam(view).m_bListening, Seam(view).m_bSending,
                       Seam(view).m_bInfinite, Seam(view).m_bConnected, Seam(view).m_bCalibrating,
                       Seam(view).m_bRoundPending, Seam(view).m_bUdpEchoed, Seam(view).m_bUdpGrace})
        QCOMPARE(bFlag, false);
    QCOMPARE(Seam(view).m_bFirstArrival, true);
    // The casts bring counters of different widths to quint64, so they can share one initializer
    // list.
    for (quint64 nCount :
         {quint64(Seam(view).m_nUdpRemain), quint64(Seam(view).m_nTcpPatternSize),
          quint64(Seam(view).m_nTcpPatternRecv), quint64(Seam(view).m_nUdpRetry),
          quint64(Seam(view).m_nUdpPatternSize), quint64(Seam(view).m_nUdpRound),
          quint64(Seam(view).m_nRoundCount), quint64(Seam(view).m_nRepeatLeft),
          quint64(Seam(view).m_nSent), quint64(Seam(view).m_nRecvOffset),
          quint64(Seam(view).m_nFileSize), Seam(view).m_tickSendStart, Seam(view).m_tickSendEnd,
          Seam(view).m_tickRecvStart, Seam(view).m_tickRecvEnd, quint64(Seam(view).m_nUdpPeerPort)})
        QCOMPARE(nCount, quint64(0));
    QVERIFY(Seam(view).m_hFileData.isEmpty());
    QVERIFY(Seam(view).m_hPatternData.isEmpty());
    QVERIFY(Seam(view).m_varUdpData.isEmpty());
    QVERIFY(Seam(view).m_strUdpPeerIp.isEmpty());
    QVERIFY(view.GetMismatches().empty());
    QCOMPARE(Seam(view).m_sockTcp.GetState(), CMSWinsockControl::sckClosed);
    QCOMPARE(Seam(view).m_sockListen.GetState(), CMSWinsockControl::sckClosed);
    QCOMPARE(Seam(view).m_sockUdp.GetState(), CMSWinsockControl::sckClosed);
    QVERIFY(!view.IsTimerActive(IDT_UDP_PING));
    // With no calibration stored, the start-up estimate still times every figure.
    QVERIFY(Seam(view).m_nTicksPerSec > 0);
    QVERIFY(Seam(view).m_dTicksPerUs >= 1);
    QVERIFY(host.GetLogText().isEmpty());
    QVERIFY(!host.m_bProgressVisible);
}

void CTestViewState::tcpCloseClearsTheTcpSide() {
    CViewRig rig;
    CEchoDevice device;
    const QByteArray file = TestBytes(3000);
    RIG_CHECK(rig.LoadFile(file));
    QVERIFY(rig.LinkTo(device, {}, true));
    // Dirty runs after linking, so the link's own setup cannot overwrite the dirty values.
    Dirty(rig.m_view, rig.m_host);

    rig.m_view.OnCommand(ID_TCP_CLOSE);

    VerifyClearedByBoth(rig.m_view, rig.m_host);
    VerifyKeptByBoth(rig.m_view, file);
    QCOMPARE(Seam(rig.m_view).m_bConnected, false);
    QCOMPARE(Seam(rig.m_view).m_bListening, false);
    QCOMPARE(Seam(rig.m_view).m_bTcpMode, false);
    QCOMPARE(Seam(rig.m_view).m_sockTcp.GetState(), CMSWinsockControl::sckClosed);
    QCOMPARE(Seam(rig.m_view).m_sockListen.GetState(), CMSWinsockControl::sckClosed);
    // The UDP side is not the TCP reset's business.
    QVERIFY(Seam(rig.m_view).m_bUdpPeerSet);
    QVERIFY(Seam(rig.m_view).m_bUdpEchoed);
    QVERIFY(Seam(rig.m_view).m_bUdpGrace);
    QVERIFY(rig.m_view.IsTimerActive(IDT_UDP_PING));

    // The file still loaded goes out again on a new link, without asking for one.
    rig.m_view.KillTimer(IDT_UDP_PING);
    QVERIFY(rig.LinkTo(device));
    rig.m_view.OnCommand(ID_TCP_FILE_TEST);
    QVERIFY(rig.m_reported.wait(kRoundWaitMs));
    // Arguments 1 and 2 of the report are both 3000, so the whole loaded file went out and came
    // back. m_nFileAsked staying at 1 shows the second round reused the file instead of asking for
    // one.
    QCOMPARE(rig.m_reported.at(0).at(1).toUInt(), 3000u);
    QCOMPARE(rig.m_reported.at(0).at(2).toUInt(), 3000u);
    QCOMPARE(rig.m_host.m_nFileAsked, 1);
}

void CTestViewState::udpCloseKeepsTheTcpLink() {
    CViewRig rig;
    CEchoDevice device;
    const QByteArray file = TestBytes(3000);
    RIG_CHECK(rig.LoadFile(file));
    QVERIFY(rig.LinkTo(device));
    Dirty(rig.m_view, rig.m_host);

    // The UDP close handler is called directly rather than through a command.
    rig.m_view.OnUdpClose();

    VerifyClearedByBoth(rig.m_view, rig.m_host);
    VerifyKeptByBoth(rig.m_view, file);
    QVERIFY(!Seam(rig.m_view).m_bUdpPeerSet);
    // A closed ping is over: the next one starts with its whole grace period.
    QVERIFY(!Seam(rig.m_view).m_bUdpEchoed);
    QVERIFY(!Seam(rig.m_view).m_bUdpGrace);
    QVERIFY(!rig.m_view.IsTimerActive(IDT_UDP_PING));
    QVERIFY(Seam(rig.m_view).m_bConnected);
    QVERIFY(Seam(rig.m_view).m_bTcpMode);
    // The TCP socket is still connected, so a file round can run at once without relinking.
    QCOMPARE(Seam(rig.m_view).m_sockTcp.GetState(), CMSWinsockControl::sckConnected);

    rig.m_view.OnCommand(ID_TCP_FILE_TEST);
    QVERIFY(rig.m_reported.wait(kRoundWaitMs));
    QCOMPARE(rig.m_reported.at(0).at(2).toUInt(), 3000u);
}

void CTestViewState::appendLogCapsAt24Lines_data() {
    QTest::addColumn<int>("nLines");
    QTest::addColumn<QStringList>("shown");
    QStringList all;
    for (int i = 1; i <= 24; ++i)
        all << QStringLiteral("line %1").arg(i);
    // With 24 lines every line is kept. The 25th empties the log and stands alone, and the 26th
    // follows it, so the cap clears the log rather than scrolling it.
    QTest::newRow("24 lines all shown") << 24 << all;
    QTest::newRow("the 25th stands alone") << 25 << QStringList{"line 25"};
    QTest::newRow("the 26th follows it") << 26 << QStringList{"line 25", "line 26"};
}

void CTestViewState::appendLogCapsAt24Lines() {
    QFETCH(int, nLines);
    QFETCH(QStringList, shown);
    CScriptedHost host;
    CZentapView view(host, &host);
    for (int i = 1; i <= nLines; ++i)
        view.AppendLog(QStringLiteral("line %1").arg(i));
    QCOMPARE(host.LogLines(), shown);
    // Each appended line ends in CRLF, including the last one.
    QVERIFY(host.GetLogText().endsWith(QLatin1String("\r\n")));
}

void CTestViewState::appendLogTakesPercentSignsLiterally() {
    CScriptedHost host;
    CZentapView view(host, &host);
    // The text holds printf and QString::arg markers. The log must show them unchanged, so
    // AppendLog does no formatting of its own.
    const QString strLine = QStringLiteral("100%d %s %1 %% done");
    view.AppendLog(strLine);
    view.AppendLog(strLine);
    QCOMPARE(host.GetLogText(), strLine + "\r\n" + strLine + "\r\n");
}

void CTestViewState::eventDuringMessageBoxRunsAfterIt() {
    CSlowReaderHost host;
    CZentapView view(host, &host);
    host.m_pView = &view;
    // Counts every DataArrival on the TCP socket, including those that fire while the host's box
    // is waiting.
    connect(&Seam(view).m_sockTcp, &CMSWinsockControl::DataArrival, this,
            [&host] { ++host.m_nArrivals; });
    CEchoDevice device;
    CEchoFaults faults;
    // The echo comes back in 100-byte pieces with the byte at offset 5 changed. The first chunk's
    // compare therefore fails and opens the box.
    faults.nFlipOffset = 5;
    faults.splitSizes = {100};
    device.SetFaults(faults);
    const QByteArray file = TestBytes(1000);
    host.AnswerFile(file);
    QVERIFY(LinkToDevice(view, host, device, false));
    CRoundReports reports(view);
    QSignalSpy reported(&reports, &CRoundReports::Reported);

    view.OnCommand(ID_TCP_FILE_TEST);

    QVERIFY(reported.wait(kRoundWaitMs));
    QVERIFY(host.m_bArrivedDuringBox);
    // The chunk that came in while the box was open was not handled inside it. The device
    // echoes 100 bytes a millisecond, so a slow first read may already hold more than one.
    QVERIFY2(host.m_nOffsetBefore >= 100 && host.m_nOffsetBefore % 100 == 0,
             qPrintable(QString::number(host.m_nOffsetBefore)));
    // The offset did not move while the box was open, so the chunk that arrived then was processed
    // only after the box returned.
    QCOMPARE(host.m_nOffsetAfter, host.m_nOffsetBefore);
    // Handled afterwards at the advanced offset, it matched: one box, one mismatch.
    QCOMPARE(host.BoxTexts().count(QStringLiteral("Data Invalid")), 1);
    QCOMPARE(view.GetMismatches().size(), size_t(1));
    QCOMPARE(view.GetMismatches().front().nOffset, 5u);
    // All 1000 bytes are still counted as received despite the mismatch.
    QCOMPARE(reported.at(0).at(2).toUInt(), 1000u);
}

QTEST_GUILESS_MAIN(CTestViewState)
#include "tst_view_state.moc"
