#include "app_resource.h"
#include "main_frame.h"
#include "modal_answerer.h"
#include "profile.h"
#include "progress_dlg.h"
#include "recent_file_list.h"
#include "resource.h"
#include "widget_host.h"
#include "zentap_app.h"
#include "zentap_form.h"
#include "zentap_view.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <memory>

class TestZentapApp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init();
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

private:
    QString IniPath() const { return m_pDir->filePath(QStringLiteral("zentap.ini")); }
    std::unique_ptr<QTemporaryDir> m_pDir;
};

void TestZentapApp::init() {
    m_pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pDir->isValid());
}

void TestZentapApp::startTitleThenNewDocument() {
    CZentapApp app(IniPath());
    CModalAnswerer answerer;
    QVERIFY(app.InitInstance({}));
    CMainFrame* pFrame = app.GetMainFrame();
    QVERIFY(pFrame && pFrame->isVisible());
    QCOMPARE(pFrame->windowTitle(), QStringLiteral("Varnix Loopback Test Program."));
    QVERIFY(!pFrame->GetForm().ProgressDlg().isVisible());

    pFrame->GetCommandAction(ID_FILE_NEW)->trigger();
    QCOMPARE(pFrame->windowTitle(), QStringLiteral("Untitled - Zentap"));
    QVERIFY(!pFrame->GetForm().ProgressDlg().isVisible());
    QCOMPARE(answerer.Seen(), QStringList());
}

void TestZentapApp::exitClosesWindow() {
    CZentapApp app(IniPath());
    QVERIFY(app.InitInstance({}));
    CMainFrame* pFrame = app.GetMainFrame();
    pFrame->GetHost().ShowProgress(true);
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    // Exit from inside the application's loop, which then ends with the last window.
    QTimer::singleShot(0, pFrame->GetCommandAction(ID_APP_EXIT), &QAction::trigger);
    QCOMPARE(QApplication::exec(), 0);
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
    QTest::newRow("any case") << "/UNREGISTER";
}

void TestZentapApp::unregisterSwitch() {
    QFETCH(QString, strSwitch);
    {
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
    QVERIFY(!app.InitInstance({strSwitch}));
    QVERIFY(answerer.AllAnswered());
    QCOMPARE(strCaption, QStringLiteral("Zentap"));
    QVERIFY(app.GetMainFrame() == nullptr);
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
        file.write("kept as it is");
    }
    CZentapApp app(IniPath());
    CModalAnswerer answerer;
    QCOMPARE(app.InitInstance({strPath}), bExists);
    // Only the failure to open is reported.
    QCOMPARE(answerer.Seen(), bExists ? QStringList() : QStringList{QStringLiteral("Zentap")});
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
    recent.Add(m_pDir->filePath(QStringLiteral("c")));
    // Newest first, no duplicates, room for four.
    QCOMPARE(recent.GetPaths(), (QStringList{m_pDir->filePath("c"), m_pDir->filePath("e"),
                                             m_pDir->filePath("d"), m_pDir->filePath("b")}));
    QCOMPARE(profile.GetProfileString(QStringLiteral("Recent File List"), QStringLiteral("File4")),
             m_pDir->filePath("b"));
}

void TestZentapApp::demoProposesEchoDevice() {
    CZentapApp app(IniPath());
    QVERIFY(app.InitInstance({QStringLiteral("--demo")}));
    QVERIFY(app.GetEchoDevice());
    CProfile& profile = app.GetProfile();
    const QString strSection = QStringLiteral("Zentap");
    QCOMPARE(profile.GetProfileString(strSection, QStringLiteral("TCP_DEST_IP")),
             QStringLiteral("127.0.0.1"));
    QCOMPARE(profile.GetProfileString(strSection, QStringLiteral("UDP_DEST_IP")),
             QStringLiteral("127.0.0.1"));
    const auto nTcpPort = quint16(profile.GetProfileInt(strSection, "TCP_DEST_Port", 0));
    const auto nUdpPort = quint16(profile.GetProfileInt(strSection, "UDP_DEST_Port", 0));

    // What the dialogs propose answers as an echo device does.
    QTcpSocket tcp;
    tcp.connectToHost(QHostAddress::LocalHost, nTcpPort);
    tcp.write("tcp echo");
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
    const QString strTcpPort =
        app.GetProfile().GetProfileString(QStringLiteral("Zentap"), "TCP_DEST_Port");

    // Connect: the peer dialog proposes the echo device as it stands.
    QString strProposedIp;
    QString strProposedPort;
    CModalAnswerer answerer;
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
    QTRY_VERIFY(answerer.AllAnswered());
    QCOMPARE(strProposedIp, QStringLiteral("127.0.0.1"));
    QCOMPARE(strProposedPort, strTcpPort);
    QCOMPARE(strConnected, QStringLiteral("Connected"));
    QTRY_VERIFY(pFrame->GetCommandAction(ID_TCP_FILE_TEST)->isEnabled());

    // The toolbar's TS asks for the file, sends it and logs the round.
    answerer.Queue([&](QWidget* pDialog) {
        static_cast<QFileDialog*>(pDialog)->selectFile(strFile);
        static_cast<QDialog*>(pDialog)->accept();
    });
    QSignalSpy rounds(&pFrame->GetView(), &CZentapView::RoundReported);
    pFrame->GetCommandAction(ID_TCP_FILE_TEST)->trigger();
    QVERIFY(answerer.AllAnswered());
    QVERIFY(rounds.wait());
    QCOMPARE(rounds.first().at(2).toUInt(), quint32(payload.size()));
    QCOMPARE(pFrame->GetHost().GetLogLineCount(), 4);
    QTRY_VERIFY(!pFrame->GetForm().ProgressDlg().isVisible());
    QCOMPARE(answerer.Seen().size(), 3);
}

QTEST_MAIN(TestZentapApp)
#include "tst_zentap_app.moc"
