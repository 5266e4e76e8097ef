/*
 * Runs a sweep from the command line. The driver is built over this object as its size runner and
 * calls RunSize for each size, which runs that size as its own CRunSession with the plan from
 * PlanFor. When a session finishes, OnSessionFinished passes its record back through SizeEnded,
 * and the driver's Finished leads to this object's Finished. Interrupt marks the sweep and stops
 * the driver, and ExitCode reads the driver's rows afterwards.
 */
#include "cli/sweep_run.h"

#include "engine/sweep_plan.h"

#include <algorithm>

// m_driver is declared after m_sweep, m_out and m_profile, so those are already set when the
// driver receives *this as its runner.
CSweepRun::CSweepRun(const CSweepOptions& sweep, CConsoleOutput& out, CProfile& profile,
                     QObject* pParent)
    : QObject(pParent), m_sweep(sweep), m_out(out), m_profile(profile), m_driver(*this) {
    connect(&m_driver, &CSweepDriver::RowAdded, this, [this](const CSweepRow& row) {
        if (!row.strSkipped.isEmpty())
            m_out.Message(QStringLiteral("size %1 skipped: %2").arg(row.nSize).arg(row.strSkipped));
    });
    connect(&m_driver, &CSweepDriver::Finished, this, &CSweepRun::OnDriverFinished);
}

CSweepRun::~CSweepRun() = default;

// Each size gets the sweep's own knobs with only the payload length replaced, and for UDP the
// datagram size as well; e.g. a UDP size of 512 sets nDatagramSize to 512.
CRunPlan CSweepRun::PlanFor(quint32 nSize) const {
    CRunPlan plan;
    plan.nKind = m_sweep.bTcp ? CRunPlan::TcpFile : CRunPlan::UdpFile;
    plan.peer = m_sweep.peer;
    plan.nRounds = m_sweep.nRounds;
    plan.nGapMs = 0; // the sizes' figures, not the written pause, set the sweep's pace
    plan.nTimeoutSec = m_sweep.nTimeoutSec;
    plan.knobs = m_sweep.knobs;
    plan.knobs.payload->nBytes = SweepRoundBytes(m_sweep.bTcp, nSize);
    if (!m_sweep.bTcp)
        plan.knobs.nDatagramSize = nSize;
    return plan;
}

void CSweepRun::Start() {
    m_started = QDateTime::currentDateTimeUtc();
    CSweepPlan plan;
    plan.bTcp = m_sweep.bTcp;
    plan.sizes = m_sweep.sizes;
    plan.nRounds = m_sweep.nRounds;
    plan.strUdpHost = m_sweep.peer.strHost;
    plan.nUdpPort = m_sweep.peer.nPort;
    // --timeout already ends a size that stalls, echoed or not.
    plan.nNoEchoWaitMs = 0;
    m_driver.StartSweep(plan);
}

QString CSweepRun::RunSize(quint32 nSize) {
    m_out.Message(QStringLiteral("size %1 (%2 of %3)")
                      .arg(nSize)
                      .arg(m_driver.SizeIndex() + 1)
                      .arg(m_sweep.sizes.size()));
    // Only one session exists at a time, because OnSessionFinished released the previous one.
    m_pSession = std::make_unique<CRunSession>(PlanFor(nSize), m_out, m_profile);
    connect(m_pSession.get(), &CRunSession::Finished, this, &CSweepRun::OnSessionFinished);
    m_pSession->Start();
    return QString();
}

// bNow is ignored. With no session in flight, as between sizes, nothing happens.
void CSweepRun::StopSize(bool) {
    if (m_pSession)
        m_pSession->Interrupt();
}

quint64 CSweepRun::EchoedInSize() const {
    // Once the session has been released, this reads 0.
    return m_pSession ? m_pSession->View().State().m_nRecvOffset : 0;
}

void CSweepRun::OnSessionFinished() {
    // The reference stays valid through SizeEnded, because deleteLater destroys the session only
    // after control returns to the event loop.
    const CSessionResult& result = m_pSession->Result();
    m_nTicksPerSec = result.nTicksPerSec;
    // The session is still in its own signal: it goes once the loop is back.
    m_pSession.release()->deleteLater();
    m_driver.SizeEnded(result.record, result.IsOk() ? QString() : result.TestProblem(),
                       result.strError);
}

void CSweepRun::OnDriverFinished(const QString& strEnding) {
    m_strEnding = strEnding;
    if (!m_driver.LimitText().isEmpty())
        m_out.Message(m_driver.LimitText());
    m_ended = QDateTime::currentDateTimeUtc();
    Q_EMIT Finished();
}

void CSweepRun::Interrupt() {
    m_bInterrupted = true;
    m_driver.Stop(true);
}

int CSweepRun::ExitCode() const {
    if (!Error().isEmpty())
        return 2;
    // E.g. three sizes with two rows and no problems still give 1, since one size never got its
    // row.
    const bool bAllOk = !m_bInterrupted && qsizetype(Rows().size()) == m_sweep.sizes.size() &&
                        std::all_of(Rows().begin(), Rows().end(),
                                    [](const CSweepRow& row) { return row.strProblem.isEmpty(); });
    return bAllOk ? 0 : 1;
}
