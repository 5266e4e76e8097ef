/*
 * Judges every finished round, latency run and baseline comparison against the limits stored in
 * the profile, writes each breach into the view's log and shows a pass or fail summary in a
 * status-bar pane. The constructor hooks the view's RoundFinished and loads the limits. Reload
 * rebuilds them from the profile and judges regressions again, and SetBaseline clears the old
 * comparison and reloads so the baseline fields join the limits. Round counters restart at each
 * test's first round unless a sweep spans several tests. Regressions are remembered by figure
 * name, so each one is logged only when it first falls behind.
 */
#include "app/limits_verdict.h"

#include "app/elided_label.h"
#include "dialogs/limits_dlg.h"
#include "engine/session_record.h"
#include "engine/zentap_view.h"

#include <QStatusBar>

namespace {
// Zero reads "no limit" in the dialog, as an option left out does on the command line.
std::optional<double> Optional(double dValue) {
    // Any value of zero or below becomes no limit: 0 gives nullopt and 12.5 gives 12.5.
    return dValue > 0 ? std::optional<double>(dValue) : std::nullopt;
}

CLimits LimitsOf(const CLimitsDlgData& data) {
    CLimits limits;
    limits.dMinEchoMbps = Optional(data.dMinEchoMbps);
    limits.dMinSendMbps = Optional(data.dMinSendMbps);
    limits.dMinRoundTripMbps = Optional(data.dMinRoundTripMbps);
    // Mismatches and loss are copied as stored, without the zero-to-none mapping the rates get.
    limits.nMaxMismatches = data.nMaxMismatches;
    limits.dMaxLoss = data.dMaxLoss;
    limits.bLossPercent = data.bLossPercent;
    limits.dMaxRttP99Ms = Optional(data.dMaxRttP99Ms);
    return limits;
}
} // namespace

CLimitsVerdict::CLimitsVerdict(QStatusBar& bar, CZentapView& view, CProfile& profile,
                               QObject* pParent)
    : QObject(pParent), m_view(view), m_profile(profile), m_pPane(new CElidedLabel(16)) {
    m_pPane->setObjectName(QStringLiteral("verdict"));
    // Stays hidden until the first Show, so a window that has run nothing shows no verdict.
    m_pPane->hide();
    bar.addPermanentWidget(m_pPane);
    connect(&view, &CZentapView::RoundFinished, this, &CLimitsVerdict::OnRoundFinished);
    // A LimitsChanged emitted here reaches only receivers connected before construction, so later
    // users read Limits() instead.
    Reload();
}

void CLimitsVerdict::Reload() {
    const CLimitsDlgData data = LoadLimits(m_profile);
    m_limits = LimitsOf(data);
    // Held, and told in the export's limits, only against a baseline.
    if (!m_strBaseline.isEmpty()) {
        m_limits.strBaseline = m_strBaseline;
        m_limits.baseline = m_baseline;
        m_limits.dMaxRegressionPct = Optional(data.dMaxRegressionPct);
    }
    Q_EMIT LimitsChanged(m_limits);
    // Judged again because the maximum regression may just have changed.
    JudgeRegressions();
}

void CLimitsVerdict::SetBaseline(const QString& strPath, const QJsonObject& baseline) {
    m_strBaseline = strPath;
    m_baseline = baseline;
    // The old comparison is dropped, so the previous baseline's regressions vanish until
    // OnBaselineCompared brings a new one.
    m_comparison = CComparison();
    Reload();
}

void CLimitsVerdict::OnBaselineCompared(const CComparison& comparison) {
    m_comparison = comparison;
    JudgeRegressions();
}

void CLimitsVerdict::JudgeRegressions() {
    std::vector<CLimitBreach> found;
    QStringList figures;
    const double dMax = m_limits.dMaxRegressionPct.value_or(0);
    // Regressions count only with a maximum set and a comparison that has no error; only figures
    // where higher is better are kept.
    if (m_limits.dMaxRegressionPct && m_comparison.strError.isEmpty()) {
        for (const CFigureChange* pChange : m_comparison.Regressions(dMax)) {
            if (!pChange->bHigherBetter)
                continue;
            found.push_back({QStringLiteral("max-regression"), 0, dMax, pChange->WorsePct(),
                             QStringLiteral("%"), pChange->Reason(dMax)});
            figures << pChange->strName;
        }
    }
    // A rate is logged as it falls behind, not again at every round while it stays behind.
    for (size_t i = 0; i < found.size(); ++i)
        if (!m_regressedFigures.contains(figures[qsizetype(i)]))
            m_view.AppendLog(found[i].Text());
    // The pane is redrawn when regressions existed before or exist now, so clearing the last one
    // also updates it.
    const bool bWas = !m_regressions.empty();
    m_regressions = found;
    m_regressedFigures = figures;
    if (bWas || !m_regressions.empty())
        ShowRounds();
}

// Starting a span zeroes the counters once. Ending it leaves them as they are, so the pane keeps
// the whole sweep's verdict until the next test's first round.
void CLimitsVerdict::SetSpanning(bool bSpanning) {
    if (bSpanning)
        m_nRounds = m_nFailedRounds = 0;
    m_bSpanning = bSpanning;
}

// For example, round 1 arriving outside a sweep resets both counts, while round 1 of the second
// size in a sweep adds to them.
void CLimitsVerdict::OnRoundFinished(const CRoundOutcome& round) {
    // Every test command numbers its rounds from one: a new test, a new verdict.
    if (round.nRound <= 1 && !m_bSpanning)
        m_nRounds = m_nFailedRounds = 0;
    // Judged as the session record judges it, numbered as the log numbers it.
    CRoundEntry entry;
    // Copies only the CRoundOutcome part into the entry; JudgeRoundEntry fills in its breaches.
    static_cast<CRoundOutcome&>(entry) = round;
    JudgeRoundEntry(m_limits, entry);
    Report(entry.breaches);
    ++m_nRounds;
    if (entry.IsFailed())
        ++m_nFailedRounds;
    ShowRounds();
}

void CLimitsVerdict::ShowRounds() {
    QStringList reasons;
    for (const CLimitBreach& breach : m_regressions)
        reasons << breach.Text();
    const QString strRegressed = reasons.join(QLatin1Char('\n'));
    const bool bRegressed = !m_regressions.empty();
    // A regression found with no round of a test to judge (a baseline loaded after it).
    if (m_nRounds == 0) {
        if (bRegressed)
            Show(tr("FAIL: regression"), strRegressed);
        else if (m_bRegressionShown)
            m_pPane->hide();
        // Remembered so a later call with no regression hides only a pane that showed this
        // regression-only text.
        m_bRegressionShown = bRegressed;
        return;
    }
    // From here on, Show is called on every path.
    m_bRegressionShown = false;
    // For example, 3 rounds with 1 failed and a regression show "FAIL: 1 of 3 rounds, regression".
    const QString strRounds = m_nRounds == 1 ? tr("1 round") : tr("%1 rounds").arg(m_nRounds);
    if (m_nFailedRounds == 0 && !bRegressed)
        Show(tr("Pass: %1").arg(strRounds), tr("Every limit held over %1").arg(strRounds));
    else if (m_nFailedRounds == 0)
        Show(tr("FAIL: regression"), strRegressed);
    else
        Show(tr("FAIL: %1 of %2%3")
                 .arg(m_nFailedRounds)
                 .arg(strRounds, bRegressed ? tr(", regression") : QString()),
             tr("%1 of %2 broke a limit or came back wrong; the log names each%3")
                 .arg(m_nFailedRounds)
                 .arg(strRounds, bRegressed ? QLatin1Char('\n') + strRegressed : QString()));
}

void CLimitsVerdict::OnLatencyFinished(const CLatencyCounts& counts, const CRttHistogram& rtt,
                                       bool bLinked) {
    std::vector<CLimitBreach> breaches;
    JudgeLatencyLimits(m_limits, counts, rtt, breaches);
    Report(breaches);
    // A latency run ends any round tally, so a following test's rounds are counted from zero.
    m_nRounds = m_nFailedRounds = 0;
    // No link or no echo fails the run whatever the breaches; otherwise the tooltip names only the
    // first breach.
    if (!bLinked || counts.nReceived == 0)
        Show(tr("FAIL: latency"), tr("The latency test got no echo"));
    else if (breaches.empty())
        Show(tr("Pass: latency"), tr("Every limit held over the latency test"));
    else
        Show(tr("FAIL: latency"), tr("The latency test broke %1").arg(breaches.front().strLimit));
}

void CLimitsVerdict::Show(const QString& strText, const QString& strToolTip) {
    m_pPane->SetText(strText, strToolTip);
    m_pPane->show();
}

void CLimitsVerdict::Report(const std::vector<CLimitBreach>& breaches) {
    for (const CLimitBreach& breach : breaches)
        m_view.AppendLog(breach.Text());
}
