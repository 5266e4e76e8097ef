#include "app/device_page.h"
#include "app/device_rounds_model.h"
#include "app/main_frame.h"
#include "app/results_panel.h"
#include "app/zentap_app.h"
#include "demo_window.h"
#include "echo/threaded_echo_device.h"
#include "engine/session_json.h"
#include "engine/session_recorder.h"
#include "engine/timebase.h"
#include "lwip_device.h"
#include "peer_script.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// The results panel's Device tab after real rounds: against the built-in echo device, the lwIP
// device (a real small stack, root only) and peers that hold the sender with their window.
class TestDeviceTab : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init();
    void cleanup();

    void fillsFromRealRounds_data();
    void fillsFromRealRounds();
    void showsWhatLwipNegotiates();
    void stoppedRoundTellsItsStall_data();
    void stoppedRoundTellsItsStall();
    void fitsASmallScreen();

private:
    // The window with its panel shown on the Device tab, and a test file of nBytes dropped;
    // null when it did not open.
    CMainFrame* OpenWindow(bool bDemo, int nBytes);
    void Connect(const QString& strHost, quint16 nPort);
    // Runs nRounds rounds over TCP or UDP to the end; false when they did not end.
    bool RunRounds(bool bTcp, quint32 nRounds, const CPeerAddress& udpPeer = {});
    CDevicePage& Page() { return m_pApp->GetMainFrame()->GetResultsPanel().DevicePage(); }
    QString Cell(int nRow, int nColumn) {
        return Page().Table().model()->index(nRow, nColumn).data().toString();
    }

    std::unique_ptr<QTemporaryDir> m_pDir;
    std::unique_ptr<CZentapApp> m_pApp;
    std::unique_ptr<CModalAnswerer> m_pBoxes; // closes the boxes a link or a stop shows
};

void TestDeviceTab::init() {
    m_pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pDir->isValid());
    m_pBoxes = std::make_unique<CModalAnswerer>();
}

void TestDeviceTab::cleanup() {
    m_pApp.reset();
    m_pBoxes.reset();
    m_pDir.reset();
}

CMainFrame* TestDeviceTab::OpenWindow(bool bDemo, int nBytes) {
    m_pApp = std::make_unique<CZentapApp>(m_pDir->filePath(QStringLiteral("zentap.ini")));
    if (!m_pApp->InitInstance(bDemo ? QStringList{QStringLiteral("--demo")} : QStringList{}))
        return nullptr;
    CMainFrame& frame = *m_pApp->GetMainFrame();
    frame.GetResultsPanel().toggleViewAction()->trigger();
    frame.GetResultsPanel().ShowPage(Page());
    const QString strFile =
        WritePayloadFile(m_pDir->filePath(QStringLiteral("payload.bin")), nBytes);
    if (strFile.isEmpty())
        return nullptr;
    DropFile(frame, strFile);
    return &frame;
}

void TestDeviceTab::Connect(const QString& strHost, quint16 nPort) {
    CZentapView& view = m_pApp->GetMainFrame()->GetView();
    view.ConnectTcp(strHost, nPort);
    QTRY_VERIFY_WITH_TIMEOUT(Seam(view).m_bConnected, 20000);
}

bool TestDeviceTab::RunRounds(bool bTcp, quint32 nRounds, const CPeerAddress& udpPeer) {
    CZentapView& view = m_pApp->GetMainFrame()->GetView();
    QSignalSpy finished(&view, &CZentapView::RoundFinished);
    view.RunFileTest(bTcp, udpPeer, nRounds);
    return QTest::qWaitFor([&] { return finished.count() == int(nRounds); }, 60000);
}

void TestDeviceTab::fillsFromRealRounds_data() {
    QTest::addColumn<int>("nTcpRounds");
    QTest::addColumn<int>("nUdpRounds");
    QTest::newRow("no rounds yet") << 0 << 0;
    QTest::newRow("UDP rounds only") << 0 << 2;
    QTest::newRow("TCP rounds") << 3 << 0;
    // The UDP link resets the TCP one, and the TCP rounds stay in the session.
    QTest::newRow("TCP, then UDP rounds") << 2 << 1;
}

void TestDeviceTab::fillsFromRealRounds() {
    QFETCH(int, nTcpRounds);
    QFETCH(int, nUdpRounds);
    CMainFrame* pFrame = OpenWindow(true, 262144);
    QVERIFY(pFrame);
    CMainFrame& frame = *pFrame;
    const CThreadedEchoDevice& device = *m_pApp->GetEchoDevice();
    if (nTcpRounds > 0) {
        Connect(QStringLiteral("127.0.0.1"), device.TcpPort());
        QVERIFY(RunRounds(true, quint32(nTcpRounds)));
    }
    if (nUdpRounds > 0)
        QVERIFY(
            RunRounds(false, quint32(nUdpRounds), {QStringLiteral("127.0.0.1"), device.UdpPort()}));
    const QTableView& table = Page().Table();
    QCOMPARE(table.model()->rowCount(), nTcpRounds);
    // Until a TCP round ends, the tab says what it waits for, and nothing else.
    QCOMPARE(Page().Empty().isVisibleTo(&Page()), nTcpRounds == 0);
    QCOMPARE(table.isVisibleTo(&Page()), nTcpRounds > 0);
    if (nTcpRounds == 0) {
        QVERIFY(Page().Empty().text().contains(QLatin1String("fills in with TCP rounds")));
        return;
    }
    // The kernel's view of loopback, as the round's JSON gives it.
    const CRoundEntry& last =
        frame.GetResultsPanel().Recorder().Record().Rounds()[size_t(nTcpRounds - 1)];
    QVERIFY(last.tcpInfo);
    QCOMPARE(Page().Parameter(QStringLiteral("MSS")),
             QStringLiteral("%1 bytes").arg(last.tcpInfo->nMss));
    QCOMPARE(Page().Parameter(QStringLiteral("SACK")), QStringLiteral("yes"));
    QCOMPARE(Page().Parameter(QStringLiteral("Timestamps")), QStringLiteral("yes"));
    QCOMPARE(Page().Source(),
             QStringLiteral("The link in test 1, round %1, the latest TCP round:").arg(nTcpRounds));
    for (int nRow = 0; nRow < nTcpRounds; ++nRow) {
        QCOMPARE(Cell(nRow, CDeviceRoundsModel::Round), QString::number(nRow + 1));
        QCOMPARE(Cell(nRow, CDeviceRoundsModel::Retransmits), QStringLiteral("0"));
        QVERIFY(
            Cell(nRow, CDeviceRoundsModel::Reading).contains(QLatin1String("retransmits; MSS ")));
        QVERIFY(Cell(nRow, CDeviceRoundsModel::StallCause).isEmpty());
    }

    // Ctrl+C takes the selected rows under the column names, as the Rounds table does.
    Page().Table().selectRow(nTcpRounds - 1);
    QApplication::clipboard()->clear();
    frame.activateWindow();
    Page().Table().setFocus();
    QTest::keyClick(&Page().Table(), Qt::Key_C, Qt::ControlModifier);
    const QStringList copied =
        QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(copied.size(), 2);
    QVERIFY2(copied[0].startsWith(QLatin1String("Test\tRound\tDevice window held (%)\t")),
             qPrintable(copied[0]));
    QVERIFY2(copied[1].startsWith(QStringLiteral("1\t%1\t").arg(nTcpRounds)),
             qPrintable(copied[1]));
    QVERIFY(copied[1].endsWith(Cell(nTcpRounds - 1, CDeviceRoundsModel::Reading)));
}

void TestDeviceTab::showsWhatLwipNegotiates() {
    const QString strWhy = CLwipDevice::Unavailable(QStringLiteral(ZENTAP_LWIP_ECHO));
    if (!strWhy.isEmpty())
        QSKIP(qPrintable(strWhy));
    CLwipDevice device;
    QVERIFY2(device.Start(QStringLiteral(ZENTAP_LWIP_SCRIPT), QStringLiteral(ZENTAP_LWIP_ECHO),
                          QStringLiteral("tab")),
             qPrintable(device.Error()));
    CInNetns inside(device.Netns());
    QVERIFY(inside.IsIn());
    QVERIFY(OpenWindow(false, 1048576));
    Connect(QString::fromLatin1(CLwipDevice::kAddress), CLwipDevice::kPort);
    QVERIFY(RunRounds(true, 2));
    QCOMPARE(Page().Table().model()->rowCount(), 2);
    QCOMPARE(Page().Parameter(QStringLiteral("MSS")), QStringLiteral("1460 bytes"));
    QCOMPARE(Page().Parameter(QStringLiteral("Window scale")), QStringLiteral("1"));
    QCOMPARE(Page().Parameter(QStringLiteral("SACK")), QStringLiteral("no"));
    QCOMPARE(Page().Parameter(QStringLiteral("Timestamps")), QStringLiteral("no"));
    QVERIFY(Cell(1, CDeviceRoundsModel::Reading)
                .endsWith(QLatin1String("MSS 1460, window scale 1, no SACK, no timestamps")));
    // lwIP's window is told (it may shut for a moment, and then its least is 0).
    QVERIFY(!Cell(1, CDeviceRoundsModel::PeerWindowMin).isEmpty());
    m_pApp.reset(); // its sockets close inside the namespace, before the device goes
}

void TestDeviceTab::stoppedRoundTellsItsStall_data() {
    QTest::addColumn<QStringList>("peerArgs");
    QTest::addColumn<QString>("strCause");
    QTest::newRow("a device that reads slowly and echoes nothing")
        << QStringList{"read-slowly", "512", "10"} << "the device's window is ";
    QTest::newRow("a device that stops reading")
        << QStringList{"stop-reading"} << "the device advertised a zero window for ";
}

void TestDeviceTab::stoppedRoundTellsItsStall() {
    QFETCH(QStringList, peerArgs);
    QFETCH(QString, strCause);
    CPeerScript peer;
    const quint16 nPort = peer.Start(QStringLiteral(ZENTAP_PEER_SCRIPT), peerArgs);
    QVERIFY2(nPort != 0, qPrintable(peer.ErrorString()));
    CMainFrame* pFrame = OpenWindow(false, 1048576);
    QVERIFY(pFrame);
    Connect(QStringLiteral("127.0.0.1"), nPort);
    CZentapView& view = pFrame->GetView();
    QSignalSpy finished(&view, &CZentapView::RoundFinished);
    view.RunFileTest(true, {}, 1);
    // The user waits a while on an echo that does not come, then stops the round.
    QTRY_VERIFY_WITH_TIMEOUT(
        view.SecondsBetween(Seam(view).m_tickSendStart, ReadTickCounter()) >= 2, 10000);
    QCOMPARE(finished.count(), 0);
    pFrame->GetCommandAction(ID_STOP_TEST)->trigger();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(Page().Table().model()->rowCount(), 1);
    const QString strShown = Cell(0, CDeviceRoundsModel::StallCause);
    QVERIFY2(strShown.startsWith(strCause), qPrintable(strShown));
    // The kernel's view of the round up to its stop comes with it.
    QVERIFY(Cell(0, CDeviceRoundsModel::Reading).contains(QLatin1String("retransmits; MSS ")));
    // A narrow panel shows the words over any cell of the row: the cause, then the reading.
    const QAbstractItemModel& table = *Page().Table().model();
    QCOMPARE(table.index(0, CDeviceRoundsModel::Round).data(Qt::ToolTipRole).toString(),
             strShown + QLatin1Char('\n') + Cell(0, CDeviceRoundsModel::Reading));
    // The export keeps it with the round.
    const QJsonObject json = SessionJson(pFrame->GetResultsPanel().Recorder().Record());
    QCOMPARE(json[QStringLiteral("rounds")][0][QStringLiteral("stall_cause")].toString(), strShown);
}

void TestDeviceTab::fitsASmallScreen() {
    CMainFrame* pFrame = OpenWindow(true, 65536);
    QVERIFY(pFrame);
    CMainFrame& frame = *pFrame;
    Connect(QStringLiteral("127.0.0.1"), m_pApp->GetEchoDevice()->TcpPort());
    QVERIFY(RunRounds(true, 2));
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    frame.resize(800, 600);
    QTRY_COMPARE(frame.width(), 800);
    // The parameters and the table's frame fit the panel: nothing but the table scrolls.
    const auto* pScroll = frame.GetResultsPanel().findChild<QScrollArea*>();
    QVERIFY(pScroll);
    QTRY_VERIFY2(Page().minimumSizeHint().width() <= pScroll->viewport()->width(),
                 qPrintable(QStringLiteral("%1 > %2")
                                .arg(Page().minimumSizeHint().width())
                                .arg(pScroll->viewport()->width())));
    QVERIFY(Page().isVisible());
}

QTEST_MAIN(TestDeviceTab)
#include "tst_device_tab.moc"
