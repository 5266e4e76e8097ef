#include "app/progress_dlg.h"
#include "app/zentap_app.h"
#include "app/zentap_form.h"
#include "demo_window.h"
#include "net/socket_settings.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class TestProgressDlg : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init();
    void cleanup() { m_pDir.reset(); }

    void roundRepaintsAtBoundedRate_data();
    void roundRepaintsAtBoundedRate();
    void hidingShowsLastValues();

private:
    QString IniPath() const { return m_pDir->filePath(QStringLiteral("zentap.ini")); }

    std::unique_ptr<QTemporaryDir> m_pDir;
};

namespace {
// Counts the paints a widget gets.
class CPaintCount : public QObject {
public:
    explicit CPaintCount(QWidget& widget) { widget.installEventFilter(this); }
    int m_nPaints = 0;

protected:
    bool eventFilter(QObject*, QEvent* pEvent) override {
        m_nPaints += pEvent->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};
} // namespace

void TestProgressDlg::init() {
    m_pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pDir->isValid());
}

void TestProgressDlg::roundRepaintsAtBoundedRate_data() {
    QTest::addColumn<int>("nBytes");
    QTest::addColumn<int>("nSndBuf");
    QTest::newRow("1 MiB, 4 KiB send buffer") << (1 << 20) << 4096;
    QTest::newRow("2 MiB, 8 KiB send buffer") << (2 << 20) << 8192;
}

// A small send buffer makes thousands of sends a round, a step of the bar every few of them:
// however long the round took on this machine, the bar painted no more often than the interval
// allows, and ends full.
void TestProgressDlg::roundRepaintsAtBoundedRate() {
    QFETCH(int, nBytes);
    QFETCH(int, nSndBuf);
    CZentapApp app(IniPath());
    QVERIFY(app.InitInstance({QStringLiteral("--demo")}));
    CMainFrame& frame = *app.GetMainFrame();
    CSocketSettings settings;
    settings.nSndBuf = nSndBuf;
    frame.GetView().SetSocketSettings(settings);
    ConnectDemoTcp(frame);
    DropFile(frame, WritePayloadFile(m_pDir->filePath(QStringLiteral("payload.bin")), nBytes));
    CProgressDlg& progress = frame.GetForm().ProgressDlg();
    CPaintCount paints(progress.Progress());
    QSignalSpy finished(&frame.GetView(), &CZentapView::RoundFinished);
    QElapsedTimer clock;
    clock.start();
    frame.GetCommandAction(ID_TCP_FILE_TEST)->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    const qint64 nElapsedMs = clock.elapsed();
    QCOMPARE(finished.at(0).at(0).value<CRoundOutcome>().nVerdict, ERoundVerdict::Verified);
    // One paint per interval begun, plus those of showing the window.
    const qint64 nAllowed = nElapsedMs / CProgressDlg::kPaintIntervalMs + 4;
    QVERIFY2(
        paints.m_nPaints <= nAllowed,
        qPrintable(QStringLiteral("%1 paints in %2 ms").arg(paints.m_nPaints).arg(nElapsedMs)));
    QVERIFY(!progress.isVisible());
    QCOMPARE(progress.Progress().value(), 100);
    QVERIFY2(progress.RateText().text().endsWith(QStringLiteral(" Mbps(%1 Bytes)").arg(nBytes)),
             qPrintable(progress.RateText().text()));
}

// Steps that come faster than the window paints are held, never lost: the last one shows, and
// hiding the window at a round's end shows it at once.
void TestProgressDlg::hidingShowsLastValues() {
    QWidget owner;
    owner.show();
    CProgressDlg progress(&owner);
    progress.ShowAtPlace();
    QVERIFY(QTest::qWaitForWindowExposed(&progress));
    CPaintCount paints(progress.Progress());
    for (int nPos = 1; nPos <= 50; ++nPos) {
        progress.SetPos(nPos);
        progress.SetRate(QString::number(nPos));
    }
    QVERIFY(paints.m_nPaints <= 1);
    QTRY_COMPARE(progress.Progress().value(), 50);
    QCOMPARE(progress.RateText().text(), QStringLiteral("50"));
    for (int nPos = 51; nPos <= 100; ++nPos) {
        progress.SetPos(nPos);
        progress.SetRate(QString::number(nPos));
    }
    progress.hide();
    QCOMPARE(progress.Progress().value(), 100);
    QCOMPARE(progress.RateText().text(), QStringLiteral("100"));
}

QTEST_MAIN(TestProgressDlg)
#include "tst_progress_dlg.moc"
