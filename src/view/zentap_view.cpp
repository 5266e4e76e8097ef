/*
 * Routes every socket signal and timer tick into the tester's handlers through Dispatch. Dispatch
 * runs one handler at a time and queues, in arrival order, any that come while one runs, stamping
 * each with the tick count of its arrival. StateChanged follows only after the outermost handler
 * and everything queued behind it have run. The ping timer acts like a window timer through a
 * generation count and a single waiting tick. The reset functions return the TCP or UDP side to
 * its idle state, and Phase reads the flags in a fixed priority.
 */
#include "view/zentap_view.h"
#include "engine/timebase.h"
#include "engine/engine_log.h"

#include <QThread>

namespace {
// Until a calibration is stored, a short measurement keeps every figure finite; it delays
// every start of the command line, and its span is precise well past the stored MHz figure.
quint64 StartupTicksPerSec() {
    // A static local is measured once per process, on the first construction, and reused by every
    // later view.
    static const quint64 nTicks = EstimateTicksPerSec(3);
    return nTicks;
}
} // namespace

CZentapView::CZentapView(IZentapHost& host, QObject* pParent) : QObject(pParent), m_host(host) {
    m_nTicksPerSec = StartupTicksPerSec();
    m_dTicksPerUs = TicksPerUs(m_nTicksPerSec);
    // Qt needs these types registered before they can travel through queued signal connections.
    qRegisterMetaType<CRoundOutcome>();
    qRegisterMetaType<CMismatchTally>();
    qRegisterMetaType<EPingReply>();
    qRegisterMetaType<ELinkFailure>();
    ConnectSockets();
    connect(&m_timerPing, &QTimer::timeout, this, &CZentapView::OnTimerFired);
    m_timerGap.setSingleShot(true);
    // Timer ticks go through RunEvent like socket events, so they wait behind a running handler
    // instead of interrupting it.
    connect(&m_timerGap, &QTimer::timeout, this, [this] { RunEvent([this] { OnGapElapsed(); }); });
    connect(&m_timerUdpLoss, &QTimer::timeout, this,
            [this] { RunEvent([this] { OnUdpLossCheck(); }); });
}

CZentapView::~CZentapView() {
    // The measuring thread writes into this view: it must end first.
    if (m_pCalibrator)
        m_pCalibrator->wait();
}

// The QTimer may fire again while an earlier tick still waits in the queue; the flag drops those
// repeats.
void CZentapView::OnTimerFired() {
    // Like a window timer: at most one tick waits, and none survives a kill or a reset.
    if (m_bTimerTickQueued)
        return;
    m_bTimerTickQueued = true;
    // A KillTimer or SetTimer between queuing and running bumps the generation, and the tick is
    // then dropped.
    const unsigned nGeneration = m_nTimerGeneration;
    RunEvent([this, nGeneration] {
        m_bTimerTickQueued = false;
        if (nGeneration == m_nTimerGeneration && m_timerPing.isActive())
            OnTimer(IDT_UDP_PING);
    });
}

// Each signal becomes a closure for RunEvent, so a socket failure inside it is caught. Error code
// and text are stored before the handler that reads them runs.
void CZentapView::ConnectSockets() {
    connect(&m_sockListen, &CMSWinsockControl::ConnectionRequest, this,
            [this](long nID) { RunEvent([this, nID] { OnConnectionRequestListen(nID); }); });
    connect(&m_sockTcp, &CMSWinsockControl::Connected, this,
            [this] { RunEvent([this] { OnConnectTcp(); }); });
    connect(&m_sockTcp, &CMSWinsockControl::Error, this,
            [this](int nError, const QString& strText) {
                RunEvent([this, nError, strText] {
                    m_nTcpErrorNumber = nError;
                    m_strTcpError = strText;
                    OnErrorTcp();
                });
            });
    connect(&m_sockTcp, &CMSWinsockControl::PeerClosed, this,
            [this] { RunEvent([this] { OnCloseTcp(); }); });
    connect(&m_sockTcp, &CMSWinsockControl::SendProgress, this, [this](long nSent, long nLeft) {
        RunEvent([this, nSent, nLeft] { OnSendProgressTcp(nSent, nLeft); });
    });
    connect(&m_sockTcp, &CMSWinsockControl::SendComplete, this,
            [this] { RunEvent([this] { OnSendCompleteTcp(); }); });
    connect(&m_sockTcp, &CMSWinsockControl::SendAborted, this,
            [this](int nError, const QString& strText) {
                RunEvent([this, nError, strText] {
                    m_nTcpErrorNumber = nError;
                    m_strTcpError = strText;
                    OnSendAbortedTcp();
                });
            });
    connect(&m_sockTcp, &CMSWinsockControl::SendAcknowledged, this,
            [this] { RunEvent([this] { OnSendAcknowledgedTcp(); }); });
    connect(&m_sockTcp, &CMSWinsockControl::DataArrival, this,
            [this](long n) { RunEvent([this, n] { OnDataArrivalTcp(n); }); });
    connect(&m_sockUdp, &CMSWinsockControl::DataArrival, this,
            [this](long n) { RunEvent([this, n] { OnDataArrivalUdp(n); }); });
    connect(&m_sockUdp, &CMSWinsockControl::PeerAimed, this,
            [this] { RunEvent([this] { OnPeerAimedUdp(); }); });
    connect(&m_sockUdp, &CMSWinsockControl::Error, this,
            [this](int nError, const QString& strText) {
                RunEvent([this, nError, strText] {
                    m_nUdpErrorNumber = nError;
                    m_strUdpError = strText;
                    OnErrorUdp();
                });
            });
}

// Called while a handler runs, it only queues. The outermost call then drains the queue first in,
// first out, including entries queued during the drain, and emits StateChanged once at the end.
void CZentapView::Dispatch(std::function<void()> fn, bool bEvent) {
    if (m_nHandlerDepth > 0) {
        m_pending.push_back({std::move(fn), ReadTickCounter(), bEvent});
        return;
    }
    struct Depth {
        int& n;
        explicit Depth(int& nDepth) : n(nDepth) { ++n; }
        ~Depth() { --n; }
    };
    {
        // The guard lowers the depth again even when a command handler throws.
        Depth depth(m_nHandlerDepth);
        m_tickEvent = ReadTickCounter();
        RunHandler(fn, bEvent);
        while (!m_pending.empty()) {
            const CQueuedEvent next = std::move(m_pending.front());
            m_pending.pop_front();
            // A queued handler sees the tick of its arrival in m_tickEvent, not that of its late
            // run.
            m_tickEvent = next.tick;
            RunHandler(next.fn, next.bEvent);
        }
    }
    Q_EMIT StateChanged();
}

void CZentapView::RunHandler(const std::function<void()>& fn, bool bEvent) {
    // A command's exception goes to its caller; only CException from an event is logged and
    // swallowed here.
    if (!bEvent) {
        fn();
        return;
    }
    // A socket call that fails inside an event fails that event alone.
    try {
        fn();
    } catch (const CException& e) {
        qCWarning(lcEngine) << "an event handler failed:" << e.GetErrorMessage();
    }
}

void CZentapView::RunEvent(std::function<void()> fn) {
    // Handed on as it is: a wrapper would cost an allocation for every datagram.
    Dispatch(std::move(fn), true);
}

void CZentapView::OnInitialUpdate() {
    m_host.SetLogText(QString());
    LoadCalibration();
}

void CZentapView::OnDestroy() {
    KillTimer(IDT_UDP_PING);
    m_host.ShowProgress(false);
    m_hPatternData.clear();
    m_varUdpData.clear();
    m_hFileData.clear();
    m_bFileLoaded = false;
    Pause(1000);
}

// Once the host reports more than 24 lines, the log restarts with only the new line; each line
// ends in CR LF.
void CZentapView::AppendLog(const QString& strLine) {
    if (m_host.GetLogLineCount() > 24)
        m_host.SetLogText(QString());
    m_host.SetLogText(m_host.GetLogText() + strLine + QStringLiteral("\r\n"));
}

void CZentapView::OnTcpClose() {
    ResetTcpLink();
}

void CZentapView::ResetTcpLink() {
    // Read before the flags are cleared, so LinkClosed fires only when a link or listen existed.
    const bool bWasLinked = m_bConnected || m_bListening;
    // Only a TCP round's pending flag is cleared; a UDP round in flight keeps it.
    if (m_bRoundPending && m_bRoundTcp)
        m_bRoundPending = false;
    m_timerGap.stop();
    m_sockListen.Close();
    m_sockTcp.Close();
    m_host.SetLogText(QString());
    m_bSending = m_bPatternTest = m_bConnected = m_bTcpMode = m_bListening = false;
    m_nRepeatLeft = 0;
    m_bInfinite = false;
    m_nRoundCount = 0;
    m_host.ShowProgress(false);
    if (bWasLinked)
        Q_EMIT LinkClosed(false);
}

void CZentapView::OnUdpClose() {
    ResetUdpLink();
}

void CZentapView::ResetUdpLink() {
    if (m_bRoundPending && !m_bRoundTcp)
        m_bRoundPending = false;
    m_bSending = false;
    m_timerGap.stop();
    KillTimer(IDT_UDP_PING);
    StopUdpWindow();
    m_sockUdp.Close();
    m_bUdpPeerSet = m_bPatternTest = false;
    m_nRepeatLeft = 0;
    // A closed ping is over: the next one starts with its full grace period.
    m_bInfinite = m_bUdpEchoed = m_bUdpGrace = false;
    m_nRoundCount = 0;
    m_host.SetLogText(QString());
    m_host.ShowProgress(false);
}

// Only the ping timer ID is handled; others are ignored. The generation bump voids any tick queued
// under the previous start.
void CZentapView::SetTimer(unsigned nIDEvent, int nElapseMs) {
    if (nIDEvent != IDT_UDP_PING)
        return;
    ++m_nTimerGeneration;
    m_timerPing.start(nElapseMs);
}

void CZentapView::KillTimer(unsigned nIDEvent) {
    if (nIDEvent != IDT_UDP_PING)
        return;
    ++m_nTimerGeneration;
    m_timerPing.stop();
}

bool CZentapView::IsTcpPatternOwed() const {
    return m_bPatternTest && m_bTcpMode && m_bConnected && m_nTcpPatternRecv < m_nTcpPatternSize;
}

// The first true test wins; for example, calibrating while linked reads as Calibrating.
CZentapView::EPhase CZentapView::Phase() const {
    if (m_bCalibrating)
        return EPhase::Calibrating;
    if (m_bSending)
        return EPhase::RoundSending;
    if (m_bRoundPending)
        return EPhase::EchoPending;
    if (IsTcpPatternOwed())
        return EPhase::PatternOwed;
    if (IsPingRunning())
        return EPhase::Ping;
    if (IsSeriesArmed())
        return EPhase::SeriesArmed;
    return m_bConnected || m_bListening ? EPhase::Linked : EPhase::Idle;
}

bool CZentapView::IsBusy() const {
    return Phase() != EPhase::Idle && Phase() != EPhase::Linked;
}

bool CZentapView::IsTimerActive(unsigned nIDEvent) const {
    return nIDEvent == IDT_UDP_PING && m_timerPing.isActive();
}

// Blocks the calling thread, so no events are processed during the pause.
void CZentapView::Pause(int nMs) {
    QThread::msleep(nMs);
}
