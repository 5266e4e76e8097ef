#pragma once

#include "app/elided_label.h"
#include "engine/latency_probe.h"
#include "engine/limits.h"
#include "engine/outcome.h"
#include "engine/result_compare.h"

#include <QObject>
#include <QStringList>

class CProfile;
class CZentapView;
class QStatusBar;

// Holds the window's tests to the stored limits: a round or latency test that breaks one
// gets a log line naming the limit, its value and what was measured, and a status-bar pane
// shows the verdict of the test in progress or last run.
class CLimitsVerdict : public QObject {
    Q_OBJECT
public:
    CLimitsVerdict(QStatusBar& bar, CZentapView& view, CProfile& profile,
                   QObject* pParent = nullptr);

    // Reads the limits again, after the Limits dialog stored new ones.
    void Reload();
    const CLimits& Limits() const { return m_limits; }
    CElidedLabel& Pane() const { return *m_pPane; }

    // A size sweep runs a test per size, each numbering its rounds from one: while it runs,
    // the verdict spans all of them.
    void SetSpanning(bool bSpanning);
    void OnRoundFinished(const CRoundOutcome& round);
    void OnLatencyFinished(const CLatencyCounts& counts, const CRttHistogram& rtt, bool bLinked);
    // The baseline of Results > Compare with (an empty path: none), which the maximum
    // regression holds the session to, and the session's latest comparison with it.
    void SetBaseline(const QString& strPath, const QJsonObject& baseline);
    void OnBaselineCompared(const CComparison& comparison);
    // The rates that got worse than the baseline beyond the noise and the maximum regression.
    const std::vector<CLimitBreach>& Regressions() const { return m_regressions; }

Q_SIGNALS:
    // The limits were read again: the session record judges the next rounds by them.
    void LimitsChanged(const CLimits& limits);

private:
    void Report(const std::vector<CLimitBreach>& breaches);
    void JudgeRegressions();
    void ShowRounds();
    void Show(const QString& strText, const QString& strToolTip);

    CZentapView& m_view;
    CProfile& m_profile;
    CLimits m_limits;
    CElidedLabel* m_pPane;
    int m_nRounds = 0; // of the file test being judged
    int m_nFailedRounds = 0;
    bool m_bSpanning = false;
    QString m_strBaseline;
    QJsonObject m_baseline;
    CComparison m_comparison;
    std::vector<CLimitBreach> m_regressions;
    QStringList m_regressedFigures;  // their names, each logged once as it fell behind
    bool m_bRegressionShown = false; // the pane tells of a regression and of no rounds
};
