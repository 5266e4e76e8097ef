#pragma once

#include "cli/console_host.h"
#include "cli/reconnect_pacer.h"
#include "cli/run_summary.h"
#include "cli/session_result.h"
#include "cli/stall_watch.h"
#include "engine/zentap_view.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// One test run on a view of its own: makes the link, issues the commands the window's user
// would choose, watches the rounds come back, and ends with its result once the planned
// rounds are reported, the echo stalls, the link breaks, or it is interrupted.
class CRunSession : public QObject {
    Q_OBJECT
public:
    CRunSession(const CRunPlan& plan, CConsoleOutput& out, CProfile& profile,
                QObject* pParent = nullptr);

    void Start();
    // Ends the run with the rounds reported so far; what was still in flight is incomplete.
    void Interrupt();
    const CSessionResult& Result() const { return m_result; }
    const CZentapView& View() const { return m_view; }

Q_SIGNALS:
    // Emitted once, from the event loop, never from inside a view handler.
    void Finished();
    // A file round has been recorded: reported, or still in flight when the run ended.
    void RoundRecorded(const CRoundEntry& round);

private:
    enum class EStage { Idle, Linking, Testing, Reconnecting, Done };

    bool LoadFile();
    bool LoadPayload();
    // Shows the socket settings asked for, as the socket holds them now.
    void ReportSettings();
    void StartLink();
    void StartListening();
    void BeginTest();
    void StartTest();
    bool TestStarted() const;
    QString StartFailure() const;
    bool IsFileTest() const;
    // A UDP file test with more than one datagram in flight, whose lost ones are sent again.
    bool IsWindowedUdp() const;
    quint64 ProgressMark() const;
    int StallLimitSec() const;
    QString PeerName() const;
    QString LinkName() const;
    int RoundInFlight() const { return int(m_result.record.RoundCount()) + 1; }
    quint32 RoundsLeft() const;
    bool RoundsOwed() const;
    QString UnfinishedWork() const;
    bool IsSurplusMismatch();
    void ReportMismatches(int nRound, const CMismatchTally& summary);
    void ReportLength(const CRoundEntry& round);
    // Names a UDP round's lost datagrams by their offsets.
    void ReportLosses(const CRoundEntry& round);
    void ReportPattern();
    // Limits, summary and the end of a timed series, once a round is recorded.
    void JudgeFileRound(const CRoundEntry& round);
    void ReportSummary();
    bool WantsSummary() const;
    void EndTimedSeries();
    // The wait for stray bytes after the last round, scaled to the link it ran on.
    int RoundSettleMs() const;
    void CountInSummary();

    // --reconnect: a link the device dropped is made again, the lost round counts as failed.
    bool CanRideOut() const;
    bool LinkDroppedInGap() const;
    void BeginOutage(const QString& strWhy);
    void OnReconnectTry();
    void EndOutage();
    void OnOutageTimeUp();

    void OnStateChanged();
    void OnLinkUp(const QString& strPeer);
    void OnLinkFailed(bool bUdp, const QString& strReason);
    void OnRoundFinished(const CRoundOutcome& outcome);
    void OnRoundOverrun(int nRound, quint64 nExtraBytes, quint64 nEchoedInAll);
    void OnPatternFinished(quint64 nReceived, const CMismatchTally& mismatches);
    void OnPingResult(const QString& strLine, bool bLoss, bool bFailed);
    void OnStalled();

    void Fail(const QString& strReason);
    void EndIncomplete(const QString& strReason);
    void KeepRoundInFlight();
    void Finish();

    CRunPlan m_plan;
    CConsoleOutput& m_out;
    CConsoleHost m_host;
    CZentapView m_view;
    CStallWatch m_stall;
    QString m_strStallCause; // what the stalled round waited for, kept with it
    CSessionResult m_result;
    EStage m_nStage = EStage::Idle;
    bool m_bStarting = false;      // a test command is running: its own outcome is judged after
    bool m_bLinkBroken = false;    // the link reset is told by OnLinkFailed, with its reason
    bool m_bDropBoxDue = false;    // the view's box for a link that was up is about to come
    quint64 m_nMismatchesSeen = 0; // the view's mismatch count when the last box came
    QString m_strCommandFailure;   // why the last command ended with a box, as the view told it
    QString m_strRefusal;          // why the view would not run the last command
    QString m_strSeriesEnd;        // why the view ended the series early, when it said
    QTimer m_settle;               // the wait for stray bytes after the last round
    QElapsedTimer m_clock;         // since Start: the run's duration and --duration's end
    CRunSummary m_summary;
    quint64 m_nSummaryRevision = 0; // the summary's revision when it was last printed
    CReconnectPacer m_pacer;
    bool m_bSeriesDone = false; // --duration has passed: the series ends with this round
};
