// --reconnect: how a test session rides out a link the device dropped.
#include "cli/cli_log.h"
#include "cli/run_session.h"

bool CRunSession::CanRideOut() const {
    return m_plan.bReconnect && m_plan.nKind == CRunPlan::TcpFile;
}

bool CRunSession::LinkDroppedInGap() const {
    // A device that hangs up between rounds leaves the link marked as up: the next round
    // would only fail to start.
    const CZentapState& state = m_view.State();
    return CanRideOut() && state.m_bConnected && !state.m_bRoundPending && !m_settle.isActive() &&
           !m_bSeriesDone && state.m_sockTcp.GetState() == CMSWinsockControl::sckClosing;
}

void CRunSession::BeginOutage(const QString& strWhy) {
    m_bLinkBroken = false;
    m_stall.Stop();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The round the link took with it is the lost one; between rounds, the next one is.
    const CRoundEntry* pLast = m_result.record.LastRound();
    const bool bRoundLost = pLast && !pLast->IsFinished() && !pLast->HadOutage();
    if (!bRoundLost) {
        CRoundOutcome lost;
        lost.nVerdict = ERoundVerdict::Incomplete;
        lost.nFileSize = m_view.State().m_nFileSize;
        Q_EMIT RoundRecorded(m_result.AddRound(lost, now));
    }
    m_result.record.BeginOutage(now, strWhy);
    const CRoundEntry& round = *m_result.record.LastRound();
    m_summary.AddLostRound(now);
    CountInSummary();
    // Set first: the close below is no early end of the series.
    m_nStage = EStage::Reconnecting;
    if (m_view.State().m_bConnected || m_view.State().m_bListening)
        m_view.CloseTcp();
    if (!RoundsOwed()) {
        m_out.Message(QStringLiteral("round %1: the link to %2 went down (%3); no round is left "
                                     "to run")
                          .arg(round.nRound)
                          .arg(LinkName(), strWhy));
        Finish();
        return;
    }
    m_out.Message(QStringLiteral("round %1: the link to %2 went down (%3); the round counts as "
                                 "failed; %4")
                      .arg(round.nRound)
                      .arg(LinkName(), strWhy,
                           m_plan.bListen ? QStringLiteral("waiting for the device to connect "
                                                           "again on port %1")
                                                .arg(m_result.plan.nListenPort)
                                          : QStringLiteral("reconnecting")));
    m_pacer.Begin();
    if (m_plan.nDurationMs > 0)
        QTimer::singleShot(std::max<qint64>(0, m_plan.nDurationMs - m_clock.elapsed()), this,
                           &CRunSession::OnOutageTimeUp);
}

void CRunSession::OnReconnectTry() {
    if (m_nStage != EStage::Reconnecting)
        return;
    const CZentapState& state = m_view.State();
    // A try still under way is left to end on its own: the kernel retries it meanwhile.
    const auto nSocket = state.m_sockTcp.GetState();
    if (state.m_bConnected || state.m_bListening || nSocket == CMSWinsockControl::sckConnecting ||
        nSocket == CMSWinsockControl::sckResolvingHost)
        return;
    qCDebug(lcCli) << "reconnect try" << m_pacer.Tries() << "after" << m_pacer.OutageSec() << "s";
    // A failed try is the outage going on, never the end of the run.
    m_bStarting = true;
    if (m_plan.bListen)
        m_view.Listen(m_result.plan.nListenPort);
    else
        m_view.ConnectTcp(m_plan.peer.strHost, m_plan.peer.nPort);
    m_bStarting = false;
}

void CRunSession::EndOutage() {
    const double dOutageSec = m_pacer.OutageSec();
    m_result.record.EndOutage(dOutageSec);
    m_pacer.Stop();
    m_out.Message(QStringLiteral("the link to %1 is back after %2 s of outage; the run goes on "
                                 "with round %3")
                      .arg(LinkName())
                      .arg(dOutageSec, 0, 'f', 1)
                      .arg(RoundInFlight()));
    BeginTest();
}

void CRunSession::OnOutageTimeUp() {
    if (m_nStage != EStage::Reconnecting)
        return;
    m_out.Message(QStringLiteral("--duration has passed while the link to %1 was down (for %2 s)")
                      .arg(LinkName())
                      .arg(m_pacer.OutageSec(), 0, 'f', 1));
    Finish();
}
