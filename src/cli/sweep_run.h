#pragma once

#include "cli/run_session.h"
#include "cli/sweep_options.h"
#include "engine/sweep_row.h"

#include <QDateTime>
#include <QObject>
#include <memory>
#include <vector>

// Runs the sweep: one test session per size, one after another, each its rounds against
// the peer, and a row from each.
class CSweepRun : public QObject {
    Q_OBJECT
public:
    CSweepRun(const CSweepOptions& sweep, CConsoleOutput& out, CProfile& profile,
              QObject* pParent = nullptr);
    ~CSweepRun() override;

    void Start();
    // Ends the size in flight with what it has, and runs no more.
    void Interrupt();
    const std::vector<CSweepRow>& Rows() const { return m_rows; }
    // Why the sweep could not go on (the link failed), empty otherwise.
    const QString& Error() const { return m_strError; }
    bool WasInterrupted() const { return m_bInterrupted; }
    const QDateTime& Started() const { return m_started; }
    const QDateTime& Ended() const { return m_ended; }
    quint64 TicksPerSec() const { return m_nTicksPerSec; }
    // 0 every size verified; 1 a mismatch, a wrong length or an incomplete size; 2 no link.
    int ExitCode() const;

Q_SIGNALS:
    void Finished();

private:
    CRunPlan PlanFor(quint32 nSize) const;
    void RunNext();
    void OnSessionFinished();

    CSweepOptions m_sweep;
    CConsoleOutput& m_out;
    CProfile& m_profile;
    std::unique_ptr<CRunSession> m_pSession;
    qsizetype m_nNext = 0;
    std::vector<CSweepRow> m_rows;
    QString m_strError;
    bool m_bInterrupted = false;
    QDateTime m_started;
    QDateTime m_ended;
    quint64 m_nTicksPerSec = 0; // the rate the sessions timed with
};

// A row of figures from the rounds one session ran, with what went wrong in it.
CSweepRow SessionSweepRow(quint32 nSize, const CSessionResult& result);
