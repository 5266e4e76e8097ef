/*
 * End-to-end Qt Test suite for CZentapApp. Each test builds an application on an ini file in a
 * fresh temporary folder, starts it through InitInstance with command-line arguments, and drives
 * its CMainFrame through command actions, keys, file drops and profile files. Modal boxes and
 * dialogs are answered by CModalAnswerer callbacks queued, in the order they will appear, before
 * the action that opens them, and Seen and AllAnswered then show what appeared. With "--demo", the
 * application proposes an echo device on loopback, which the TCP and UDP tests talk to. Several
 * tests also run the zentap-cli program at ZENTAP_CLI_PATH against that device while the event
 * loop keeps turning. Helpers write payload and profile files into the folder and read saved JSON
 * back for comparison.
 */
#include "app/app_resource.h"
#include "app/command_table.h"
#include "app/limits_verdict.h"
#include "app/main_frame.h"
#include "app/progress_dlg.h"
#include "app/recent_file_list.h"
#include "app/status_panes.h"
#include "app/widget_host.h"
#include "app/zentap_app.h"
#include "app/zentap_form.h"
#include "demo_window.h"
#include "dialogs/limits_dlg.h"
#include "engine/zentap_view.h"
#include "modal_answerer.h"
#include "round_reports.h"
#include "view/profile.h"
#include "view/resource.h"
#include "view/run_profile.h"
#include "view_test_seam.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QNetworkDatagram>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <memory>

class TestZentapApp : public QObject {
    Q_OBJECT
private slots:
    // Test mode keeps QStandardPaths away from the user's real locations.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init();
    // Only the folder is kept between calls. Applications, frames and answerers are locals of each
    // test.
    void cleanup() { m_pDir.reset(); }

    void startTitleThenNewDocument();
    void exitClosesWindow();
    void unregisterSwitch_data();
    void unregisterSwitch();
    void documentArgument_data();
    void documentArgument();
    void recentFileList();
    void demoProposesEchoDevice();
    void demoWindowRunsTcpFileTest();
    void dropLoadsFile();
    void testKeysRunTests_data();
    void testKeysRunTests();
    void copiedCommandLineRepeatsTest_data();
    void copiedCommandLineRepeatsTest();
    void savedProfileRunsOnTheCommandLine_data();
    void savedProfileRunsOnTheCommandLine();
    void commandLineProfileLoadsInTheWindow_data();
    void commandLineProfileLoadsInTheWindow();
    void badProfileIsRefusedWithItsKey_data();
    void badProfileIsRefusedWithItsKey();
    void profileWhoseFileFailsChangesNothing();
    void latencyAndSweepProfilesRoundTrip_data();
    void latencyAndSweepProfilesRoundTrip();
    void udpPeerThatIsOurOwnSocketIsRefused_data();
    void udpPeerThatIsOurOwnSocketIsRefused();

private:
    // Every application of a test opens this same ini path inside the test's folder.
    QString IniPath() const { return m_pDir->filePath(QStringLiteral("zentap.ini")); }
    // Writes 64 KiB under a name holding a space and returns its path, or an empty string when the
    // file cannot be opened.
    QString WritePayload();
    // Runs one file test of the demo window, over TCP or UDP, answering its dialogs.
    static void RunFileTest(CMainFrame& frame, bool bUdp);
    // The demo window after one file test of strFile, over TCP or UDP.
    std::unique_ptr<CZentapApp> DemoAfterFileTest(const QString& strFile, bool bUdp);
    // Returns an empty object when the file cannot be opened or does not parse as a JSON object.
    static QJsonObject ReadJson(const QString& strPath);
    // A file of the test's folder with this text; empty when it could not be written.
    QString WriteText(const QString& strName, const QByteArray& text);
    std::unique_ptr<QTemporaryDir> m_pDir;
};

void TestZentapApp::init() {
    m_pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pDir->isValid());
}

void TestZentapApp::startTitleThenNewDocument() {
    CZentapApp app(IniPath());
    CModalAnswerer answerer;
    // With no arguments there is neither a document nor a switch, so the window opens under the
    // program's title.
    QVERIFY(app.InitInstance({}));
    CMainFrame* pFrame = app.GetMainFrame();
    QVERIFY(pFrame && pFrame->isVisible());
    QCOMPARE(pFrame->windowTitle(), QStringLiteral("Varnix Loopback Test Program."));
    QVERIFY(!pFrame->GetForm().ProgressDlg().isVisible());

    pFrame->GetCommandAction(ID_FILE_NEW)->trigger();
    QCOMPARE(pFrame->windowTitle(), QStringLiteral("Untitled - Zentap"));
    QVERIFY(!pFrame->GetForm().ProgressDlg().isVisible());
    // Neither start-up nor File > New showed any modal.
    QCOMPARE(answerer.Seen(), QStringList());
}

void TestZentapApp::exitClosesWindow() {
    CZentapApp app(IniPath());
    QVERIFY(app.InitInstance({}));
    CMainFrame* pFrame = app.GetMainFrame();
    // The progress dialog is shown first, so the test also checks that exit closes it.
    pFrame->GetHost().ShowProgress(true);
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    // Exit from inside the application's loop, which then ends with the last window.
    QTimer::singleShot(0, pFrame->GetCommandAction(ID_APP_EXIT), &QAction::trigger);
    QCOMPARE(QApplication::exec(), 0);
    // lastWindowClosed fires exactly once: the progress dialog does not keep the application
    // alive.
    QCOMPARE(lastClosed.count(), 1);
    QVERIFY(!pFrame->isVisible());
    QVERIFY(!pFrame->GetForm().ProgressDlg().isVisible());
}

void TestZentapApp::unregisterSwitch_data() {
    QTest::addColumn<QString>("strSwitch");
    QTest::newRow("/Unregister") << "/Unregister";
    QTest::newRow("-Unregister") << "-Unregister";
    QTest::newRow("/Unregserver") << "/Unregserver";
    QTest::newRow("-Unregserver") << "-Unregserver";
    // Switches are matched regardless of case.
    QTest::newRow("any case") << "/UNREGISTER";
}

void TestZentapApp::unregisterSwitch() {
    QFETCH(QString, strSwitch);
    {
        // Written in its own scope, so this CProfile is gone before the application opens the same
        // file.
        CProfile profile(IniPath());
        profile.WriteProfileInt(QStringLiteral("Zentap"), QStringLiteral("TCP_DEST_Port"), 5000);
    }
    CZentapApp app(IniPath());
    QString strCaption;
    CModalAnswerer answerer;
    answerer.Queue([&](QWidget* pBox) {
        strCaption = pBox->windowTitle();
        static_cast<QMessageBox*>(pBox)->button(QMessageBox::Ok)->click();
    });
    // An unregister switch makes InitInstance return false after one box titled "Zentap", and no
    // main frame is built.
    QVERIFY(!app.InitInstance({strSwitch}));
    QVERIFY(answerer.AllAnswered());
    QCOMPARE(strCaption, QStringLiteral("Zentap"));
    QVERIFY(app.GetMainFrame() == nullptr);
    // The port written above is gone: the switch empties the stored settings.
    QVERIFY(app.GetProfile().Settings().allKeys().isEmpty());
}

void TestZentapApp::documentArgument_data() {
    QTest::addColumn<bool>("bExists");
    QTest::newRow("existing file") << true;
    QTest::newRow("missing file") << false;
}

void TestZentapApp::documentArgument() {
    QFETCH(bool, bExists);
    const QString strPath = m_pDir->filePath(QStringLiteral("payload.bin"));
    if (bExists) {
        QFile file(strPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 13 bytes, checked afterwards to show that opening the document leaves its content alone.
        file.write("kept as it is");
    }
    CZentapApp app(IniPath());
    CModalAnswerer answerer;
    // InitInstance succeeds exactly when the named file exists.
    QCOMPARE(app.InitInstance({strPath}), bExists);
    // Only the failure to open is reported.
    QCOMPARE(answerer.Seen(), bExists ? QStringList() : QStringList{QStringLiteral("Zentap")});
    // Only a file that opened enters the recent list.
    QCOMPARE(CRecentFileList(app.GetProfile()).GetPaths(),
             bExists ? QStringList{strPath} : QStringList());
    if (bExists) {
        QCOMPARE(app.GetMainFrame()->windowTitle(),
                 QStringLiteral("Varnix Loopback Test Program."));
        QCOMPARE(QFileInfo(strPath).size(), qint64(13));
    }
}

void TestZentapApp::recentFileList() {
    CProfile profile(IniPath());
    CRecentFileList recent(profile);
    const QStringList names{"a", "b", "c", "d", "e"};
    for (const QString& strName : names)
        recent.Add(m_pDir->filePath(strName));
    // After a to e the list holds e, d, c, b, because a falls off past four. Adding c again moves
    // it to the front, giving c, e, d, b.
    recent.Add(m_pDir->filePath(QStringLiteral("c")));
    // Newest first, no duplicates, room for four.
    QCOMPARE(recent.GetPaths(), (QStringList{m_pDir->filePath("c"), m_pDir->filePath("e"),
                                             m_pDir->filePath("d"), m_pDir->filePath("b")}));
    // File4 holds the oldest of the four entries.
    QCOMPARE(profile.GetProfileString(QStringLiteral("Recent File List"), QStringLiteral("File4")),
             m_pDir->filePath("b"));
}

void TestZentapApp::demoProposesEchoDevice() {
    CZentapApp app(IniPath());
    QVERIFY(app.InitInstance({QStringLiteral("--demo")}));
    // "--demo" starts an echo device, and its ports are written into the profile as the dialogs'
    // proposals.
    QVERIFY(app.GetEchoDevice());
    CProfile& profile = app.GetProfile();
    const QString strSection = QStringLiteral("Zentap");
    QCOMPARE(profile.GetProfileString(strSection, QStringLiteral("TCP_DEST_IP")),
             QStringLiteral("127.0.0.1"));
    QCOMPARE(profile.GetProfileString(strSection, QStringLiteral("UDP_DEST_IP")),
             QStringLiteral("127.0.0.1"));
    // Read back as integers and narrowed to quint16 for the sockets.
    const auto nTcpPort = quint16(profile.GetProfileInt(strSection, "TCP_DEST_Port", 0));
    const auto nUdpPort = quint16(profile.GetProfileInt(strSection, "UDP_DEST_Port", 0));

    // What the dialogs propose answers as an echo device does.
    QTcpSocket tcp;
    tcp.connectToHost(QHostAddress::LocalHost, nTcpPort);
    tcp.write("tcp echo");
    // QTRY keeps the event loop running, which is where the in-process echo device answers. 8 is
    // the length of "tcp echo".
    QTRY_COMPARE(tcp.bytesAvailable(), qint64(8));
    QCOMPARE(tcp.readAll(), QByteArray("tcp echo"));
    QUdpSocket udp;
    udp.writeDatagram("udp echo", QHostAddress::LocalHost, nUdpPort);
    QTRY_VERIFY(udp.hasPendingDatagrams());
    QCOMPARE(udp.receiveDatagram().data(), QByteArray("udp echo"));

    // The store the application was given is left alone.
    QVERIFY(!QFile::exists(IniPath()));
}

void TestZentapApp::demoWindowRunsTcpFileTest() {
    const QString strFile = m_pDir->filePath(QStringLiteral("payload.bin"));
    // The byte pattern i * 7, truncated to char, makes the content vary, so a misplaced byte would
    // not echo back equal.
    QByteArray payload(65536, Qt::Uninitialized);
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7);
    QFile file(strFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(payload);
    file.close();

    CZentapApp app(IniPath());
    QVERIFY(app.InitInstance({QStringLiteral("--demo")}));
    CMainFrame* pFrame = app.GetMainFrame();
    // Kept as a string, to compare with the text of the dialog's port field.
    const QString strTcpPort =
        app.GetProfile().GetProfileString(QStringLiteral("Zentap"), "TCP_DEST_Port");

    // Connect: the peer dialog proposes the echo device as it stands.
    QString strProposedIp;
    QString strProposedPort;
    CModalAnswerer answerer;
    // The first callback answers the peer dialog with its proposals unchanged, and the second
    // closes the result box. They are queued in that order because the dialogs appear in that
    // order.
    answerer.Queue([&](QWidget* pDialog) {
        strProposedIp = pDialog->findChild<QLineEdit*>(QStringLiteral("IDC_PEER_IP"))->text();
        strProposedPort = pDialog->findChild<QLineEdit*>(QStringLiteral("IDC_PEER_PORT"))->text();
        pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"))->click();
    });
    QString strConnected;
    answerer.Queue([&](QWidget* pBox) {
        strConnected = static_cast<QMessageBox*>(pBox)->text();
        static_cast<QMessageBox*>(pBox)->button(QMessageBox::Ok)->click();
    });
    pFrame->GetCommandAction(ID_TCP_CONNECT)->trigger();
    // Connecting finishes asynchronously, so the answers are waited for rather than checked at
    // once.
    QTRY_VERIFY(answerer.AllAnswered());
    QCOMPARE(strProposedIp, QStringLiteral("127.0.0.1"));
    QCOMPARE(strProposedPort, strTcpPort);
    QCOMPARE(strConnected, QStringLiteral("Connected"));
    // The file test action is enabled only once connected, so the test waits for it.
    QTRY_VERIFY(pFrame->GetCommandAction(ID_TCP_FILE_TEST)->isEnabled());

    // The toolbar's TS asks for the file, sends it and logs the round.
    answerer.Queue([&](QWidget* pDialog) {
        static_cast<QFileDialog*>(pDialog)->selectFile(strFile);
        static_cast<QDialog*>(pDialog)->accept();
    });
    // The third argument of each Reported signal is compared with the payload's byte count.
    CRoundReports reports(pFrame->GetView());
    QSignalSpy rounds(&reports, &CRoundReports::Reported);
    pFrame->GetCommandAction(ID_TCP_FILE_TEST)->trigger();
    QVERIFY(answerer.AllAnswered());
    // wait runs the loop until the first round is reported.
    QVERIFY(rounds.wait());
    QCOMPARE(rounds.first().at(2).toUInt(), quint32(payload.size()));
    QCOMPARE(pFrame->GetHost().GetLogLineCount(), 4);
    QTRY_VERIFY(!pFrame->GetForm().ProgressDlg().isVisible());
    // Three modals in all: the peer dialog, the "Connected" box and the file dialog.
    QCOMPARE(answerer.Seen().size(), 3);
}

QString TestZentapApp::WritePayload() {
    // The space in the name is what the command-line tests later see quoted for the shell.
    const QString strFile = m_pDir->filePath(QStringLiteral("dropped payload.bin"));
    QByteArray payload(65536, Qt::Uninitialized);
    // The i * 13 pattern, truncated to char, varies the content in the same way as the demo test's
    // payload does.
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 13);
    QFile file(strFile);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(payload);
    return strFile;
}

void TestZentapApp::dropLoadsFile() {
    const QString strFile = WritePayload();
    CZentapApp app(IniPath());
    QVERIFY(app.InitInstance({QStringLiteral("--demo")}));
    CMainFrame* pFrame = app.GetMainFrame();
    CModalAnswerer answerer;
    // DropFile and Seam reach into the frame and view for the test, without any dialog.
    DropFile(*pFrame, strFile);
    // Loaded without a dialog, and shown in its pane.
    QCOMPARE(answerer.Seen(), QStringList());
    QVERIFY(Seam(pFrame->GetView()).m_bFileLoaded);
    QCOMPARE(Seam(pFrame->GetView()).m_strFilePath, strFile);
    QCOMPARE(pFrame->GetStatusPanes().FilePane().text(),
             QStringLiteral("dropped payload.bin, 64.0 KiB"));
    // Remembered, and proposed by the next File > Open.
    QCOMPARE(CRecentFileList(app.GetProfile(), g_strRecentTestFiles).GetPaths(),
             QStringList{strFile});
    QString strProposed;
    answerer.Queue([&](QWidget* pDialog) {
        auto* pFiles = static_cast<QFileDialog*>(pDialog);
        // The dialog's preselected file is read, and the dialog is then rejected so nothing is
        // loaded again.
        strProposed = pFiles->selectedFiles().value(0);
        pFiles->reject();
    });
    pFrame->GetCommandAction(ID_FILE_OPEN)->trigger();
    QVERIFY(answerer.AllAnswered());
    QCOMPARE(strProposed, strFile);
}

void TestZentapApp::testKeysRunTests_data() {
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<bool>("bUdp");
    QTest::addColumn<int>("nCount"); // the test count answered; 0 when not asked
    QTest::addColumn<int>("nRounds");
    // Plain keys run one round without asking for a count. With Shift, a count is asked, answered
    // with 2, and two rounds follow.
    QTest::newRow("TCP file Ctrl+T") << (Qt::CTRL | Qt::Key_T) << false << 0 << 1;
    QTest::newRow("UDP file Ctrl+U") << (Qt::CTRL | Qt::Key_U) << true << 0 << 1;
    QTest::newRow("TCP repeat Ctrl+Shift+T")
        << (Qt::CTRL | Qt::SHIFT | Qt::Key_T) << false << 2 << 2;
    QTest::newRow("UDP repeat Ctrl+Shift+U")
        << (Qt::CTRL | Qt::SHIFT | Qt::Key_U) << true << 2 << 2;
}

void TestZentapApp::testKeysRunTests() {
    QFETCH(QKeyCombination, key);
    QFETCH(bool, bUdp);
    QFETCH(int, nCount);
    QFETCH(int, nRounds);
    const QString strFile = WritePayload();
    CZentapApp app(IniPath());
    QVERIFY(app.InitInstance({QStringLiteral("--demo")}));
    CMainFrame* pFrame = app.GetMainFrame();
    // TCP needs a connection before its file test. UDP instead asks for its peer in the dialog
    // queued below.
    if (!bUdp)
        ConnectDemoTcp(*pFrame);
    DropFile(*pFrame, strFile);
    // The keys are the window's: it has the keyboard again once the boxes are gone.
    pFrame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(pFrame));

    CModalAnswerer answerer;
    if (bUdp)
        answerer.Queue([](QWidget* pDialog) {
            pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"))->click();
        });
    if (nCount > 0)
        answerer.Queue([nCount](QWidget* pDialog) {
            pDialog->findChild<QLineEdit*>(QStringLiteral("IDC_TEST_COUNT"))
                ->setText(QString::number(nCount));
            pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"))->click();
        });
    QSignalSpy rounds(&pFrame->GetView(), &CZentapView::RoundFinished);
    // The key goes to the log edit, a child of the window, so it reaches the window's shortcuts.
    QTest::keyClick(&pFrame->GetForm().LogEdit(), key.key(), key.keyboardModifiers());
    QTRY_VERIFY(answerer.AllAnswered());
    // Up to 10 s for all rounds, since they finish over the loop.
    QTRY_COMPARE_WITH_TIMEOUT(rounds.count(), nRounds, 10000);
    for (const QList<QVariant>& round : rounds)
        QCOMPARE(round.at(0).value<CRoundOutcome>().nVerdict, ERoundVerdict::Verified);
    QTRY_VERIFY(!pFrame->GetView().IsBusy());
    // After a test, the series pane shows a rate in Mbps.
    QVERIFY(pFrame->GetStatusPanes().SeriesPane().text().contains(QLatin1String("Mbps")));
    // With every state pane at its longest, the bar's message still shows whole.
    pFrame->statusBar()->clearMessage();
    // The "idle" label is looked up by its object name among the status bar's children.
    auto* pIdle = pFrame->statusBar()->findChild<QLabel*>(QStringLiteral("idle"));
    QTRY_VERIFY2(
        pIdle->width() >= pIdle->sizeHint().width(),
        qPrintable(QStringLiteral("%1 < %2").arg(pIdle->width()).arg(pIdle->sizeHint().width())));
}

void TestZentapApp::copiedCommandLineRepeatsTest_data() {
    QTest::addColumn<bool>("bUdp");
    QTest::addColumn<double>("dMinEchoMbps"); // the window's limits; zero for none
    QTest::addColumn<unsigned>("nMaxMismatches");
    QTest::addColumn<QString>("strLimitArgs");
    // An empty strLimitArgs makes the endsWith check below trivially true, so with no limits only
    // the prefix is checked.
    QTest::newRow("tcp") << false << 0.0 << 0u << "";
    QTest::newRow("udp") << true << 0.0 << 0u << "";
    // Limits of 0.001 Mbps and 2 mismatches must appear at the end of the copied command.
    QTest::newRow("tcp, limits held")
        << false << 0.001 << 2u << " --min-echo-mbps 0.001 --max-mismatches 2";
}

// QVERIFY inside this static helper returns only from the helper, so callers check
// currentTestFailed afterwards.
void TestZentapApp::RunFileTest(CMainFrame& frame, bool bUdp) {
    if (!bUdp)
        ConnectDemoTcp(frame);
    CModalAnswerer answerer;
    if (bUdp)
        answerer.Queue([](QWidget* pDialog) {
            pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"))->click();
        });
    QSignalSpy rounds(&frame.GetView(), &CZentapView::RoundFinished);
    frame.GetCommandAction(bUdp ? ID_UDP_FILE_TEST : ID_TCP_FILE_TEST)->trigger();
    // Waits up to 10 s for exactly one round, then for the view to be idle again.
    QTRY_COMPARE_WITH_TIMEOUT(rounds.count(), 1, 10000);
    QTRY_VERIFY(!frame.GetView().IsBusy());
}

QString TestZentapApp::WriteText(const QString& strName, const QByteArray& text) {
    const QString strPath = m_pDir->filePath(strName);
    QFile file(strPath);
    // A short write counts as a failure, as does an open that fails.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return QString();
    return strPath;
}

QJsonObject TestZentapApp::ReadJson(const QString& strPath) {
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                          : QJsonObject();
}

// Returns null when start-up fails. Failures inside RunFileTest are left for the caller to see
// through currentTestFailed.
std::unique_ptr<CZentapApp> TestZentapApp::DemoAfterFileTest(const QString& strFile, bool bUdp) {
    auto pApp = std::make_unique<CZentapApp>(IniPath());
    if (!pApp->InitInstance({QStringLiteral("--demo")}))
        return nullptr;
    DropFile(*pApp->GetMainFrame(), strFile);
    RunFileTest(*pApp->GetMainFrame(), bUdp);
    return pApp;
}

void TestZentapApp::copiedCommandLineRepeatsTest() {
    QFETCH(bool, bUdp);
    QFETCH(double, dMinEchoMbps);
    QFETCH(unsigned, nMaxMismatches);
    QFETCH(QString, strLimitArgs);
    const QString strFile = WritePayload();
    const std::unique_ptr<CZentapApp> pApp = DemoAfterFileTest(strFile, bUdp);
    // Covers both a failed start-up and a failure recorded inside the helper.
    QVERIFY(pApp && !QTest::currentTestFailed());
    CZentapApp& app = *pApp;
    CMainFrame* pFrame = app.GetMainFrame();
    // Only the row's minimum echo rate and mismatch cap are set; the other fields are zero or
    // false.
    StoreLimits(app.GetProfile(), {dMinEchoMbps, 0, nMaxMismatches, 0, false, 0});
    // Reload makes the verdict read the limits just stored, before the command line is copied.
    pFrame->GetLimitsVerdict().Reload();

    pFrame->GetCommandAction(ID_COPY_COMMAND_LINE)->trigger();
    // ID_COPY_COMMAND_LINE leaves the command on the clipboard, and it is read from there.
    const QString strCommand = QGuiApplication::clipboard()->text();
    QVERIFY2(strCommand.startsWith(bUdp ? QLatin1String("zentap-cli udp ")
                                        : QLatin1String("zentap-cli tcp ")),
             qPrintable(strCommand));
    QVERIFY2(strCommand.endsWith(strLimitArgs), qPrintable(strCommand));

    // A shell runs it, as a user pasting it would, against the same device and file.
    CProfile& profile = app.GetProfile();
    // Expected to be loopback with the port the demo stored for this protocol.
    const QString strPeer =
        QStringLiteral("127.0.0.1:%1")
            .arg(profile.GetProfileString(QStringLiteral("Zentap"),
                                          bUdp ? "UDP_DEST_Port" : "TCP_DEST_Port"));
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The folder of ZENTAP_CLI_PATH is put in front of PATH, so the shell finds "zentap-cli" by
    // the bare name the copied command uses.
    env.insert(QStringLiteral("PATH"), QFileInfo(QStringLiteral(ZENTAP_CLI_PATH)).absolutePath() +
                                           QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    cli.setProcessEnvironment(env);
    // The loop keeps running meanwhile: the demo's echo device answers on it.
    QSignalSpy finished(&cli, &QProcess::finished);
    // " --json" is appended, so the output can be parsed and checked below.
    cli.start(QStringLiteral("/bin/sh"),
              {QStringLiteral("-c"), strCommand + QStringLiteral(" --json")});
    // Waiting on the spy runs the event loop, so the echo device can answer the child process.
    QVERIFY(finished.wait(30000));
    QVERIFY2(cli.exitCode() == 0,
             qPrintable(strCommand + QLatin1Char('\n') + cli.readAllStandardError()));
    // The result must name the same peer and file, and its verdict must be ok.
    const QJsonObject result = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
    QCOMPARE(result.value(QStringLiteral("peer")).toString(), strPeer);
    QCOMPARE(result.value(QStringLiteral("file")).toString(), strFile);
    QVERIFY(
        result.value(QStringLiteral("verdict")).toObject().value(QStringLiteral("ok")).toBool());
}

void TestZentapApp::savedProfileRunsOnTheCommandLine_data() {
    // The same rows are reused, though this test fetches only bUdp.
    copiedCommandLineRepeatsTest_data();
}

// The window's setup saved as a profile runs unchanged with zentap-cli run.
void TestZentapApp::savedProfileRunsOnTheCommandLine() {
    QFETCH(bool, bUdp);
    const QString strFile = WritePayload();
    const std::unique_ptr<CZentapApp> pApp = DemoAfterFileTest(strFile, bUdp);
    QVERIFY(pApp && !QTest::currentTestFailed());
    CMainFrame* pFrame = pApp->GetMainFrame();
    const QString strProfile = m_pDir->filePath(QStringLiteral("saved.json"));
    // SaveProfile writes the window's current setup, after the file test, to this JSON file.
    QVERIFY(pFrame->SaveProfile(strProfile));
    const QJsonObject saved = ReadJson(strProfile);
    QCOMPARE(saved["command"].toString(), bUdp ? QStringLiteral("udp") : QStringLiteral("tcp"));
    // Beside the profile, the file is named relative to it.
    QCOMPARE(saved["file"].toString(), QFileInfo(strFile).fileName());

    QProcess cli;
    QSignalSpy finished(&cli, &QProcess::finished);
    // The loop keeps running meanwhile: the demo's echo device answers on it.
    cli.start(QStringLiteral(ZENTAP_CLI_PATH),
              {QStringLiteral("run"), strProfile, QStringLiteral("--json")});
    QVERIFY(finished.wait(30000));
    QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
    const QJsonObject result = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
    // A TCP profile keeps its peer under "connect" and a UDP one under "peer", while the result
    // always names it "peer".
    QCOMPARE(result["peer"].toString(), saved[bUdp ? "peer" : "connect"].toString());
    QCOMPARE(result["file"].toString(), strFile);
}

void TestZentapApp::commandLineProfileLoadsInTheWindow_data() {
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<QString>("strCommandLine"); // what Copy as Command Line then says
    QTest::newRow("tcp, connect, rounds, limits and long-run keys")
        << QByteArray(
               R"({"command": "tcp", "connect": "192.0.2.7:5001", "file": "dropped payload.bin",
                         "rounds": 5, "min-echo-mbps": 80, "reconnect": true,
                         "summary-every": 10, "junit": "lab.xml"})")
        << "zentap-cli tcp --connect 192.0.2.7:5001 --file %FILE% --rounds 5 --min-echo-mbps 80";
    QTest::newRow("tcp, listen, endless")
        << QByteArray(R"({"command": "tcp", "listen": 3001, "file": "dropped payload.bin",
                         "infinite": true})")
        << "zentap-cli tcp --listen 3001 --file %FILE% --infinite";
    QTest::newRow("tcp, a timed series")
        << QByteArray(
               R"({"command": "tcp", "connect": "192.0.2.7:5001", "file": "dropped payload.bin",
                         "duration": "8h", "gap-ms": 0, "max-drift": "10%"})")
        << "zentap-cli tcp --connect 192.0.2.7:5001 --file %FILE% --infinite";
    QTest::newRow("udp, local port, one round")
        << QByteArray(R"({"command": "udp", "peer": "192.0.2.7:3001", "local-port": 3002,
                         "file": "dropped payload.bin", "max-mismatches": 2})")
        << "zentap-cli udp --peer 192.0.2.7:3001 --local-port 3002 --file %FILE% "
           "--max-mismatches 2";
}

// A profile written for zentap-cli opens in the window with the same fields: the window's
// own (a file test's limits among them), and the ones it keeps aside, saved back as they came.
void TestZentapApp::commandLineProfileLoadsInTheWindow() {
    QFETCH(QByteArray, profile);
    QFETCH(QString, strCommandLine);
    const QString strFile = WritePayload();
    // Saved beside the payload, so the profile's relative "file" key resolves to it.
    const QString strProfile = WriteText(QStringLiteral("lab.json"), profile);
    QVERIFY(!strProfile.isEmpty());
    CZentapApp app(IniPath());
    QVERIFY(app.InitInstance({}));
    CMainFrame* pFrame = app.GetMainFrame();
    CModalAnswerer answerer;
    QVERIFY(pFrame->OpenProfile(strProfile));
    // A valid profile opens without any box.
    QCOMPARE(answerer.Seen(), QStringList());
    QVERIFY(Seam(pFrame->GetView()).m_bFileLoaded);
    QCOMPARE(Seam(pFrame->GetView()).m_strFilePath, strFile);
    // The path holds a space: the command line quotes it for the shell.
    QCOMPARE(
        pFrame->RepeatCommandLine(),
        QString(strCommandLine).replace("%FILE%", QLatin1Char('\'') + strFile + QLatin1Char('\'')));

    const QString strSaved = m_pDir->filePath(QStringLiteral("again.json"));
    QVERIFY(pFrame->SaveProfile(strSaved));
    // The saved JSON equals the input exactly, kept-aside keys included.
    QCOMPARE(ReadJson(strSaved), QJsonDocument::fromJson(profile).object());
}

void TestZentapApp::badProfileIsRefusedWithItsKey_data() {
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<QString>("strText");
    // Each strText only needs to appear within the shown message.
    QTest::newRow("not JSON") << QByteArray("{") << "not JSON";
    QTest::newRow("unknown key") << QByteArray(R"({"command": "tcp", "peers": "x"})")
                                 << "unknown key \"peers\" for tcp";
    QTest::newRow("a peer that is no HOST:PORT")
        << QByteArray(R"({"command": "tcp", "connect": "192.0.2.7"})")
        << "Key \"connect\" of the profile: expected HOST:PORT.";
    QTest::newRow("rounds out of range")
        << QByteArray(R"({"command": "udp", "rounds": 70000})") << "Key \"rounds\" of the profile";
    QTest::newRow("a latency window of none")
        << QByteArray(R"({"command": "latency", "peer": "192.0.2.7:3000", "window": 0})")
        << "Key \"window\" of the profile";
    QTest::newRow("a sweep without sizes")
        << QByteArray(R"({"command": "sweep udp", "peer": "192.0.2.7:3000", "rounds": 2})")
        << "The sweep profile names no sizes";
    QTest::newRow("a sweep's preset the window does not know")
        << QByteArray(R"({"command": "sweep tcp", "peer": "192.0.2.7:3000", "preset": "all"})")
        << "Key \"preset\" of the profile: expected boundaries.";
    QTest::newRow("a test the window does not run")
        << QByteArray(R"({"command": "ping", "peer": "192.0.2.7:3000"})")
        << "run a ping profile with 'zentap-cli run'";
}

void TestZentapApp::badProfileIsRefusedWithItsKey() {
    QFETCH(QByteArray, profile);
    QFETCH(QString, strText);
    const QString strProfile = WriteText(QStringLiteral("bad.json"), profile);
    QVERIFY(!strProfile.isEmpty());
    CZentapApp app(IniPath());
    QVERIFY(app.InitInstance({}));
    CMainFrame* pFrame = app.GetMainFrame();
    // Recorded before the refused open, to show afterwards that nothing changed.
    const QString strBefore = pFrame->RepeatCommandLine();
    QString strShown;
    CModalAnswerer answerer;
    // QueueOk answers the next box with OK, leaving its text in strShown for the check below.
    answerer.QueueOk(strShown);
    QVERIFY(!pFrame->OpenProfile(strProfile));
    QVERIFY2(strShown.contains(strText), qPrintable(strShown));
    // Nothing of a refused profile is taken.
    QCOMPARE(pFrame->RepeatCommandLine(), strBefore);
}

// A profile whose test file cannot be loaded is refused whole: the limits, the settings and
// the file loaded before all stay as they were.
void TestZentapApp::profileWhoseFileFailsChangesNothing() {
    const QString strFile = WritePayload();
    // The good profile sets a peer, the payload and a limit.
    const QString strGood =
        WriteText(QStringLiteral("good.json"),
                  R"({"command": "udp", "peer": "192.0.2.7:3001", "file": "dropped payload.bin",
            "min-echo-mbps": 5})");
    // The bad profile differs in peer, file, limit and window, so any partial take would change
    // the command line.
    const QString strBad = WriteText(QStringLiteral("bad.json"),
                                     R"({"command": "udp", "peer": "192.0.2.8:3001",
                                         "file": "missing.bin", "min-echo-mbps": 80,
                                         "window": 8})");
    QVERIFY(!strGood.isEmpty() && !strBad.isEmpty());
    CZentapApp app(IniPath());
    QVERIFY(app.InitInstance({}));
    CMainFrame* pFrame = app.GetMainFrame();
    QVERIFY(pFrame->OpenProfile(strGood));
    const QString strBefore = pFrame->RepeatCommandLine();
    QString strShown;
    CModalAnswerer answerer;
    answerer.QueueOk(strShown);
    QVERIFY(!pFrame->OpenProfile(strBad));
    // The refusal names the missing file.
    QVERIFY2(strShown.contains(QLatin1String("missing.bin")), qPrintable(strShown));
    QCOMPARE(pFrame->RepeatCommandLine(), strBefore);
    QVERIFY(Seam(pFrame->GetView()).m_bFileLoaded);
    // The file loaded by the good profile is still loaded.
    QCOMPARE(Seam(pFrame->GetView()).m_strFilePath, strFile);
}

void TestZentapApp::latencyAndSweepProfilesRoundTrip_data() {
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<QByteArray>("chosenBefore"); // a profile opened first, of another test
    // Some rows open this UDP profile first, so a switch from another test type is also covered.
    const QByteArray udp = R"({"command": "udp", "peer": "192.0.2.9:3001", "rounds": 4})";
    QTest::newRow("latency over UDP, with keys the window keeps aside")
        << QByteArray(R"({"command": "latency", "peer": "192.0.2.7:3001", "count": 50,
                         "interval-ms": 2.5, "size": 100, "wait-ms": 500, "window": 4,
                         "max-loss": "2%", "max-mismatches": 3, "junit": "lab.xml"})")
        << udp;
    QTest::newRow("latency over TCP for a time")
        << QByteArray(R"({"command": "latency", "peer": "192.0.2.7:5001", "tcp": true,
                         "duration": "10s", "interval-ms": 0, "size": 64, "wait-ms": 1000,
                         "window": 1, "sndbuf": 65536})")
        << QByteArray();
    QTest::newRow("sweep tcp, a list of sizes")
        << QByteArray(R"({"command": "sweep tcp", "peer": "192.0.2.7:5001",
                         "sizes": "100, 1000, 4096", "rounds": 2, "json": true})")
        << udp;
    QTest::newRow("sweep udp, a range")
        << QByteArray(R"({"command": "sweep udp", "peer": "192.0.2.7:3001", "from": 64,
                         "to": 1472, "step": 128, "rounds": 3, "csv": "sweep.csv"})")
        << QByteArray();
    QTest::newRow("sweep udp, the boundaries")
        << QByteArray(R"({"command": "sweep udp", "peer": "192.0.2.7:3001",
                         "preset": "boundaries", "rounds": 1})")
        << QByteArray();
}

// A latency or sweep profile opens in the window, whose dialogs then propose its answers, and
// Save Profile writes it back as it came, whatever test was opened before.
void TestZentapApp::latencyAndSweepProfilesRoundTrip() {
    QFETCH(QByteArray, profile);
    QFETCH(QByteArray, chosenBefore);
    const QString strProfile = WriteText(QStringLiteral("lab.json"), profile);
    QVERIFY(!strProfile.isEmpty());
    CZentapApp app(IniPath());
    QVERIFY(app.InitInstance({}));
    CMainFrame* pFrame = app.GetMainFrame();
    CModalAnswerer answerer;
    if (!chosenBefore.isEmpty())
        QVERIFY(pFrame->OpenProfile(WriteText(QStringLiteral("before.json"), chosenBefore)));
    QVERIFY(pFrame->OpenProfile(strProfile));
    // Neither open showed a box.
    QCOMPARE(answerer.Seen(), QStringList());

    const QString strSaved = m_pDir->filePath(QStringLiteral("again.json"));
    QVERIFY(pFrame->SaveProfile(strSaved));
    QCOMPARE(ReadJson(strSaved), QJsonDocument::fromJson(profile).object());
    // And the command line takes what the window wrote.
    QString strError;
    // ReadTestProfile must accept what the window saved, and its error text is shown if it does
    // not.
    QVERIFY2(ReadTestProfile(strSaved, strError), qPrintable(strError));
}

void TestZentapApp::udpPeerThatIsOurOwnSocketIsRefused_data() {
    QTest::addColumn<QString>("strHost");
    QTest::addColumn<bool>("bSendDialog"); // asked by UDP Send, not by a file test's peer dialog
    // Rows that ask through the file test use that test's peer dialog, and the last row uses the
    // UDP Send dialog.
    QTest::newRow("this machine by address") << "127.0.0.1" << false;
    QTest::newRow("this machine by name") << "localhost" << false;
    QTest::newRow("another loopback address, the socket on all") << "127.0.0.2" << false;
    QTest::newRow("by name, from UDP Send") << "localhost" << true;
}

// A UDP peer on the tester's own port and address would echo each datagram itself and
// "verify" with no device: refused with why, and no peer is taken.
void TestZentapApp::udpPeerThatIsOurOwnSocketIsRefused() {
    QFETCH(QString, strHost);
    QFETCH(bool, bSendDialog);
    QUdpSocket probe;
    // Binding to port 0 lets the system pick a free port. The socket is then closed so the
    // application can bind that port.
    QVERIFY(probe.bind(QHostAddress::AnyIPv4, 0));
    const quint16 nPort = probe.localPort();
    probe.close();
    CZentapApp app(IniPath());
    QVERIFY(app.InitInstance({}));
    CMainFrame* pFrame = app.GetMainFrame();
    DropFile(*pFrame, WritePayload());
    CModalAnswerer answerer;
    answerer.Queue([nPort](QWidget* pDialog) {
        // The application's UDP socket is opened on that port.
        pDialog->findChild<QLineEdit*>(QStringLiteral("IDC_PORT_NUMBER"))
            ->setText(QString::number(nPort));
        pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"))->click();
    });
    pFrame->GetCommandAction(ID_UDP_OPEN)->trigger();
    QVERIFY(answerer.AllAnswered());

    // The two dialogs give their peer fields different object names.
    const QString strIp =
        bSendDialog ? QStringLiteral("IDC_SEND_PEER_IP") : QStringLiteral("IDC_PEER_IP");
    const QString strPort =
        bSendDialog ? QStringLiteral("IDC_SEND_PEER_PORT") : QStringLiteral("IDC_PEER_PORT");
    // The peer is set to this machine and the application's own port.
    answerer.Queue([&](QWidget* pDialog) {
        pDialog->findChild<QLineEdit*>(strIp)->setText(strHost);
        pDialog->findChild<QLineEdit*>(strPort)->setText(QString::number(nPort));
        pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"))->click();
    });
    QString strShown;
    answerer.QueueOk(strShown);
    pFrame->GetCommandAction(bSendDialog ? ID_UDP_SEND : ID_UDP_FILE_TEST)->trigger();
    QTRY_VERIFY(answerer.AllAnswered());
    // The refusal names the local port it matched.
    QVERIFY2(
        strShown.contains(QStringLiteral("is this tester's own socket (local port %1)").arg(nPort)),
        qPrintable(strShown));
    // No peer was taken, and nothing was sent or logged.
    QVERIFY(!Seam(pFrame->GetView()).m_bUdpPeerSet);
    QVERIFY(pFrame->GetHost().GetLogText().isEmpty());
}

QTEST_MAIN(TestZentapApp)
#include "tst_zentap_app.moc"
