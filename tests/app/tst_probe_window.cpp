/*
 * Drives the probe window end to end in a demo-mode application that is built fresh for each test,
 * with its settings file in a temporary directory. OpenProbe fires the menu command with a modal
 * answerer queued to fill in and accept the peer dialog, then hands back the frame's probe window.
 * The tests wait on that window's Finished signal and read its findings table through Rows. One
 * test probes the demo's echo peers, copies the report and checks the saved peer; the other aims
 * TCP at a listener that never reads, then cancels mid-probe.
 */
#include "app/command_table.h"
#include "app/main_frame.h"
#include "app/probe_window.h"
#include "app/zentap_app.h"
#include "modal_answerer.h"
#include "view/profile.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// Test > Probe Device... against the demo's built-in echo device and a peer that never echoes.
class TestProbeWindow : public QObject {
    Q_OBJECT
private slots:
    // Test mode points QStandardPaths at test locations, away from the user's real ones.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init();
    void cleanup();

    void probesTheDemoDevice();
    void cancelStopsTheProbe();

private:
    // Opens the probe through the menu, answering its dialog with these peers (null: as
    // proposed); the window it opened.
    CProbeWindow* OpenProbe(const QString& strTcp = QString(), const QString& strUdp = QString());
    // The table's rows as "finding|value".
    static QStringList Rows(const CProbeWindow& window);
    CMainFrame& Frame() const { return *m_pApp->GetMainFrame(); }
    // Reads the demo's port from the profile's "Zentap" section, falling back to 0 when the key is
    // absent.
    quint16 DemoPort(const char* pszKey) const {
        return quint16(
            m_pApp->GetProfile().GetProfileInt(QStringLiteral("Zentap"), QLatin1String(pszKey), 0));
    }

    std::unique_ptr<QTemporaryDir> m_pDir;
    std::unique_ptr<CZentapApp> m_pApp;
};

void TestProbeWindow::init() {
    m_pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pDir->isValid());
    m_pApp = std::make_unique<CZentapApp>(m_pDir->filePath(QStringLiteral("zentap.ini")));
    // With --demo the app runs the built-in echo device and records its ports in the profile that
    // DemoPort reads.
    QVERIFY(m_pApp->InitInstance({QStringLiteral("--demo")}));
}

void TestProbeWindow::cleanup() {
    // The app goes first, so its settings file is released before its directory is removed.
    m_pApp.reset();
    m_pDir.reset();
}

CProbeWindow* TestProbeWindow::OpenProbe(const QString& strTcp, const QString& strUdp) {
    CModalAnswerer answerer;
    // The answer is queued before the command fires, so it is ready when the dialog opens. A null
    // string leaves the proposed peer as it is, while an empty string clears the field.
    answerer.Queue([strTcp, strUdp](QWidget* pDialog) {
        if (!strTcp.isNull())
            pDialog->findChild<QLineEdit*>(QStringLiteral("IDC_PROBE_TCP_PEER"))->setText(strTcp);
        if (!strUdp.isNull())
            pDialog->findChild<QLineEdit*>(QStringLiteral("IDC_PROBE_UDP_PEER"))->setText(strUdp);
        pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"))->click();
    });
    Frame().GetCommandAction(ID_PROBE_DEVICE)->trigger();
    // A dialog left unanswered within qWaitFor's default timeout yields nullptr, which the
    // callers' QVERIFY turns into a failure.
    if (!QTest::qWaitFor([&answerer] { return answerer.AllAnswered(); }))
        return nullptr;
    return Frame().GetProbeWindow();
}

QStringList TestProbeWindow::Rows(const CProbeWindow& window) {
    const auto* pTable = window.findChild<QTableWidget*>(QStringLiteral("probeFindings"));
    QStringList rows;
    for (int nRow = 0; nRow < pTable->rowCount(); ++nRow)
        rows << pTable->item(nRow, 0)->text().trimmed() + '|' + pTable->item(nRow, 1)->text();
    return rows;
}

void TestProbeWindow::probesTheDemoDevice() {
    // The dialog proposes the demo's device, both echoes.
    CProbeWindow* pWindow = OpenProbe();
    QVERIFY(pWindow);
    QSignalSpy finished(pWindow, &CProbeWindow::Finished);
    QVERIFY(pWindow->isVisible());
    QVERIFY(finished.wait(60000));
    const CProbeReport& report = pWindow->Report();
    QVERIFY(!report.bCancelled);
    QCOMPARE(report.tcp.strPeer, QStringLiteral("127.0.0.1:%1").arg(DemoPort("TCP_DEST_Port")));
    QCOMPARE(report.udp.strPeer, QStringLiteral("127.0.0.1:%1").arg(DemoPort("UDP_DEST_Port")));
    const QStringList rows = Rows(*pWindow);
    // 65507 is the largest UDP payload over IPv4: 65535 minus the 20-byte IP header and the 8-byte
    // UDP header.
    QVERIFY2(rows.contains(QStringLiteral("Largest datagram|65507 bytes")),
             qPrintable(rows.join('\n')));
    QVERIFY2(rows.contains(QStringLiteral("SACK|yes")), qPrintable(rows.join('\n')));
    QVERIFY(rows.filter(QStringLiteral("Ended early")).isEmpty());
    auto* pCancel = pWindow->findChild<QPushButton*>(QStringLiteral("probeCancel"));
    // Once the probe has finished, the cancel button becomes Close.
    QCOMPARE(pCancel->text(), QStringLiteral("Close"));
    pWindow->findChild<QPushButton*>(QStringLiteral("probeCopy"))->click();
    const QString strCopied = QGuiApplication::clipboard()->text();
    QCOMPARE(strCopied, report.Text());
    QVERIFY(
        strCopied.contains(QLatin1String("  Largest datagram: 65507 bytes (search of 1 to 65507")));
    pCancel->click();
    QVERIFY(!pWindow->isVisible());
    // The peers are proposed again next time.
    QCOMPARE(
        m_pApp->GetProfile().GetProfileString(QStringLiteral("Probe"), QStringLiteral("TcpPeer")),
        report.tcp.strPeer);
}

void TestProbeWindow::cancelStopsTheProbe() {
    // Connections are taken by the kernel and never read: the first round trip never ends.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    CProbeWindow* pWindow =
        OpenProbe(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()), QStringLiteral(""));
    QVERIFY(pWindow);
    QSignalSpy finished(pWindow, &CProbeWindow::Finished);
    auto* pStep = pWindow->findChild<QLabel*>(QStringLiteral("probeStep"));
    // The step label reaching round trips means the connect to the silent listener has already
    // succeeded.
    QTRY_VERIFY_WITH_TIMEOUT(pStep->text().contains(QLatin1String("round trips")), 30000);
    QVERIFY(pWindow->IsRunning());
    // A second Probe Device... while it runs brings this one forward, asking nothing.
    Frame().GetCommandAction(ID_PROBE_DEVICE)->trigger();
    QCOMPARE(Frame().GetProbeWindow(), pWindow);
    pWindow->findChild<QPushButton*>(QStringLiteral("probeCancel"))->click();
    QVERIFY(finished.wait(30000));
    QVERIFY(pWindow->Report().bCancelled);
    QVERIFY(pWindow->isVisible()); // the findings so far stay shown
    const QStringList rows = Rows(*pWindow);
    // The connect time is found, but no round trip ever completes, because the listener never
    // echoes.
    QVERIFY2(!rows.filter(QStringLiteral("Connect time|")).isEmpty(), qPrintable(rows.join('\n')));
    QVERIFY(rows.filter(QStringLiteral("Round trip|")).isEmpty());
    QVERIFY(pStep->text().startsWith(QLatin1String("Probe cancelled")));
}

QTEST_MAIN(TestProbeWindow)
#include "tst_probe_window.moc"
