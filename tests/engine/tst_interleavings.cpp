#include "view_rig.h"
#include "view_test_seam.h"

#include <QStandardPaths>
#include <QTest>
#include <cmath>

namespace {

constexpr int kRoundWaitMs = 20000;
// Longer than the ping's first period: its timer fires while a box or dialog is open.
constexpr int kModalMs = 3500;

enum class Action { TcpConnect, TcpListen, FileOpen, CpuTick, DataInvalidBox };

// The view with the device on both transports and a ping running against it.
struct CPingRig : CViewRig {
    CPingRig(const CEchoFaults& faults = {}) {
        m_device.SetFaults(faults);
        m_nUdpPort = m_device.BindUdp();
        m_nTcpPort = m_device.ListenTcp();
    }
    qsizetype LinesWith(const char* pszText) const {
        return std::count_if(m_host.m_allLines.begin(), m_host.m_allLines.end(),
                             [pszText](const QString& s) { return s.contains(pszText); });
    }
    CEchoDevice m_device;
    quint16 m_nUdpPort = 0;
    quint16 m_nTcpPort = 0;
};

bool IsSaneFigure(double d) {
    return std::isfinite(d) && d > 0 && d < 1e9;
}

} // namespace

Q_DECLARE_METATYPE(Action)

class CTestInterleavings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void modalDuringPing_data();
    void modalDuringPing();
    void boxAtTheEchoEndLeavesFiguresAlone_data();
    void boxAtTheEchoEndLeavesFiguresAlone();
    void newDocumentDuringRoundKeepsItsStamps();
    void stuckRoundIsToldAndStopEndsIt_data();
    void stuckRoundIsToldAndStopEndsIt();
    void strayBytesAfterARoundStayWithIt();
    void roundPast512MiBHasTrueFigures();
};

void CTestInterleavings::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
}

void CTestInterleavings::modalDuringPing_data() {
    QTest::addColumn<Action>("nAction");
    QTest::addColumn<bool>("bEndsPing");
    QTest::newRow("TCP > Connect dialog") << Action::TcpConnect << true;
    QTest::newRow("TCP > Listen dialog") << Action::TcpListen << true;
    // Either would swap the payload under the ping: refused, and the ping goes on.
    QTest::newRow("File > Open") << Action::FileOpen << false;
    QTest::newRow("CPU tick") << Action::CpuTick << false;
    QTest::newRow("a Data Invalid box") << Action::DataInvalidBox << false;
}

// Timer ticks that fire while a box or dialog is open behave like a window timer's: no loss
// line without a lost datagram, no datagram after a close, and a datagram never reaches a
// round of the other transport.
void CTestInterleavings::modalDuringPing() {
    QFETCH(Action, nAction);
    QFETCH(bool, bEndsPing);
    CEchoFaults faults;
    if (nAction == Action::DataInvalidBox)
        faults.nFlipDatagramByte = 3;
    CPingRig rig(faults);
    QSignalSpy refused(&rig.m_view, &CZentapView::TestRefused);
    if (nAction != Action::DataInvalidBox) {
        RIG_CHECK(rig.StartPing(rig.m_nUdpPort));
        QTRY_VERIFY_WITH_TIMEOUT(rig.LinesWith("Receive OK") >= 1, kRoundWaitMs);
    }

    rig.m_host.m_nModalMs = kModalMs;
    switch (nAction) {
    case Action::TcpConnect:
        rig.m_host.AnswerPeer(rig.m_nTcpPort);
        rig.m_view.OnCommand(ID_TCP_CONNECT);
        break;
    case Action::TcpListen:
        rig.m_host.m_portAnswers.push_back({true, 0});
        rig.m_view.OnCommand(ID_TCP_LISTEN);
        break;
    case Action::FileOpen:
        rig.m_view.OnCommand(ID_FILE_OPEN);
        break;
    case Action::CpuTick:
        rig.m_view.OnCommand(ID_CPU_TICK);
        break;
    case Action::DataInvalidBox:
        // The box opens inside the echo's handler, while the ping's timer runs on.
        RIG_CHECK(rig.StartPing(rig.m_nUdpPort));
        break;
    }
    const int nDatagramsAfter = rig.m_device.DatagramsReceived();
    QTest::qWait(kModalMs); // the ping's ticks keep coming, or must not
    rig.m_host.m_nModalMs = 0;

    QCOMPARE(rig.LinesWith("Lossed"), 0);
    QCOMPARE(rig.m_view.IsPingRunning(), !bEndsPing);
    QCOMPARE(rig.m_view.IsTimerActive(IDT_UDP_PING), !bEndsPing);
    if (bEndsPing) {
        QCOMPARE(rig.m_device.DatagramsReceived(), nDatagramsAfter);
        QVERIFY(Seam(rig.m_view).m_bTcpMode);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(rig.LinesWith("Receive") >= 2, kRoundWaitMs);
        QCOMPARE(rig.LinesWith("Lossed"), 0);
        // Every datagram sent was answered once: one result line each, no double resend.
        QTRY_COMPARE(rig.m_device.DatagramsReceived(), int(rig.LinesWith("Send OK")));
    }
    if (nAction == Action::FileOpen || nAction == Action::CpuTick) {
        QCOMPARE(refused.count(), 1);
        QCOMPARE(rig.m_host.m_nFileAsked, 0);
        QVERIFY(!Seam(rig.m_view).m_bCalibrating);
    }
    if (nAction == Action::TcpConnect) {
        // The TCP round that follows sees none of the ping's late echoes.
        QTRY_VERIFY(Seam(rig.m_view).m_bConnected);
        rig.m_host.AnswerFile(TestBytes(2 * 1024 * 1024));
        rig.m_view.OnCommand(ID_TCP_FILE_TEST);
        QVERIFY(rig.WaitForReports(1));
        CheckRounds(rig.m_reported, 1, 2 * 1024 * 1024);
        QCOMPARE(rig.BoxCount(QStringLiteral("Data Invalid")), 0);
    }
}

void CTestInterleavings::boxAtTheEchoEndLeavesFiguresAlone_data() {
    QTest::addColumn<bool>("bTcp");
    QTest::newRow("TCP") << true;
    QTest::newRow("UDP") << false;
}

// A box that opens as the echo ends adds nothing to the round's seconds.
void CTestInterleavings::boxAtTheEchoEndLeavesFiguresAlone() {
    QFETCH(bool, bTcp);
    constexpr qsizetype kSize = 1460;
    CViewRig rig;
    CEchoDevice device;
    CEchoFaults faults;
    if (bTcp)
        faults.nFlipOffset = kSize - 1;
    else
        faults.nFlipDatagramByte = int(kSize - 1);
    const quint16 nPort = StartEcho(device, bTcp, faults);
    QVERIFY(nPort != 0);
    rig.m_host.AnswerFile(TestBytes(kSize));
    if (bTcp)
        RIG_CHECK(rig.ConnectTcp(nPort));
    else
        rig.m_host.AnswerPeer(nPort);
    rig.m_host.m_nModalMs = 1500;
    rig.m_view.OnCommand(bTcp ? ID_TCP_FILE_TEST : ID_UDP_FILE_TEST);

    QVERIFY(rig.WaitForReports(1));
    QCOMPARE(rig.BoxCount(QStringLiteral("Data Invalid")), 1);
    const double dSendSec = rig.m_reported.at(0).at(3).toDouble();
    const double dRecvSec = rig.m_reported.at(0).at(5).toDouble();
    QVERIFY2(dSendSec < 1.0 && dRecvSec < 1.0,
             qPrintable(QStringLiteral("%1 s, %2 s").arg(dSendSec).arg(dRecvSec)));
}

// Ctrl+N reloads the calibration while a round runs: the round keeps its own stamps.
void CTestInterleavings::newDocumentDuringRoundKeepsItsStamps() {
    CViewRig rig;
    CEchoDevice device;
    RIG_CHECK(rig.LoadFile(TestBytes(16 * 1024 * 1024)));
    QVERIFY(rig.LinkTo(device));
    bool bRenewed = false;
    connect(&rig.m_view, &CZentapView::StateChanged, this, [&] {
        if (!bRenewed && Seam(rig.m_view).m_bRoundPending && Seam(rig.m_view).m_nSent > 0) {
            bRenewed = true;
            rig.m_view.OnInitialUpdate();
        }
    });
    rig.m_view.OnCommand(ID_TCP_FILE_TEST);

    QVERIFY(rig.WaitForReports(1));
    QVERIFY(bRenewed);
    for (int i = 3; i < 7; ++i)
        QVERIFY2(IsSaneFigure(rig.m_reported.at(0).at(i).toDouble()),
                 qPrintable(rig.m_reported.at(0).at(i).toString()));
}

void CTestInterleavings::stuckRoundIsToldAndStopEndsIt_data() {
    QTest::addColumn<bool>("bTcp");
    QTest::newRow("TCP, the device swallows the file") << true;
    QTest::newRow("UDP, the device drops every datagram") << false;
}

// An echo that never ends: a test chosen meanwhile says it waits, Stop ends the round as
// incomplete, and the next test on a fresh link is sound.
void CTestInterleavings::stuckRoundIsToldAndStopEndsIt() {
    QFETCH(bool, bTcp);
    CViewRig rig;
    CEchoDevice device;
    CEchoFaults faults;
    faults.bSilent = bTcp;
    faults.nDropEvery = bTcp ? 0 : 1;
    const quint16 nPort = StartEcho(device, bTcp, faults);
    QVERIFY(nPort != 0);
    rig.m_host.AnswerFile(TestBytes(100000));
    if (bTcp)
        RIG_CHECK(rig.ConnectTcp(nPort));
    else
        rig.m_host.AnswerPeer(nPort);
    QSignalSpy finished(&rig.m_view, &CZentapView::RoundFinished);
    QSignalSpy deferred(&rig.m_view, &CZentapView::TestDeferred);
    rig.m_view.OnCommand(bTcp ? ID_TCP_FILE_TEST : ID_UDP_FILE_TEST);
    QTRY_VERIFY(!Seam(rig.m_view).m_bSending || !bTcp);
    QVERIFY(Seam(rig.m_view).m_bRoundPending);

    if (bTcp) {
        rig.m_view.OnCommand(ID_TCP_FILE_TEST);
        QCOMPARE(deferred.count(), 1);
        QVERIFY(rig.m_host.LogLines().last().contains(QLatin1String("Stop ends it")));
        // The deferred round is armed: the first Stop ends that, the second the round.
        rig.m_view.OnCommand(ID_STOP_TEST);
        QVERIFY(Seam(rig.m_view).m_bRoundPending);
    }
    QVERIFY(rig.m_view.IsCommandEnabled(ID_STOP_TEST));
    QVERIFY(!rig.m_view.IsCommandEnabled(ID_FILE_OPEN));
    rig.m_view.OnCommand(ID_STOP_TEST);

    QVERIFY(!Seam(rig.m_view).m_bRoundPending);
    QCOMPARE(finished.count(), 1);
    const auto outcome = finished.at(0).at(0).value<CRoundOutcome>();
    QCOMPARE(outcome.nVerdict, ERoundVerdict::Incomplete);
    QCOMPARE(outcome.bUdp, !bTcp);
    QCOMPARE(rig.m_reported.count(), 0);
    QVERIFY(std::any_of(rig.m_host.m_allLines.begin(), rig.m_host.m_allLines.end(),
                        [](const QString& s) { return s.contains(QLatin1String("Stopped:")); }));
    // The rest of a TCP echo could land in the next round: that link is closed.
    QCOMPARE(Seam(rig.m_view).m_bConnected, false);
    QVERIFY(rig.m_view.IsCommandEnabled(ID_FILE_OPEN));
    if (bTcp)
        rig.CheckFreshTcpRound();
    else
        rig.CheckFreshUdpRound();
}

// Bytes a device sends after a round's echo ended are that round's, never the next one's.
void CTestInterleavings::strayBytesAfterARoundStayWithIt() {
    CViewRig rig;
    CEchoDevice device;
    CEchoFaults faults;
    faults.extra = QByteArray("STRAY");
    const quint16 nPort = StartEcho(device, true, faults);
    QVERIFY(nPort != 0);
    rig.m_host.AnswerFile(TestBytes(1000));
    rig.m_host.m_countAnswers.push_back({3});
    RIG_CHECK(rig.ConnectTcp(nPort));
    QSignalSpy finished(&rig.m_view, &CZentapView::RoundFinished);
    QSignalSpy overrun(&rig.m_view, &CZentapView::RoundOverrun);

    rig.m_view.OnCommand(ID_TCP_REPEAT_TEST);

    QVERIFY(rig.WaitForReports(3, kRoundWaitMs));
    QCOMPARE(rig.BoxCount(QStringLiteral("Data Invalid")), 0);
    const auto first = finished.at(0).at(0).value<CRoundOutcome>();
    // In round 1's last read, or after its end: either way round 1 is too long.
    QVERIFY(first.nVerdict == ERoundVerdict::TooLong ||
            (overrun.count() == 1 && overrun.at(0).at(0).toInt() == 1 &&
             overrun.at(0).at(2).toULongLong() == 1005));
    for (int i = 1; i < 3; ++i)
        QCOMPARE(finished.at(i).at(0).value<CRoundOutcome>().nVerdict, ERoundVerdict::Verified);
}

// From 512 MiB on the bit count of a round passes 32 bits.
void CTestInterleavings::roundPast512MiBHasTrueFigures() {
    constexpr qsizetype kSize = 600 * 1024 * 1024;
    CViewRig rig;
    CEchoDevice device;
    RIG_CHECK(rig.LoadFile(TestBytes(kSize)));
    QVERIFY(rig.LinkTo(device));

    rig.m_view.OnCommand(ID_TCP_FILE_TEST);

    QVERIFY(rig.WaitForReports(1, 300000));
    CheckRounds(rig.m_reported, 1, kSize);
    const double dBitsPerMbit = double(kSize) * 8 / 1048576;
    for (const int nSec : {3, 5}) {
        const double dSec = rig.m_reported.at(0).at(nSec).toDouble();
        const double dMbps = rig.m_reported.at(0).at(nSec + 1).toDouble();
        QVERIFY(IsSaneFigure(dSec));
        QVERIFY2(std::abs(dMbps - dBitsPerMbit / dSec) <= 0.1 * dBitsPerMbit / dSec,
                 qPrintable(QStringLiteral("%1 Mbps over %2 s").arg(dMbps).arg(dSec)));
    }
}

QTEST_GUILESS_MAIN(CTestInterleavings)
#include "tst_interleavings.moc"
