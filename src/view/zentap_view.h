#pragma once

#include "engine/udp_window.h"
#include "net/winsock_control.h"
#include "view/host.h"
#include "view/outcome.h"
#include "view/zentap_state.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QThread;
struct CPayloadSpec;

// Enables or disables one command, as a command-update handler decides.
class CCmdUI {
public:
    void Enable(bool bOn = true) { m_bEnabled = bOn; }
    bool m_bEnabled = true;
};

// The tester: all test state, the three sockets, and every command, event and timer
// handler. What it needs of its window it asks through the host.
class CZentapView : public QObject, private CZentapState {
    Q_OBJECT
public:
    explicit CZentapView(IZentapHost& host, QObject* pParent = nullptr);
    ~CZentapView() override;

    IZentapHost& GetHost() const { return m_host; }
    // The state record, read-only: what the faces show and judge by.
    const CZentapState& State() const { return *this; }

    // Window side.
    void OnInitialUpdate();
    void OnDestroy();
    void AppendLog(const QString& strLine);

    // Command routing: whether the view handles a command, runs it (an escaping
    // exception is shown with the stop icon), and asks its command-update handler.
    bool HasCommand(unsigned nID) const;
    void OnCommand(unsigned nID);
    bool IsCommandEnabled(unsigned nID) const;

    // Command handlers.
    void OnFileOpen();
    // Holds a generated payload in place of a file; false (and the box said why) when it
    // does not fit in memory.
    bool UseGeneratedPayload(const CPayloadSpec& spec);
    void OnCpuTick();
    void OnTcpListen();
    void OnTcpConnect();
    void OnTcpFileTest();
    void OnTcpSend();
    void OnTcpClose();
    void OnUdpOpen();
    void OnUdpSend();
    void OnUdpFileTest();
    void OnUdpClose();
    void OnTcpRepeatTest();
    void OnUdpRepeatTest();
    void OnInfiniteTest();
    void OnStopTest();

    // Command-update handlers.
    void OnUpdateUdpClose(CCmdUI* pCmdUI) const;
    void OnUpdateUdpCommand(CCmdUI* pCmdUI) const;
    void OnUpdateInfiniteTest(CCmdUI* pCmdUI) const;
    void OnUpdateTcpConnect(CCmdUI* pCmdUI) const;
    void OnUpdateTcpListen(CCmdUI* pCmdUI) const;
    void OnUpdateTcpFileTest(CCmdUI* pCmdUI) const;
    void OnUpdateTcpRepeatTest(CCmdUI* pCmdUI) const;
    void OnUpdateTcpSend(CCmdUI* pCmdUI) const;
    void OnUpdateTcpClose(CCmdUI* pCmdUI) const;
    void OnUpdateIdleCommand(CCmdUI* pCmdUI) const;
    void OnUpdateStopTest(CCmdUI* pCmdUI) const;

    // Socket event handlers.
    void OnConnectionRequestListen(long nRequestID);
    void OnConnectTcp();
    void OnErrorTcp();
    void OnCloseTcp();
    void OnSendProgressTcp(long nBytesSent, long nBytesRemaining);
    void OnSendCompleteTcp();
    void OnDataArrivalTcp(long nBytesTotal);
    void OnDataArrivalUdp(long nBytesTotal);
    void OnErrorUdp();
    void OnTimer(unsigned nIDEvent);

    // Round cycle.
    void StartRound();
    void SendUdpChunk();
    void FinishRound(bool bUdp);
    void RunRepeatTest();
    void AskUdpPeer();

    // Time base.
    void LoadCalibration();
    void StoreCalibration();
    bool IsCalibrationStored() const;
    // Runs on the measuring thread: counts the ticks of five seconds.
    void CalibrateThreadProc();
    // Rates from the ticks counted over the five seconds of a measurement.
    void ApplyMeasurement(quint64 nTicksIn5Sec);
    double SecondsBetween(quint64 tickStart, quint64 tickEnd) const;
    double RunningSendRate(quint64 tickNow) const;
    unsigned ProgressPercent() const;

    // Mismatches of the round or pattern in flight (detail for the command line).
    const std::vector<CEchoMismatch>& GetMismatches() const { return m_mismatches.details; }
    const CMismatchTally& GetMismatchTally() const { return m_mismatches; }
    // Datagrams of the windowed UDP round in flight sent again so far.
    quint64 GetUdpResent() const { return m_nUdpResent; }

    // The window timer of the ping.
    void SetTimer(unsigned nIDEvent, int nElapseMs);
    void KillTimer(unsigned nIDEvent);
    bool IsTimerActive(unsigned nIDEvent) const;

    // What the faces ask of the state.
    bool IsPingRunning() const { return m_bPatternTest && !m_bTcpMode && m_bUdpPeerSet; }
    bool IsTcpPatternOwed() const;
    // The pause between the rounds of a series, for long runs of the command line; a
    // negative value restores the written one.
    void SetRoundGapMs(int nMs) { m_nRoundGapMs = nMs; }
    // How the three sockets are set up, and the datagram size of UDP file rounds.
    void SetSocketSettings(const CSocketSettings& settings) {
        m_sockTcp.SetSettings(settings);
        m_sockListen.SetSettings(settings);
        m_sockUdp.SetSettings(settings);
    }
    static constexpr quint32 kDefaultDatagramSize = 1460;
    void SetDatagramSize(quint32 nBytes) { m_nDatagramSize = nBytes; }
    // UDP file rounds with nDatagrams in flight instead of one; a datagram with no echo for
    // nWaitMs is named in the log and sent again.
    void SetUdpWindow(int nDatagrams, int nWaitMs) {
        m_nUdpWindowSize = nDatagrams;
        m_nUdpWaitMs = nWaitMs;
    }
    bool IsSeriesArmed() const { return m_nRepeatLeft != 0 || (m_bInfinite && !m_bPatternTest); }
    // Where the tester stands, read from the record's flags, busiest first: the command
    // rules are a table over these phases.
    enum class EPhase {
        Idle,         // no link, nothing in flight
        Linked,       // a TCP link is up or awaited, nothing in flight
        Calibrating,  // the counter is being measured
        RoundSending, // a round's payload is going out
        EchoPending,  // a round is sent, its echo still arriving
        PatternOwed,  // the TCP pattern's echo is still arriving
        Ping,         // the UDP ping runs
        SeriesArmed,  // a series waits for its next round
    };
    EPhase Phase() const;
    // A round, a pattern echo or a ping is in flight, or a series waits for its next round.
    bool IsBusy() const;
    // Why a command cannot run in the present phase, and what ends it.
    QString WhyUnavailable() const;

Q_SIGNALS:
    // A round report has been written: its number, byte counts and figures.
    void RoundReported(int nRound, quint32 nSent, quint64 nEchoed, double dSendSec,
                       double dSendMbps, double dRecvSec, double dRecvMbps);
    // A round has ended: reported, or stopped before its echo ended.
    void RoundFinished(const CRoundOutcome& outcome);
    // Bytes came back after round nRound had ended: its echo was too long.
    void RoundOverrun(int nRound, quint64 nExtraBytes, quint64 nEchoedInAll);
    // A ping result or loss line has been logged.
    void PingLogged(const QString& strLine, bool bLoss);
    // The reply of ping round nRound; a lost one is told by PingLost.
    // dRttUs: from the datagram's send to its echo's arrival, in microseconds.
    void PingReplied(int nRound, EPingReply nReply, const QString& strLine, double dRttUs);
    void PingLost(int nRound, int nRetry, const QString& strLine);
    // The TCP data link is up (strPeer: the device's address and port), has failed or was
    // closed on purpose.
    void LinkUp(const QString& strPeer);
    void LinkFailed(bool bUdp, ELinkFailure nFailure, const QString& strReason);
    void LinkClosed(bool bUdp);
    // All of a TCP pattern's echo is in.
    void PatternFinished(quint64 nReceived, const CMismatchTally& mismatches);
    // A command was chosen that cannot run now, or runs later: why, and what to do.
    void TestRefused(unsigned nID, const QString& strReason);
    void TestDeferred(unsigned nID, const QString& strReason);
    // A command ran and a socket call in it failed (the window shows it with the stop icon).
    void CommandFailed(unsigned nID, const QString& strReason);
    // A second device tried to connect while one is linked: it was turned away.
    void DeviceRefused(const QString& strPeer);
    // A measurement of the counter ended; bStored tells whether the settings kept it.
    void CalibrationFinished(bool bStored);
    // After every handler: the faces refresh what depends on the test state.
    void StateChanged();

private:
    // Tests that must force a state reach the record through this one door.
    friend struct CViewTestSeam;

    struct CQueuedEvent {
        std::function<void()> fn;
        quint64 tick; // when it happened, not when it runs
        bool bEvent;  // a socket or timer event: a socket failure in it fails it alone
    };

    void ConnectSockets();
    // The link resets: what TCP > Close and UDP > Close do, and the clean state other handlers
    // start from.
    void ResetTcpLink();
    void ResetUdpLink();
    // Runs a handler unless another one is running; then it runs, in order, after it.
    void Dispatch(std::function<void()> fn, bool bEvent = false);
    void RunHandler(const std::function<void()>& fn, bool bEvent);
    void RunEvent(std::function<void()> fn);
    void OnTimerFired();
    // Records a mismatch of the received bytes at nOffset; true when there was one.
    bool CheckEcho(const QByteArray& data, const QByteArray& payload, quint32 nOffset);
    // The same, with the "Data Invalid" box a mismatch shows.
    void CheckEchoShown(const QByteArray& data, const QByteArray& payload, quint32 nOffset);
    // One arrival of a file round's echo: stamped, compared and counted.
    // nAt: where the echo belongs when it is not next in line (a windowed UDP round).
    void TakeFileEcho(const QByteArray& data, quint64 tickRun,
                      std::optional<quint64> nAt = std::nullopt);
    void ShowProgressRate();
    bool FetchTcp(long nBytesTotal, QByteArray& data);
    void DataArrivalTcpFile(long nBytesTotal);
    void DataArrivalTcpPattern(long nBytesTotal);
    void DataArrivalUdpFile(const QByteArray& data, quint64 tickRun);
    // A windowed UDP round: its datagrams in flight, their echoes, and the resends of the lost.
    void StartUdpWindow();
    void FillUdpWindow();
    void TakeWindowEcho(const QByteArray& data, quint64 tickRun);
    void OnUdpLossCheck();
    void StopUdpWindow();
    void DataArrivalUdpPattern(const QByteArray& data);
    void SendPing();
    void CountStrayEcho(qsizetype nBytes);
    void StartRoundReported();
    bool EnsureFileReady();
    // The mapped test file was written to or cut since it was loaded: a round over it proves
    // nothing about the link.
    bool FileChangedSinceLoad() const;
    bool MakePattern(quint32 nSize, std::uint8_t byBase);
    void ApplyUdpPeer();
    // Asks for the UDP peer unless one is chosen, and aims the socket at it.
    bool EnsureUdpPeer();
    // Tells the user that the test starts when the echo in flight ends.
    void DeferTest(unsigned nID);
    void ContinueSeries();
    void OnGapElapsed();
    // Ends the round in flight as incomplete; returns its log line.
    QString AbandonRound();
    void StopRoundInFlight();
    void StopPatternInFlight();
    void ResetAfterStop();
    void OnCalibrationDone();
    void FailTcpLink(ELinkFailure nFailure, const QString& strReason);
    void Pause(int nMs);

    IZentapHost& m_host;
    int m_nHandlerDepth = 0;
    std::deque<CQueuedEvent> m_pending;
    quint64 m_tickEvent = 0;
    QTimer m_timerPing;
    unsigned m_nTimerGeneration = 0; // ticks queued before a kill or reset are void
    bool m_bTimerTickQueued = false;
    QTimer m_timerGap;      // the pause between the rounds of a series
    int m_nRoundGapMs = -1; // its length when set; -1: the written pause
    quint32 m_nDatagramSize = kDefaultDatagramSize;
    int m_nUdpWindowSize = 1; // 1: the written stop-and-wait
    int m_nUdpWaitMs = 1000;
    CUdpWindow m_udpWindow;
    quint64 m_nUdpResent = 0; // the round's datagrams sent again after their wait
    QTimer m_timerUdpLoss;
    QElapsedTimer m_clockUdpWindow; // the window's send times
    std::unique_ptr<QThread> m_pCalibrator;
    CMismatchTally m_mismatches;
    int m_nTcpErrorNumber = 0; // the socket's own words for its last failure
    QString m_strTcpError;
    int m_nUdpErrorNumber = 0;
    QString m_strUdpError;
    EPingReply m_nPingReply = EPingReply::Ok; // the reply whose line the next tick logs
    quint64 m_tickPingSent = 0;               // when the last ping datagram left
    QByteArray m_chunk;             // the datagram being sent, reused so no send allocates
    int m_nProgressShown = -1;      // the percent the progress window shows in this round
    double m_dPingRttUs = 0;        // the round trip of the reply the tick logs
    int m_nLastRound = 0;           // the round whose echo stray bytes are counted against
    quint64 m_nLastRoundEchoed = 0; // its echo so far, strays included
};
