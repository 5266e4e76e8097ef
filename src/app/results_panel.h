#pragma once

#include "engine/json_meta.h"

#include <QDockWidget>
#include <functional>
#include <optional>

class CBaselineCompare;
class CBaselineRow;
class CDevicePage;
class CHistogramChart;
class CProfile;
class CRatesChart;
class CRoundsModel;
class CRttChart;
class CSessionRecorder;
class CSweepChart;
class CSweepRowsModel;
class CZentapView;
class QAction;
class QChartView;
class QLabel;
class QSortFilterProxyModel;
class QTabWidget;
class QTableView;

// The session beside the written log: a table of the rounds with their summary, the rate and
// round-trip charts with the round trips' histogram, the last size sweep's rate against size
// with its rows, the device's TCP link as the kernel saw it, and their export. Shown or hidden
// from the View menu, as last left.
class CResultsPanel : public QDockWidget {
    Q_OBJECT
public:
    CResultsPanel(CZentapView& view, CProfile& profile, QWidget* pParent = nullptr);
    ~CResultsPanel() override;

    const CSessionRecorder& Recorder() const { return *m_pRecorder; }
    CSessionRecorder& Recorder() { return *m_pRecorder; }
    QTableView& Table() { return *m_pTable; }
    CRatesChart& RatesChart() { return *m_pRates; }
    CRttChart& RttChart() { return *m_pRtt; }
    CRttChart& LatencyChart() { return *m_pLatency; }
    CHistogramChart& HistogramChart() { return *m_pHistogram; }
    CSweepChart& SweepChart() { return *m_pSweepChart; }
    QTableView& SweepTable() { return *m_pSweepTable; }
    CBaselineCompare& Baseline() { return *m_pBaseline; }
    CBaselineRow& ChangeRow() { return *m_pChangeRow; }
    CDevicePage& DevicePage() { return *m_pDevice; }
    // Results > Compare with... and Clear Baseline.
    QList<QAction*> BaselineActions() const { return {m_pCompareAction, m_pClearAction}; }
    // Takes the file as the baseline; when it cannot serve a box says why, and nothing
    // changes.
    bool OpenBaseline(const QString& strPath);
    // Brings a page forward, as the user's click on its tab does.
    void ShowPage(QWidget& page);
    QString SummaryText() const;

    // What the JSON export's meta says of the run: the window's setup at the time of export.
    void SetMetaSource(std::function<CJsonMeta()> meta) { m_meta = std::move(meta); }
    // The port the window listens on for the device, or none when it connects: the export and
    // the baseline tell a listening run's rounds by it.
    void SetListenSource(const std::function<std::optional<long>()>& listen);
    // Each returns why the file could not be written, or nothing. A chart is PNG or SVG by the
    // file's suffix: the chart shown, or the rates chart when the table is.
    QString ExportCsv(const QString& strPath) const;
    QString ExportJson(const QString& strPath) const;
    QString ExportChart(const QString& strPath);
    // Draws the record again; it does so itself whenever the recorder tells of a change.
    void Refresh();
    // Gives the keyboard to the tabs; Tab goes on to the page and the export buttons.
    void FocusTabs();

private:
    QWidget* MakeRoundsPage();
    QWidget* MakeSweepPage();
    QWidget* MakeExportBar();
    QChartView& ShownChart();
    void OnExport(const QString& strFilter, const std::function<QString(const QString&)>& save);
    void CreateBaselineActions();
    void OnCompareWith();
    void OnBaselineLoaded();

    CProfile& m_profile;
    CSessionRecorder* m_pRecorder;
    CRoundsModel* m_pModel;
    QSortFilterProxyModel* m_pSorted;
    QTableView* m_pTable = nullptr;
    QLabel* m_pSummary = nullptr;
    QTabWidget* m_pTabs;
    CRatesChart* m_pRates;
    CRttChart* m_pRtt;
    CRttChart* m_pLatency;
    CHistogramChart* m_pHistogram;
    CSweepChart* m_pSweepChart;
    CSweepRowsModel* m_pSweepRows;
    QTableView* m_pSweepTable = nullptr;
    std::function<CJsonMeta()> m_meta;
    std::function<std::optional<long>()> m_listen;
    CBaselineCompare* m_pBaseline;
    CBaselineRow* m_pChangeRow = nullptr;
    CDevicePage* m_pDevice;
    QAction* m_pCompareAction = nullptr;
    QAction* m_pClearAction = nullptr;
};
