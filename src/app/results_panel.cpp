/*
 * A dock panel that records the view's session through a CSessionRecorder and shows it on seven
 * tabs: a sortable rounds table with a summary and a baseline-change row, rate, ping and latency
 * charts, a round-trip histogram, a rate-versus-size page and a device page. Every Changed from
 * the recorder runs Refresh, which updates each model and chart from the same record. A baseline
 * loaded through CBaselineCompare feeds the rate chart's overlay and the change row. An export bar
 * writes the record as CSV or JSON, or the shown chart as PNG or SVG, each through
 * WriteReportFile.
 */
#include "app/results_panel.h"

#include "app/baseline_compare.h"
#include "app/baseline_overlay.h"
#include "app/baseline_row.h"
#include "app/device_page.h"
#include "app/results_charts.h"
#include "app/results_histogram.h"
#include "app/rounds_model.h"
#include "app/sweep_chart.h"
#include "app/sweep_rows_model.h"
#include "app/table_copy.h"
#include "engine/session_csv.h"
#include "engine/session_json.h"
#include "engine/session_recorder.h"
#include "view/profile.h"
#include "view/report_file.h"

#include <QAction>
#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageWriter>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QSvgGenerator>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The settings entry that remembers whether the user left the panel shown; 0 or absent means
// hidden.
const QString kSection = QStringLiteral("Settings");
const QString kShownEntry = QStringLiteral("ResultsPanel");

// One summary line of five figures at four decimals, or strNone when the figure has no samples,
// e.g. a count of 0 gives "Echo Mbps: no rounds".
QString FigureLine(const QString& strName, const CFigureSummary& figure,
                   const QString& strNone = QStringLiteral("no rounds")) {
    if (figure.nCount == 0)
        return QStringLiteral("%1: %2").arg(strName, strNone);
    return QStringLiteral("%1: min %2, median %3, mean %4, max %5, stddev %6")
        .arg(strName)
        .arg(figure.dMin, 0, 'f', 4)
        .arg(figure.dMedian, 0, 'f', 4)
        .arg(figure.dMean, 0, 'f', 4)
        .arg(figure.dMax, 0, 'f', 4)
        .arg(figure.dStddev, 0, 'f', 4);
}

} // namespace

// Members are initialised in declaration order, so m_pRecorder must be declared before every
// member that takes its Record().
CResultsPanel::CResultsPanel(CZentapView& view, CProfile& profile, QWidget* pParent)
    : QDockWidget(QStringLiteral("Results"), pParent), m_profile(profile),
      m_pRecorder(new CSessionRecorder(view, this)),
      m_pModel(new CRoundsModel(m_pRecorder->Record(), this)),
      m_pSorted(new QSortFilterProxyModel(this)), m_pTabs(new QTabWidget),
      m_pRates(new CRatesChart), m_pRtt(new CRttChart),
      m_pLatency(new CRttChart(CRttChart::ESource::Latency)), m_pHistogram(new CHistogramChart),
      m_pSweepChart(new CSweepChart),
      m_pSweepRows(new CSweepRowsModel(m_pRecorder->Record(), this)),
      m_pBaseline(new CBaselineCompare(m_pRecorder->Record(), profile, this)),
      m_pDevice(new CDevicePage(m_pRecorder->Record())) {
    setObjectName(QStringLiteral("results"));
    // The proxy sorts on CRoundsModel::SortRole, so columns order by that role's values rather
    // than by their display text.
    m_pSorted->setSourceModel(m_pModel);
    m_pSorted->setSortRole(CRoundsModel::SortRole);
    m_pTabs->addTab(MakeRoundsPage(), QStringLiteral("&Rounds"));
    m_pTabs->addTab(m_pRates, QStringLiteral("R&ate chart"));
    m_pTabs->addTab(m_pRtt, QStringLiteral("Pin&g chart"));
    m_pTabs->addTab(m_pLatency, QStringLiteral("&Latency chart"));
    m_pTabs->addTab(m_pHistogram, QStringLiteral("RTT &histogram"));
    m_pTabs->addTab(MakeSweepPage(), QStringLiteral("Rate vs si&ze"));
    m_pTabs->addTab(m_pDevice, QStringLiteral("&Device"));
    auto* pBody = new QWidget;
    auto* pLayout = new QVBoxLayout(pBody);
    pLayout->addWidget(m_pTabs);
    pLayout->addWidget(MakeExportBar());
    // On a narrow or scaled screen the panel scrolls rather than widen the window past it.
    auto* pScroll = new QScrollArea;
    pScroll->setFrameShape(QFrame::NoFrame);
    // Resizable, so the body fills the area when there is room and scrolls only below its minimum
    // size.
    pScroll->setWidgetResizable(true);
    pScroll->setWidget(pBody);
    setWidget(pScroll);
    toggleViewAction()->setText(QStringLiteral("&Results Panel"));
    // Only the user's choice is remembered, not the hiding that closing the window does.
    connect(toggleViewAction(), &QAction::triggered, this,
            [this](bool bShown) { m_profile.WriteProfileInt(kSection, kShownEntry, bShown); });
    // setChecked emits toggled, not triggered, so restoring the state here does not write the
    // profile back.
    const bool bShown = m_profile.GetProfileInt(kSection, kShownEntry, 0) != 0;
    setVisible(bShown);
    // The window is not shown yet, so the action cannot learn it from the panel.
    toggleViewAction()->setChecked(bShown);
    // Each recorder change refreshes every page; the final Refresh below fills them from the
    // record as it stands now.
    connect(m_pRecorder, &CSessionRecorder::Changed, this, &CResultsPanel::Refresh);
    // Created before the Loaded connection, since OnBaselineLoaded enables m_pClearAction.
    CreateBaselineActions();
    connect(m_pBaseline, &CBaselineCompare::Loaded, this, &CResultsPanel::OnBaselineLoaded);
    // A comparison redraws only the change row; a load also redraws the rate chart and its
    // overlay.
    connect(m_pBaseline, &CBaselineCompare::Compared, this,
            [this] { m_pChangeRow->Show(*m_pBaseline); });
    Refresh();
}

CResultsPanel::~CResultsPanel() = default;

QWidget* CResultsPanel::MakeRoundsPage() {
    m_pTable = new QTableView;
    m_pTable->setModel(m_pSorted);
    m_pTable->setSortingEnabled(true);
    // Rows start sorted by round, ascending, and are selected whole.
    m_pTable->sortByColumn(CRoundsModel::Round, Qt::AscendingOrder);
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->verticalHeader()->hide();
    m_pTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Its parent is the table, so no member keeps it.
    new CTableCopy(*m_pTable); // owned by the table
    m_pSummary = new QLabel;
    m_pSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* pPage = new QWidget;
    auto* pLayout = new QVBoxLayout(pPage);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(m_pTable);
    pLayout->addWidget(m_pSummary);
    m_pChangeRow = new CBaselineRow;
    pLayout->addWidget(m_pChangeRow);
    return pPage;
}

QWidget* CResultsPanel::MakeSweepPage() {
    m_pSweepTable = new QTableView;
    m_pSweepTable->setModel(m_pSweepRows);
    m_pSweepTable->verticalHeader()->hide();
    m_pSweepTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The chart sits over its rows at three parts to one; ShownChart finds the chart inside this
    // splitter when exporting.
    auto* pPage = new QSplitter(Qt::Vertical);
    pPage->addWidget(m_pSweepChart);
    pPage->addWidget(m_pSweepTable);
    pPage->setStretchFactor(0, 3);
    pPage->setStretchFactor(1, 1);
    return pPage;
}

QWidget* CResultsPanel::MakeExportBar() {
    auto* pBar = new QWidget;
    auto* pLayout = new QHBoxLayout(pBar);
    pLayout->setContentsMargins(0, 0, 0, 0);
    // Each button keeps pszFilter as a pointer to a string literal, which outlives the panel, and
    // passes its saver to OnExport when clicked.
    const auto add = [this, pLayout](const char* pszText, const char* pszFilter,
                                     std::function<QString(const QString&)> save) {
        auto* pButton = new QPushButton(QLatin1String(pszText));
        connect(pButton, &QPushButton::clicked, this,
                [this, pszFilter, save] { OnExport(QLatin1String(pszFilter), save); });
        pLayout->addWidget(pButton);
    };
    add("Export &CSV...", "CSV (*.csv)",
        [this](const QString& strPath) { return ExportCsv(strPath); });
    add("Export &JSON...", "JSON (*.json)",
        [this](const QString& strPath) { return ExportJson(strPath); });
    // PNG and SVG share ExportChart, which picks the format from the chosen file's suffix.
    add("Chart as &PNG...", "PNG image (*.png)",
        [this](const QString& strPath) { return ExportChart(strPath); });
    add("Chart as &SVG...", "SVG image (*.svg)",
        [this](const QString& strPath) { return ExportChart(strPath); });
    pLayout->addStretch();
    return pBar;
}

// The same listen-port source goes to the baseline comparer and to the run-kind check in
// ExportJson.
void CResultsPanel::SetListenSource(const std::function<std::optional<long>()>& listen) {
    m_listen = listen;
    m_pBaseline->SetListenSource(listen);
}

void CResultsPanel::CreateBaselineActions() {
    m_pCompareAction = new QAction(QStringLiteral("Compare &with..."), this);
    m_pCompareAction->setStatusTip(
        QStringLiteral("Compare the session's rounds with a saved JSON result or export"));
    connect(m_pCompareAction, &QAction::triggered, this, &CResultsPanel::OnCompareWith);
    m_pClearAction = new QAction(QStringLiteral("&Clear Baseline"), this);
    m_pClearAction->setStatusTip(QStringLiteral("Stop comparing the session with a baseline"));
    // Stays disabled until OnBaselineLoaded finds a baseline loaded; Clear goes straight to the
    // comparer.
    m_pClearAction->setEnabled(false);
    connect(m_pClearAction, &QAction::triggered, m_pBaseline, &CBaselineCompare::Clear);
}

void CResultsPanel::OnCompareWith() {
    // Opens at the comparer's remembered path; cancelling gives an empty path and nothing happens.
    const QString strPath = QFileDialog::getOpenFileName(this, QStringLiteral("Compare with"),
                                                         m_pBaseline->RememberedPath(),
                                                         QStringLiteral("JSON (*.json)"));
    if (!strPath.isEmpty())
        OpenBaseline(strPath);
}

// Load returns an empty string on success, else the reason shown in the warning; the bool tells
// the caller whether the baseline opened.
bool CResultsPanel::OpenBaseline(const QString& strPath) {
    const QString strWhy = m_pBaseline->Load(strPath);
    if (strWhy.isEmpty())
        return true;
    QMessageBox::warning(this, QStringLiteral("Compare with"),
                         QStringLiteral("Cannot compare: %1").arg(strWhy));
    return false;
}

void CResultsPanel::OnBaselineLoaded() {
    m_pClearAction->setEnabled(m_pBaseline->IsLoaded());
    // The overlay is set before the refresh, so Refresh fits the axes to the baseline's last round
    // and top rate too.
    m_pRates->Baseline().Show(m_pBaseline->Baseline());
    m_pRates->Refresh(m_pRecorder->Record());
    m_pChangeRow->Show(*m_pBaseline);
}

void CResultsPanel::OnExport(const QString& strFilter,
                             const std::function<QString(const QString&)>& save) {
    // The dialog starts with no path; a cancel returns empty and nothing is written. A saver
    // returns an empty string on success, else the reason.
    const QString strPath =
        QFileDialog::getSaveFileName(this, QStringLiteral("Export"), QString(), strFilter);
    if (strPath.isEmpty())
        return;
    if (const QString strWhy = save(strPath); !strWhy.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Export"),
                             QStringLiteral("Cannot write %1: %2").arg(strPath, strWhy));
}

QString CResultsPanel::SummaryText() const {
    const CSessionRecord& record = m_pRecorder->Record();
    // With rounds but no timed echo, the echo line says why it is empty instead of "no rounds".
    const QString strEchoNone = record.RoundCount() > 0
                                    ? QStringLiteral("no echo slow enough to time")
                                    : QStringLiteral("no rounds");
    return QStringLiteral("Rounds: %1 (%2 failing)\n%3\n%4\n%5")
        .arg(record.RoundCount())
        .arg(record.FailedRounds())
        .arg(FigureLine(QStringLiteral("Send Mbps"), record.SendMbps()),
             FigureLine(QStringLiteral("Echo Mbps"), record.EchoMbps(), strEchoNone),
             FigureLine(QStringLiteral("Round trip Mbps"), record.RoundTripMbps()));
}

// Every page reads the same record, so after one call all of them show the same state.
void CResultsPanel::Refresh() {
    m_pModel->Refresh();
    m_pSummary->setText(SummaryText());
    m_pBaseline->Refresh();
    m_pRates->Refresh(m_pRecorder->Record());
    m_pRtt->Refresh(m_pRecorder->Record());
    m_pLatency->Refresh(m_pRecorder->Record());
    m_pHistogram->Refresh(m_pRecorder->Record());
    m_pSweepRows->Refresh();
    m_pSweepChart->Refresh(m_pRecorder->Record());
    m_pDevice->Refresh();
}

void CResultsPanel::ShowPage(QWidget& page) {
    m_pTabs->setCurrentWidget(&page);
}

QString CResultsPanel::ExportCsv(const QString& strPath) const {
    // The CSV text goes out as UTF-8; the reason WriteReportFile returns, empty on success, goes
    // back to OnExport.
    return WriteReportFile(strPath, SessionCsv(m_pRecorder->Record()).toUtf8());
}

QString CResultsPanel::ExportJson(const QString& strPath) const {
    QJsonObject json = SessionJson(m_pRecorder->Record());
    // The document head is added only when a meta source is set.
    if (m_meta)
        AddDocumentHead(json, m_meta());
    // Rounds all of one kind read as zentap-cli's result, so compare takes the export.
    const std::optional<long> nListenPort = m_listen ? m_listen() : std::nullopt;
    // The run-kind section is added only when SessionRunKind names one kind, given the listen port
    // when a source is set.
    if (const auto kind = SessionRunKind(m_pRecorder->Record(), nListenPort))
        AddRunKindJson(json, *kind);
    return WriteReportFile(strPath, QJsonDocument(json).toJson());
}

// A chart tab exports itself, a page holding a chart exports its first chart, and any other page,
// such as rounds or device, falls back to the rate chart.
QChartView& CResultsPanel::ShownChart() {
    if (auto* pChart = qobject_cast<QChartView*>(m_pTabs->currentWidget()))
        return *pChart;
    // A page of a chart and its rows exports its chart.
    if (auto* pChart = m_pTabs->currentWidget()->findChild<QChartView*>())
        return *pChart;
    return *m_pRates;
}

QString CResultsPanel::ExportChart(const QString& strPath) {
    QChartView& chart = ShownChart();
    // A hidden panel has never laid its chart out: it is drawn at a size of its own.
    if (!chart.isVisible() || chart.width() < 200)
        chart.resize(800, 500);
    // Drawn in memory, then written as every report is: a pipe or device stays one.
    QBuffer image;
    image.open(QIODevice::WriteOnly);
    // Lower-cased, so a name ending in ".SVG" still takes the SVG branch.
    const QByteArray suffix = QFileInfo(strPath).suffix().toLower().toLatin1();
    if (suffix != "svg") {
        // A name without a suffix (a FIFO, a device) gets a PNG.
        const QByteArray format = suffix.isEmpty() ? QByteArray("png") : suffix;
        // An unsupported suffix such as ".txt" fails here, before anything is written to the path.
        if (!QImageWriter::supportedImageFormats().contains(format) ||
            !chart.grab().save(&image, format.constData()))
            return QStringLiteral("the image could not be written (a .png name?)");
        return WriteReportFile(strPath, image.data());
    }
    QSvgGenerator svg;
    svg.setOutputDevice(&image);
    // The size and view box match the widget, so the SVG draws at its on-screen geometry.
    svg.setSize(chart.size());
    svg.setViewBox(chart.rect());
    svg.setTitle(chart.chart()->title());
    QPainter painter;
    if (!painter.begin(&svg))
        return QStringLiteral("the image could not be drawn");
    // render draws the whole view through the painter, and end() finishes the drawing before the
    // buffer is written.
    chart.render(&painter);
    painter.end();
    return WriteReportFile(strPath, image.data());
}

void CResultsPanel::FocusTabs() {
    // Focus goes to the tab bar with ShortcutFocusReason, so the arrow keys then switch pages.
    m_pTabs->tabBar()->setFocus(Qt::ShortcutFocusReason);
}
