/*
 * Drives the window's latency command end to end against the demo build's echo device. Each test
 * starts a fresh application whose settings file lives in its own temporary directory, answers the
 * latency dialog through a modal answerer, triggers the menu action and waits on the command's
 * Finished signal. The checks then read what the run left behind: the log text, the limits verdict
 * pane, the status bar message, which commands are greyed, the results panel's charts and the
 * session JSON export. RunLatency bundles one whole run for the chart tests, and VerifyCharted
 * cross-checks every chart and the session record against the counts that Finished carried.
 */
#include "app/command_table.h"
#include "app/latency_command.h"
#include "app/limits_verdict.h"
#include "app/main_frame.h"
#include "app/results_charts.h"
#include "app/results_histogram.h"
#include "app/results_panel.h"
#include "app/widget_host.h"
#include "app/zentap_app.h"
#include "demo_window.h"
#include "dialogs/limits_dlg.h"
#include "engine/session_recorder.h"
#include "free_port.h"
#include "view/profile.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// The window's latency test against the demo's built-in echo device.
class TestLatencyWindow : public QObject {
    Q_OBJECT
private slots:
    void peerMustBeAnAddress_data();
    void peerMustBeAnAddress();
    // Test mode points the standard locations at test-only directories, so no run reads or writes
    // the user's real settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init();
    void cleanup();

    void summaryInLog_data();
    void summaryInLog();
    void refusedWithReason_data();
    void refusedWithReason();
    void stopEndsRunAndFreesCommands();
    void liveWhileRunning();
    void boxDuringRun();
    void cancelStartsNothing();
    void deadPeerSaysWhy_data();
    void deadPeerSaysWhy();
    void summaryInSessionExport_data();
    void summaryInSessionExport();
    void roundTripsCharted_data();
    void roundTripsCharted();
    void stoppedRunChartsWhatCameBack();

private:
    // The parameters one run is given. Brace lists in the tests fill the fields in declaration
    // order, so {bTcp, 20, 0, nWindow} leaves nWaitMs at its 1000 default, and {bTcp, 3, 0, 1, 50}
    // shortens the wait to 50 for the dead-peer runs.
    struct CAnswer {
        bool bTcp = false;
        int nCount = 20;
        double dIntervalMs = 0;
        int nWindow = 1;
        int nWaitMs = 1000;
    };
    // Answers the latency dialog with the demo's device and these parameters.
    static void QueueDialog(CModalAnswerer& answerer, const CAnswer& answer, quint16 nPort);
    // Reads the port the demo's echo device was given from the profile's Zentap section. A missing
    // key yields 0, which the dialog would then be handed as the peer port.
    quint16 DemoPort(bool bTcp) const;
    // Runs one latency test through the menu and returns its counts.
    CLatencyCounts RunLatency(const CAnswer& answer);
    // The record's latency histogram and series agree with the run's counts.
    void VerifyCharted(const CLatencyCounts& counts);
    CMainFrame& Frame() const { return *m_pApp->GetMainFrame(); }
    QString Log() const { return m_pApp->GetMainFrame()->GetHost().GetLogText(); }

    // Declared before the app, whose settings file it holds; cleanup resets the app first so the
    // file is closed before its directory goes.
    std::unique_ptr<QTemporaryDir> m_pDir;
    std::unique_ptr<CZentapApp> m_pApp;
};

// Runs before every test, so no state, stored parameter or open link carries from one test to the
// next.
void TestLatencyWindow::init() {
    m_pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pDir->isValid());
    // The settings file starts empty in a new directory each time; cancelStartsNothing relies on
    // this to find no stored Count.
    m_pApp = std::make_unique<CZentapApp>(m_pDir->filePath(QStringLiteral("zentap.ini")));
    QVERIFY(m_pApp->InitInstance({QStringLiteral("--demo")}));
}

void TestLatencyWindow::cleanup() {
    m_pApp.reset();
    m_pDir.reset();
}

quint16 TestLatencyWindow::DemoPort(bool bTcp) const {
    return quint16(m_pApp->GetProfile().GetProfileInt(
        QStringLiteral("Zentap"),
        bTcp ? QStringLiteral("TCP_DEST_Port") : QStringLiteral("UDP_DEST_Port"), 0));
}

// The answer and port are captured by value because the lambda runs later, when the dialog opens
// inside the triggered command, after this function has returned and the caller's answer may be
// gone.
void TestLatencyWindow::QueueDialog(CModalAnswerer& answerer, const CAnswer& answer,
                                    quint16 nPort) {
    answerer.Queue([answer, nPort](QWidget* pDialog) {
        // Index 0 is UDP and 1 is TCP; summaryInLog checks that the log header names the protocol
        // chosen here.
        pDialog->findChild<QComboBox*>(QStringLiteral("IDC_LATENCY_PROTOCOL"))
            ->setCurrentIndex(answer.bTcp ? 1 : 0);
        // The peer is always the loopback address; only the port tells the demo device from a
        // free, unlistened one.
        pDialog->findChild<QLineEdit*>(QStringLiteral("IDC_LATENCY_PEER_IP"))
            ->setText(QStringLiteral("127.0.0.1"));
        pDialog->findChild<QSpinBox*>(QStringLiteral("IDC_LATENCY_PEER_PORT"))->setValue(nPort);
        pDialog->findChild<QSpinBox*>(QStringLiteral("IDC_LATENCY_COUNT"))->setValue(answer.nCount);
        pDialog->findChild<QDoubleSpinBox*>(QStringLiteral("IDC_LATENCY_INTERVAL"))
            ->setValue(answer.dIntervalMs);
        pDialog->findChild<QSpinBox*>(QStringLiteral("IDC_LATENCY_WINDOW"))
            ->setValue(answer.nWindow);
        pDialog->findChild<QSpinBox*>(QStringLiteral("IDC_LATENCY_WAIT"))->setValue(answer.nWaitMs);
        // OK is clicked last, so every field is set before the dialog judges and accepts them.
        pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"))->click();
    });
}

void TestLatencyWindow::peerMustBeAnAddress_data() {
    QTest::addColumn<QString>("strPeer");
    QTest::addColumn<bool>("bAccepted");
    QTest::newRow("a lone number") << QStringLiteral("5") << false;
    QTest::newRow("three parts") << QStringLiteral("192.168.0") << false;
    QTest::newRow("a part past 255") << QStringLiteral("192.168.0.256") << false;
    // A null QString puts an empty peer box in the dialog.
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("IPv4") << QStringLiteral("192.168.0.2") << true;
    QTest::newRow("IPv6 loopback") << QStringLiteral("::1") << true;
}

void TestLatencyWindow::peerMustBeAnAddress() {
    QFETCH(QString, strPeer);
    QFETCH(bool, bAccepted);
    // Starts at the opposite of the expected value, so the compare fails if the answer never ran
    // and the flag was never read.
    bool bOkEnabled = !bAccepted;
    CModalAnswerer answerer;
    // Captures by reference: the lambda runs inside trigger() below, while strPeer and bOkEnabled
    // are still alive.
    answerer.Queue([&](QWidget* pDialog) {
        pDialog->findChild<QLineEdit*>(QStringLiteral("IDC_LATENCY_PEER_IP"))->setText(strPeer);
        bOkEnabled = pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"))->isEnabled();
        // Rejecting rather than accepting means no test starts; only whether OK was enabled is
        // sampled.
        static_cast<QDialog*>(pDialog)->reject();
    });
    Frame().GetCommandAction(ID_LATENCY_TEST)->trigger();
    QVERIFY(answerer.AllAnswered());
    QCOMPARE(bOkEnabled, bAccepted);
}

void TestLatencyWindow::summaryInLog_data() {
    QTest::addColumn<bool>("bTcp");
    QTest::addColumn<int>("nWindow");
    QTest::newRow("udp") << false << 1;
    QTest::newRow("tcp") << true << 1;
    QTest::newRow("udp, window 4") << false << 4;
}

void TestLatencyWindow::summaryInLog() {
    QFETCH(bool, bTcp);
    QFETCH(int, nWindow);
    CModalAnswerer answerer;
    // Twenty requests with the default 1000 wait; only the protocol and the window change between
    // rows.
    QueueDialog(answerer, {bTcp, 20, 0, nWindow}, DemoPort(bTcp));
    // The spy is made before the trigger so a Finished emitted while trigger() is still running is
    // counted too.
    QSignalSpy finished(&Frame().GetLatency(), &CLatencyCommand::Finished);
    Frame().GetCommandAction(ID_LATENCY_TEST)->trigger();
    QVERIFY(answerer.AllAnswered());
    // Waits up to 20 seconds for the run to end; a timeout fails the test here rather than at the
    // log checks.
    QVERIFY(finished.wait(20000));

    const QString strLog = Log();
    QVERIFY2(
        strLog.contains(QStringLiteral("--- 127.0.0.1:%1 latency (%2, 64 bytes, window %3) ---")
                            .arg(DemoPort(bTcp))
                            .arg(bTcp ? "TCP" : "UDP")
                            .arg(nWindow)),
        qPrintable(strLog));
    // Over loopback to the echo device every one of the 20 requests is expected back, with nothing
    // lost, late, duplicated, reordered or corrupted.
    QVERIFY2(strLog.contains(QLatin1String("20 sent, 20 received, 0 lost (0.00%), 0 late, "
                                           "0 duplicated, 0 reordered, 0 corrupted")),
             qPrintable(strLog));
    QVERIFY(strLog.contains(QLatin1String("rtt min/mean/max/stddev = ")));
    QVERIFY(strLog.contains(QLatin1String("rtt p50/p90/p99/p99.9 = ")));
    // No limits are set in a fresh profile, so a complete run passes.
    QCOMPARE(Frame().GetLimitsVerdict().Pane().text(), QStringLiteral("Pass: latency"));
    // The parameters are proposed again next time.
    QCOMPARE(
        m_pApp->GetProfile().GetProfileInt(QStringLiteral("Latency"), QStringLiteral("Count"), 0),
        20u);
    QVERIFY(!Frame().GetLatency().IsRunning());
    // Once the run ends the view's own tests are offered again.
    QVERIFY(Frame().GetCommandAction(ID_UDP_FILE_TEST)->isEnabled());
}

void TestLatencyWindow::refusedWithReason_data() {
    QTest::addColumn<bool>("bCalibrating");
    QTest::addColumn<bool>("bTcpLinked");
    QTest::addColumn<bool>("bDialogShown");
    QTest::addColumn<QString>("strReason");
    // In the calibrating row the command refuses before its dialog opens; in the TCP-link row the
    // dialog is shown and answered first, and the refusal comes after.
    QTest::newRow("clock being measured")
        << true << false << false << "the CPU tick is being measured";
    QTest::newRow("TCP link held by the window")
        << false << true << true << "the TCP link is in use by the window's tests";
}

void TestLatencyWindow::refusedWithReason() {
    QFETCH(bool, bCalibrating);
    QFETCH(bool, bTcpLinked);
    QFETCH(bool, bDialogShown);
    QFETCH(QString, strReason);
    // Takes the window's TCP link before the command runs, for the row whose reason is a held
    // link.
    if (bTcpLinked)
        ConnectDemoTcp(Frame());
    // Sets the calibrating flag through Seam on the view; it is cleared again at the end of the
    // test.
    Seam(Frame().GetView()).m_bCalibrating = bCalibrating;
    CModalAnswerer answerer;
    // An answer is queued only when the dialog is expected, so Seen() below counts whether it
    // actually opened.
    if (bDialogShown)
        QueueDialog(answerer, {true, 20, 0, 1}, DemoPort(true));
    // A key or menu used as the state moved on: the command says why instead of running.
    Frame().GetLatency().OnLatencyTest();
    QCOMPARE(answerer.Seen().size(), bDialogShown ? 1 : 0);
    const QString strMessage = Frame().statusBar()->currentMessage();
    // The refusal is shown as a status bar message headed by the command's name, followed by the
    // reason.
    QVERIFY2(strMessage.startsWith(QLatin1String("Latency Test: ")), qPrintable(strMessage));
    QVERIFY2(strMessage.contains(strReason), qPrintable(strMessage));
    QVERIFY(!Frame().GetLatency().IsRunning());
    Seam(Frame().GetView()).m_bCalibrating = false;
}

void TestLatencyWindow::stopEndsRunAndFreesCommands() {
    CModalAnswerer answerer;
    // A million requests one interval apart cannot finish within any wait here, so only Stop can
    // end this run.
    QueueDialog(answerer, {false, 1000000, 1, 1}, DemoPort(false));
    QSignalSpy finished(&Frame().GetLatency(), &CLatencyCommand::Finished);
    Frame().GetCommandAction(ID_LATENCY_TEST)->trigger();
    QVERIFY(answerer.AllAnswered());
    QVERIFY(Frame().GetLatency().IsRunning());
    // Waits for at least three replies so Stop lands in the middle of a running test, not before
    // the first exchange.
    QTRY_VERIFY(Frame().GetLatency().Test()->Counts().nReceived >= 3);

    QCOMPARE(Frame().statusBar()->currentMessage(),
             QStringLiteral("Latency test running (Stop ends it)"));
    // One test at a time: the view's tests are greyed until it ends.
    QVERIFY(!Frame().GetCommandAction(ID_UDP_FILE_TEST)->isEnabled());
    QVERIFY(!Frame().GetCommandAction(ID_LATENCY_TEST)->isEnabled());
    QVERIFY(Frame().GetCommandAction(ID_STOP_TEST)->isEnabled());
    // The dialog opened once; starting the run asked for nothing more.
    QCOMPARE(answerer.Seen().size(), 1);

    Frame().GetCommandAction(ID_STOP_TEST)->trigger();
    QVERIFY(finished.wait(10000));
    QVERIFY(!Frame().GetLatency().IsRunning());
    // Finished carries the run's counts as its first argument.
    const auto counts = finished.first().at(0).value<CLatencyCounts>();
    QVERIFY(counts.nSent < 1000000);
    // Stopped mid-run, each sent request is counted either as received or as lost, so the two add
    // up to the sent count.
    QCOMPARE(counts.nReceived + counts.nLost, counts.nSent);
    QVERIFY2(Log().contains(
                 QStringLiteral("%1 sent, %2 received").arg(counts.nSent).arg(counts.nReceived)),
             qPrintable(Log()));
    // Stop gives Latency Test back and greys Stop itself.
    QVERIFY(Frame().GetCommandAction(ID_LATENCY_TEST)->isEnabled());
    QVERIFY(!Frame().GetCommandAction(ID_STOP_TEST)->isEnabled());
}

void TestLatencyWindow::liveWhileRunning() {
    CModalAnswerer answerer;
    QueueDialog(answerer, {false, 1000000, 1, 1}, DemoPort(false));
    Frame().GetCommandAction(ID_LATENCY_TEST)->trigger();
    QVERIFY(answerer.AllAnswered());
    // As the command line prints it, so a long run shows it is alive before it ends.
    const QRegularExpression line(
        QStringLiteral("\\[1 s\\] (\\d+) sent, (\\d+) received, (\\d+) lost; rtt min/mean/max "
                       "[0-9.]+/[0-9.]+/[0-9.]+ us"));
    // Waits up to 10 seconds for the first progress line to reach the log.
    QTRY_VERIFY_WITH_TIMEOUT(line.match(Log()).hasMatch(), 10000);
    // The chart has grown with the replies before the run ends.
    QVERIFY(Frame().GetLatency().IsRunning());
    QTRY_VERIFY(!Frame().GetResultsPanel().LatencyChart().RttSeries().points().isEmpty());
    const QRegularExpressionMatch match = line.match(Log());
    // Replies can trail requests but never exceed them, and at least one has come back by the
    // first progress line.
    QVERIFY(match.captured(1).toULongLong() >= match.captured(2).toULongLong());
    QVERIFY(match.captured(2).toULongLong() > 0);
    // Made just before Stop, which is what ends this run; the earlier progress produced no
    // Finished.
    QSignalSpy finished(&Frame().GetLatency(), &CLatencyCommand::Finished);
    Frame().GetCommandAction(ID_STOP_TEST)->trigger();
    // The million-request run would otherwise still be going when cleanup destroys the app.
    QVERIFY(finished.wait(10000));
}

void TestLatencyWindow::boxDuringRun() {
    // A box opened mid-run spins its own loop: the requests go on and the run ends in it.
    CModalAnswerer answerer;
    // 200 requests one interval apart: long enough to be running when the box opens, short enough
    // to end within the box's wait.
    QueueDialog(answerer, {false, 200, 1, 1}, DemoPort(false));
    QSignalSpy finished(&Frame().GetLatency(), &CLatencyCommand::Finished);
    Frame().GetCommandAction(ID_LATENCY_TEST)->trigger();
    QVERIFY(answerer.AllAnswered());
    // The box's answer waits inside the box's own event loop, up to 20 seconds, for Finished, and
    // only then presses OK; so the run must finish while the box is open.
    answerer.Queue([&finished](QWidget* pBox) {
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        static_cast<QMessageBox*>(pBox)->button(QMessageBox::Ok)->click();
    });
    // Opened only after the run has started, since trigger() returned with the dialog answered.
    Frame().GetHost().MessageBox(QStringLiteral("Connected"));
    QVERIFY(answerer.AllAnswered());
    // Exactly one Finished: the run ended once, inside the box, and not again after it closed.
    QCOMPARE(finished.count(), 1);
    QVERIFY2(Log().contains(QLatin1String("200 sent, 200 received, 0 lost")), qPrintable(Log()));
}

void TestLatencyWindow::cancelStartsNothing() {
    CModalAnswerer answerer;
    answerer.Queue([](QWidget* pDialog) {
        // Cancel rather than OK: nothing may run, be logged or be stored.
        pDialog->findChild<QAbstractButton*>(QStringLiteral("IDCANCEL"))->click();
    });
    Frame().GetCommandAction(ID_LATENCY_TEST)->trigger();
    QVERIFY(answerer.AllAnswered());
    QVERIFY(!Frame().GetLatency().IsRunning());
    QCOMPARE(Log(), QString());
    // The parameters are stored only when the dialog is accepted, so Count is still missing and
    // reads as an empty string.
    QCOMPARE(
        m_pApp->GetProfile().GetProfileString(QStringLiteral("Latency"), QStringLiteral("Count")),
        QString());
}

void TestLatencyWindow::deadPeerSaysWhy_data() {
    QTest::addColumn<bool>("bTcp");
    QTest::addColumn<QString>("strLine");
    // For TCP only the line's start is checked; the text after "failed: " is not pinned.
    QTest::newRow("tcp, connection refused") << true << "Latency test to 127.0.0.1:%1 failed: ";
    // The ICMP port unreachable ends a UDP run at once, with its reason.
    QTest::newRow("udp, nothing listens")
        << false << "Latency test to 127.0.0.1:%1 failed: Connection refused: nothing listens";
}

void TestLatencyWindow::deadPeerSaysWhy() {
    QFETCH(bool, bTcp);
    QFETCH(QString, strLine);
    // A loopback port with nothing listening on it; 0 means none could be found.
    const quint16 nPort = FreeLoopbackPort(bTcp);
    QVERIFY(nPort != 0);
    CModalAnswerer answerer;
    // Three requests with a 50 wait keep the run short whatever the peer does.
    QueueDialog(answerer, {bTcp, 3, 0, 1, 50}, nPort);
    QSignalSpy finished(&Frame().GetLatency(), &CLatencyCommand::Finished);
    Frame().GetCommandAction(ID_LATENCY_TEST)->trigger();
    QVERIFY(finished.wait(20000));
    const QString strLog = Log();
    QVERIFY2(strLog.contains(strLine.arg(nPort)), qPrintable(strLog));
    // A failed run is judged a failure even with no limits set.
    QCOMPARE(Frame().GetLimitsVerdict().Pane().text(), QStringLiteral("FAIL: latency"));
    QVERIFY(!Frame().GetLatency().IsRunning());
    QVERIFY(Frame().GetCommandAction(ID_LATENCY_TEST)->isEnabled());
}

void TestLatencyWindow::summaryInSessionExport_data() {
    QTest::addColumn<bool>("bTcp");
    QTest::addColumn<bool>("bDeadPeer");
    QTest::addColumn<int>("nReceived");
    QTest::newRow("udp") << false << false << 20;
    QTest::newRow("tcp") << true << false << 20;
    // UDP reaches the dead port: the refusal ends the run, and whatever had been sent counts as
    // lost with none received.
    QTest::newRow("udp, nothing listens: refused, what was sent lost") << false << true << 0;
    // A run that never linked has no figures to keep; the log says why.
    QTest::newRow("tcp, connection refused: no entry") << true << true << -1;
}

void TestLatencyWindow::summaryInSessionExport() {
    QFETCH(bool, bTcp);
    QFETCH(bool, bDeadPeer);
    QFETCH(int, nReceived);
    // A dead peer gets a port nothing listens on; otherwise the demo device's port for the
    // protocol.
    const quint16 nPort = bDeadPeer ? FreeLoopbackPort(bTcp) : DemoPort(bTcp);
    QVERIFY(nPort != 0);
    // Three requests for a dead peer, twenty for the echo device.
    const int nCount = bDeadPeer ? 3 : 20;
    CModalAnswerer answerer;
    QueueDialog(answerer, {bTcp, nCount, 0, 1, 50}, nPort);
    QSignalSpy finished(&Frame().GetLatency(), &CLatencyCommand::Finished);
    Frame().GetCommandAction(ID_LATENCY_TEST)->trigger();
    QVERIFY(finished.wait(20000));

    const QString strJson = m_pDir->filePath(QStringLiteral("session.json"));
    // ExportJson returns an empty string when the file was written.
    QCOMPARE(Frame().GetResultsPanel().ExportJson(strJson), QString());
    QFile file(strJson);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Reads the top-level "latency" array; a missing key yields an empty array, which the size
    // check below then catches.
    const QJsonArray latency =
        QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("latency")).toArray();
    // -1 in the data means the run left no entry at all; otherwise there is exactly one.
    QCOMPARE(latency.size(), nReceived < 0 ? 0 : 1);
    if (nReceived < 0)
        return;
    const QJsonObject entry = latency.first().toObject();
    const int nSent = entry.value(QStringLiteral("sent")).toInt();
    // A refusal ends the run at the first request it answers.
    QVERIFY2(bDeadPeer ? nSent >= 1 : nSent == nCount, qPrintable(QString::number(nSent)));
    QCOMPARE(entry.value(QStringLiteral("received")).toInt(), nReceived);
    // Lost is whatever was sent and not received, so 3 sent and 0 received gives 3 lost.
    QCOMPARE(entry.value(QStringLiteral("lost")).toInt(), nSent - nReceived);
    const QJsonObject rtt = entry.value(QStringLiteral("rtt_us")).toObject();
    const double dMin = rtt.value(QStringLiteral("min")).toDouble();
    const double dP50 = rtt.value(QStringLiteral("p50")).toDouble();
    const double dP99 = rtt.value(QStringLiteral("p99")).toDouble();
    const double dMax = rtt.value(QStringLiteral("max")).toDouble();
    // With no replies there are no round trips; the entry carries 0 for the maximum.
    if (nReceived == 0) {
        QCOMPARE(dMax, 0.0);
        return;
    }
    // Microseconds, as the log line gives them, in their order.
    QVERIFY2(dMin > 0 && dMin <= dP50 && dP50 <= dP99 && dP99 <= dMax,
             qPrintable(QString::number(dMin)));
    // The log prints the minimum with one decimal, so a min of 42.37 in the export must appear as
    // "= 42.4/" in the log.
    QVERIFY2(
        Log().contains(
            QStringLiteral("rtt min/mean/max/stddev = %1/").arg(QString::number(dMin, 'f', 1))),
        qPrintable(Log()));
}

namespace {
// Not one colour from corner to corner.
bool HasDrawing(const QImage& image) {
    // Compares every pixel to the top-left one and returns at the first that differs; an image
    // with no pixels has no drawing.
    for (int nY = 0; nY < image.height(); ++nY)
        for (int nX = 0; nX < image.width(); ++nX)
            if (image.pixel(nX, nY) != image.pixel(0, 0))
                return true;
    return false;
}
} // namespace

CLatencyCounts TestLatencyWindow::RunLatency(const CAnswer& answer) {
    CModalAnswerer answerer;
    QueueDialog(answerer, answer, DemoPort(answer.bTcp));
    QSignalSpy finished(&Frame().GetLatency(), &CLatencyCommand::Finished);
    Frame().GetCommandAction(ID_LATENCY_TEST)->trigger();
    // A timeout returns empty counts, so the caller's compare fails instead of reading from a spy
    // with no signal in it.
    if (!finished.wait(20000))
        return {};
    // The counts are taken from Finished, the same values the log and the charts are built from.
    return finished.first().at(0).value<CLatencyCounts>();
}

void TestLatencyWindow::VerifyCharted(const CLatencyCounts& counts) {
    CResultsPanel& panel = Frame().GetResultsPanel();
    const CSessionRecord& record = panel.Recorder().Record();
    // The record's round-trip histogram holds one entry per reply received.
    QCOMPARE(record.LatencyRtt().Count(), counts.nReceived);
    quint64 nInBins = 0;
    // The per-octave bins must between them hold every reply, so no sample falls outside the
    // binning.
    for (const CRttHistogram::CBin& bin : record.LatencyRtt().Bins(CHistogramChart::kPerOctave))
        nInBins += bin.nCount;
    QCOMPARE(nInBins, counts.nReceived);
    // Every bar is drawn, at its own count.
    const QLineSeries& outline = panel.HistogramChart().LatencyOutline();
    double dDrawn = 0;
    // Reads every fourth point of the outline, starting at the second, as one bar's height; with
    // bars of 3 and 5, points 1 and 5 give 3 + 5 = 8, which must equal the replies.
    for (qsizetype i = 1; i < outline.count(); i += 4)
        dDrawn += outline.at(i).y();
    // Bar heights are whole counts, so truncating the double sum to quint64 loses nothing.
    QCOMPARE(quint64(dDrawn), counts.nReceived);
    // The round-trip series has one point per reply, as do the record's stored samples below.
    QCOMPARE(quint64(panel.LatencyChart().RttSeries().count()), counts.nReceived);
    QCOMPARE(quint64(record.LatencySamples().size()), counts.nReceived);
}

void TestLatencyWindow::roundTripsCharted_data() {
    QTest::addColumn<bool>("bTcp");
    QTest::addColumn<int>("nWindow");
    QTest::addColumn<int>("nRuns");
    QTest::newRow("udp") << false << 1 << 1;
    QTest::newRow("tcp, window 4") << true << 4 << 1;
    // The charts show the last run alone, not the sum of the runs.
    QTest::newRow("udp, a second run replaces the first") << false << 1 << 2;
}

void TestLatencyWindow::roundTripsCharted() {
    QFETCH(bool, bTcp);
    QFETCH(int, nWindow);
    QFETCH(int, nRuns);
    CLatencyCounts counts;
    // Each run sends a different number of requests: 21, then 22 when there are two runs.
    for (int nRun = 1; nRun <= nRuns; ++nRun)
        counts = RunLatency({bTcp, 20 + nRun, 0, nWindow});
    // Comparing with 20 + nRuns shows the counts are the last run's; VerifyCharted then checks the
    // charts hold 22, not 21 + 22.
    QCOMPARE(counts.nReceived, quint64(20 + nRuns));
    VerifyCharted(counts);
    const QList<QPointF> points = Frame().GetResultsPanel().LatencyChart().RttSeries().points();
    // Each point's x starts from 1 and its round trip, the y, is above zero.
    for (const QPointF& point : points)
        QVERIFY2(point.x() >= 1 && point.y() > 0, qPrintable(QString::number(point.y())));

    // Each chart is written as the one shown, a picture with something drawn on it.
    CResultsPanel& panel = Frame().GetResultsPanel();
    // The histogram and the round-trip chart, each exported in turn through the same panel.
    for (QChartView* pChart : {static_cast<QChartView*>(&panel.HistogramChart()),
                               static_cast<QChartView*>(&panel.LatencyChart())}) {
        // The chart must be the page on show before it is exported, since the picture written is
        // the one shown.
        panel.ShowPage(*pChart);
        // Named after the chart's title, so the two exports do not overwrite each other.
        const QString strPng = m_pDir->filePath(pChart->chart()->title() + ".png");
        QCOMPARE(panel.ExportChart(strPng), QString());
        const QImage image(strPng);
        // A file that failed to load as an image gives a null QImage.
        QVERIFY(!image.isNull());
        QVERIFY(HasDrawing(image));
    }
}

void TestLatencyWindow::stoppedRunChartsWhatCameBack() {
    // Stopped mid-run, the requests in flight are lost: in the counts, not in the charts.
    CModalAnswerer answerer;
    // A million requests at an interval of 0.2 with a window of 2; only Stop ends it.
    QueueDialog(answerer, {false, 1000000, 0.2, 2}, DemoPort(false));
    QSignalSpy finished(&Frame().GetLatency(), &CLatencyCommand::Finished);
    Frame().GetCommandAction(ID_LATENCY_TEST)->trigger();
    // At least ten replies are in before the stop, so the charts have something to hold.
    QTRY_VERIFY(Frame().GetLatency().Test()->Counts().nReceived >= 10);
    Frame().GetCommandAction(ID_STOP_TEST)->trigger();
    QVERIFY(finished.wait(10000));
    // The counts include the requests lost at the stop, yet the charts must match the received
    // count alone.
    VerifyCharted(finished.first().at(0).value<CLatencyCounts>());
}

// Generates main(), which creates the application object and runs every private slot as a test.
QTEST_MAIN(TestLatencyWindow)
#include "tst_latency_window.moc"
