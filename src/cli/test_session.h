#pragma once

#include "console_host.h"
#include "session_result.h"
#include "stall_watch.h"
#include "zentap_view.h"

#include <QObject>

// One test run on a view of its own: makes the link, issues the commands the window's user
// would choose, watches the rounds come back, and ends with its result once the planned
// rounds are reported, the echo stalls, the link breaks, or it is interrupted.
class CTestSession : public QObject {
    Q_OBJECT
public:
    CTestSession(const CTestPlan& plan, CConsoleOutput& out, CProfile& profile,
                 QObject* pParent = nullptr);

    void Start();
    // Ends the run with the rounds reported so far; what was still in flight is incomplete.
    void Interrupt();
    const CSessionResult& Result() const { return m_result; }

Q_SIGNALS:
    // Emitted once, from the event loop, never from inside a view handler.
    void Finished();

private:
    enum class EStage { Idle, Linking, Testing, Done };

    static CConsoleAnswers AnswersFor(const CTestPlan& plan);
    bool LoadFile();
    void StartLink();
    void StartListening();
    void BeginTest();
    unsigned TestCommand() const;
    bool TestStarted() const;
    QString StartFailure() const;
    bool IsFileTest() const;
    quint64 ProgressMark() const;
    int StallLimitSec() const;
    QString PeerName() const;
    QString LinkName() const;
    int RoundInFlight() const { return int(m_result.rounds.size()) + 1; }
    QString UnfinishedWork() const;
    bool IsSurplusMismatch();
    void ReportMismatches(int nRound, const CMismatchSummary& summary);
    void ReportLength(const CRoundRecord& round);
    void ReportPattern();

    void OnStateChanged();
    void OnLinkBroken();
    void OnUdpError();
    void OnRoundReported(int nRound, quint32 nSent, quint32 nEchoed, double dSendSec,
                         double dSendMbps, double dRecvSec, double dRecvMbps);
    void OnStalled();

    // Hooks that read the view's message and log texts; the engine's typed outcomes replace
    // them, and nothing else in this face judges by text.
    void OnMessage(const QString& strText, unsigned nType);
    void OnPingLogged(const QString& strLine, bool bLoss);

    void Fail(const QString& strReason);
    void EndIncomplete(const QString& strReason);
    void KeepRoundInFlight();
    void Finish();

    CTestPlan m_plan;
    CConsoleOutput& m_out;
    CConsoleHost m_host;
    CZentapView m_view;
    CStallWatch m_stall;
    CSessionResult m_result;
    EStage m_nStage = EStage::Idle;
    bool m_bStarting = false;   // a test command is running: its own outcome is judged after
    bool m_bLinkBroken = false; // the link reset is told by OnLinkBroken, with its reason
    bool m_bBrokeMidRound = false;
    bool m_bReporting = false;    // inside the view's round report
    size_t m_nMismatchesSeen = 0; // the view's mismatch list when the last box came
    QString m_strLastMessage;     // printed already; a failure that repeats it adds no line
    QString m_strSocketError;     // the socket's own words for the last failure
};
