/*
 * Checks the Results panel's baseline against one demo window shared by all test functions.
 * initTestCase starts the app in demo mode, opens a hand-written result before any round exists,
 * then runs kRounds TCP rounds of a 64 KiB payload against the demo's echo device and keeps the
 * session's export in m_export. The tests write copies of that export, scaled, edited or replaced
 * by a zentap-cli result, and open them through Open or the Results menu, checking the overlay,
 * the row of changes, the stored path and the Limits verdict. cleanup clears the baseline after
 * each test so the next one starts without it.
 */
#include "app/baseline_compare.h"
#include "app/baseline_overlay.h"
#include "app/baseline_row.h"
#include "app/limits_verdict.h"
#include "app/main_frame.h"
#include "app/results_charts.h"
#include "app/results_panel.h"
#include "app/widget_host.h"
#include "app/zentap_app.h"
#include "demo_window.h"
#include "dialogs/limits_dlg.h"
#include "echo/threaded_echo_device.h"
#include "view/profile.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenuBar>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

// The window's baseline: a saved result or export opened from the Results menu, drawn behind
// the session's rates and compared figure by figure, and held to the Limits' maximum
// regression. One demo window runs five real rounds against its echo device for all of them.
class TestBaselineWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void drawsOverlayAndChanges_data();
    void drawsOverlayAndChanges();
    void incomparableRefused_data();
    void incomparableRefused();
    void regressionFailsVerdict_data();
    void regressionFailsVerdict();

private:
    // A baseline opened before any round waits for the session's rounds of its kind.
    void WaitsForRoundsOfItsKind();
    // Every accessor goes through the one app made in initTestCase.
    CMainFrame& Frame() const { return *m_pApp->GetMainFrame(); }
    CResultsPanel& Panel() const { return Frame().GetResultsPanel(); }
    QString Log() const { return Frame().GetHost().GetLogText(); }
    QString PathOf(const char* pszName) const {
        return m_pDir->filePath(QString::fromLatin1(pszName));
    }
    // The session's export, each rate times dFactor, as a file.
    QString WriteScaledExport(double dFactor, const QString& strPath);
    // The session's export, each rate of each round just above the session's fastest; how far
    // ahead of the session's median that puts the rates, the least and the most, in percent.
    QString WriteLeadingBaseline(const QString& strPath, double& dLeadMin, double& dLeadMax);
    // The session's export, with the changes of edit, as a file.
    QString WriteEditedExport(const QJsonObject& edit, const QString& strPath);
    QString ZentapCliResult();
    void SetMaxRegression(double dPct);
    // Opens the file as Results > Compare with... does once its dialog is answered; the text
    // of the box that refused it, or nothing.
    QString Open(const QString& strPath);

    // Made once in initTestCase and kept for the whole run; the session export, the payload and
    // every written baseline live in it.
    std::unique_ptr<QTemporaryDir> m_pDir;
    std::unique_ptr<CZentapApp> m_pApp;
    QString m_strPayload;
    // The session's export, parsed once; each baseline file written later starts from a copy of
    // it.
    QJsonObject m_export;
};

namespace {
// The session's round count; checks of series lengths and of the pass text compare against it.
constexpr int kRounds = 5;

// WriteOnly truncates, so a path reused by several rows is overwritten each time.
void WriteJson(const QJsonObject& json, const QString& strPath) {
    QFile file(strPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(json).toJson());
}

QAction* MenuAction(CMainFrame& frame, const QString& strMenu, const QString& strItem) {
    for (QAction* pMenu : frame.menuBar()->actions()) {
        // Menu and item texts are compared with their '&' markers removed, so "&Results" matches
        // "Results"; actions without a menu are skipped.
        if (pMenu->text().remove(QLatin1Char('&')) != strMenu || !pMenu->menu())
            continue;
        for (QAction* pItem : pMenu->menu()->actions())
            if (pItem->text().remove(QLatin1Char('&')) == strItem)
                return pItem;
    }
    // Null when either the menu or its item is missing; the caller checks for it.
    return nullptr;
}
} // namespace

void TestBaselineWindow::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    m_pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pDir->isValid());
    m_pApp = std::make_unique<CZentapApp>(PathOf("zentap.ini"));
    // --demo gives the app its own echo device, whose TCP port ZentapCliResult uses later.
    QVERIFY(m_pApp->InitInstance({QStringLiteral("--demo")}));
    Panel().toggleViewAction()->trigger();
    m_strPayload = WritePayloadFile(PathOf("payload.bin"), 65536);
    QVERIFY(!m_strPayload.isEmpty());
    // Runs before any round, while the session is still empty.
    WaitsForRoundsOfItsKind();
    // The checks inside that helper return only from it when they fail, so the failure is caught
    // here before the session is built on top of it.
    QVERIFY(!QTest::currentTestFailed());

    ConnectDemoTcp(Frame());
    DropFile(Frame(), m_strPayload);
    CModalAnswerer answerer;
    answerer.Queue([](QWidget* pDialog) {
        pDialog->findChild<QLineEdit*>(QStringLiteral("IDC_TEST_COUNT"))
            ->setText(QString::number(kRounds));
        pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"))->click();
    });
    QSignalSpy rounds(&Frame().GetView(), &CZentapView::RoundFinished);
    Frame().GetCommandAction(ID_TCP_REPEAT_TEST)->trigger();
    // Five rounds of 64 KiB each, allowed 30 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(rounds.count(), kRounds, 30000);
    QTRY_VERIFY(!Frame().GetView().IsBusy());
    // ExportJson returns an empty text on success and an error text otherwise.
    QCOMPARE(Panel().ExportJson(PathOf("session.json")), QString());
    QFile file(PathOf("session.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    m_export = QJsonDocument::fromJson(file.readAll()).object();
    // Rounds of one kind read as zentap-cli's result.
    QCOMPARE(m_export[QStringLiteral("command")].toString(), QStringLiteral("tcp"));
    QCOMPARE(m_export[QStringLiteral("file_size")].toInt(), 65536);
    // The demo connects to its device, so the export carries no listening port.
    QVERIFY(!m_export.contains(QStringLiteral("listen_port")));
}

// The app goes before the directory holding its settings file and the payload it was sending.
void TestBaselineWindow::cleanupTestCase() {
    m_pApp.reset();
    m_pDir.reset();
}

void TestBaselineWindow::cleanup() {
    Panel().Baseline().Clear();
}

// A box shown while the file opens is answered with OK and its text returned; when no box appears
// the queued answer is never used and the empty text means the file was taken.
QString TestBaselineWindow::Open(const QString& strPath) {
    CModalAnswerer answerer;
    QString strShown;
    answerer.QueueOk(strShown);
    Panel().OpenBaseline(strPath);
    return strShown;
}

// Only top-level keys are replaced or added; a nested value such as rounds is replaced whole. The
// path is returned so calls can be passed straight to Open.
QString TestBaselineWindow::WriteEditedExport(const QJsonObject& edit, const QString& strPath) {
    QJsonObject json = m_export;
    for (auto it = edit.begin(); it != edit.end(); ++it)
        json[it.key()] = it.value();
    WriteJson(json, strPath);
    return strPath;
}

// Only rates present as numbers are scaled, so a round missing one stays without it; with dFactor
// 2 a round-trip rate of 100 becomes 200.
QString TestBaselineWindow::WriteScaledExport(double dFactor, const QString& strPath) {
    QJsonArray rounds;
    for (const QJsonValue& value : m_export[QStringLiteral("rounds")].toArray()) {
        QJsonObject round = value.toObject();
        for (const char* pszRate : {"round_trip_mbps", "echo_mbps", "send_mbps"})
            if (round[QLatin1String(pszRate)].isDouble())
                round[QLatin1String(pszRate)] = round[QLatin1String(pszRate)].toDouble() * dFactor;
        rounds.append(round);
    }
    return WriteEditedExport({{QStringLiteral("rounds"), rounds}}, strPath);
}

QString TestBaselineWindow::ZentapCliResult() {
    // The loop keeps running meanwhile: the demo's echo device answers on it.
    QProcess cli;
    QSignalSpy finished(&cli, &QProcess::finished);
    // The command line runs kRounds + 2 = 7 rounds, so its result holds a different number of
    // rounds than the session.
    cli.start(QStringLiteral(ZENTAP_CLI_PATH),
              {QStringLiteral("tcp"), QStringLiteral("--connect"),
               QStringLiteral("127.0.0.1:%1").arg(m_pApp->GetEchoDevice()->TcpPort()),
               QStringLiteral("--file"), m_strPayload, QStringLiteral("--rounds"),
               QString::number(kRounds + 2), QStringLiteral("--json")});
    // An empty path on timeout, on a nonzero exit or when nothing could be written, which the
    // caller rejects.
    if (!finished.wait(60000) || cli.exitCode() != 0) {
        qWarning() << cli.readAllStandardError();
        return QString();
    }
    const QString strPath = PathOf("cli.json");
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(cli.readAllStandardOutput()) <= 0)
        return QString();
    return strPath;
}

// Stores the Limits dialog's maximum regression and checks that the stored value equals dPct, so
// callers pass values with at most two decimals.
void TestBaselineWindow::SetMaxRegression(double dPct) {
    CModalAnswerer answerer;
    answerer.Queue([dPct](QWidget* pDialog) {
        pDialog->findChild<QDoubleSpinBox*>(QStringLiteral("IDC_LIMIT_MAX_REGRESSION"))
            ->setValue(dPct);
        pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"))->click();
    });
    Frame().GetCommandAction(ID_LIMITS)->trigger();
    QVERIFY(answerer.AllAnswered());
    QCOMPARE(LoadLimits(m_pApp->GetProfile()).dMaxRegressionPct, dPct);
}

void TestBaselineWindow::WaitsForRoundsOfItsKind() {
    // A result of zentap-cli's own shape, written by hand: 64 KiB rounds over TCP.
    QJsonArray rounds;
    // Round i gets rates 100 + i, 200 + i and 300 + i, so round-trip rates run from 101 to 105.
    for (int i = 1; i <= kRounds; ++i)
        rounds.append(QJsonObject{{"round", i},
                                  {"round_trip_mbps", 100.0 + i},
                                  {"echo_mbps", 200.0 + i},
                                  {"send_mbps", 300.0 + i}});
    const QString strPath = PathOf("early.json");
    WriteJson({{"schema_version", 1},
               {"command", "tcp"},
               {"file_size", 65536},
               {"peer", "127.0.0.1:5000"},
               {"rounds", rounds}},
              strPath);
    QCOMPARE(Open(strPath), QString());
    QCOMPARE(Panel().Baseline().Path(), strPath);
    // The baseline is drawn even with no session round to compare it to.
    QCOMPARE(Panel().RatesChart().Baseline().RoundTripSeries().count(), kRounds);
    QVERIFY(Panel().ChangeRow().isVisibleTo(&Panel()));
    QVERIFY2(Panel().ChangeRow().text().endsWith(
                 QLatin1String("cannot compare: the session holds no finished round yet")),
             qPrintable(Panel().ChangeRow().text()));
    // Cleared so the session's rounds run without a baseline.
    Panel().Baseline().Clear();
}

void TestBaselineWindow::drawsOverlayAndChanges_data() {
    QTest::addColumn<QString>("strSource");
    QTest::newRow("the window's own export") << "export";
    QTest::newRow("zentap-cli's --json result") << "zentap-cli";
}

// The export row compares the session with itself; the zentap-cli row compares it with a separate
// run of seven rounds.
void TestBaselineWindow::drawsOverlayAndChanges() {
    QFETCH(QString, strSource);
    const QString strPath =
        strSource == QLatin1String("export") ? PathOf("session.json") : ZentapCliResult();
    QVERIFY(!strPath.isEmpty());
    QFile file(strPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonArray rounds =
        QJsonDocument::fromJson(file.readAll()).object()[QStringLiteral("rounds")].toArray();

    // Opened through the Results menu's item, its file dialog answered with the path.
    QAction* pCompare = MenuAction(Frame(), QStringLiteral("Results"), "Compare with...");
    QAction* pClear = MenuAction(Frame(), QStringLiteral("Results"), "Clear Baseline");
    QVERIFY(pCompare && pClear);
    // cleanup left no baseline, so Clear Baseline starts disabled.
    QVERIFY(!pClear->isEnabled());
    {
        CModalAnswerer answerer;
        answerer.Queue([strPath](QWidget* pDialog) {
            // The file dialog's first line edit gets the path, and accept is invoked through the
            // event queue rather than called directly, so it runs on a later pass of the dialog's
            // own loop.
            pDialog->findChild<QLineEdit*>()->setText(strPath);
            QMetaObject::invokeMethod(pDialog, "accept", Qt::QueuedConnection);
        });
        pCompare->trigger();
        QVERIFY(answerer.AllAnswered());
    }
    QCOMPARE(Panel().Baseline().Path(), strPath);
    QVERIFY(pClear->isEnabled());
    // The opened path is kept in the Settings section of the profile.
    QCOMPARE(m_pApp->GetProfile().GetProfileString(QStringLiteral("Settings"),
                                                   QStringLiteral("BaselinePath")),
             strPath);

    // Each rate of each baseline round, faint behind the session's, on axes that hold both.
    const CBaselineOverlay& overlay = Panel().RatesChart().Baseline();
    QVERIFY(overlay.IsShown());
    QCOMPARE(overlay.RoundTripSeries().count(), rounds.size());
    QCOMPARE(overlay.SendSeries().count(), rounds.size());
    // Faint means an alpha below 255 over the same RGB as the session's round-trip line.
    QVERIFY(overlay.RoundTripSeries().color().alpha() < 255);
    QCOMPARE(overlay.RoundTripSeries().color().rgb(),
             Panel().RatesChart().RoundTripSeries().color().rgb());
    for (int i = 0; i < rounds.size(); ++i)
        QCOMPARE(overlay.RoundTripSeries().at(i).y(),
                 rounds[i].toObject()[QStringLiteral("round_trip_mbps")].toDouble());
    const QList<QAbstractSeries*> drawn = Panel().RatesChart().chart()->series();
    // The overlay comes earlier in the chart's series list than the session's round-trip line.
    QVERIFY(drawn.indexOf(const_cast<QLineSeries*>(&overlay.RoundTripSeries())) <
            drawn.indexOf(const_cast<QLineSeries*>(&Panel().RatesChart().RoundTripSeries())));

    // A dark palette's chart theme resets every pen: the overlay stays faint dashes, in the
    // colour the session's line has in that theme.
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(45, 45, 48));
    dark.setColor(QPalette::WindowText, QColor(225, 225, 225));
    // The light palette comes last, so the application is left with the palette it had before.
    for (const QPalette& palette : {dark, light}) {
        QApplication::setPalette(palette);
        // Lets the palette change reach the chart before its pens are checked.
        QCoreApplication::processEvents();
        QCOMPARE(overlay.RoundTripSeries().pen().style(), Qt::DashLine);
        QVERIFY(overlay.RoundTripSeries().color().alpha() < 255);
        QCOMPARE(overlay.RoundTripSeries().color().rgb(),
                 Panel().RatesChart().RoundTripSeries().color().rgb());
    }

    // The row of changes, judged by the rank test; against itself nothing moved.
    const QString strRow = Panel().ChangeRow().text();
    QVERIFY(Panel().ChangeRow().isVisibleTo(&Panel()));
    QVERIFY2(strRow.contains(QLatin1String("round-trip Mbps (median) ")), qPrintable(strRow));
    QVERIFY2(Panel().ChangeRow().toolTip().contains(QLatin1String("Mann-Whitney U on rounds")),
             qPrintable(Panel().ChangeRow().toolTip()));
    const CComparison& cmp = Panel().Baseline().Comparison();
    QVERIFY(cmp.strError.isEmpty());
    // Only the window's own export is exactly the session, so only it must show +0.0% and no
    // figure beyond the noise.
    if (strSource == QLatin1String("export")) {
        QVERIFY2(strRow.contains(QLatin1String("round-trip Mbps (median) +0.0% within the noise")),
                 qPrintable(strRow));
        for (const CFigureChange& change : cmp.figures)
            QVERIFY(!change.bBeyondNoise);
    }

    // Clearing empties the overlay, hides the row and disables the menu item again.
    pClear->trigger();
    QVERIFY(!Panel().Baseline().IsLoaded());
    QVERIFY(!overlay.IsShown());
    QCOMPARE(overlay.RoundTripSeries().count(), 0);
    QVERIFY(!Panel().ChangeRow().isVisibleTo(&Panel()));
    QVERIFY(!pClear->isEnabled());
}

void TestBaselineWindow::incomparableRefused_data() {
    // A text holding '=' is read as key=value, one field of the session's export replaced; any
    // other text is written to the file as it is.
    QTest::addColumn<QByteArray>("content"); // the file's content; empty: no file at all
    QTest::addColumn<QString>("strReason");  // what the box says after "Cannot compare: "
    QTest::newRow("no such file") << QByteArray() << "%PATH%: no such file";
    // The 21-byte text ends before its object is closed, so parsing stops at byte 21.
    QTest::newRow("not JSON") << QByteArray("{\"schema_version\": 1,")
                              << "%PATH%: not JSON (unterminated object at byte 21)";
    QTest::newRow("not an object")
        << QByteArray("[1, 2]") << "%PATH%: not a zentap-cli --json result";
    QTest::newRow("no result") << QByteArray(R"({"rounds": []})")
                               << "the baseline is not a zentap-cli --json result";
    QTest::newRow("a ping result")
        << QByteArray(R"({"schema_version": 1, "command": "ping"})")
        << "the baseline is a ping result; compare takes tcp, udp and latency results";
    QTest::newRow("a latency result")
        << QByteArray(R"({"schema_version": 1, "command": "latency", "protocol": "udp",
                          "latency": {"sent": 9, "received": 9}})")
        << "the baseline is a latency result; the window compares tcp and udp results";
    QTest::newRow("no finished round")
        << QByteArray(R"({"schema_version": 1, "command": "tcp", "file_size": 65536,
                          "rounds": [{"round": 1, "verdict": "incomplete"}]})")
        << "the baseline holds no finished round";
    QTest::newRow("another payload size")
        << QByteArray("file_size=1048576") << "different payload sizes: 1048576 and 65536 bytes";
    QTest::newRow("a size no payload has")
        << QByteArray("file_size=-5") << "different payload sizes: -5 and 65536 bytes";
    QTest::newRow("another transport")
        << QByteArray("command=udp") << "different commands: udp and tcp";
    QTest::newRow("a listening run")
        << QByteArray("listen_port=3000") << "different peer kinds: listening and connecting";
}

// A good baseline, the session's rates doubled, is opened first; the row text and the overlay it
// gives must survive every refusal.
void TestBaselineWindow::incomparableRefused() {
    QFETCH(QByteArray, content);
    QFETCH(QString, strReason);
    // A baseline in place, which a refused file leaves as it was.
    QCOMPARE(Open(WriteScaledExport(2, PathOf("good.json"))), QString());
    const QString strRow = Panel().ChangeRow().text();
    const QString strPath = PathOf("bad.json");
    // Removed so the no-such-file row finds nothing and no other row reads what an earlier row
    // wrote.
    QFile::remove(strPath);
    if (content.contains('=')) {
        // The session's own export with one field changed.
        const QString strKey = QString::fromLatin1(content.split('=')[0]);
        const QByteArray value = content.split('=')[1];
        bool bNumber = false;
        // A value that parses as a number is stored as one, so -5 and 1048576 go in as numbers
        // while "udp" stays text.
        const double dValue = value.toDouble(&bNumber);
        WriteEditedExport(
            {{strKey, bNumber ? QJsonValue(dValue) : QJsonValue(QString::fromLatin1(value))}},
            strPath);
    } else if (!content.isEmpty()) {
        QFile file(strPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QCOMPARE(Open(strPath),
             QStringLiteral("Cannot compare: ") + QString(strReason).replace("%PATH%", strPath));
    // After a refusal the earlier baseline is still the one loaded and the one stored.
    QCOMPARE(Panel().Baseline().Path(), PathOf("good.json"));
    QCOMPARE(m_pApp->GetProfile().GetProfileString(QStringLiteral("Settings"),
                                                   QStringLiteral("BaselinePath")),
             PathOf("good.json"));
    QCOMPARE(Panel().ChangeRow().text(), strRow);
    QCOMPARE(Panel().RatesChart().Baseline().RoundTripSeries().count(), kRounds);
}

// With a dFactor of 1000 the session is far slower than the baseline, so a 5% maximum fails while
// no maximum passes; a factor of 1 or 0.5 never regresses beyond 0.01%.
void TestBaselineWindow::regressionFailsVerdict_data() {
    QTest::addColumn<double>("dFactor");    // the baseline's rates, times the session's; 0: each
                                            // just above the session's fastest round
    QTest::addColumn<double>("dMaxPct");    // the dialog's maximum regression; 0: none
    QTest::addColumn<double>("dMaxOfLead"); // or this share of how far ahead the baseline is
    QTest::addColumn<bool>("bFails");
    QTest::newRow("a thousand times faster, 5%") << 1000.0 << 5.0 << 0.0 << true;
    // Every baseline round faster than every session round: a change beyond the noise.
    QTest::newRow("ahead of every round, half its lead") << 0.0 << 0.0 << 0.5 << true;
    QTest::newRow("ahead of every round, twice its lead") << 0.0 << 0.0 << 2.0 << false;
    QTest::newRow("a thousand times faster, no maximum") << 1000.0 << 0.0 << 0.0 << false;
    QTest::newRow("the session itself, 0.01%") << 1.0 << 0.01 << 0.0 << false;
    QTest::newRow("half as fast, 0.01%") << 0.5 << 0.01 << 0.0 << false;
}

// Every round of the baseline gets, for each rate, 1.01 times the session's fastest value. The
// lead is the session's median below that, as a percentage of it: a fastest of 100 and a median of
// 90 give 101 and 11 / 101 × 100 ≈ 10.89%. A rate not present in every session round is left as it
// is.
QString TestBaselineWindow::WriteLeadingBaseline(const QString& strPath, double& dLeadMin,
                                                 double& dLeadMax) {
    const char* rates[] = {"round_trip_mbps", "echo_mbps", "send_mbps"};
    const QJsonArray session = m_export[QStringLiteral("rounds")].toArray();
    QJsonArray rounds = session;
    dLeadMin = std::numeric_limits<double>::max();
    dLeadMax = 0;
    for (const char* pszRate : rates) {
        std::vector<double> values;
        for (const QJsonValue& round : session)
            if (round[QLatin1String(pszRate)].isDouble())
                values.push_back(round[QLatin1String(pszRate)].toDouble());
        if (values.size() < size_t(kRounds))
            continue; // an echo too short to time leaves its rate unjudged
        std::sort(values.begin(), values.end());
        const double dAhead = values.back() * 1.01;
        for (qsizetype i = 0; i < rounds.size(); ++i) {
            QJsonObject round = rounds[i].toObject();
            round[QLatin1String(pszRate)] = dAhead;
            rounds[i] = round;
        }
        // How much worse the session's median is, as the comparison measures it.
        const double dLead = (dAhead - values[values.size() / 2]) / dAhead * 100;
        dLeadMin = std::min(dLeadMin, dLead);
        dLeadMax = std::max(dLeadMax, dLead);
    }
    return WriteEditedExport({{QStringLiteral("rounds"), rounds}}, strPath);
}

void TestBaselineWindow::regressionFailsVerdict() {
    QFETCH(double, dFactor);
    QFETCH(double, dMaxPct);
    QFETCH(double, dMaxOfLead);
    QFETCH(bool, bFails);
    const QString strBaseline = PathOf("baseline.json");
    // A dFactor of 0 selects the leading baseline, with the maximum taken from its lead.
    if (dFactor > 0) {
        WriteScaledExport(dFactor, strBaseline);
    } else {
        double dLeadMin = 0;
        double dLeadMax = 0;
        WriteLeadingBaseline(strBaseline, dLeadMin, dLeadMax);
        // The dialog keeps two decimals.
        const double dLead = bFails ? dLeadMin : dLeadMax;
        dMaxPct = std::round(dLead * dMaxOfLead * 100) / 100;
    }
    // Set before the baseline opens; the value stays stored for later rows, each of which sets its
    // own.
    SetMaxRegression(dMaxPct);
    CLimitsVerdict& verdict = Frame().GetLimitsVerdict();
    QLabel& pane = verdict.Pane();
    const QString strPass = QStringLiteral("Pass: %1 rounds").arg(kRounds);
    // With no baseline loaded the maximum cannot fail the session, which passes all kRounds
    // rounds.
    QCOMPARE(pane.text(), strPass);

    QCOMPARE(Open(strBaseline), QString());
    QCOMPARE(pane.text(), bFails ? QStringLiteral("FAIL: regression") : strPass);
    QCOMPARE(verdict.Regressions().empty(), !bFails);
    // QString::number with 'g' and 12 digits writes 5 as "5" and 0.01 as "0.01", the way the log
    // line is expected to print them.
    const QString strLine = QStringLiteral("the test failed --max-regression %1%: round-trip Mbps "
                                           "(median) got worse by ")
                                .arg(QString::number(dMaxPct, 'g', 12));
    QVERIFY2(Log().contains(strLine) == bFails, qPrintable(Log()));
    if (bFails) {
        QVERIFY(pane.toolTip().contains(strLine));
        // The export says what the session was held to.
        QCOMPARE(Panel().ExportJson(PathOf("held.json")), QString());
        QFile file(PathOf("held.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject limits = QJsonDocument::fromJson(file.readAll())
                                       .object()[QStringLiteral("meta")]
                                       .toObject()[QStringLiteral("limits")]
                                       .toObject();
        // The export records both the maximum and which baseline the session was held to.
        QCOMPARE(limits[QStringLiteral("max-regression")].toDouble(), dMaxPct);
        QCOMPARE(limits[QStringLiteral("baseline")].toString(), strBaseline);
    }

    // Without the baseline the maximum holds nothing.
    Panel().Baseline().Clear();
    QCOMPARE(pane.text(), strPass);
    QVERIFY(verdict.Regressions().empty());
    QVERIFY(!verdict.Limits().dMaxRegressionPct);
}

// Creates the application object and runs the private slots, calling cleanup after each test
// function.
QTEST_MAIN(TestBaselineWindow)
#include "tst_baseline_window.moc"
