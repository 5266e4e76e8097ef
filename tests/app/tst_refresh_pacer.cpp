#include "app/main_frame.h"
#include "app/refresh_pacer.h"
#include "app/status_panes.h"
#include "app/zentap_app.h"
#include "demo_window.h"
#include "round_reports.h"
#include "view/profile.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

class TestRefreshPacer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init();
    void cleanup() { m_pDir.reset(); }

    void burstIsPaced_data();
    void burstIsPaced();
    void flightEdgesPassAtOnce();
    void windowShowsIdleStateRightAfterRounds_data();
    void windowShowsIdleStateRightAfterRounds();

private:
    QString IniPath() const { return m_pDir->filePath(QStringLiteral("zentap.ini")); }

    std::unique_ptr<QTemporaryDir> m_pDir;
};

namespace {
constexpr int kBurst = 1000;

void EmitBurst(CZentapView& view, int nChanges) {
    for (int i = 0; i < nChanges; ++i)
        Q_EMIT view.StateChanged();
}
} // namespace

void TestRefreshPacer::init() {
    m_pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pDir->isValid());
}

void TestRefreshPacer::burstIsPaced_data() {
    QTest::addColumn<bool>("bSending");
    QTest::addColumn<bool>("bRoundPending");
    QTest::addColumn<int>("nPassedAtOnce");
    QTest::newRow("idle: every change") << false << false << kBurst;
    QTest::newRow("sending: the first") << true << false << 1;
    QTest::newRow("echo pending: the first") << false << true << 1;
}

// A burst within one turn of the loop is what a chunk-per-event round looks like to the frame:
// in flight it comes through as its first change now and the rest once, at the interval's end.
void TestRefreshPacer::burstIsPaced() {
    QFETCH(bool, bSending);
    QFETCH(bool, bRoundPending);
    QFETCH(int, nPassedAtOnce);
    CProfile profile(IniPath());
    CMainFrame frame(profile);
    CZentapView& view = frame.GetView();
    CRefreshPacer pacer(view);
    QSignalSpy passed(&pacer, &CRefreshPacer::StateChanged);
    Seam(view).m_bSending = bSending;
    Seam(view).m_bRoundPending = bRoundPending;
    EmitBurst(view, kBurst);
    QCOMPARE(passed.count(), nPassedAtOnce);
    const int nAll = nPassedAtOnce == kBurst ? kBurst : 2;
    QTRY_COMPARE(passed.count(), nAll);
    // Nothing more comes after the held change.
    QTest::qWait(3 * CRefreshPacer::kIntervalMs);
    QCOMPARE(passed.count(), nAll);
}

// A round starting just after another change still greys its commands at once, and its end
// shows at once however close it follows its last chunk.
void TestRefreshPacer::flightEdgesPassAtOnce() {
    CProfile profile(IniPath());
    CMainFrame frame(profile);
    CZentapView& view = frame.GetView();
    CRefreshPacer pacer(view);
    QSignalSpy passed(&pacer, &CRefreshPacer::StateChanged);
    Q_EMIT view.StateChanged();
    Seam(view).m_bRoundPending = true;
    Q_EMIT view.StateChanged();
    QCOMPARE(passed.count(), 2);
    EmitBurst(view, kBurst);
    QCOMPARE(passed.count(), 2);
    Seam(view).m_bRoundPending = false;
    Q_EMIT view.StateChanged();
    QCOMPARE(passed.count(), 3);
    // The held changes went out with the last one: no late repeat.
    QTest::qWait(3 * CRefreshPacer::kIntervalMs);
    QCOMPARE(passed.count(), 3);
}

void TestRefreshPacer::windowShowsIdleStateRightAfterRounds_data() {
    QTest::addColumn<int>("nRounds");
    QTest::addColumn<bool>("bBoxOpen");
    QTest::newRow("one round") << 1 << false;
    QTest::newRow("series of three") << 3 << false;
    QTest::newRow("series under an open box") << 3 << true;
}

// Many chunks a round, so the frame sees changes closer together than its interval; the moment
// the last round is reported the panes and commands must already be idle, not an interval later.
void TestRefreshPacer::windowShowsIdleStateRightAfterRounds() {
    QFETCH(int, nRounds);
    QFETCH(bool, bBoxOpen);
    CZentapApp app(IniPath());
    QVERIFY(app.InitInstance({QStringLiteral("--demo")}));
    CMainFrame& frame = *app.GetMainFrame();
    ConnectDemoTcp(frame);
    DropFile(frame, WritePayloadFile(m_pDir->filePath(QStringLiteral("payload.bin")), 8 << 20));
    CRoundReports reports(frame.GetView());
    QSignalSpy reported(&reports, &CRoundReports::Reported);
    bool bGreyedInFlight = false;
    connect(frame.GetCommandAction(ID_FILE_OPEN), &QAction::changed, this,
            [&] { bGreyedInFlight |= !frame.GetCommandAction(ID_FILE_OPEN)->isEnabled(); });
    QString strIdleSeries;
    {
        CModalAnswerer answerer;
        answerer.Queue([nRounds](QWidget* pDialog) {
            pDialog->findChild<QLineEdit*>(QStringLiteral("IDC_TEST_COUNT"))
                ->setText(QString::number(nRounds));
            pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"))->click();
        });
        frame.GetCommandAction(nRounds == 1 ? ID_TCP_FILE_TEST : ID_TCP_REPEAT_TEST)->trigger();
    }
    // Read the window in the same turn of the loop as the last report, before any timer.
    connect(&frame.GetView(), &CZentapView::StateChanged, this, [&] {
        if (reported.count() == nRounds && strIdleSeries.isEmpty())
            strIdleSeries = frame.GetStatusPanes().SeriesPane().text() + QLatin1Char('|') +
                            QString::number(frame.GetCommandAction(ID_FILE_OPEN)->isEnabled()) +
                            QString::number(frame.GetCommandAction(ID_CPU_TICK)->isEnabled());
    });
    if (bBoxOpen) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Busy"), QStringLiteral("Open"),
                        QMessageBox::Ok, &frame);
        QTimer closer;
        connect(&closer, &QTimer::timeout, &box, [&] {
            if (reported.count() == nRounds)
                box.accept();
        });
        closer.start(20);
        box.exec();
    }
    QTRY_COMPARE_WITH_TIMEOUT(reported.count(), nRounds, 30000);
    QTRY_VERIFY(!strIdleSeries.isEmpty());
    QVERIFY(bGreyedInFlight);
    QVERIFY2(strIdleSeries.startsWith(QLatin1String("Last round, ")), qPrintable(strIdleSeries));
    QVERIFY2(strIdleSeries.endsWith(QLatin1String(" Mbps|11")), qPrintable(strIdleSeries));
}

QTEST_MAIN(TestRefreshPacer)
#include "tst_refresh_pacer.moc"
