/*
 * Drives the main window's size sweep end to end, through the same menu actions, dialogs and
 * message boxes a user would meet, and checks what lands in the session record, the chart, the
 * table, the log, the status bar and the exports. Each test slot gets a fresh app with its own
 * settings file in a temporary directory, built in init() and torn down in cleanup(). The helpers
 * queue answers on a CModalAnswerer before triggering an action, because the dialogs are modal and
 * get answered inside the trigger call. Devices of the test's own are started on the loopback
 * where a test has to check what the device received or make it misbehave.
 */
#include "app/command_table.h"
#include "app/latency_command.h"
#include "app/limits_verdict.h"
#include "app/main_frame.h"
#include "app/results_panel.h"
#include "app/sweep_chart.h"
#include "app/sweep_command.h"
#include "app/widget_host.h"
#include "app/zentap_app.h"
#include "demo_window.h"
#include "echo_steps.h"
#include "engine/session_recorder.h"
#include "engine/sweep_plan.h"
#include "peer_script.h"
#include "view/profile.h"

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QScatterSeries>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

// The window's size sweep against the demo's built-in echo device, and against devices of
// the test's own where what the device saw is checked.
class TestSweepWindow : public QObject {
    Q_OBJECT
private slots:
    // Test mode sends QStandardPaths' writable locations to test-only folders, so no run touches
    // the user's real files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init();
    void cleanup();

    // Each _data slot adds named rows, and Qt runs the matching test slot once per row with init()
    // and cleanup() around it.
    void tcpSweepRowsAndPoints_data();
    void tcpSweepRowsAndPoints();
    void udpDeviceSeesEachSize();
    void udpSweepLogsTheLimit();
    void stopKeepsSizesDone();
    void secondStopEndsLateRound();
    void lostLinkEndsSweep_data();
    void lostLinkEndsSweep();
    void boxHeldOpenDuringSweep_data();
    void boxHeldOpenDuringSweep();
    void refusedWithReason_data();
    void refusedWithReason();
    void refusedWhenStateMovesDuringDialog();
    void formsGiveTheirSizes_data();
    void formsGiveTheirSizes();
    void commandsHeldWhileRunning();
    void exportsParseBack();

private:
    // Answers the sweep dialog with a list of sizes and the rounds per size.
    static void QueueDialog(CModalAnswerer& answerer, const QString& strSizes, int nRounds);
    // Answers the peer dialog with a device of the test's own on the loopback.
    static void QueuePeer(CModalAnswerer& answerer, quint16 nPort);
    // Runs a sweep through the menu and waits for its end; its ending, or "hung".
    QString RunSweep(const QString& strSizes, int nRounds);
    // Writes payload.bin of nSize bytes into the test's directory and returns its path; every call
    // reuses that one file name, so a later call replaces the earlier payload.
    QString WritePayload(qsizetype nSize);
    // Chooses the UDP peer as the user does: a UDP file test against it.
    void LinkUdp(quint16 nPort);
    // The session record is reached through the results panel's recorder, so it shows what the
    // window itself has recorded.
    const CSessionRecord& Record() { return Frame().GetResultsPanel().Recorder().Record(); }
    CMainFrame& Frame() const { return *m_pApp->GetMainFrame(); }
    QString Log() const { return m_pApp->GetMainFrame()->GetHost().GetLogText(); }

    // Holds the settings file and any payloads; it must outlive m_pApp, which cleanup() makes sure
    // of.
    std::unique_ptr<QTemporaryDir> m_pDir;
    // Rebuilt for every test slot, so no sweep, link or flag carries over from one test to the
    // next.
    std::unique_ptr<CZentapApp> m_pApp;
};

// The app's ini file sits in the fresh directory, and "--demo" starts it with the built-in echo
// device that ConnectDemoTcp links to.
void TestSweepWindow::init() {
    m_pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pDir->isValid());
    m_pApp = std::make_unique<CZentapApp>(m_pDir->filePath(QStringLiteral("zentap.ini")));
    QVERIFY(m_pApp->InitInstance({QStringLiteral("--demo")}));
}

// The app is released before the directory, so nothing the app still holds under that directory
// outlives the directory.
void TestSweepWindow::cleanup() {
    m_pApp.reset();
    m_pDir.reset();
}

void TestSweepWindow::QueueDialog(CModalAnswerer& answerer, const QString& strSizes, int nRounds) {
    answerer.Queue([strSizes, nRounds](QWidget* pDialog) {
        // Form index 0 is the one that reads the typed list of sizes, which is why only the sizes
        // field and the rounds get set here.
        pDialog->findChild<QComboBox*>(QStringLiteral("IDC_SWEEP_FORM"))->setCurrentIndex(0);
        pDialog->findChild<QLineEdit*>(QStringLiteral("IDC_SWEEP_SIZES"))->setText(strSizes);
        pDialog->findChild<QSpinBox*>(QStringLiteral("IDC_SWEEP_ROUNDS"))->setValue(nRounds);
        pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"))->click();
    });
}

// The port is captured by value because the lambda runs later, when the peer dialog opens.
void TestSweepWindow::QueuePeer(CModalAnswerer& answerer, quint16 nPort) {
    answerer.Queue([nPort](QWidget* pDialog) {
        pDialog->findChild<QLineEdit*>(QStringLiteral("IDC_PEER_IP"))
            ->setText(QStringLiteral("127.0.0.1"));
        pDialog->findChild<QLineEdit*>(QStringLiteral("IDC_PEER_PORT"))
            ->setText(QString::number(nPort));
        pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"))->click();
    });
}

QString TestSweepWindow::RunSweep(const QString& strSizes, int nRounds) {
    // Declared before the trigger, so the sweep dialog opening inside trigger() finds its answer
    // already queued.
    CModalAnswerer answerer;
    QueueDialog(answerer, strSizes, nRounds);
    // The spy exists before the trigger, so a Finished sent during the call is still caught.
    QSignalSpy finished(&Frame().GetSweep(), &CSweepCommand::Finished);
    Frame().GetCommandAction(ID_SIZE_SWEEP)->trigger();
    // The dialog gets answered synchronously inside trigger(). An answer left pending, or a sweep
    // not running, means the command refused, and the status bar message that says why is returned
    // instead of waiting.
    if (!answerer.AllAnswered() || !Frame().GetSweep().IsRunning())
        return QStringLiteral("not started: ") + Frame().statusBar()->currentMessage();
    if (!finished.wait(60000))
        return QStringLiteral("hung");
    // Finished carries the ending text, which is empty for a sweep that ran through all its sizes,
    // so callers compare the result with QString().
    return finished.first().at(0).toString();
}

QString TestSweepWindow::WritePayload(qsizetype nSize) {
    return WritePayloadFile(m_pDir->filePath(QStringLiteral("payload.bin")), int(nSize));
}

void TestSweepWindow::LinkUdp(quint16 nPort) {
    // A 3000-byte payload gives the UDP file test something to send. It becomes the window's
    // loaded file, which lostLinkEndsSweep later relies on.
    DropFile(Frame(), WritePayload(3000));
    CModalAnswerer answerer;
    QueuePeer(answerer, nPort);
    QSignalSpy finished(&Frame().GetView(), &CZentapView::RoundFinished);
    Frame().GetCommandAction(ID_UDP_FILE_TEST)->trigger();
    // Setting the UDP peer takes a finished file round, so the link counts as up only after
    // RoundFinished.
    QVERIFY(finished.wait(10000));
    QVERIFY(Seam(Frame().GetView()).m_bUdpPeerSet);
}

void TestSweepWindow::tcpSweepRowsAndPoints_data() {
    QTest::addColumn<bool>("bFileBefore");
    QTest::newRow("a file loaded before") << true;
    QTest::newRow("no file before") << false;
}

void TestSweepWindow::tcpSweepRowsAndPoints() {
    QFETCH(bool, bFileBefore);
    ConnectDemoTcp(Frame());
    // The 5000-byte file is written only in the row that loads one, so the sweep can be checked
    // for restoring a payload the user had.
    const QString strFile = bFileBefore ? WritePayload(5000) : QString();
    if (bFileBefore)
        DropFile(Frame(), strFile);
    // Ten sizes at two rounds each must give ten rows and twenty rounds, stored in order, so
    // rows[i] comes from rounds 2i and 2i+1.
    const QList<quint32> sizes{1, 63, 64, 65, 1000, 1448, 1460, 4096, 65536, 100000};
    QStringList list;
    for (quint32 nSize : sizes)
        list << QString::number(nSize);
    QCOMPARE(RunSweep(list.join(QStringLiteral(", ")), 2), QString());

    // A row and a point per size, each from that size's own two rounds.
    QCOMPARE(Record().Sweeps().size(), size_t(1));
    // back() is the only sweep here, as the size check above proves.
    const CSweepEntry& sweep = Record().Sweeps().back();
    QCOMPARE(sweep.rows.size(), size_t(10));
    QCOMPARE(Record().Rounds().size(), size_t(20));
    const CSweepChart& chart = Frame().GetResultsPanel().SweepChart();
    // The send, round-trip and send band series get one point per size no matter how the echo
    // went.
    for (const QLineSeries* pSeries :
         {&chart.SendSeries(), &chart.RoundTripSeries(), &chart.SendLow(), &chart.SendHigh()})
        QCOMPARE(pSeries->count(), 10);
    // Echo points only where an echo came in slowly enough to time.
    const auto nTimed = std::count_if(sweep.rows.begin(), sweep.rows.end(),
                                      [](const CSweepRow& row) { return row.nEchoTimed > 0; });
    for (const QLineSeries* pSeries : {&chart.EchoSeries(), &chart.EchoLow(), &chart.EchoHigh()})
        QCOMPARE(pSeries->count(), nTimed);
    QCOMPARE(chart.FailedSeries().count(), 0);
    QCOMPARE(Frame().GetResultsPanel().SweepTable().model()->rowCount(), 10);
    qsizetype nEchoPoint = 0;
    for (int i = 0; i < 10; ++i) {
        const CSweepRow& row = sweep.rows[size_t(i)];
        // Each size's rounds come in pairs in the record, so these two are the rounds that row i
        // was built from.
        const CRoundEntry& first = Record().Rounds()[size_t(2 * i)];
        const CRoundEntry& second = Record().Rounds()[size_t(2 * i + 1)];
        QCOMPARE(row.nSize, sizes[i]);
        QCOMPARE(first.nSent, quint64(sizes[i]));
        QCOMPARE(row.nVerified, 2);
        QVERIFY2(row.strProblem.isEmpty(), qPrintable(row.strProblem));
        // With two rounds the median is their mean, for example 80 and 100 Mbps give a median of
        // 90.
        QCOMPARE(row.dRoundTripMedian, (first.dRoundTripMbps + second.dRoundTripMbps) / 2);
        // dSendMax is the larger of the two rounds' send rates, and the SendLow point checked
        // below uses dSendMin.
        QCOMPARE(row.dSendMax, std::max(first.dSendMbps, second.dSendMbps));
        QCOMPARE(chart.RoundTripSeries().at(i), QPointF(sizes[i], row.dRoundTripMedian));
        // The echo median is over the rounds whose echo was timed, and only those sizes plot it.
        std::vector<double> echoes;
        for (const CRoundEntry* pRound : {&first, &second})
            if (pRound->IsEchoTimed())
                echoes.push_back(pRound->dRecvMbps);
        // nEchoTimed counts only those of the size's rounds whose echo could be timed, so it may
        // be 0, 1 or 2.
        QCOMPARE(row.nEchoTimed, quint64(echoes.size()));
        if (!echoes.empty()) {
            // For a single timed echo, front() and back() are the same round, so the mean is that
            // round's rate.
            QCOMPARE(row.dEchoMedian, (echoes.front() + echoes.back()) / 2);
            // Echo points skip sizes with no timed echo, so they are indexed by their own counter
            // and not by i.
            QCOMPARE(chart.EchoSeries().at(nEchoPoint++), QPointF(sizes[i], row.dEchoMedian));
        }
        QCOMPARE(chart.SendLow().at(i), QPointF(sizes[i], row.dSendMin));
    }
    // The log shows the last size's rounds as every round is written, then the sweep's end.
    const CRoundEntry& last = Record().Rounds().back();
    const QString strLog = Log();
    // The "[2]" comes from the round number counting from one within each size, so the last size's
    // second round prints as [2] although it is the twentieth round in all.
    QVERIFY2(strLog.contains(
                 QString::asprintf("[2] Varnix Send: %6.4f Mbps(100000 bytes", last.dSendMbps)),
             qPrintable(strLog));
    QVERIFY2(strLog.contains(QLatin1String("Size sweep over TCP: size 100000 (10 of 10), 2 "
                                           "rounds")),
             qPrintable(strLog));
    QVERIFY2(strLog.endsWith(QLatin1String("Size sweep over TCP ended: 10 sizes\r\n")),
             qPrintable(strLog));

    // The user's payload, the datagram size and the pause between rounds are as they were.
    const CZentapState& state = Frame().GetView().State();
    // The sweep must not leave its own payload loaded: the file flag ends as it was before the
    // sweep.
    QCOMPARE(state.m_bFileLoaded, bFileBefore);
    // -1 is the round gap the window starts with, so any pause the sweep used has been undone.
    QCOMPARE(Frame().GetView().RoundGapMs(), -1);
    QCOMPARE(Frame().GetView().DatagramSize(), CZentapView::kDefaultDatagramSize);
    QCOMPARE(Frame().statusBar()->currentMessage(), QStringLiteral("Size sweep ended"));
    // The verdict is the whole sweep's, though each size numbered its rounds from one.
    QCOMPARE(Frame().GetLimitsVerdict().Pane().text(), QStringLiteral("Pass: 20 rounds"));
    const QString strFilePane = Frame().findChild<QLabel*>(QStringLiteral("file"))->text();
    QVERIFY2(strFilePane.startsWith(bFileBefore ? "payload.bin" : "No file"),
             qPrintable(strFilePane));
    QVERIFY(Frame().GetCommandAction(ID_SIZE_SWEEP)->isEnabled());
    QVERIFY(!Frame().GetCommandAction(ID_STOP_TEST)->isEnabled());
    if (!bFileBefore)
        return;
    // The loaded path is still the user's file, and the test after this sends it to show the
    // payload itself is back.
    QCOMPARE(state.m_strFilePath, strFile);
    QSignalSpy finished(&Frame().GetView(), &CZentapView::RoundFinished);
    Frame().GetCommandAction(ID_TCP_FILE_TEST)->trigger();
    QVERIFY(finished.wait(10000));
    const auto outcome = finished.first().at(0).value<CRoundOutcome>();
    // 5000 bytes is the user's file size, not the 100000 of the last sweep size.
    QCOMPARE(outcome.nSent, quint64(5000));
    QCOMPARE(outcome.nVerdict, ERoundVerdict::Verified);
}

void TestSweepWindow::udpDeviceSeesEachSize() {
    CEchoDevice device;
    // false asks for a UDP echo device, and 0 back means it could not start.
    const quint16 nPort = StartEcho(device, false);
    QVERIFY(nPort != 0);
    LinkUdp(nPort);
    // LinkUdp already sent datagrams, so only the ones after this count are the sweep's own.
    const int nBefore = device.DatagramsReceived();
    // The largest datagram the device has seen, as each size's row comes.
    QList<int> largest;
    // A row is added after its size's rounds, so reading the device's largest datagram then gives
    // the size just sent.
    connect(&Frame().GetSweep(), &CSweepCommand::RowAdded, this,
            [&](const CSweepRow&) { largest << device.LargestDatagram(); });
    QCOMPARE(RunSweep(QStringLiteral("3001, 3002, 4000, 9000, 65507"), 2), QString());
    QCOMPARE(largest, (QList<int>{3001, 3002, 4000, 9000, 65507}));
    // 5 sizes × 2 rounds × 32 datagrams = 320 datagrams. Each round sends 32 datagrams of the
    // size, which matches nRoundBytes below.
    QCOMPARE(device.DatagramsReceived() - nBefore, 5 * 2 * 32);
    const CSweepEntry& sweep = Record().Sweeps().back();
    QVERIFY(!sweep.bTcp);
    // 65507 × 32 = 2096224 bytes in each round of the last size.
    QCOMPARE(sweep.rows.back().nRoundBytes, quint64(65507 * 32));
    QCOMPARE(sweep.rows.back().nVerified, 2);
    QVERIFY(Log().endsWith(QLatin1String("Size sweep over UDP ended: 5 sizes\r\n")));
    // The file test goes on in datagrams of the size it had: 1460, 1460 and 80 bytes.
    QCOMPARE(Frame().GetView().DatagramSize(), CZentapView::kDefaultDatagramSize);
    const int nAfter = device.DatagramsReceived();
    LinkUdp(nPort);
    // 1460 + 1460 + 80 = 3000, the file LinkUdp sends, so three datagrams show the datagram size
    // went back to its default.
    QCOMPARE(device.DatagramsReceived() - nAfter, 3);
    // The largest datagram stays 65507, since the file test sent nothing bigger.
    QCOMPARE(device.LargestDatagram(), 65507);
}

// A device that drops datagrams past 2000 bytes: the first larger size waits in vain, the next
// is skipped on a single datagram, and the log names the limit before the sweep's end.
void TestSweepWindow::udpSweepLogsTheLimit() {
    // The peer runs from a script whose arguments set a 2000-byte echo limit and make it drop
    // larger datagrams.
    CPeerScript peer;
    const quint16 nPort =
        peer.Start(QStringLiteral(ZENTAP_PEER_SCRIPT),
                   {QStringLiteral("udp-limit"), QStringLiteral("2000"), QStringLiteral("drop")});
    // 0 means the script did not start, and its error text gets printed.
    QVERIFY2(nPort != 0, qPrintable(peer.ErrorString()));
    LinkUdp(nPort);
    // One round per size keeps the counts simple: one verified round per size that the device
    // echoes.
    QCOMPARE(RunSweep(QStringLiteral("1000, 2000, 3000, 9000"), 1), QString());
    const CSweepEntry& sweep = Record().Sweeps().back();
    QCOMPARE(sweep.rows.size(), size_t(4));
    // 2000 sits right at the limit, so its round still verifies.
    QCOMPARE(sweep.rows[1].nVerified, 1);
    QCOMPARE(sweep.rows[2].strProblem, QStringLiteral("no datagram of 3000 bytes was echoed"));
    // 3000 was tried, so it has a problem but no skip reason. 9000 was only probed and then
    // skipped.
    QVERIFY(sweep.rows[2].strSkipped.isEmpty());
    QVERIFY2(sweep.rows[3].strSkipped.startsWith(
                 QLatin1String("a single datagram of 9000 bytes got no echo")),
             qPrintable(sweep.rows[3].strSkipped));
    QVERIFY2(
        Log().endsWith(QLatin1String("Size sweep over UDP: the device echoes datagrams of up "
                                     "to 2000 bytes\r\nSize sweep over UDP ended: 4 sizes\r\n")),
        qPrintable(Log()));
    // The failing sizes are drawn in red.
    QCOMPARE(Frame().GetResultsPanel().SweepChart().FailedSeries().count(), 2);
}

void TestSweepWindow::stopKeepsSizesDone() {
    ConnectDemoTcp(Frame());
    // Sizes slow enough that Stop meets the sweep mid-way.
    QStringList list;
    // Forty sizes just over 4 MiB, each one distinct, at three rounds each, so Stop lands well
    // before the last size.
    for (int i = 0; i < 40; ++i)
        list << QString::number(4 * 1024 * 1024 + i);
    CModalAnswerer answerer;
    QueueDialog(answerer, list.join(QLatin1Char(',')), 3);
    QSignalSpy finished(&Frame().GetSweep(), &CSweepCommand::Finished);
    Frame().GetCommandAction(ID_SIZE_SWEEP)->trigger();
    QVERIFY(Frame().GetSweep().IsRunning());
    // Waiting for two rows means at least one size finished before the one Stop meets.
    QTRY_VERIFY_WITH_TIMEOUT(Record().Sweeps().back().rows.size() >= 2, 60000);
    QVERIFY(Frame().statusBar()->currentMessage().startsWith(QLatin1String("Size sweep running")));
    // While the sweep runs, the file test is disabled and Stop is enabled.
    QVERIFY(!Frame().GetCommandAction(ID_TCP_FILE_TEST)->isEnabled());
    QVERIFY(Frame().GetCommandAction(ID_STOP_TEST)->isEnabled());
    Frame().GetCommandAction(ID_STOP_TEST)->trigger();
    QVERIFY(finished.wait(60000));

    const CSweepEntry& sweep = Record().Sweeps().back();
    const size_t nRows = sweep.rows.size();
    // The upper bound proves Stop cut the sweep short instead of it running out.
    QVERIFY(nRows >= 2 && nRows < 40);
    QCOMPARE(finished.first().at(0).toString(),
             QStringLiteral("stopped after %1 of 40 sizes").arg(nRows));
    QCOMPARE(sweep.strEnding, finished.first().at(0).toString());
    for (size_t i = 0; i + 1 < nRows; ++i)
        QCOMPARE(sweep.rows[i].nVerified, 3);
    // The size Stop met ends with the round in flight: no round is cut, none is lost.
    const CSweepRow& last = sweep.rows.back();
    // The last size may have fewer than three rounds, but every round it has verified.
    QCOMPARE(last.nVerified, last.nRounds);
    // The row has a problem exactly when Stop cut it below three rounds.
    QCOMPARE(last.strProblem.isEmpty(), last.nRounds == 3);
    // Every earlier size has 3 rounds, for example 4 rows with a last row of 2 rounds gives 3 × 3
    // + 2 = 11 rounds.
    QCOMPARE(Record().Rounds().size(), size_t(3 * (nRows - 1) + last.nRounds));
    QCOMPARE(Record().FailedRounds(), quint64(0));
    QVERIFY2(Log().endsWith(
                 QStringLiteral("Size sweep over TCP stopped after %1 of 40 sizes\r\n").arg(nRows)),
             qPrintable(Log()));
    // The link stays up and the window's tests are free again.
    QVERIFY(Frame().GetView().State().m_bConnected);
    QVERIFY(Frame().GetCommandAction(ID_TCP_FILE_TEST)->isEnabled());
    QVERIFY(!Frame().GetCommandAction(ID_STOP_TEST)->isEnabled());
    // The sweep's payload is not left behind as a loaded file.
    QVERIFY(!Frame().GetView().State().m_bFileLoaded);
}

void TestSweepWindow::secondStopEndsLateRound() {
    CEchoDevice device;
    const quint16 nPort = StartEcho(device, false);
    QVERIFY(nPort != 0);
    LinkUdp(nPort);
    // The device now takes the datagrams and echoes none, as one that hung would.
    CEchoFaults silent;
    silent.bSilent = true;
    device.SetFaults(silent);
    const int nBefore = device.DatagramsReceived();
    CModalAnswerer answerer;
    QueueDialog(answerer, QStringLiteral("100, 200"), 1);
    QSignalSpy finished(&Frame().GetSweep(), &CSweepCommand::Finished);
    Frame().GetCommandAction(ID_SIZE_SWEEP)->trigger();
    // Waits until the device has seen the sweep's datagrams, so a round is in flight before Stop.
    QTRY_VERIFY(device.DatagramsReceived() > nBefore);
    // The first Stop waits for the round in flight, which never ends; the second ends it.
    Frame().GetCommandAction(ID_STOP_TEST)->trigger();
    // After one Stop the sweep is still running, waiting on that round.
    QVERIFY(Frame().GetSweep().IsRunning());
    QCOMPARE(Frame().statusBar()->currentMessage(),
             QStringLiteral("Size sweep stopping once the round in flight ends (Stop again "
                            "ends it now)"));
    Frame().GetCommandAction(ID_STOP_TEST)->trigger();
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().at(0).toString(), QStringLiteral("stopped after 1 of 2 sizes"));
    // A size whose one round was cut has no figures, but its row says why, as the command
    // line's does.
    const std::vector<CSweepRow>& rows = Record().Sweeps().back().rows;
    QCOMPARE(rows.size(), size_t(1));
    // The row is kept with zero rounds, so the size shows up in the results with its reason.
    QCOMPARE(rows.front().nRounds, 0);
    QCOMPARE(rows.front().strProblem, QStringLiteral("stopped after 0 of 1 rounds"));
    // 3200 bytes is 100 × 32, the one round of the first size, and none of it came back.
    QVERIFY2(Log().contains(QLatin1String("[1] Stopped: 0 of 3200 bytes echoed; the round is "
                                          "incomplete")),
             qPrintable(Log()));
    // Nothing is left busy after a forced stop, so the view can take new commands.
    QVERIFY(!Frame().GetView().IsBusy());
}

void TestSweepWindow::lostLinkEndsSweep_data() {
    QTest::addColumn<bool>("bTcp");
    QTest::addColumn<QString>("strReason");
    // The device closes the link in the second round of the second size.
    QTest::newRow("tcp, the device hangs up") << true << "the device closed the link";
    // Nothing listens any more: the kernel says so at the next datagram.
    QTest::newRow("udp, the device is gone") << false << "";
}

void TestSweepWindow::lostLinkEndsSweep() {
    QFETCH(bool, bTcp);
    QFETCH(QString, strReason);
    // Kept on the heap so the UDP row can destroy the device in mid-sweep.
    auto pDevice = std::make_unique<CEchoDevice>();
    CEchoFaults faults;
    // 1000 × 2 covers the first size's two rounds, 2000 the second size's first round, and 10 more
    // land the close inside its second round. -1 leaves the UDP device open.
    faults.nCloseAfter = bTcp ? 1000 * 2 + 2000 + 10 : -1;
    const quint16 nPort = StartEcho(*pDevice, bTcp, faults);
    QVERIFY(nPort != 0);
    // TCP connects straight to the test's device. UDP links through a file test, which also leaves
    // a file loaded.
    if (bTcp) {
        CModalAnswerer answerer;
        QueuePeer(answerer, nPort);
        Frame().GetCommandAction(ID_TCP_CONNECT)->trigger();
        QTRY_VERIFY(Frame().GetView().State().m_bConnected);
    } else {
        LinkUdp(nPort);
    }
    QSignalSpy finished(&Frame().GetSweep(), &CSweepCommand::Finished);
    if (!bTcp) {
        // Gone once the first size is done.
        connect(
            &Frame().GetSweep(), &CSweepCommand::RowAdded, pDevice.get(),
            [&pDevice] { pDevice.reset(); }, Qt::SingleShotConnection);
    }
    // The failure's own box is answered as it comes.
    CModalAnswerer answerer;
    QueueDialog(answerer, QStringLiteral("1000, 2000, 3000"), 2);
    Frame().GetCommandAction(ID_SIZE_SWEEP)->trigger();
    // The sweep can end while trigger() is still running, when its failure box is answered inside
    // that call, so a spy that already holds the signal is accepted.
    QVERIFY(finished.count() == 1 || finished.wait(30000));
    const QString strEnding = finished.first().at(0).toString();
    // Two sizes count as done: the first in full and the second, where the link was lost.
    QVERIFY2(strEnding.startsWith(QLatin1String("ended after 2 of 3 sizes: ")),
             qPrintable(strEnding));
    QVERIFY2(strEnding.endsWith(strReason), qPrintable(strEnding));
    const CSweepEntry& sweep = Record().Sweeps().back();
    QCOMPARE(sweep.strEnding, strEnding);
    // The first size finished its two rounds before the link went away.
    QCOMPARE(sweep.rows.front().nVerified, 2);
    QVERIFY(Log().contains(
        QStringLiteral("Size sweep over %1 %2").arg(bTcp ? "TCP" : "UDP", strEnding)));
    QVERIFY(!Frame().GetSweep().IsRunning());
    QCOMPARE(Frame().GetView().State().m_bFileLoaded, !bTcp); // the UDP link came with a file
}

void TestSweepWindow::boxHeldOpenDuringSweep_data() {
    QTest::addColumn<bool>("bMismatch");
    // The user's own box, opened as the sweep starts.
    QTest::newRow("a box of the window") << false;
    // The view's "Data Invalid" box, opened by a round's own handler mid-sweep.
    QTest::newRow("a mismatch's box") << true;
}

void TestSweepWindow::boxHeldOpenDuringSweep() {
    QFETCH(bool, bMismatch);
    CEchoDevice device;
    CEchoFaults faults;
    // Offset 70 falls past the first 64-byte round, in the second round of the first size. -1
    // means no byte is flipped.
    faults.nFlipOffset = bMismatch ? 70 : -1; // in the second round of the first size
    const quint16 nPort = StartEcho(device, true, faults);
    QVERIFY(nPort != 0);
    {
        CModalAnswerer answerer;
        QueuePeer(answerer, nPort);
        Frame().GetCommandAction(ID_TCP_CONNECT)->trigger();
        QTRY_VERIFY(Frame().GetView().State().m_bConnected);
    }
    CModalAnswerer answerer;
    QueueDialog(answerer, QStringLiteral("64, 128, 256, 512"), 2);
    QSignalSpy finished(&Frame().GetSweep(), &CSweepCommand::Finished);
    // Queued after the sweep dialog, so it answers the next modal box, either the window's own or
    // the view's mismatch box.
    answerer.Queue([&finished, bMismatch](QWidget* pBox) {
        // The window's box stands until the sweep has ended inside its loop; the view's own
        // holds its round's handler, so it stands a while, then is answered.
        if (bMismatch)
            QTest::qWait(200);
        else
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        static_cast<QMessageBox*>(pBox)->button(QMessageBox::Ok)->click();
    });
    Frame().GetCommandAction(ID_SIZE_SWEEP)->trigger();
    if (!bMismatch)
        Frame().GetHost().MessageBox(QStringLiteral("Connected"));
    QVERIFY(finished.count() == 1 || finished.wait(30000));
    QVERIFY(answerer.AllAnswered());
    // The last modal seen has that title, so the box answered was one of the window's message
    // boxes.
    QCOMPARE(answerer.Seen().last(), QStringLiteral("Zentap"));
    // Even with a mismatch the sweep runs all four sizes, so its ending is empty.
    QCOMPARE(finished.first().at(0).toString(), QString());
    const CSweepEntry& sweep = Record().Sweeps().back();
    QCOMPARE(sweep.rows.size(), size_t(4));
    // The flipped round fails verification, so the first size verifies 1 of its 2 rounds.
    QCOMPARE(sweep.rows[0].nVerified, bMismatch ? 1 : 2);
    QCOMPARE(sweep.rows[0].nMismatches, quint64(bMismatch ? 1 : 0));
    QCOMPARE(sweep.rows[0].strProblem,
             bMismatch ? QStringLiteral("1 of 2 rounds verified") : QString());
    QCOMPARE(Frame().GetResultsPanel().SweepChart().FailedSeries().count(), bMismatch ? 1 : 0);
    for (size_t i = 1; i < 4; ++i)
        QCOMPARE(sweep.rows[i].nVerified, 2);
    // A size that failed early is not passed over by the sizes that verified after it.
    QCOMPARE(Frame().GetLimitsVerdict().Pane().text(),
             bMismatch ? QStringLiteral("FAIL: 1 of 8 rounds") : QStringLiteral("Pass: 8 rounds"));
}

void TestSweepWindow::refusedWithReason_data() {
    QTest::addColumn<QString>("strState");
    QTest::addColumn<QString>("strReason");
    QTest::newRow("no link") << "none"
                             << "no link is up: connect over TCP, or run a UDP file test";
    QTest::newRow("listening, no device yet")
        << "listening"
        << "no device has connected yet (TCP > Listen waits for it)";
    QTest::newRow("clock being measured") << "calibrating"
                                          << "the CPU tick is being measured";
    QTest::newRow("a series waits for its next round") << "series"
                                                       << "a series is running (Stop ends it)";
    QTest::newRow("a sweep runs") << "sweep"
                                  << "a size sweep is running (Stop ends it)";
    QTest::newRow("a latency test runs") << "latency"
                                         << "a latency test is running";
}

void TestSweepWindow::refusedWithReason() {
    QFETCH(QString, strState);
    QFETCH(QString, strReason);
    // Seam gives write access to the view's state, so flags can be set without going through a
    // real listen, calibration or series.
    CZentapState& state = Seam(Frame().GetView());
    // Every state except none and listening needs a link first, so the refusal comes from the
    // state under test and not from a missing link.
    if (strState != QLatin1String("none") && strState != QLatin1String("listening"))
        ConnectDemoTcp(Frame());
    if (strState == QLatin1String("listening"))
        state.m_bListening = state.m_bTcpMode = true;
    if (strState == QLatin1String("calibrating"))
        state.m_bCalibrating = true;
    if (strState == QLatin1String("series"))
        state.m_nRepeatLeft = 2;
    if (strState == QLatin1String("sweep"))
        Frame().GetSweep().Start({4 * 1024 * 1024, 4 * 1024 * 1024 + 1}, 50);
    if (strState == QLatin1String("latency")) {
        CModalAnswerer latency;
        latency.Queue([](QWidget* pDialog) {
            pDialog->findChild<QComboBox*>(QStringLiteral("IDC_LATENCY_PROTOCOL"))
                ->setCurrentIndex(0);
            // 100000 samples keep the latency test running through the check.
            pDialog->findChild<QSpinBox*>(QStringLiteral("IDC_LATENCY_COUNT"))->setValue(100000);
            pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"))->click();
        });
        Frame().GetCommandAction(ID_LATENCY_TEST)->trigger();
        QVERIFY(Frame().GetLatency().IsRunning());
    }
    // The refusal reason must already be known before the command gets called.
    QVERIFY(!Frame().GetSweep().WhyUnavailable().isEmpty());
    // A key or menu used as the state moved on: the command says why instead of running.
    CModalAnswerer answerer;
    // Calling the handler directly gets past the disabled menu action, as a key pressed at the
    // moment the state changed would.
    Frame().GetSweep().OnSizeSweep();
    const QString strMessage = Frame().statusBar()->currentMessage();
    QVERIFY2(strMessage.startsWith(QLatin1String("Size Sweep: ")), qPrintable(strMessage));
    QVERIFY2(strMessage.contains(strReason), qPrintable(strMessage));
    QVERIFY(answerer.Seen().isEmpty());
    // Only the sweep row started a sweep of its own, and that one is the single record.
    QCOMPARE(Record().Sweeps().size(), size_t(strState == QLatin1String("sweep") ? 1 : 0));
    if (strState == QLatin1String("sweep") || strState == QLatin1String("latency")) {
        // The running sweep or latency test is stopped and waited out, so it does not outlast the
        // test into cleanup().
        Frame().GetCommandAction(ID_STOP_TEST)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(
            !Frame().GetSweep().IsRunning() && !Frame().GetLatency().IsRunning(), 30000);
    }
    // Flags set by hand are cleared, since no real process will clear them.
    state.m_bCalibrating = false;
    state.m_nRepeatLeft = 0;
}

void TestSweepWindow::refusedWhenStateMovesDuringDialog() {
    ConnectDemoTcp(Frame());
    CModalAnswerer answerer;
    answerer.Queue([this](QWidget* pDialog) {
        // The device drops the link while the user fills the dialog in.
        Frame().GetView().OnCommand(ID_TCP_CLOSE);
        pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"))->click();
    });
    Frame().GetCommandAction(ID_SIZE_SWEEP)->trigger();
    QVERIFY(answerer.AllAnswered());
    QVERIFY(!Frame().GetSweep().IsRunning());
    QVERIFY2(Frame().statusBar()->currentMessage().startsWith(
                 QLatin1String("Size Sweep: no link is up")),
             qPrintable(Frame().statusBar()->currentMessage()));
    // The refused sweep leaves no record at all.
    QVERIFY(Record().Sweeps().empty());
}

void TestSweepWindow::formsGiveTheirSizes_data() {
    QTest::addColumn<int>("nForm");
    QTest::addColumn<QList<quint32>>("sizes");
    // From 1000 to 1900 in steps of 100 gives ten sizes with both ends included.
    QTest::newRow("a range") << 1 << QList<quint32>{1000, 1100, 1200, 1300, 1400,
                                                    1500, 1600, 1700, 1800, 1900};
    // The preset form ignores the range fields that the answer below fills in and gives its own
    // sizes.
    QTest::newRow("the boundaries preset") << 2 << BoundarySizes(true, false);
}

void TestSweepWindow::formsGiveTheirSizes() {
    QFETCH(int, nForm);
    QFETCH(QList<quint32>, sizes);
    ConnectDemoTcp(Frame());
    CModalAnswerer answerer;
    answerer.Queue([nForm](QWidget* pDialog) {
        // The range fields are filled for every form, so the preset row shows that those values
        // are ignored.
        pDialog->findChild<QComboBox*>(QStringLiteral("IDC_SWEEP_FORM"))->setCurrentIndex(nForm);
        pDialog->findChild<QSpinBox*>(QStringLiteral("IDC_SWEEP_FROM"))->setValue(1000);
        pDialog->findChild<QSpinBox*>(QStringLiteral("IDC_SWEEP_TO"))->setValue(1900);
        pDialog->findChild<QSpinBox*>(QStringLiteral("IDC_SWEEP_STEP"))->setValue(100);
        pDialog->findChild<QSpinBox*>(QStringLiteral("IDC_SWEEP_ROUNDS"))->setValue(1);
        pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"))->click();
    });
    QSignalSpy finished(&Frame().GetSweep(), &CSweepCommand::Finished);
    Frame().GetCommandAction(ID_SIZE_SWEEP)->trigger();
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().at(0).toString(), QString());
    QList<quint32> done;
    for (const CSweepRow& row : Record().Sweeps().back().rows)
        done << row.nSize;
    // The sizes run in the form's order, one row each.
    QCOMPARE(done, sizes);
    QCOMPARE(Frame().GetResultsPanel().SweepChart().RoundTripSeries().count(), sizes.size());
}

void TestSweepWindow::commandsHeldWhileRunning() {
    ConnectDemoTcp(Frame());
    QSignalSpy finished(&Frame().GetSweep(), &CSweepCommand::Finished);
    // Started without the dialog; two sizes of about 4 MiB at 20 rounds keep it running while the
    // menu gets checked.
    Frame().GetSweep().Start({4 * 1024 * 1024, 4 * 1024 * 1024 + 1}, 20);
    QVERIFY(Frame().GetSweep().IsRunning());
    // Commands that would change the link, the payload, the settings or start another test.
    const unsigned held[] = {ID_TCP_FILE_TEST,    ID_TCP_CLOSE,         ID_FILE_OPEN,
                             ID_LATENCY_TEST,     ID_FILE_OPEN_PROFILE, ID_SIZE_SWEEP,
                             ID_ADVANCED_SETTINGS};
    for (unsigned nID : held)
        QVERIFY2(!Frame().GetCommandAction(nID)->isEnabled(), qPrintable(QString::number(nID)));
    // The limits stay editable while a sweep runs.
    QVERIFY(Frame().GetCommandAction(ID_LIMITS)->isEnabled());
    // A file dragged over the window mid-sweep is refused: it would swap the payload under it.
    const QString strFile = WritePayload(100);
    // The drop goes through a real drag-enter event on the frame, as a file dragged from outside
    // would.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(strFile)});
    QDragEnterEvent enter(Frame().rect().center(), Qt::CopyAction, &mime, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(&Frame(), &enter);
    QVERIFY(!enter.isAccepted());
    QVERIFY(Frame().GetSweep().IsRunning());
    Frame().GetCommandAction(ID_STOP_TEST)->trigger();
    QVERIFY(finished.wait(30000));
    // After the sweep, the loaded file is not the dragged one, so the refused drop changed
    // nothing.
    QVERIFY(Frame().GetView().State().m_strFilePath != strFile);
}

void TestSweepWindow::exportsParseBack() {
    ConnectDemoTcp(Frame());
    // Three sizes at two rounds give six rounds and three sweep rows to export.
    QCOMPARE(RunSweep(QStringLiteral("100, 2000, 30000"), 2), QString());
    CResultsPanel& panel = Frame().GetResultsPanel();
    const CSweepEntry& sweep = Record().Sweeps().back();

    const QString strCsv = m_pDir->filePath(QStringLiteral("session.csv"));
    QCOMPARE(panel.ExportCsv(strCsv), QString());
    QFile csv(strCsv);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    // The CSV has a blank line between the rounds section and the sweep section.
    const QStringList sections = QString::fromUtf8(csv.readAll()).split(QStringLiteral("\n\n"));
    QCOMPARE(sections.size(), 2);
    // The rounds as before, a line each under their own header.
    QCOMPARE(sections[0].split(QLatin1Char('\n')).size(), 1 + 6);
    const QStringList lines = sections[1].split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1 + 3);
    // Fields are looked up by header name, so only the first four columns are tied to a place.
    const QStringList header = lines[0].split(QLatin1Char(','));
    QCOMPARE(header.mid(0, 4), (QStringList{"sweep", "transport", "size", "round_bytes"}));
    for (int i = 0; i < 3; ++i) {
        const QStringList fields = lines[i + 1].split(QLatin1Char(','));
        QCOMPARE(fields.size(), header.size());
        QCOMPARE(fields[header.indexOf(QLatin1String("sweep"))], QStringLiteral("1"));
        QCOMPARE(fields[header.indexOf(QLatin1String("transport"))], QStringLiteral("tcp"));
        QCOMPARE(fields[header.indexOf(QLatin1String("size"))].toUInt(), sweep.rows[i].nSize);
        QCOMPARE(fields[header.indexOf(QLatin1String("verified"))], QStringLiteral("2"));
        // A size with no timed echo leaves the echo median field empty, not 0.
        QCOMPARE(fields[header.indexOf(QLatin1String("echo_mbps_median"))],
                 sweep.rows[i].nEchoTimed > 0 ? QString::number(sweep.rows[i].dEchoMedian, 'f', 2)
                                              : QString());
        QCOMPARE(fields[header.indexOf(QLatin1String("round_trip_mbps_median"))],
                 QString::number(sweep.rows[i].dRoundTripMedian, 'f', 2));
    }

    const QString strJson = m_pDir->filePath(QStringLiteral("session.json"));
    QCOMPARE(panel.ExportJson(strJson), QString());
    QFile json(strJson);
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(json.readAll()).object();
    QCOMPARE(root[QStringLiteral("rounds")].toArray().size(), 6);
    const QJsonArray sweeps = root[QStringLiteral("sweeps")].toArray();
    QCOMPARE(sweeps.size(), 1);
    const QJsonObject first = sweeps[0].toObject();
    QCOMPARE(first[QStringLiteral("transport")].toString(), QStringLiteral("tcp"));
    QCOMPARE(first[QStringLiteral("rounds_per_size")].toInt(), 2);
    QCOMPARE(first[QStringLiteral("sizes_planned")].toInt(), 3);
    QCOMPARE(first[QStringLiteral("payload")].toString(), QStringLiteral("counting"));
    // "ending" is left out for a sweep that ran to its end, which matches its empty ending.
    QVERIFY(!first.contains(QStringLiteral("ending")));
    const QJsonArray rows = first[QStringLiteral("rows")].toArray();
    QCOMPARE(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject row = rows[i].toObject();
        QCOMPARE(row[QStringLiteral("size")].toInt(), int(sweep.rows[i].nSize));
        QCOMPARE(row[QStringLiteral("echo_mbps")][QStringLiteral("median")].toDouble(),
                 sweep.rows[i].dEchoMedian);
        QCOMPARE(row[QStringLiteral("send_mbps")][QStringLiteral("min")].toDouble(),
                 sweep.rows[i].dSendMin);
        QVERIFY(row.contains(QStringLiteral("echo_mbit_s")));
    }

    // The chart is written as the one shown, from its page of chart and rows.
    panel.ShowPage(*panel.SweepTable().parentWidget());
    const QString strPng = m_pDir->filePath(QStringLiteral("sweep.png"));
    QCOMPARE(panel.ExportChart(strPng), QString());
    const QImage image(strPng);
    QVERIFY(!image.isNull());
    // A width of at least 200 checks that a real chart got drawn and not an empty image.
    QVERIFY(image.width() >= 200);
    const QString strSvg = m_pDir->filePath(QStringLiteral("sweep.svg"));
    QCOMPARE(panel.ExportChart(strSvg), QString());
    QSvgRenderer svg(strSvg);
    QVERIFY(svg.isValid());
    QFile svgFile(strSvg);
    QVERIFY(svgFile.open(QIODevice::ReadOnly));
    // The chart's title in the SVG shows that it is the sweep chart that was written.
    QVERIFY(svgFile.readAll().contains("Send and echo rate against size"));
}

// Builds the application object that the windows need, then runs every private slot in order.
QTEST_MAIN(TestSweepWindow)
#include "tst_sweep_window.moc"
