/*
 * Drives the results panel, its rounds table, rates, round-trip, latency and histogram charts, and
 * its exports, mostly through a demo window that runs real TCP rounds against a payload file. A
 * fresh temporary directory per test function holds the ini profile and the payload, so no stored
 * state leaks between rows. RunSeries is the shared path: it starts the app, shows the panel,
 * links, drops the file, arms a report spy and answers the round-count dialog before triggering
 * the command. Chart and model checks that need exact figures build a CSessionRecord by hand
 * instead, and the namespace helpers read ticks, bar heights and colours back from what the charts
 * draw.
 */
#include "app/chart_palette.h"
#include "app/main_frame.h"
#include "app/results_charts.h"
#include "app/results_histogram.h"
#include "app/results_panel.h"
#include "app/rounds_model.h"
#include "app/status_panes.h"
#include "app/sweep_chart.h"
#include "app/zentap_app.h"
#include "app/zentap_form.h"
#include "demo_window.h"
#include "engine/session_record.h"
#include "engine/session_recorder.h"
#include "round_reports.h"
#include "view/profile.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QLineSeries>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScatterSeries>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QValueAxis>
#include <cmath>
#include <memory>

// Qt Test fixture; each private slot is a test function, and the *_data slots feed table rows to
// the function of the same name.
class TestResultsPanel : public QObject {
    Q_OBJECT
private slots:
    // Test mode sends QStandardPaths lookups to test locations, keeping any files the app writes
    // out of the user's real ones.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init();
    // Deleting the QTemporaryDir removes the ini and payload, so the next test function starts
    // without a saved profile.
    void cleanup() { m_pDir.reset(); }

    void seriesFillsTableAndChart_data();
    void seriesFillsTableAndChart();
    void roundsNumberedAsTheLog();
    void exportsParseBack();
    void failingRoundsMarkedAndSortedByFigure();
    void chartsMarkFailuresAndSkipLosses();
    void axesTickOnRoundValues_data();
    void axesTickOnRoundValues();
    void fileChangedDuringASeries_data();
    void fileChangedDuringASeries();
    void histogramDrawsEveryRoundTrip_data();
    void histogramDrawsEveryRoundTrip();
    void windowFollowsThePalette_data();
    void windowFollowsThePalette();
    void shownPanelIsRemembered();
    void logSelectionSurvivesNewLines_data();
    void logSelectionSurvivesNewLines();

private:
    // A per-test ini path; every window and profile in a test function shares it, which is what
    // lets shownPanelIsRemembered see state carried across frames.
    QString IniPath() const { return m_pDir->filePath(QStringLiteral("zentap.ini")); }
    // Returns the payload path, or an empty string if the file cannot be written in full.
    QString WritePayload();
    // The demo window with its panel shown, linked over TCP, after a series of nRounds; with
    // bBoxOpen a message box stands open, spinning its own loop, while the rounds come.
    CMainFrame* RunSeries(CZentapApp& app, int nRounds, QSignalSpy*& pReported,
                          bool bBoxOpen = false);

    // Created in init and reset in cleanup.
    std::unique_ptr<QTemporaryDir> m_pDir;
    // Kept as members so the report watcher and its spy outlive RunSeries; the caller reads the
    // spy through the pointer RunSeries hands back.
    std::unique_ptr<CRoundReports> m_pReports;
    std::unique_ptr<QSignalSpy> m_pReported;
};

void TestResultsPanel::init() {
    m_pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pDir->isValid());
}

QString TestResultsPanel::WritePayload() {
    const QString strFile = m_pDir->filePath(QStringLiteral("payload.bin"));
    // Uninitialized is fine here because the loop below sets every byte.
    QByteArray payload(65536, Qt::Uninitialized);
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 13);
    QFile file(strFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(payload) != payload.size())
        return QString();
    return strFile;
}

CMainFrame* TestResultsPanel::RunSeries(CZentapApp& app, int nRounds, QSignalSpy*& pReported,
                                        bool bBoxOpen) {
    // Returns null on any failure, so each caller's QVERIFY(pFrame) reports it.
    if (!app.InitInstance({QStringLiteral("--demo")}))
        return nullptr;
    CMainFrame* pFrame = app.GetMainFrame();
    // The panel is shown before any round runs; seriesFillsTableAndChart checks it is visible
    // afterwards.
    pFrame->GetResultsPanel().toggleViewAction()->trigger();
    ConnectDemoTcp(*pFrame);
    DropFile(*pFrame, WritePayload());
    // The watcher and spy are created before the command fires so no round's Reported signal is
    // missed; each call replaces the previous pair.
    m_pReports = std::make_unique<CRoundReports>(pFrame->GetView());
    m_pReported = std::make_unique<QSignalSpy>(m_pReports.get(), &CRoundReports::Reported);
    pReported = m_pReported.get();
    {
        // The count dialog opens and is answered inside the command.
        CModalAnswerer answerer;
        // The answerer must be queued before the trigger, since the modal count dialog opens and
        // blocks inside the triggered command.
        answerer.Queue([nRounds](QWidget* pDialog) {
            pDialog->findChild<QLineEdit*>(QStringLiteral("IDC_TEST_COUNT"))
                ->setText(QString::number(nRounds));
            pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"))->click();
        });
        // A single round uses the file-test command; more rounds use the repeat test, which asks
        // for the count.
        pFrame->GetCommandAction(nRounds == 1 ? ID_TCP_FILE_TEST : ID_TCP_REPEAT_TEST)->trigger();
    }
    if (bBoxOpen) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Busy"), QStringLiteral("Open"),
                        QMessageBox::Ok, pFrame);
        // The box's own exec loop runs while the rounds arrive; the timer polls every 20 ms and
        // closes the box only once all nRounds reports are in.
        QTimer closer;
        connect(&closer, &QTimer::timeout, &box, [&] {
            if (pReported->count() == nRounds)
                box.accept();
        });
        closer.start(20);
        box.exec();
        // Closed by nothing but the last round's report.
        if (pReported->count() != nRounds)
            return nullptr;
    }
    // Waits up to 20 s for the last report, whether or not a box was open.
    if (!QTest::qWaitFor([&] { return pReported->count() == nRounds; }, 20000))
        return nullptr;
    return pFrame;
}

void TestResultsPanel::seriesFillsTableAndChart_data() {
    QTest::addColumn<bool>("bBoxOpen");
    // Each row runs the whole series; the second keeps a nested modal loop spinning while rounds
    // complete.
    QTest::newRow("window idle") << false;
    QTest::newRow("a box open through the series") << true;
}

void TestResultsPanel::seriesFillsTableAndChart() {
    QFETCH(bool, bBoxOpen);
    CZentapApp app(IniPath());
    QSignalSpy* pReported = nullptr;
    CMainFrame* pFrame = RunSeries(app, 3, pReported, bBoxOpen);
    QVERIFY(pFrame);
    CResultsPanel& panel = pFrame->GetResultsPanel();
    QVERIFY(panel.isVisible());

    const QAbstractItemModel& table = *panel.Table().model();
    QCOMPARE(table.rowCount(), 3);
    const QString strLog = pFrame->GetForm().LogEdit().toPlainText();
    for (int nRow = 0; nRow < 3; ++nRow) {
        // Reads cell text of the current row; the table is the panel's model, one row per round.
        const auto cell = [&](int nColumn) { return table.index(nRow, nColumn).data().toString(); };
        // Reported signals are in round order, so spy entry nRow belongs to table row nRow.
        const QList<QVariant>& reported = pReported->at(nRow);
        QCOMPARE(cell(CRoundsModel::Round), QString::number(nRow + 1));
        QCOMPARE(cell(CRoundsModel::Verdict), QStringLiteral("verified"));
        // The figures the log wrote for the round, to its four places.
        QVERIFY2(strLog.contains(QStringLiteral("[%1] Varnix Send: %2 Mbps(%3 bytes, %4 sec)")
                                     .arg(cell(CRoundsModel::Round), cell(CRoundsModel::SendMbps),
                                          cell(CRoundsModel::Sent), cell(CRoundsModel::SendSec))),
                 qPrintable(strLog));
        // An echo too short to time has no cell of its own: its line tells the round trip.
        const bool bTimed = !cell(CRoundsModel::EchoMbps).isEmpty();
        // When the echo has no timed cell, the log's receive line carries the round-trip figures,
        // so the check switches columns to match.
        QVERIFY2(strLog.contains(
                     QStringLiteral("Varnix Recv: %1 Mbps(%2 bytes, %3 sec)")
                         .arg(cell(bTimed ? CRoundsModel::EchoMbps : CRoundsModel::RoundTripMbps),
                              cell(CRoundsModel::Echoed),
                              cell(bTimed ? CRoundsModel::EchoSec : CRoundsModel::RoundTripSec))),
                 qPrintable(strLog));
        // Argument 6 of the Reported signal is compared with the echo-rate cell formatted to four
        // decimals; without a timed echo it must be 0.
        if (bTimed)
            QCOMPARE(cell(CRoundsModel::EchoMbps),
                     QString::number(reported.at(6).toDouble(), 'f', 4));
        else
            QCOMPARE(reported.at(6).toDouble(), 0.0);
    }
    // Send and round-trip series have one point per round, three here; the echo series only counts
    // rounds with an echo-rate cell.
    QCOMPARE(panel.RatesChart().SendSeries().count(), 3);
    QCOMPARE(panel.RatesChart().RoundTripSeries().count(), 3);
    // Echo points only for the rounds whose echo had a cell.
    int nTimed = 0;
    for (int nRow = 0; nRow < 3; ++nRow)
        nTimed += !table.index(nRow, CRoundsModel::EchoMbps).data().toString().isEmpty();
    QCOMPARE(panel.RatesChart().EchoSeries().count(), nTimed);
    // No round failed, so no mismatch markers are drawn.
    QCOMPARE(panel.RatesChart().MismatchSeries().count(), 0);
    // The third round-trip point, formatted to four places, must read the same as its table cell.
    QCOMPARE(QString::number(panel.RatesChart().RoundTripSeries().at(2).y(), 'f', 4),
             table.index(2, CRoundsModel::RoundTripMbps).data().toString());
    // The summary begins with the round count and the failing count, and names a minimum echo rate
    // only if some echo was timed.
    QVERIFY(panel.SummaryText().startsWith(QLatin1String("Rounds: 3 (0 failing)")));
    QVERIFY(panel.SummaryText().contains(
        QLatin1String(nTimed > 0 ? "Echo Mbps: min " : "Echo Mbps: no echo slow")));
    QVERIFY(panel.SummaryText().contains(QLatin1String("Round trip Mbps: min ")));

    // Ctrl+C in the table takes the selected rows under the column names, though the window
    // binds the same key to its Edit > Copy.
    panel.Table().selectRow(0);
    // Adds row 2 to the row-0 selection, giving two non-adjacent rows to copy.
    panel.Table().selectionModel()->select(table.index(2, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Clearing first means a copy that never happened leaves no old text to match.
    QApplication::clipboard()->clear();
    // The key must reach the table, not the window's own Edit > Copy shortcut, so the window is
    // activated and the table focused first.
    pFrame->activateWindow();
    panel.Table().setFocus();
    QTest::keyClick(&panel.Table(), Qt::Key_C, Qt::ControlModifier);
    const QStringList copied =
        QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One header line plus the two selected rows; the columns start Test then Round, hence 1/1 and
    // 1/3.
    QCOMPARE(copied.size(), 3);
    QVERIFY(copied[0].startsWith(QLatin1String("Test\tRound\tStarted (UTC)\t")));
    QVERIFY(copied[1].startsWith(QLatin1String("1\t1\t")));
    QVERIFY(copied[2].startsWith(QLatin1String("1\t3\t")));
}

void TestResultsPanel::roundsNumberedAsTheLog() {
    CZentapApp app(IniPath());
    QSignalSpy* pReported = nullptr;
    // A first test of two rounds; the code below runs a second test of two, so the spy ends at
    // four reports.
    CMainFrame* pFrame = RunSeries(app, 2, pReported);
    QVERIFY(pFrame);
    CStatusPanes& panes = pFrame->GetStatusPanes();
    // The status bar tells each round as the log numbers it, beside that round's own rate.
    QStringList seen;
    // Connected after the first test, so only the second test's two rounds are recorded, each as a
    // pair: what the pane shows, then what it should show.
    connect(&pFrame->GetView(), &CZentapView::RoundFinished, this,
            [&](const CRoundOutcome& outcome) {
                // Two decimals, as the pane is expected to print the rate.
                const QString strRate = QString::number(outcome.dRoundTripMbps, 'f', 2);
                seen << panes.SeriesPane().text()
                     << (outcome.nRound == 2 ? QStringLiteral("Last round, %1 Mbps").arg(strRate)
                                             : QStringLiteral("Round %1 of 2, %2 Mbps")
                                                   .arg(outcome.nRound)
                                                   .arg(strRate));
            });
    CModalAnswerer answerer;
    answerer.Queue([](QWidget* pDialog) {
        pDialog->findChild<QLineEdit*>(QStringLiteral("IDC_TEST_COUNT"))->setText("2");
        pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"))->click();
    });
    pFrame->GetCommandAction(ID_TCP_REPEAT_TEST)->trigger();
    // The second test's first round, in flight: its own number, and no rate of the first test.
    panes.Refresh();
    QCOMPARE(panes.SeriesPane().text(), QStringLiteral("Round 1 of 2"));
    QTRY_COMPARE_WITH_TIMEOUT(pReported->count(), 4, 20000);
    // Two rounds times two entries each.
    QCOMPARE(seen.size(), 4);
    // Each pair must match: pane text equals the expected text for that round.
    QCOMPARE(seen[0], seen[1]);
    QCOMPARE(seen[2], seen[3]);
    // The table: the test and the round as the log numbers them, each test from one.
    const QAbstractItemModel& table = *pFrame->GetResultsPanel().Table().model();
    QStringList rows;
    for (int nRow = 0; nRow < table.rowCount(); ++nRow)
        rows << table.index(nRow, CRoundsModel::Test).data().toString() + QLatin1Char('.') +
                    table.index(nRow, CRoundsModel::Round).data().toString();
    // The Test column counts tests from 1 and Round restarts at 1 in each test.
    QCOMPARE(rows, (QStringList{"1.1", "1.2", "2.1", "2.2"}));
    const QString strLog = pFrame->GetForm().LogEdit().toPlainText();
    // Rounds are numbered within a test, so with two-round tests the log never reaches [3].
    QVERIFY(strLog.contains(QLatin1String("[2] Varnix Send:")));
    QVERIFY(!strLog.contains(QLatin1String("[3] Varnix Send:")));
}

void TestResultsPanel::exportsParseBack() {
    CZentapApp app(IniPath());
    QSignalSpy* pReported = nullptr;
    CMainFrame* pFrame = RunSeries(app, 1, pReported);
    QVERIFY(pFrame);
    CResultsPanel& panel = pFrame->GetResultsPanel();
    const QString strCsv = m_pDir->filePath(QStringLiteral("session.csv"));
    const QString strJson = m_pDir->filePath(QStringLiteral("session.json"));
    const QString strPng = m_pDir->filePath(QStringLiteral("chart.png"));
    const QString strSvg = m_pDir->filePath(QStringLiteral("chart.svg"));
    // Each export returns an empty string on success and an error message otherwise.
    QCOMPARE(panel.ExportCsv(strCsv), QString());
    QCOMPARE(panel.ExportJson(strJson), QString());
    QCOMPARE(panel.ExportChart(strPng), QString());
    QCOMPARE(panel.ExportChart(strSvg), QString());

    QFile csv(strCsv);
    QVERIFY(csv.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split('\n', Qt::SkipEmptyParts);
    // A header line and one row for the single round.
    QCOMPARE(lines.size(), 2);
    const QStringList header = lines[0].split(QLatin1Char(','));
    const QStringList row = lines[1].split(QLatin1Char(','));
    QCOMPARE(row.size(), header.size());
    // Columns are looked up by header name, so their order can change without breaking this check.
    QCOMPARE(row[header.indexOf(QLatin1String("echoed_bytes"))], QStringLiteral("65536"));
    QCOMPARE(row[header.indexOf(QLatin1String("verdict"))], QStringLiteral("verified"));

    QFile json(strJson);
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QJsonObject session = QJsonDocument::fromJson(json.readAll()).object();
    QCOMPARE(session["rounds"].toArray().size(), 1);
    // The JSON echo rate must equal argument 6 of the round's Reported signal exactly, not just to
    // four places.
    QCOMPARE(session["rounds"].toArray()[0].toObject()["echo_mbps"].toDouble(),
             pReported->at(0).at(6).toDouble());
    // The link list records the connection coming up.
    QCOMPARE(session["links"].toArray()[0].toObject()["event"].toString(), QStringLiteral("up"));

    const QImage png(strPng);
    QVERIFY(!png.isNull());
    // The PNG must decode and be larger than 100 pixels each way; the SVG must be non-empty and
    // parse.
    QVERIFY(png.width() > 100 && png.height() > 100);
    QVERIFY(QFileInfo(strSvg).size() > 0);
    QVERIFY(QSvgRenderer(strSvg).isValid());

    // A place that cannot be written says why.
    QVERIFY(!panel.ExportCsv(QStringLiteral("/nonexistent/zentap/session.csv")).isEmpty());
    // A path under a directory that does not exist must yield a non-empty message from both the
    // CSV and chart exports.
    QVERIFY(!panel.ExportChart(QStringLiteral("/nonexistent/zentap/chart.png")).isEmpty());
}

void TestResultsPanel::failingRoundsMarkedAndSortedByFigure() {
    CSessionRecord record;
    int nRound = 0;
    // Echo rates 30, 10 and 20; only the 10 round is marked mismatched with one bad arrival.
    for (double dEcho : {30.0, 10.0, 20.0}) {
        CRoundOutcome round;
        round.nRound = ++nRound;
        round.nFileSize = round.nSent = round.nEchoed = 100;
        round.dSendMbps = round.dRecvMbps = dEcho;
        round.dRecvSec = 0.001;
        round.nEchoTimed = round.nEchoed; // an echo long enough to time
        round.nVerdict = dEcho == 10.0 ? ERoundVerdict::Mismatched : ERoundVerdict::Verified;
        round.mismatches.nArrivals = round.nVerdict == ERoundVerdict::Mismatched ? 1 : 0;
        record.AddRound(round, QDateTime::currentDateTimeUtc());
    }
    CRoundsModel model(record);
    // The model reads the record only on Refresh, so it is called before any row is checked.
    model.Refresh();
    QCOMPARE(model.rowCount(), 3);
    // A verified row has no background; the mismatched row (row 1) has one.
    QVERIFY(!model.index(0, 0).data(Qt::BackgroundRole).isValid());
    QVERIFY(model.index(1, 0).data(Qt::BackgroundRole).isValid());
    QSortFilterProxyModel sorted;
    sorted.setSourceModel(&model);
    // Sorting goes through SortRole; descending by echo rate, 30, 20, 10, gives rounds 1, 3, 2.
    sorted.setSortRole(CRoundsModel::SortRole);
    sorted.sort(CRoundsModel::EchoMbps, Qt::DescendingOrder);
    QStringList order;
    for (int nRow = 0; nRow < 3; ++nRow)
        order << sorted.index(nRow, CRoundsModel::Round).data().toString();
    QCOMPARE(order, (QStringList{"1", "3", "2"}));
}

namespace {
// The ticks an axis draws and the label each gets, checked to name its tick exactly and to
// stand on 1, 2 or 5 times a power of ten (a whole number for a count).
QList<double> CheckedTicks(const QValueAxis& axis, bool bCount) {
    QList<double> ticks;
    const double dStep = axis.tickInterval();
    // Splits the step into mantissa times a power of ten; e.g. 5000 gives power 1000 and mantissa
    // 5, 0.2 gives power 0.1 and mantissa 2.
    const double dPower = std::pow(10.0, std::floor(std::log10(dStep)));
    const double dMantissa = dStep / dPower;
    const bool bRoundStep = std::abs(dMantissa - 1) < 1e-9 || std::abs(dMantissa - 2) < 1e-9 ||
                            std::abs(dMantissa - 5) < 1e-9;
    // Returns an empty list for fixed ticks, a step not 1, 2 or 5 times a power of ten, or a
    // fractional step on a count axis, so callers' size checks fail.
    if (axis.tickType() != QValueAxis::TicksDynamic || !bRoundStep || (bCount && dStep < 1))
        return ticks;
    // Starts at the first anchor-aligned multiple of the step at or above min; the 1e-9 keeps a
    // tick lying exactly on min from being skipped by rounding.
    for (double dTick =
             std::ceil((axis.min() - axis.tickAnchor()) / dStep - 1e-9) * dStep + axis.tickAnchor();
         dTick <= axis.max() + 1e-9; dTick += dStep) {
        // The label is made with the axis' own printf format and parsed back; any tick whose label
        // differs from it beyond a 1e-9 relative margin empties the result.
        const QString strLabel =
            QString::asprintf(axis.labelFormat().toLatin1().constData(), dTick);
        if (std::abs(strLabel.toDouble() - dTick) > 1e-9 * std::max(1.0, dTick))
            return {};
        ticks << dTick;
    }
    return ticks;
}
} // namespace

void TestResultsPanel::axesTickOnRoundValues_data() {
    QTest::addColumn<int>("nRounds");
    QTest::addColumn<double>("dMbps");
    QTest::addColumn<double>("dStepMbps");
    // Each row gives a round count, the rate every round carries, and the rate axis' expected
    // step; with no rounds the step is still expected to be 0.2.
    QTest::newRow("no round") << 0 << 0.0 << 0.2;
    QTest::newRow("one round") << 1 << 5.0 << 1.0;
    QTest::newRow("six rounds at 14178 Mbps") << 6 << 14178.1 << 5000.0;
    QTest::newRow("a hundred rounds at 87 Mbps") << 100 << 87.14 << 20.0;
    QTest::newRow("a thousand rounds at 0.35 Mbps") << 1000 << 0.35 << 0.1;
}

void TestResultsPanel::axesTickOnRoundValues() {
    QFETCH(int, nRounds);
    QFETCH(double, dMbps);
    QFETCH(double, dStepMbps);
    CSessionRecord record;
    CRoundOutcome round;
    round.nFileSize = round.nSent = round.nEchoed = 100;
    // The same outcome is added nRounds times, changing only its round number.
    round.dSendMbps = round.dRecvMbps = round.dRoundTripMbps = dMbps;
    for (int i = 1; i <= nRounds; ++i) {
        round.nRound = i;
        record.AddRound(round, QDateTime::currentDateTimeUtc());
    }
    CRatesChart rates;
    rates.Refresh(record);
    // A latency chart over a record with no latency samples; its axis is still checked for sane
    // ticks.
    CRttChart latency(CRttChart::ESource::Latency);
    latency.Refresh(record);
    for (QChart* pChart : {rates.chart(), latency.chart()}) {
        const auto* pX = qobject_cast<QValueAxis*>(pChart->axes(Qt::Horizontal).value(0));
        QVERIFY(pX);
        const QList<double> ticks = CheckedTicks(*pX, true);
        // Between 1 and 10 ticks, all whole numbers, since the horizontal axis counts rounds.
        QVERIFY2(ticks.size() >= 1 && ticks.size() <= 10, qPrintable(pChart->title()));
        for (double dTick : ticks)
            QCOMPARE(dTick, std::round(dTick));
        // The rates chart must reach the last round; the latency chart has no rounds to reach.
        QVERIFY(pX->max() >= (pChart == rates.chart() ? nRounds : 0));
    }
    // Every round, when there are few, has a tick of its own.
    const auto& x = *qobject_cast<QValueAxis*>(rates.chart()->axes(Qt::Horizontal).value(0));
    // Up to six rounds every round gets its own tick.
    if (nRounds <= 6)
        QCOMPARE(x.tickInterval(), 1.0);
    const auto& y = *qobject_cast<QValueAxis*>(rates.chart()->axes(Qt::Vertical).value(0));
    const QList<double> rateTicks = CheckedTicks(y, false);
    QVERIFY(!rateTicks.isEmpty());
    // The rate axis starts at zero, uses the row's step and reaches the rate; e.g. 14178.1 Mbps
    // with step 5000.
    QCOMPARE(rateTicks.first(), 0.0);
    QCOMPARE(y.tickInterval(), dStepMbps);
    QVERIFY(y.max() >= dMbps);
}

void TestResultsPanel::chartsMarkFailuresAndSkipLosses() {
    CSessionRecord record;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    CRoundOutcome round;
    round.nFileSize = round.nSent = round.nEchoed = 100;
    round.dSendMbps = round.dRecvMbps = 5;
    round.dRecvSec = 0.001;
    round.nEchoTimed = round.nEchoed; // an echo long enough to time
    // Rounds one, two and three are verified, mismatched and incomplete, added in that order;
    // nRound is never set.
    record.AddRound(round, now);
    round.nVerdict = ERoundVerdict::Mismatched;
    round.mismatches.nArrivals = 1;
    record.AddRound(round, now);
    round.nVerdict = ERoundVerdict::Incomplete;
    round.mismatches.nArrivals = 0;
    record.AddRound(round, now);
    // Three pings: a 250 reply, a second flagged true with no time, and a corrupted 300 reply.
    record.AddPing({1, now, false, EPingReply::Ok, 250});
    record.AddPing({2, now, true, EPingReply::Ok, 0});
    record.AddPing({3, now, false, EPingReply::Corrupted, 300});
    CRatesChart rates;
    CRttChart rtt;
    rates.Refresh(record);
    rtt.Refresh(record);
    // A stopped round has no rate to draw; both failing rounds are marked.
    QCOMPARE(rates.SendSeries().count(), 2);
    QCOMPARE(rates.EchoSeries().count(), 2);
    QCOMPARE(rates.MismatchSeries().count(), 2);
    QCOMPARE(rates.MismatchSeries().at(1), QPointF(3, 0));
    // The flagged ping is left out; the corrupted one is still drawn at its 300 time.
    QCOMPARE(rtt.RttSeries().count(), 2);
    QCOMPARE(rtt.RttSeries().at(1), QPointF(3, 300));
}

namespace {
// The counts a histogram chart draws: the height of every bar, with its bounds in order.
double DrawnCount(const QLineSeries& outline) {
    double dCount = 0;
    // The outline is read in groups of four points per bar, points 1 and 2 being the top corners.
    for (qsizetype i = 0; i + 3 < outline.count(); i += 4) {
        const QPointF left = outline.at(i + 1);
        const QPointF right = outline.at(i + 2);
        // A bar must start above zero, have width and a flat top; anything else returns -1.
        if (left.x() <= 0 || left.x() >= right.x() || left.y() != right.y())
            return -1;
        dCount += left.y();
    }
    // A trailing partial group also returns -1; an empty outline gives 0.
    return outline.count() % 4 == 0 ? dCount : -1;
}
} // namespace

// The test file changes on disk in the pause of an endless series. Rewritten, the next round
// is a failing row naming why. Cut short, a box says so and the series ends, the link still up.
void TestResultsPanel::fileChangedDuringASeries_data() {
    QTest::addColumn<bool>("bCut");
    QTest::newRow("rewritten") << false;
    QTest::newRow("cut short") << true;
}

// The series runs without end; the file is changed only after the first round finishes.
void TestResultsPanel::fileChangedDuringASeries() {
    QFETCH(bool, bCut);
    CZentapApp app(IniPath());
    QVERIFY(app.InitInstance({QStringLiteral("--demo")}));
    CMainFrame& frame = *app.GetMainFrame();
    ConnectDemoTcp(frame);
    const QString strFile = WritePayload();
    DropFile(frame, strFile);
    QSignalSpy finished(&frame.GetView(), &CZentapView::RoundFinished);
    frame.GetCommandAction(ID_INFINITE_TEST)->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);

    QString strShown;
    CModalAnswerer answerer;
    // Queued before the change so the box that reports a cut file is answered and its text
    // captured.
    answerer.QueueOk(strShown);
    QFile file(strFile);
    // Opened without truncation: the cut row shrinks it to 100 bytes, the other row overwrites all
    // 65536 bytes with 'x', keeping its size.
    QVERIFY(file.open(QIODevice::ReadWrite));
    if (bCut)
        QVERIFY(file.resize(100));
    else
        QCOMPARE(file.write(QByteArray(65536, 'x')), 65536);
    file.close();
    const QAbstractItemModel& table = *frame.GetResultsPanel().Table().model();
    if (bCut) {
        // On a cut file the box names the new size, the series is disarmed, the link stays up, and
        // no second round or row appears.
        QTRY_VERIFY_WITH_TIMEOUT(answerer.AllAnswered(), 20000);
        QVERIFY2(strShown.contains(QLatin1String("is now 100 bytes")), qPrintable(strShown));
        QVERIFY(!frame.GetView().IsSeriesArmed());
        QVERIFY(frame.GetView().State().m_bConnected);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(table.rowCount(), 1);
        return;
    }
    // The rewritten file still runs a second round, which fails; the series is stopped before the
    // rows are read.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 20000);
    frame.GetCommandAction(ID_STOP_TEST)->trigger();
    // Only the second row is marked, and its failure text says the file changed.
    QVERIFY(!table.index(0, CRoundsModel::Round).data(Qt::BackgroundRole).isValid());
    QVERIFY(table.index(1, CRoundsModel::Round).data(Qt::BackgroundRole).isValid());
    QVERIFY2(table.index(1, CRoundsModel::Failure)
                 .data()
                 .toString()
                 .contains(QLatin1String("changed on disk")),
             qPrintable(table.index(1, CRoundsModel::Failure).data().toString()));
}

void TestResultsPanel::histogramDrawsEveryRoundTrip_data() {
    QTest::addColumn<int>("nCap");
    QTest::addColumn<QList<quint64>>("rttsNs");
    // Each row gives the sample cap of the record and the round trips in nanoseconds.
    QTest::newRow("one value") << 100 << QList<quint64>{30000, 30000, 30000};
    QTest::newRow("over six decades")
        << 100 << QList<quint64>{1000, 20000, 20001, 3000000, 1000000000, 999};
    QTest::newRow("nanoseconds, and zero") << 100 << QList<quint64>{0, 1, 2, 3, 17};
    // Past the cap the samples stop, but the histogram still holds every round trip.
    QTest::newRow("past the cap") << 3 << QList<quint64>{5000, 6000, 7000, 8000, 9000, 10000};
}

void TestResultsPanel::histogramDrawsEveryRoundTrip() {
    QFETCH(int, nCap);
    QFETCH(QList<quint64>, rttsNs);
    CSessionRecord record{size_t(nCap)};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Two replies with a time and one flagged ping, so the ping histogram must total 2.
    record.AddPing({1, now, false, EPingReply::Ok, 250});
    record.AddPing({2, now, true, EPingReply::Ok, 0});
    record.AddPing({3, now, false, EPingReply::Ok, 4000.5});
    record.BeginLatencyRun();
    for (qsizetype i = 0; i < rttsNs.size(); ++i)
        record.AddLatencySample(quint64(i + 1), rttsNs[i]);
    CHistogramChart histogram;
    CRttChart latency(CRttChart::ESource::Latency);
    histogram.Refresh(record);
    latency.Refresh(record);
    // The histogram's count covers every round trip, even those past the sample cap.
    QCOMPARE(record.LatencyRtt().Count(), quint64(rttsNs.size()));
    QCOMPARE(DrawnCount(histogram.LatencyOutline()), double(rttsNs.size()));
    QCOMPARE(DrawnCount(histogram.PingOutline()), 2.0);
    const qsizetype nKept = std::min<qsizetype>(nCap, rttsNs.size());
    QCOMPARE(qsizetype(record.LatencySamples().size()), nKept);
    QCOMPARE(latency.RttSeries().count(), nKept);
    // The first point is sample 1 at its round trip divided by 1000; e.g. 30000 ns plots at 30.
    QCOMPARE(latency.RttSeries().at(0), QPointF(1, double(rttsNs[0]) / 1000.0));

    // The next run starts from nothing; the ping replies stay.
    record.BeginLatencyRun();
    histogram.Refresh(record);
    latency.Refresh(record);
    QCOMPARE(histogram.LatencyOutline().count(), 0);
    QCOMPARE(latency.RttSeries().count(), 0);
    QCOMPARE(DrawnCount(histogram.PingOutline()), 2.0);
}

namespace {
// Dark window and base colours with light text; only these four roles change.
QPalette DarkPalette(QPalette palette) {
    palette.setColor(QPalette::Window, QColor(45, 45, 48));
    palette.setColor(QPalette::WindowText, QColor(225, 225, 225));
    palette.setColor(QPalette::Base, QColor(30, 30, 32));
    palette.setColor(QPalette::Text, QColor(225, 225, 225));
    return palette;
}

// Lightness below 128 on Qt's 0–255 scale counts as dark.
bool IsDark(const QBrush& brush) {
    // A theme paints its background as a gradient: its first stop is the colour.
    const QColor color = brush.gradient() && !brush.gradient()->stops().isEmpty()
                             ? brush.gradient()->stops().first().second
                             : brush.color();
    return color.lightness() < 128;
}

// What of a chart does not read as a dark (or light) one: its background, its title or an
// axis' labels the same shade as the palette's text.
QStringList Unreadable(const QChartView& view, bool bDark) {
    QStringList wrong;
    if (IsDark(view.chart()->backgroundBrush()) != bDark)
        wrong << QStringLiteral("background");
    if (IsDark(view.chart()->titleBrush()) == bDark)
        wrong << QStringLiteral("title");
    for (const QAbstractAxis* pAxis : view.chart()->axes())
        if (IsDark(pAxis->labelsBrush()) == bDark)
            wrong << pAxis->titleText();
    return wrong;
}

// The colours a toolbar button's image is drawn in.
QSet<QRgb> OpaqueColors(const QAction& action) {
    QSet<QRgb> colors;
    // 16 by 15 is the size the toolbar images are checked at.
    const QImage image = action.icon().pixmap(QSize(16, 15)).toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                colors.insert(image.pixel(x, y));
    return colors;
}
} // namespace

void TestResultsPanel::windowFollowsThePalette_data() {
    QTest::addColumn<bool>("bDarkAtStart");
    QTest::newRow("dark from the start") << true;
    QTest::newRow("turned dark while open") << false;
}

// One row darkens the palette before the window exists, the other after it is shown, so both
// building and changing themes are checked.
void TestResultsPanel::windowFollowsThePalette() {
    QFETCH(bool, bDarkAtStart);
    const QPalette light = QApplication::palette();
    QVERIFY(!IsDarkPalette(light));
    // The widgets hear of a new application palette from the event loop.
    const auto setPalette = [](const QPalette& palette) {
        QApplication::setPalette(palette);
        QCoreApplication::processEvents();
    };
    // Restores the light palette however the test ends, so a failed check does not leave later
    // tests dark.
    const auto restore = qScopeGuard([&] { setPalette(light); });
    if (bDarkAtStart)
        setPalette(DarkPalette(light));
    CProfile profile(IniPath());
    CMainFrame frame(profile);
    frame.OnFileNew();
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    CResultsPanel& panel = frame.GetResultsPanel();
    const QList<QChartView*> charts{&panel.RatesChart(), &panel.RttChart(), &panel.LatencyChart(),
                                    &panel.HistogramChart(), &panel.SweepChart()};
    if (!bDarkAtStart)
        setPalette(DarkPalette(light));
    // Taken after the palette is set, to show a theme change keeps the sweep send colour.
    const QColor sweepSend = panel.SweepChart().SendSeries().color();
    // Dark, then back to light: the theme changes, the series' own colours stay.
    for (bool bDark : {true, false}) {
        for (const QChartView* pView : charts)
            QVERIFY2(Unreadable(*pView, bDark).isEmpty(),
                     qPrintable(pView->chart()->title() + QStringLiteral(": ") +
                                Unreadable(*pView, bDark).join(QStringLiteral(", "))));
        QCOMPARE(panel.RatesChart().MismatchSeries().color(), QColor(Qt::red));
        QCOMPARE(panel.SweepChart().FailedSeries().color(), QColor(Qt::red));
        QCOMPARE(panel.SweepChart().SendSeries().color(), sweepSend);
        // The toolbar's black letters in the palette's text colour; Stop keeps its red.
        const QRgb glyph =
            bDark ? DarkPalette(light).color(QPalette::WindowText).rgb() : qRgb(0, 0, 0);
        // The file-test button must be drawn only in the glyph colour, white-ish when dark and
        // black when light.
        QCOMPARE(OpaqueColors(*frame.GetCommandAction(ID_TCP_FILE_TEST)), QSet<QRgb>{glyph});
        // The stop button still holds pure red under either palette.
        QVERIFY(OpaqueColors(*frame.GetCommandAction(ID_STOP_TEST)).contains(qRgb(255, 0, 0)));
        setPalette(light);
    }
}

void TestResultsPanel::shownPanelIsRemembered() {
    CProfile profile(IniPath());
    {
        // A new frame on an empty profile starts with the panel hidden.
        CMainFrame frame(profile);
        QVERIFY(frame.GetResultsPanel().isHidden());
        frame.GetResultsPanel().toggleViewAction()->trigger();
        QVERIFY(!frame.GetResultsPanel().isHidden());
    }
    // A second frame on the same profile shows the panel, so the shown state passed through the
    // profile when the first frame went away.
    CMainFrame again(profile);
    again.OnFileNew();
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QVERIFY(again.GetResultsPanel().isVisible());
    QVERIFY(again.GetResultsPanel().toggleViewAction()->isChecked());
    again.GetResultsPanel().toggleViewAction()->trigger();
    // Hiding it again means a fresh frame on the profile starts hidden once more.
    QCOMPARE(CMainFrame(profile).GetResultsPanel().isHidden(), true);
}

void TestResultsPanel::logSelectionSurvivesNewLines_data() {
    QTest::addColumn<int>("nLinesBefore");
    QTest::addColumn<bool>("bKept");
    // The log keeps a selection across a new line until it already holds 24 lines, when the rule
    // clears it.
    QTest::newRow("a line added") << 3 << true;
    QTest::newRow("a line added, 24 in all") << 23 << true;
    QTest::newRow("the 24-line rule clears the log") << 24 << false;
}

void TestResultsPanel::logSelectionSurvivesNewLines() {
    QFETCH(int, nLinesBefore);
    QFETCH(bool, bKept);
    CProfile profile(IniPath());
    CMainFrame frame(profile);
    frame.OnFileNew();
    for (int i = 1; i <= nLinesBefore; ++i)
        frame.GetView().AppendLog(QStringLiteral("line %1").arg(i));
    QPlainTextEdit& log = frame.GetForm().LogEdit();
    // Selects the first line, from its start to the end of its block.
    QTextCursor cursor(log.document());
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    log.setTextCursor(cursor);
    QCOMPARE(log.textCursor().selectedText(), QStringLiteral("line 1"));

    frame.GetView().AppendLog(QStringLiteral("the next line"));
    // The selection survives the append unless the log was cleared; either way the new line ends
    // the text.
    QCOMPARE(log.textCursor().selectedText(), bKept ? QStringLiteral("line 1") : QString());
    QVERIFY(log.toPlainText().endsWith(QLatin1String("the next line\n")));
}

// Creates the QApplication the widgets and clipboard need, then runs every test slot.
QTEST_MAIN(TestResultsPanel)
#include "tst_results_panel.moc"
