#pragma once

#include "cli/run_session.h"
#include "cli/sweep_options.h"
#include "engine/sweep_driver.h"

#include <QDateTime>
#include <QObject>
#include <memory>
#include <vector>

// The command line's sweep: the driver's sizes, each run as a test session of its own against
// the peer, its rounds reported as any run's are.
class CSweepRun : public QObject, private CSweepSizeRunner {
    Q_OBJECT
public:
    CSweepRun(const CSweepOptions& sweep, CConsoleOutput& out, CProfile& profile,
              QObject* pParent = nullptr);
    ~CSweepRun() override;

    void Start();
    // Ends the size in flight with what it has, and runs no more.
    void Interrupt();
    const CSweepDriver& Driver() const { return m_driver; }
    const std::vector<CSweepRow>& Rows() const { return m_driver.Rows(); }
    // Why the sweep could not go on (the link failed), empty otherwise.
    const QString& Error() const { return m_driver.Error(); }
    bool WasInterrupted() const { return m_bInterrupted; }
    const QString& Ending() const { return m_strEnding; }
    const QDateTime& Started() const { return m_started; }
    const QDateTime& Ended() const { return m_ended; }
    quint64 TicksPerSec() const { return m_nTicksPerSec; }
    // 0 every size verified; 1 a mismatch, a wrong length or an incomplete size; 2 no link.
    int ExitCode() const;

Q_SIGNALS:
    void Finished();

private:
    QString RunSize(quint32 nSize) override;
    void StopSize(bool bNow) override;
    quint64 EchoedInSize() const override;
    CRunPlan PlanFor(quint32 nSize) const;
    void OnSessionFinished();
    void OnDriverFinished(const QString& strEnding);

    CSweepOptions m_sweep;
    CConsoleOutput& m_out;
    CProfile& m_profile;
    CSweepDriver m_driver;
    std::unique_ptr<CRunSession> m_pSession;
    bool m_bInterrupted = false;
    QString m_strEnding;
    QDateTime m_started;
    QDateTime m_ended;
    quint64 m_nTicksPerSec = 0; // the rate the sessions timed with
};
