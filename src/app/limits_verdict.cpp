#include "app/limits_verdict.h"

#include "dialogs/limits_dlg.h"
#include "view/zentap_view.h"

#include <QLabel>
#include <QStatusBar>

namespace {
// Zero reads "no limit" in the dialog, as an option left out does on the command line.
std::optional<double> Optional(double dValue) {
    return dValue > 0 ? std::optional<double>(dValue) : std::nullopt;
}

CLimits LimitsOf(const CLimitsDlgData& data) {
    CLimits limits;
    limits.dMinEchoMbps = Optional(data.dMinEchoMbps);
    limits.dMinSendMbps = Optional(data.dMinSendMbps);
    limits.nMaxMismatches = data.nMaxMismatches;
    limits.dMaxLoss = data.dMaxLoss;
    limits.bLossPercent = data.bLossPercent;
    limits.dMaxRttP99Ms = Optional(data.dMaxRttP99Ms);
    return limits;
}
} // namespace

CLimitsVerdict::CLimitsVerdict(QStatusBar& bar, CZentapView& view, CProfile& profile,
                               QObject* pParent)
    : QObject(pParent), m_view(view), m_profile(profile), m_pPane(new QLabel) {
    m_pPane->setObjectName(QStringLiteral("verdict"));
    m_pPane->setTextFormat(Qt::PlainText);
    m_pPane->hide();
    bar.addPermanentWidget(m_pPane);
    connect(&view, &CZentapView::RoundFinished, this, &CLimitsVerdict::OnRoundFinished);
    Reload();
}

void CLimitsVerdict::Reload() {
    m_limits = LimitsOf(LoadLimits(m_profile));
}

void CLimitsVerdict::OnRoundFinished(const CRoundOutcome& round) {
    // Every test command numbers its rounds from one: a new test, a new verdict.
    if (round.nRound <= 1)
        m_nRounds = m_nFailedRounds = 0;
    std::vector<CLimitBreach> breaches;
    JudgeRoundLimits(m_limits, round, breaches);
    Report(breaches);
    ++m_nRounds;
    // An echo that did not come back whole fails the round as it fails the command line's.
    if (!breaches.empty() || round.nVerdict != ERoundVerdict::Verified)
        ++m_nFailedRounds;
    const QString strRounds = m_nRounds == 1 ? tr("1 round") : tr("%1 rounds").arg(m_nRounds);
    m_pPane->setText(m_nFailedRounds == 0
                         ? tr("Pass: %1 within limits").arg(strRounds)
                         : tr("FAIL: %1 of %2 failed").arg(m_nFailedRounds).arg(strRounds));
    m_pPane->setToolTip(m_pPane->text());
    m_pPane->show();
}

void CLimitsVerdict::OnLatencyFinished(const CLatencyCounts& counts, const CRttHistogram& rtt,
                                       bool bLinked) {
    std::vector<CLimitBreach> breaches;
    JudgeLatencyLimits(m_limits, counts, rtt, breaches);
    Report(breaches);
    m_nRounds = m_nFailedRounds = 0;
    if (!bLinked || counts.nReceived == 0)
        m_pPane->setText(tr("FAIL: latency test got no echo"));
    else if (breaches.empty())
        m_pPane->setText(tr("Pass: latency within limits"));
    else
        m_pPane->setText(tr("FAIL: latency broke %1").arg(breaches.front().strLimit));
    m_pPane->setToolTip(m_pPane->text());
    m_pPane->show();
}

void CLimitsVerdict::Report(const std::vector<CLimitBreach>& breaches) {
    for (const CLimitBreach& breach : breaches)
        m_view.AppendLog(breach.Text());
}
