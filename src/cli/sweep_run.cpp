#include "cli/sweep_run.h"

#include "engine/sweep_plan.h"

#include <algorithm>

CSweepRow SessionSweepRow(quint32 nSize, const CSessionResult& result) {
    CSweepRow row = SweepRowOf(nSize, result.nFileSize, result.record);
    if (!result.IsOk())
        row.strProblem = !result.TestProblem().isEmpty()
                             ? result.TestProblem()
                             : VerifiedOfText(row.nVerified, result.record.RoundCount());
    return row;
}

CSweepRun::CSweepRun(const CSweepOptions& sweep, CConsoleOutput& out, CProfile& profile,
                     QObject* pParent)
    : QObject(pParent), m_sweep(sweep), m_out(out), m_profile(profile) {}

CSweepRun::~CSweepRun() = default;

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
    RunNext();
}

void CSweepRun::RunNext() {
    if (m_bInterrupted || !m_strError.isEmpty() || m_nNext >= m_sweep.sizes.size()) {
        m_ended = QDateTime::currentDateTimeUtc();
        Q_EMIT Finished();
        return;
    }
    const quint32 nSize = m_sweep.sizes[m_nNext];
    m_out.Message(
        QStringLiteral("size %1 (%2 of %3)").arg(nSize).arg(m_nNext + 1).arg(m_sweep.sizes.size()));
    m_pSession = std::make_unique<CRunSession>(PlanFor(nSize), m_out, m_profile);
    connect(m_pSession.get(), &CRunSession::Finished, this, &CSweepRun::OnSessionFinished);
    m_pSession->Start();
}

void CSweepRun::OnSessionFinished() {
    const CSessionResult& result = m_pSession->Result();
    m_rows.push_back(SessionSweepRow(m_sweep.sizes[m_nNext], result));
    m_nTicksPerSec = result.nTicksPerSec;
    if (!result.strError.isEmpty())
        m_strError = result.strError;
    ++m_nNext;
    // The session is still in its own signal: it goes once the loop is back.
    m_pSession.release()->deleteLater();
    QMetaObject::invokeMethod(this, &CSweepRun::RunNext, Qt::QueuedConnection);
}

void CSweepRun::Interrupt() {
    m_bInterrupted = true;
    if (m_pSession)
        m_pSession->Interrupt();
}

int CSweepRun::ExitCode() const {
    if (!m_strError.isEmpty())
        return 2;
    const bool bAllOk = !m_bInterrupted && qsizetype(m_rows.size()) == m_sweep.sizes.size() &&
                        std::all_of(m_rows.begin(), m_rows.end(),
                                    [](const CSweepRow& row) { return row.strProblem.isEmpty(); });
    return bAllOk ? 0 : 1;
}
