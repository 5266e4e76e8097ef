/*
 * Drives the window's Advanced Settings end to end against a real echo device on loopback. init
 * writes the device's TCP and UDP ports into a fresh settings file in a new temporary directory
 * and starts the app on it, so each test function begins with no advanced settings stored.
 * SetAdvanced answers the settings dialog through CModalAnswerer, and RunRound connects or
 * proposes the peer and waits for one verified file round. Each test then checks notices, what the
 * device saw, the stored profile or the session's export. The restart tests reset m_pApp and call
 * StartWindow again on the same settings file.
 */
#include "app/advanced_settings.h"
#include "app/app_resource.h"
#include "app/main_frame.h"
#include "app/results_panel.h"
#include "app/widget_host.h"
#include "app/zentap_app.h"
#include "demo_window.h"
#include "dialogs/advanced_dlg.h"
#include "echo/echo_device.h"
#include "engine/session_json.h"
#include "engine/session_recorder.h"
#include "view/profile.h"

#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {
// Which observation of the echo device a settingsReachTheDevice row checks against its strSeen
// column; Nothing skips both device checks.
enum class ESees { Nothing, LargestDatagram, SourceAddress };
using CSettings = QMap<QString, QString>;

// The field of an option in the dialog.
QString FieldId(const QString& strName) {
    // The name is copied before replace, which works in place; "datagram-size" becomes
    // "IDC_ADVANCED_DATAGRAM_SIZE", and "nodelay" gives "IDC_ADVANCED_NODELAY", the name of the
    // combo box.
    return QStringLiteral("IDC_ADVANCED_") +
           QString(strName).replace(QLatin1Char('-'), QLatin1Char('_')).toUpper();
}
} // namespace
// Needed so ESees can be a QTest data column and be read back by QFETCH.
Q_DECLARE_METATYPE(ESees)

// The window's advanced settings: set in their dialog, checked as the command line checks
// them, kept in the settings file and seen by a real echo device.
class TestAdvancedWindow : public QObject {
    Q_OBJECT
private slots:
    // Test mode points QStandardPaths at test locations, so the app under test never reads or
    // writes the user's own ones.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init();
    void cleanup();

    void settingsReachTheDevice_data();
    void settingsReachTheDevice();
    void udpWindowRecoversDrops();
    void latencyTestSendsFromTheSourceAddress();
    void badValueRefused_data();
    void badValueRefused();
    void settingsSurviveRestart();
    void badStoredValueIsSaid();
    void dialogDuringRound();
    void changeUnderOpenLinkIsSaid();
    void profileCarriesSettings();

private:
    CMainFrame& Frame() const { return *m_pApp->GetMainFrame(); }
    QString Log() const { return Frame().GetHost().GetLogText(); }
    void StartWindow();
    // Sets the settings through their dialog, as a user types them; every other field blank.
    void SetAdvanced(const CSettings& settings);
    // One file round against the device, its peer proposed from the stored settings.
    void RunRound(bool bUdp);
    QString PayloadPath();

    // Recreated by init for every test function, so each one gets its own settings file and
    // payload.
    std::unique_ptr<QTemporaryDir> m_pDir;
    std::unique_ptr<CZentapApp> m_pApp;
    std::unique_ptr<CEchoDevice> m_pDevice;
};

// The device must be listening before the ports are stored, and the profile written before
// StartWindow, because the app reads its peers from the file when it starts. A port of 0 means the
// listen or the bind failed.
void TestAdvancedWindow::init() {
    m_pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pDir->isValid());
    m_pDevice = std::make_unique<CEchoDevice>();
    const quint16 nTcpPort = m_pDevice->ListenTcp();
    const quint16 nUdpPort = m_pDevice->BindUdp();
    QVERIFY2(nTcpPort != 0 && nUdpPort != 0, qPrintable(m_pDevice->ErrorString()));
    CProfile profile(m_pDir->filePath(QStringLiteral("zentap.ini")));
    profile.WriteProfileString(QStringLiteral("Zentap"), QStringLiteral("TCP_DEST_IP"),
                               QStringLiteral("127.0.0.1"));
    profile.WriteProfileInt(QStringLiteral("Zentap"), QStringLiteral("TCP_DEST_Port"), nTcpPort);
    profile.WriteProfileString(QStringLiteral("Zentap"), QStringLiteral("UDP_DEST_IP"),
                               QStringLiteral("127.0.0.1"));
    profile.WriteProfileInt(QStringLiteral("Zentap"), QStringLiteral("UDP_DEST_Port"), nUdpPort);
    StartWindow();
}

// The app goes first, then its peer, then the directory holding the settings file the app was
// using.
void TestAdvancedWindow::cleanup() {
    m_pApp.reset();
    m_pDevice.reset();
    m_pDir.reset();
}

void TestAdvancedWindow::StartWindow() {
    // The same file path on every start, so a restart sees what the previous instance stored.
    m_pApp = std::make_unique<CZentapApp>(m_pDir->filePath(QStringLiteral("zentap.ini")));
    QVERIFY(m_pApp->InitInstance({}));
}

// Writes the 40000-byte payload only when it is not there yet, so the rounds of one test function
// all send the same file; the bytes run i * 7 truncated to a char. The path is returned even if
// the file could not be written.
QString TestAdvancedWindow::PayloadPath() {
    const QString strPath = m_pDir->filePath(QStringLiteral("payload.bin"));
    QFile file(strPath);
    if (!file.exists() && file.open(QIODevice::WriteOnly)) {
        QByteArray bytes(40000, Qt::Uninitialized);
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7);
        file.write(bytes);
    }
    return strPath;
}

// Every advanced line edit is cleared before the given values are typed, so a key left out of
// settings ends up blank rather than keeping an earlier value.
void TestAdvancedWindow::SetAdvanced(const CSettings& settings) {
    CModalAnswerer answerer;
    answerer.Queue([settings](QWidget* pDialog) {
        for (QLineEdit* pEdit : pDialog->findChildren<QLineEdit*>()) {
            if (pEdit->objectName().startsWith(QLatin1String("IDC_ADVANCED_")))
                pEdit->clear();
        }
        auto* pNoDelay = pDialog->findChild<QComboBox*>(QStringLiteral("IDC_ADVANCED_NODELAY"));
        // findText gives -1 when the text is not in the list, as it is for the empty text of an
        // absent "nodelay" key, and std::max turns that into the first entry.
        pNoDelay->setCurrentIndex(
            std::max(0, pNoDelay->findText(settings.value(QStringLiteral("nodelay")))));
        for (auto it = settings.begin(); it != settings.end(); ++it) {
            // The "nodelay" key finds no QLineEdit, since its field is the combo box, so it is
            // skipped here.
            if (auto* pEdit = pDialog->findChild<QLineEdit*>(FieldId(it.key())))
                pEdit->setText(it.value());
        }
        pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"))->click();
    });
    Frame().GetCommandAction(ID_ADVANCED_SETTINGS)->trigger();
    // Checked right after trigger without waiting, so the dialog must have been shown and answered
    // before trigger returned.
    QVERIFY(answerer.AllAnswered());
}

// TCP needs a connected link before its file test, while the UDP test asks for its peer in a
// dialog, which is answered with what it proposes, the port stored by init. The dropped payload is
// the file the round sends.
void TestAdvancedWindow::RunRound(bool bUdp) {
    if (!bUdp)
        ConnectDemoTcp(Frame());
    DropFile(Frame(), PayloadPath());
    CModalAnswerer answerer;
    if (bUdp)
        answerer.Queue([](QWidget* pDialog) {
            pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"))->click();
        });
    // The spy is made before the trigger so that a round finishing quickly is still counted.
    QSignalSpy rounds(&Frame().GetView(), &CZentapView::RoundFinished);
    Frame().GetCommandAction(bUdp ? ID_UDP_FILE_TEST : ID_TCP_FILE_TEST)->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(rounds.count(), 1, 20000);
    QCOMPARE(rounds.at(0).at(0).value<CRoundOutcome>().nVerdict, ERoundVerdict::Verified);
    // Waits for the view to go idle as well, so the next step does not start while this round is
    // still winding down.
    QTRY_VERIFY(!Frame().GetView().IsBusy());
}

void TestAdvancedWindow::settingsReachTheDevice_data() {
    QTest::addColumn<bool>("bUdp");
    // The options typed into the dialog, by their command-line names.
    QTest::addColumn<CSettings>("settings");
    QTest::addColumn<QString>("strShown"); // what the status bar says the kernel applied
    QTest::addColumn<ESees>("nSees");
    QTest::addColumn<QString>("strSeen");
    QTest::newRow("udp, datagrams of 512")
        << true << CSettings{{"datagram-size", "512"}} << "" << ESees::LargestDatagram << "512";
    QTest::newRow("udp, datagrams of 9000")
        << true << CSettings{{"datagram-size", "9000"}} << "" << ESees::LargestDatagram << "9000";
    QTest::newRow("udp, the usual datagram")
        << true << CSettings{} << "" << ESees::LargestDatagram << "1460";
    QTest::newRow("udp, from 127.0.0.2")
        << true << CSettings{{"bind", "127.0.0.2"}}
        << "UDP socket settings in effect: bind=127.0.0.2" << ESees::SourceAddress << "127.0.0.2";
    QTest::newRow("tcp, from 127.0.0.3")
        << false << CSettings{{"bind", "127.0.0.3"}}
        << "TCP socket settings in effect: bind=127.0.0.3" << ESees::SourceAddress << "127.0.0.3";
    // Linux doubles a buffer size for its own bookkeeping, and says so when read back.
    QTest::newRow("tcp, send buffer")
        << false << CSettings{{"sndbuf", "65536"}} << "TCP socket settings in effect: sndbuf=131072"
        << ESees::Nothing << "";
    QTest::newRow("tcp, Nagle on")
        << false << CSettings{{"nodelay", "off"}} << "TCP socket settings in effect: nodelay=off"
        << ESees::Nothing << "";
    // DSCP 46 shifted into the upper six bits of the TOS byte is 46 × 4 = 184.
    QTest::newRow("tcp, DSCP EF and a write size")
        << false << CSettings{{"dscp", "46"}, {"write-size", "1000"}}
        << "TCP socket settings in effect: tos=184, write_size=1000" << ESees::Nothing << "";
    // "0x10" is read as hex, giving tos=16, and "1G" becomes 1,000,000,000 bits per second.
    QTest::newRow("udp, TOS byte and a rate")
        << true << CSettings{{"tos", "0x10"}, {"rate", "1G"}}
        << "UDP socket settings in effect: tos=16, rate_bps=1000000000" << ESees::Nothing << "";
}

// Notices are collected only from after SetAdvanced, so only those raised while the round opens
// its sockets count; an empty strShown requires that none at all was raised.
void TestAdvancedWindow::settingsReachTheDevice() {
    QFETCH(bool, bUdp);
    QFETCH(CSettings, settings);
    QFETCH(QString, strShown);
    QFETCH(ESees, nSees);
    QFETCH(QString, strSeen);
    SetAdvanced(settings);
    QStringList shown;
    connect(&Frame().GetAdvanced(), &CAdvancedSettings::Notice, this,
            [&shown](const QString& strText) { shown << strText; });
    RunRound(bUdp);
    if (strShown.isEmpty())
        QCOMPARE(shown, QStringList());
    else
        QVERIFY2(shown.contains(strShown), qPrintable(shown.join(QLatin1Char('\n'))));
    if (nSees == ESees::LargestDatagram)
        QCOMPARE(QString::number(m_pDevice->LargestDatagram()), strSeen);
    if (nSees == ESees::SourceAddress)
        QCOMPARE(m_pDevice->LastPeerAddress().toString(), strSeen);
}

// Every seventh datagram dropped, and an 8-datagram window waiting 50 ms: the round still has to
// finish verified.
void TestAdvancedWindow::udpWindowRecoversDrops() {
    CEchoFaults dropping;
    dropping.nDropEvery = 7;
    m_pDevice->SetFaults(dropping);
    SetAdvanced({{"window", "8"}, {"wait-ms", "50"}, {"datagram-size", "1000"}});
    RunRound(true);
    // 40 datagrams, of which every 7th was dropped once and sent again.
    QVERIFY2(Log().contains(QLatin1String("lost: sent again")), qPrintable(Log()));
    // 40000 bytes in 1000-byte datagrams make 40; any resend pushes the device's count above that.
    QVERIFY(m_pDevice->DatagramsReceived() > 40);
}

// The latency test runs on a socket of its own, set up as zentap-cli latency sets it up.
void TestAdvancedWindow::latencyTestSendsFromTheSourceAddress() {
    // A datagram size is set as well, and the source address must still reach the device through
    // the latency test's separate socket.
    SetAdvanced({{"bind", "127.0.0.6"}, {"datagram-size", "100"}});
    QVERIFY(RunLatencyTest(Frame(), 5));
    QVERIFY(Log().contains(QLatin1String("Latency test to 127.0.0.1")));
    QCOMPARE(m_pDevice->LastPeerAddress().toString(), QStringLiteral("127.0.0.6"));
}

// Each row holds the values typed over the accepted ones, the refusal text and the option whose
// field must get the focus.
void TestAdvancedWindow::badValueRefused_data() {
    QTest::addColumn<CSettings>("settings");
    QTest::addColumn<QString>("strMessage"); // as the command line words it
    QTest::addColumn<QString>("strFocus");
    QTest::newRow("source no address")
        << CSettings{{"bind", "eth0"}} << "--bind: expected an IP address, got \"eth0\""
        << "bind";
    QTest::newRow("datagram too large")
        << CSettings{{"datagram-size", "65528"}}
        << "--datagram-size: expected a whole number from 1 to 65527, got \"65528\""
        << "datagram-size";
    QTest::newRow("window of none") << CSettings{{"window", "0"}}
                                    << "--window: expected a whole number from 1 to 1024, got \"0\""
                                    << "window";
    QTest::newRow("wait of none") << CSettings{{"wait-ms", "0"}}
                                  << "--wait-ms: expected a whole number from 1 to 60000, got \"0\""
                                  << "wait-ms";
    QTest::newRow("TOS and DSCP")
        << CSettings{{"tos", "16"}, {"dscp", "4"}}
        << "--tos and --dscp exclude each other (DSCP is the upper six bits of the TOS byte)"
        << "tos";
    QTest::newRow("DSCP above six bits")
        << CSettings{{"dscp", "64"}} << "--dscp: expected a whole number from 0 to 63, got \"64\""
        << "dscp";
    QTest::newRow("rate in furlongs")
        << CSettings{{"rate", "5X"}}
        << "--rate: expected a whole number from 1000 to 100000000000, with K, M or G after it if "
           "you like, got \"5X\""
        << "rate";
    QTest::newRow("segment too small")
        << CSettings{{"mss", "10"}} << "--mss: expected a whole number from 88 to 65535, got \"10\""
        << "mss";
}

// A valid rate is stored first, so that the checks at the end can show the refused answer changed
// nothing of what was kept.
void TestAdvancedWindow::badValueRefused() {
    QFETCH(CSettings, settings);
    QFETCH(QString, strMessage);
    QFETCH(QString, strFocus);
    SetAdvanced({{"rate", "10M"}});
    QString strShown, strFocused;
    bool bStillOpen = false;
    CModalAnswerer answerer;
    // The other fields are not cleared, so the dialog still holds the stored rate of 10M beside
    // the bad values.
    answerer.Queue([&](QWidget* pDialog) {
        for (auto it = settings.begin(); it != settings.end(); ++it)
            pDialog->findChild<QLineEdit*>(FieldId(it.key()))->setText(it.value());
        // The message box OK opens, inside the dialog's own loop.
        CModalAnswerer boxes;
        // This answerer's timer ticks inside the message box's nested loop, which runs while click
        // is still on the stack.
        boxes.QueueOk(strShown);
        pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"))->click();
        // Read after the refusal box is dismissed and click has returned: the dialog must still be
        // open, with the focus on the offending field.
        bStillOpen = pDialog->isVisible();
        strFocused = pDialog->focusWidget() ? pDialog->focusWidget()->objectName() : QString();
        // Rejected so the dialog's loop ends and trigger can return.
        static_cast<QDialog*>(pDialog)->reject();
    });
    Frame().GetCommandAction(ID_ADVANCED_SETTINGS)->trigger();
    QVERIFY(answerer.AllAnswered());
    QCOMPARE(strShown, strMessage);
    QVERIFY(bStillOpen);
    QCOMPARE(strFocused, FieldId(strFocus));
    // Nothing of the refused answer is kept.
    QCOMPARE(LoadAdvanced(m_pApp->GetProfile()), (CSettings{{"rate", "10M"}}));
    // "10M" taken as 10 × 1,000,000 bits per second.
    QCOMPARE(Frame().GetAdvanced().Knobs().sockets.nRateBps, 10000000ull);
}

// The settings are written by one app instance and read back by a new one started on the same
// file.
void TestAdvancedWindow::settingsSurviveRestart() {
    SetAdvanced({{"datagram-size", "700"}, {"nodelay", "off"}, {"bind", "127.0.0.5"}});
    m_pApp.reset();
    StartWindow();
    const CKnobs& knobs = Frame().GetAdvanced().Knobs();
    QCOMPARE(knobs.nDatagramSize, 700u);
    // "off" in the combo box is stored as an explicit false, distinct from an unset value.
    QCOMPARE(knobs.sockets.bNoDelay, std::optional<bool>(false));
    QCOMPARE(knobs.sockets.bindAddr.toString(), QStringLiteral("127.0.0.5"));
    // The dialog proposes what was stored, and the next round is sent so.
    QString strShownSize, strShownNoDelay;
    {
        CModalAnswerer answerer;
        answerer.Queue([&](QWidget* pDialog) {
            strShownSize = pDialog->findChild<QLineEdit*>(FieldId("datagram-size"))->text();
            strShownNoDelay = pDialog->findChild<QComboBox*>(QStringLiteral("IDC_ADVANCED_NODELAY"))
                                  ->currentText();
            // Rejected, so reading the proposals leaves the stored settings as they were.
            static_cast<QDialog*>(pDialog)->reject();
        });
        Frame().GetCommandAction(ID_ADVANCED_SETTINGS)->trigger();
    }
    QCOMPARE(strShownSize, QStringLiteral("700"));
    QCOMPARE(strShownNoDelay, QStringLiteral("off"));
    RunRound(true);
    QCOMPARE(m_pDevice->LargestDatagram(), 700);
    QCOMPARE(m_pDevice->LastPeerAddress().toString(), QStringLiteral("127.0.0.5"));
}

// A settings file edited by hand: the window starts as it always did and says why.
void TestAdvancedWindow::badStoredValueIsSaid() {
    // The running app is destroyed before the settings file is edited behind it.
    m_pApp.reset();
    {
        CProfile profile(m_pDir->filePath(QStringLiteral("zentap.ini")));
        // The profile goes out of scope here, before the window starts and reads the file.
        StoreAdvanced(profile, {{"bind", "127.0.0.9"}, {"window", "0"}});
    }
    StartWindow();
    QCOMPARE(Frame().statusBar()->currentMessage(),
             QStringLiteral("Advanced Settings: --window: expected a whole number from 1 to 1024, "
                            "got \"0\"; the stored settings are not used"));
    // The whole stored set is dropped, including the valid bind address, because one value in it
    // is bad.
    QVERIFY(Frame().GetAdvanced().Knobs().sockets.bindAddr.isNull());
    RunRound(true);
    QCOMPARE(m_pDevice->LastPeerAddress().toString(), QStringLiteral("127.0.0.1"));
}

// A user opens the dialog while a series runs: its modal loop keeps the rounds going, and
// what OK takes waits for the round in flight to end, so no round changes its datagrams or
// its window halfway.
void TestAdvancedWindow::dialogDuringRound() {
    // A 5 ms delay on each echo keeps a round in flight long enough for the settings dialog to
    // open during it.
    CEchoFaults slow;
    slow.nDelayUs = 5000;
    m_pDevice->SetFaults(slow);
    // No connect first: the repeat test runs over UDP and asks for its own peer.
    DropFile(Frame(), PayloadPath());
    QStringList shown;
    connect(&Frame().GetAdvanced(), &CAdvancedSettings::Notice, this,
            [&shown](const QString& strText) { shown << strText; });
    QSignalSpy rounds(&Frame().GetView(), &CZentapView::RoundFinished);
    // The test count and the peer, in whichever order they are asked.
    const auto answer = [](QWidget* pDialog) {
        if (auto* pCount = pDialog->findChild<QLineEdit*>(QStringLiteral("IDC_TEST_COUNT")))
            pCount->setText(QStringLiteral("3"));
        pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"))->click();
    };
    {
        CModalAnswerer answerer;
        answerer.Queue(answer);
        answerer.Queue(answer);
        // Both queued answers must be used up, one for the count dialog and one for the peer
        // dialog, before the series is known to have started.
        Frame().GetCommandAction(ID_UDP_REPEAT_TEST)->trigger();
        QTRY_VERIFY(answerer.AllAnswered());
    }
    QTRY_VERIFY(Frame().GetView().Phase() == CZentapView::EPhase::EchoPending ||
                Frame().GetView().Phase() == CZentapView::EPhase::RoundSending);
    // No round has finished yet, so the settings below arrive while the first round is still
    // running.
    QCOMPARE(rounds.count(), 0);
    // Set through the dialog, whose modal loop runs while the round goes on.
    SetAdvanced({{"datagram-size", "400"}, {"window", "4"}, {"wait-ms", "500"}});
    QVERIFY(shown.contains(
        QStringLiteral("Advanced Settings: they apply once the round in flight has ended")));
    // The delayed echoes need a generous timeout for three rounds.
    QTRY_COMPARE_WITH_TIMEOUT(rounds.count(), 3, 30000);
    for (const QList<QVariant>& round : rounds)
        QCOMPARE(round.at(0).value<CRoundOutcome>().nVerdict, ERoundVerdict::Verified);
    // 40000 bytes: 28 datagrams in the first round, 100 in each of the others.
    QCOMPARE(m_pDevice->DatagramsReceived(), 28 + 100 + 100);
    // No datagram of the later rounds exceeds 400, so the largest ever seen is still the first
    // round's.
    QCOMPARE(m_pDevice->LargestDatagram(), 1460);
}

void TestAdvancedWindow::changeUnderOpenLinkIsSaid() {
    // A live TCP link exists before any setting changes, so a socket option has an open socket it
    // cannot reach.
    ConnectDemoTcp(Frame());
    QStringList shown;
    connect(&Frame().GetAdvanced(), &CAdvancedSettings::Notice, this,
            [&shown](const QString& strText) { shown << strText; });
    // Pacing takes effect at the next send: nothing to say.
    SetAdvanced({{"rate", "100M"}});
    QCOMPARE(shown, QStringList());
    // Adding a buffer size is a socket option, which the open link cannot take, so exactly one
    // notice is expected.
    SetAdvanced({{"rate", "100M"}, {"sndbuf", "65536"}});
    QCOMPARE(
        shown,
        QStringList{"New socket options: they apply from the next connect, listen or UDP open"});
    // The same text also appears in the status bar.
    QCOMPARE(Frame().statusBar()->currentMessage(), shown.last());
    // Connected again, the new link has them, and the session's export says so.
    Frame().GetCommandAction(ID_TCP_CLOSE)->trigger();
    ConnectDemoTcp(Frame());
    // After the reconnect the last notice lists what the new socket applied: the send buffer
    // doubled to 131072 and "100M" as 100,000,000 bps.
    QVERIFY2(shown.last().contains(QLatin1String("sndbuf=131072, rate_bps=100000000")),
             qPrintable(shown.last()));
    const QJsonArray links =
        SessionJson(Frame().GetResultsPanel().Recorder().Record())["links"].toArray();
    // The first link was opened with no advanced settings, so its entry in the export has no
    // settings object; the link after the reconnect has one.
    QVERIFY(!links.first().toObject().contains(QStringLiteral("settings")));
    QCOMPARE(links.last()["settings"].toObject(),
             (QJsonObject{{"sndbuf", 131072}, {"rate_bps", 100000000}}));
}

void TestAdvancedWindow::profileCarriesSettings() {
    // A UDP round with a TCP-only write size among the settings, to see what the saved profile
    // keeps.
    SetAdvanced({{"datagram-size", "1472"}, {"write-size", "64K"}, {"tos", "184"}});
    RunRound(true);
    const QString strProfile = m_pDir->filePath(QStringLiteral("board.json"));
    QVERIFY(Frame().SaveProfile(strProfile));
    QFile file(strProfile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    // A UDP test: the TCP write size is not its setting.
    QCOMPARE(json[QStringLiteral("datagram-size")].toInt(), 1472);
    QCOMPARE(json[QStringLiteral("tos")].toInt(), 184);
    QVERIFY(!json.contains(QStringLiteral("write-size")));
    // The repeat command line carries the same two UDP options at its end.
    QVERIFY2(Frame().RepeatCommandLine().endsWith(QLatin1String(" --datagram-size 1472 --tos 184")),
             qPrintable(Frame().RepeatCommandLine()));

    // zentap-cli runs it so; the loop goes on meanwhile, the device answering on it.
    QProcess cli;
    QSignalSpy finished(&cli, &QProcess::finished);
    // ZENTAP_CLI_PATH is a compile-time define naming the command-line program run here on the
    // saved profile.
    cli.start(QStringLiteral(ZENTAP_CLI_PATH), {"run", strProfile, "--json"});
    QVERIFY(finished.wait(30000));
    QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
    const QJsonObject result = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
    // The command line's result spells the settings with underscores, as datagram_size.
    const QJsonObject settings = result["meta"].toObject()["settings"].toObject();
    QCOMPARE(settings["datagram_size"].toInt(), 1472);
    QCOMPARE(settings["tos"].toInt(), 184);
    // The device saw datagrams of the profile's size coming from the command-line run.
    QCOMPARE(m_pDevice->LargestDatagram(), 1472);

    // Settings that differ from the profile's, so opening it must replace them.
    SetAdvanced({{"write-size", "64K"}, {"rcvbuf", "9999"}});
    QVERIFY(Frame().OpenProfile(strProfile));
    // The profile's test takes its settings; the TCP write size stays the window's.
    QCOMPARE(LoadAdvanced(m_pApp->GetProfile()),
             (CSettings{{"datagram-size", "1472"}, {"tos", "184"}, {"write-size", "64K"}}));
    QCOMPARE(Frame().GetAdvanced().Knobs().nDatagramSize, 1472u);
    // The receive buffer set just before is gone, because the profile's test brings its own
    // settings.
    QCOMPARE(Frame().GetAdvanced().Knobs().sockets.nRcvBuf, std::nullopt);

    // A bad value in a profile is refused naming it, as the command line would.
    QFile bad(m_pDir->filePath(QStringLiteral("bad.json")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    // 70000 is above the largest size the refusal allows, 65507.
    bad.write(R"({"command": "udp", "peer": "127.0.0.1:3000", "datagram-size": 70000})");
    bad.close();
    CModalAnswerer answerer;
    QString strShown;
    answerer.QueueOk(strShown);
    // OpenProfile reports failure, and the box it shows is answered by QueueOk, which keeps its
    // text.
    QVERIFY(!Frame().OpenProfile(bad.fileName()));
    QCOMPARE(strShown, QStringLiteral("A setting of the profile: --datagram-size: expected a whole "
                                      "number from 1 to 65507, got \"70000\"."));
}

// Creates the application object and runs each private slot in order, with init and cleanup around
// every test function.
QTEST_MAIN(TestAdvancedWindow)
#include "tst_advanced_window.moc"
