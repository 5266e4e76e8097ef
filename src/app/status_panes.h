#pragma once

#include "app/elided_label.h"
#include "engine/outcome.h"

#include <QObject>

class QStatusBar;
class CRefreshPacer;
class CZentapView;

// The state at a glance, in panes of the status bar: the link, the loaded file, the clock's
// calibration and the series in flight with its last rate. Each follows the view's signals,
// its state changes as the pacer passes them on.
class CStatusPanes : public QObject {
    Q_OBJECT
public:
    CStatusPanes(QStatusBar& bar, const CZentapView& view, const CRefreshPacer& pacer,
                 QObject* pParent = nullptr);

    CElidedLabel& LinkPane() const { return *m_pLink; }
    CElidedLabel& FilePane() const { return *m_pFile; }
    CElidedLabel& ClockPane() const { return *m_pClock; }
    CElidedLabel& SeriesPane() const { return *m_pSeries; }

    // The peer a connect was made to, as the user gave it; the view keeps no copy of it.
    void Refresh();

private:
    CElidedLabel* AddPane(const char* szName, int nColumns);
    QString LinkText() const;
    QString FileText() const;
    QString ClockText() const;
    QString SeriesText();
    void OnRoundFinished(const CRoundOutcome& outcome);

    const CZentapView& m_view;
    QStatusBar& m_bar;
    CElidedLabel* m_pLink;
    CElidedLabel* m_pFile;
    CElidedLabel* m_pClock;
    CElidedLabel* m_pSeries;
    QString m_strPeer;                // the TCP device as its link came up
    double m_dLastRoundTripMbps = -1; // the headline figure of the last round
    int m_nRateRound = -1;            // that round, as the log numbers it
    int m_nSeriesLast = -1;           // the series' last round; 0 endless, -1 none running
};
