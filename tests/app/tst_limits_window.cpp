/*
 * Exercises the window's pass/fail limits. SetLimits fills the limits dialog and accepts it as a
 * user would; the tests then compare what the profile stores (read back with LoadLimits) with what
 * the verdict object holds. The round tests write a 1 MiB payload, connect the demo's TCP echo,
 * run one round or a series, and check that the status pane, the Rounds table, the rate chart, the
 * JSON export and the log all reach the same verdict. The latency test does the same for the
 * round-trip p99 limit, using a short latency run.
 */
#include "app/command_table.h"
#include "app/latency_command.h"
#include "app/limits_verdict.h"
#include "app/main_frame.h"
#include "app/results_charts.h"
#include "app/results_panel.h"
#include "app/rounds_model.h"
#include "app/widget_host.h"
#include "app/zentap_app.h"
#include "demo_window.h"
#include "dialogs/limits_dlg.h"
#include "view/profile.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScatterSeries>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// The window's limits: set in their dialog, kept in the settings, judged on real rounds and
// latency tests against the demo's echo device.
class TestLimitsWindow : public QObject {
    Q_OBJECT
private slots:
    // Keeps the application's settings and data away from the user's real standard locations.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init();
    void cleanup();

    void dialogStoresLimits();
    void cancelKeepsLimits();
    void roundVerdict_data();
    void roundVerdict();
    void latencyVerdict_data();
    void latencyVerdict();

private:
    CMainFrame& Frame() const { return *m_pApp->GetMainFrame(); }
    QString Log() const { return Frame().GetHost().GetLogText(); }
    // Sets the limits through their dialog, as a user does.
    void SetLimits(const CLimitsDlgData& limits);

    // Declared before the app, whose settings file it holds; cleanup resets the app first.
    std::unique_ptr<QTemporaryDir> m_pDir;
    std::unique_ptr<CZentapApp> m_pApp;
};

// A fresh demo application for each test, so limits set by one test never reach the next.
void TestLimitsWindow::init() {
    m_pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pDir->isValid());
    m_pApp = std::make_unique<CZentapApp>(m_pDir->filePath(QStringLiteral("zentap.ini")));
    QVERIFY(m_pApp->InitInstance({QStringLiteral("--demo")}));
}

void TestLimitsWindow::cleanup() {
    m_pApp.reset();
    m_pDir.reset();
}

// The limits are captured by value because the lambda runs later, when the dialog opens inside
// trigger().
void TestLimitsWindow::SetLimits(const CLimitsDlgData& limits) {
    CModalAnswerer answerer;
    answerer.Queue([limits](QWidget* pDialog) {
        const auto field = [pDialog](const char* pszId) {
            return pDialog->findChild<QDoubleSpinBox*>(QString::fromLatin1(pszId));
        };
        field("IDC_LIMIT_MIN_ECHO")->setValue(limits.dMinEchoMbps);
        field("IDC_LIMIT_MIN_SEND")->setValue(limits.dMinSendMbps);
        // The spin box takes an int, while the mismatch count is held as a wider unsigned value.
        pDialog->findChild<QSpinBox*>(QStringLiteral("IDC_LIMIT_MAX_MISMATCHES"))
            ->setValue(int(limits.nMaxMismatches));
        field("IDC_LIMIT_MAX_LOSS")->setValue(limits.dMaxLoss);
        // Index 1 expresses loss as a percentage, index 0 as the other unit the dialog offers.
        pDialog->findChild<QComboBox*>(QStringLiteral("IDC_LIMIT_LOSS_UNIT"))
            ->setCurrentIndex(limits.bLossPercent ? 1 : 0);
        field("IDC_LIMIT_MAX_RTT_P99")->setValue(limits.dMaxRttP99Ms);
        // OK comes last so every field is set before the dialog accepts.
        pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"))->click();
    });
    Frame().GetCommandAction(ID_LIMITS)->trigger();
    QVERIFY(answerer.AllAnswered());
}

void TestLimitsWindow::dialogStoresLimits() {
    // In field order: min echo 80.5, min send 90, 3 mismatches, loss 2.5 as a percentage, p99 of
    // 1.25.
    const CLimitsDlgData limits{80.5, 90, 3, 2.5, true, 1.25};
    SetLimits(limits);
    // What the dialog stored must read back equal, field for field.
    QCOMPARE(LoadLimits(m_pApp->GetProfile()), limits);
    const CLimits& held = Frame().GetLimitsVerdict().Limits();
    // The throughput and p99 limits are optional; value_or(0) reads an unset one as 0, which would
    // fail these compares.
    QCOMPARE(held.dMinEchoMbps.value_or(0), 80.5);
    QCOMPARE(held.dMinSendMbps.value_or(0), 90.0);
    QCOMPARE(held.nMaxMismatches, quint64(3));
    QCOMPARE(held.dMaxLoss, 2.5);
    QVERIFY(held.bLossPercent);
    QCOMPARE(held.dMaxRttP99Ms.value_or(0), 1.25);

    // The dialog proposes what is stored; zero reads "none" and holds no limit.
    SetLimits({});
    QVERIFY(!Frame().GetLimitsVerdict().Limits().dMinEchoMbps);
    QVERIFY(!Frame().GetLimitsVerdict().Limits().dMaxRttP99Ms);
    CModalAnswerer answerer;
    QString strShown;
    answerer.Queue([&strShown](QWidget* pDialog) {
        strShown =
            pDialog->findChild<QDoubleSpinBox*>(QStringLiteral("IDC_LIMIT_MIN_ECHO"))->text();
        // Rejected: the test only reads what the box shows.
        static_cast<QDialog*>(pDialog)->reject();
    });
    Frame().GetCommandAction(ID_LIMITS)->trigger();
    QCOMPARE(strShown, QStringLiteral("none"));
}

void TestLimitsWindow::cancelKeepsLimits() {
    // Only the echo limit is set, to 50.
    SetLimits({50, 0, 0, 0, false, 0});
    CModalAnswerer answerer;
    answerer.Queue([](QWidget* pDialog) {
        pDialog->findChild<QDoubleSpinBox*>(QStringLiteral("IDC_LIMIT_MIN_ECHO"))->setValue(7);
        // Typing 7 and then cancelling must change neither the stored nor the held limit.
        pDialog->findChild<QAbstractButton*>(QStringLiteral("IDCANCEL"))->click();
    });
    Frame().GetCommandAction(ID_LIMITS)->trigger();
    QVERIFY(answerer.AllAnswered());
    QCOMPARE(LoadLimits(m_pApp->GetProfile()).dMinEchoMbps, 50.0);
    QCOMPARE(Frame().GetLimitsVerdict().Limits().dMinEchoMbps.value_or(0), 50.0);
}

void TestLimitsWindow::roundVerdict_data() {
    QTest::addColumn<double>("dMinEchoMbps");
    QTest::addColumn<int>("nRounds");
    QTest::addColumn<QString>("strPane");
    QTest::addColumn<QString>("strLine"); // the start of the log line a breach writes
    // No loopback echoes a megabyte at a million Mbps; every one does at a thousandth.
    QTest::newRow("broken, one round") << 1e6 << 1 << "FAIL: 1 of 1 round"
                                       << "round 1 failed --min-echo-mbps 1000000: measured ";
    // In a series every round breaches, and the test looks for the last round's line.
    QTest::newRow("broken, each of a series")
        << 1e6 << 3 << "FAIL: 3 of 3 rounds"
        << "round 3 failed --min-echo-mbps 1000000: measured ";
    // An empty strLine marks a passing row: no breach line is expected.
    QTest::newRow("held") << 0.001 << 1 << "Pass: 1 round"
                          << "";
    QTest::newRow("held by a series") << 0.001 << 2 << "Pass: 2 rounds"
                                      << "";
}

void TestLimitsWindow::roundVerdict() {
    QFETCH(double, dMinEchoMbps);
    QFETCH(int, nRounds);
    QFETCH(QString, strPane);
    QFETCH(QString, strLine);
    SetLimits({dMinEchoMbps, 0, 0, 0, false, 0});
    const QString strFile = m_pDir->filePath(QStringLiteral("payload.bin"));
    QFile file(strFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Makes a file of 1 << 20 = 1,048,576 bytes to be echoed in each round.
    QVERIFY(file.resize(1 << 20));
    file.close();
    // Connects the TCP echo and loads the payload, so the TCP file and repeat tests are offered.
    ConnectDemoTcp(Frame());
    DropFile(Frame(), strFile);

    CModalAnswerer answerer;
    // Only the repeat test asks how many rounds to run, so the answer is queued only for a series.
    if (nRounds > 1)
        answerer.Queue([nRounds](QWidget* pDialog) {
            pDialog->findChild<QLineEdit*>(QStringLiteral("IDC_TEST_COUNT"))
                ->setText(QString::number(nRounds));
            pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"))->click();
        });
    QSignalSpy rounds(&Frame().GetView(), &CZentapView::RoundFinished);
    Frame().GetCommandAction(nRounds > 1 ? ID_TCP_REPEAT_TEST : ID_TCP_FILE_TEST)->trigger();
    // Waits up to 20 seconds for every round to end.
    QTRY_COMPARE_WITH_TIMEOUT(rounds.count(), nRounds, 20000);
    // The rounds have reported, but the verdict is read only once the view is no longer busy.
    QTRY_VERIFY(!Frame().GetView().IsBusy());

    QLabel& pane = Frame().GetLimitsVerdict().Pane();
    QVERIFY(pane.isVisible());
    QCOMPARE(pane.text(), strPane);
    // The pane takes room of its own: no pane of the bar covers another.
    Frame().statusBar()->clearMessage();
    // Wide enough that the pane can be given its full size hint.
    Frame().resize(1600, Frame().height());
    QTRY_VERIFY(pane.width() >= pane.sizeHint().width());
    // Every visible label of the status bar is checked against every other for overlap.
    const QList<QLabel*> panes = Frame().statusBar()->findChildren<QLabel*>();
    for (QLabel* pOne : panes) {
        for (QLabel* pOther : panes) {
            if (pOne != pOther && pOne->isVisible() && pOther->isVisible())
                QVERIFY2(!pOne->geometry().intersects(pOther->geometry()),
                         qPrintable(pOne->objectName() + QLatin1String(" covers ") +
                                    pOther->objectName()));
        }
    }
    // The Rounds table, the rate chart and the export judge each round as the pane does, and
    // the export says what the rounds were held to.
    const int nFailing = strLine.isEmpty() ? 0 : nRounds;
    CResultsPanel& panel = Frame().GetResultsPanel();
    QVERIFY2(panel.SummaryText().contains(QStringLiteral("(%1 failing)").arg(nFailing)),
             qPrintable(panel.SummaryText()));
    const QAbstractItemModel& table = *panel.Table().model();
    for (int nRow = 0; nRow < table.rowCount(); ++nRow) {
        // Failing rounds carry a background colour and a failure text naming the limit; passing
        // rows carry neither.
        QCOMPARE(table.index(nRow, CRoundsModel::Round).data(Qt::BackgroundRole).isValid(),
                 nFailing > 0);
        QCOMPARE(table.index(nRow, CRoundsModel::Failure)
                     .data()
                     .toString()
                     .contains(QLatin1String("--min-echo-mbps")),
                 nFailing > 0);
    }
    // The rate chart marks each failing round once.
    QCOMPARE(panel.RatesChart().MismatchSeries().count(), nFailing);
    const QString strExport = m_pDir->filePath(QStringLiteral("session.json"));
    QCOMPARE(panel.ExportJson(strExport), QString());
    QFile exported(strExport);
    QVERIFY(exported.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(exported.readAll()).object();
    // The export's failed count matches the pane's, and its meta records mode, peer, payload file
    // and limits.
    QCOMPARE(json[QStringLiteral("rounds_failed")].toInt(), nFailing);
    const QJsonObject meta = json[QStringLiteral("meta")].toObject();
    QCOMPARE(meta[QStringLiteral("mode")].toString(), QStringLiteral("tcp"));
    QVERIFY(!meta[QStringLiteral("peer")].toString().isEmpty());
    QCOMPARE(meta[QStringLiteral("settings")].toObject()[QStringLiteral("file")].toString(),
             strFile);
    // The limit as the window holds it: one below the dialog's precision holds none.
    QCOMPARE(meta[QStringLiteral("limits")].toObject()[QStringLiteral("min-echo-mbps")].toDouble(),
             Frame().GetLimitsVerdict().Limits().dMinEchoMbps.value_or(0));

    const QString strLog = Log();
    // A passing run must write no "failed" anywhere in the log.
    if (strLine.isEmpty()) {
        QVERIFY2(!strLog.contains(QLatin1String("failed")), qPrintable(strLog));
        return;
    }
    // The breach follows its round's report, naming the limit, its value and the measure.
    const qsizetype nAt = strLog.indexOf(strLine);
    QVERIFY2(nAt >= 0, qPrintable(strLog));
    // The breach's own line, up to its newline, names the measure in Mbps and says it was below
    // the limit.
    QVERIFY(strLog.mid(nAt)
                .section(QLatin1Char('\n'), 0, 0)
                .contains(QLatin1String(" Mbps, below the limit")));
    // The last report of round nRounds comes before the breach, so the breach follows the report
    // it judges.
    QVERIFY(strLog.lastIndexOf(QStringLiteral("[%1] Varnix Send").arg(nRounds)) < nAt);
}

void TestLimitsWindow::latencyVerdict_data() {
    QTest::addColumn<double>("dMaxRttP99Ms");
    QTest::addColumn<QString>("strPane");
    // A microsecond: below any round trip through the kernel and the echo device's thread.
    QTest::newRow("broken") << 0.001 << "FAIL: latency";
    QTest::newRow("held") << 10000.0 << "Pass: latency";
}

void TestLimitsWindow::latencyVerdict() {
    QFETCH(double, dMaxRttP99Ms);
    QFETCH(QString, strPane);
    // Only the p99 limit is set; nothing else can fail the run.
    SetLimits({0, 0, 0, 0, false, dMaxRttP99Ms});

    // Runs a 20-request latency test and reports whether it finished.
    QVERIFY(RunLatencyTest(Frame(), 20));
    QCOMPARE(Frame().GetLimitsVerdict().Pane().text(), strPane);
    // The pane's tooltip names the p99 limit only on failure, and only then does the log carry the
    // breach line.
    QCOMPARE(Frame().GetLimitsVerdict().Pane().toolTip().contains(QLatin1String("max-rtt-p99-ms")),
             strPane.startsWith(QLatin1String("FAIL")));
    QCOMPARE(Log().contains(QLatin1String("the test failed --max-rtt-p99-ms")),
             strPane.startsWith(QLatin1String("FAIL")));
}

QTEST_MAIN(TestLimitsWindow)
#include "tst_limits_window.moc"
