#include "engine/zentap_view.h"
#include "engine/engine_log.h"
#include "engine/timebase.h"

#include <QThread>

namespace {
// Until a calibration is stored, a short measurement keeps every figure finite; it delays
// every start of the command line, and its span is precise well past the stored MHz figure.
quint64 StartupTicksPerSec() {
    static const quint64 nTicks = EstimateTicksPerSec(3);
    return nTicks;
}
// The device's window is sampled this often while a TCP round runs: a window that closes
// for a while is seen, and the wake-ups leave a short round's clock alone.
constexpr int kTcpSampleMs = 10;
} // namespace

CZentapView::CZentapView(IZentapHost& host, IZentapDialogs* pDialogs, QObject* pParent)
    : QObject(pParent), m_host(host), m_pDialogs(pDialogs) {
    m_nTicksPerSec = StartupTicksPerSec();
    m_dTicksPerUs = TicksPerUs(m_nTicksPerSec);
    qRegisterMetaType<CRoundOutcome>();
    qRegisterMetaType<CMismatchTally>();
    qRegisterMetaType<EPingReply>();
    qRegisterMetaType<ELinkFailure>();
    ConnectSockets();
    connect(&m_timerPing, &QTimer::timeout, this, &CZentapView::OnTimerFired);
    m_timerGap.setSingleShot(true);
    connect(&m_timerGap, &QTimer::timeout, this, [this] { RunEvent([this] { OnGapElapsed(); }); });
    connect(&m_timerUdpLoss, &QTimer::timeout, this,
            [this] { RunEvent([this] { OnUdpLossCheck(); }); });
    m_timerTcpSample.setInterval(kTcpSampleMs);
    connect(&m_timerTcpSample, &QTimer::timeout, this, [this] {
        if (m_bRoundPending && m_bRoundTcp)
            m_tcpWatch.Add(m_sockTcp.TcpInfo());
        else
            m_timerTcpSample.stop();
    });
}

CZentapView::~CZentapView() {
    // The measuring thread writes into this view: it must end first.
    if (m_pCalibrator)
        m_pCalibrator->wait();
}

void CZentapView::OnTimerFired() {
    // Like a window timer: at most one tick waits, and none survives a kill or a reset.
    if (m_bTimerTickQueued)
        return;
    m_bTimerTickQueued = true;
    const unsigned nGeneration = m_nTimerGeneration;
    RunEvent([this, nGeneration] {
        m_bTimerTickQueued = false;
        if (nGeneration == m_nTimerGeneration && m_timerPing.isActive())
            OnTimer(IDT_UDP_PING);
    });
}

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
        Depth depth(m_nHandlerDepth);
        m_tickEvent = ReadTickCounter();
        RunHandler(fn, bEvent);
        UpdatePhase();
        while (!m_pending.empty()) {
            const CQueuedEvent next = std::move(m_pending.front());
            m_pending.pop_front();
            m_tickEvent = next.tick;
            RunHandler(next.fn, next.bEvent);
            UpdatePhase();
        }
    }
    Q_EMIT StateChanged();
}

void CZentapView::UpdatePhase() {
    const EPhase nNow = Phase();
    if (nNow == m_nToldPhase)
        return;
    const EPhase nFrom = std::exchange(m_nToldPhase, nNow);
    qCDebug(lcEngine).noquote() << "phase:" << PhaseName(nFrom) << "->" << PhaseName(nNow);
    Q_EMIT PhaseChanged(nFrom, nNow);
}

const char* CZentapView::PhaseName(EPhase nPhase) {
    switch (nPhase) {
    case EPhase::Idle:
        return "idle";
    case EPhase::Linked:
        return "linked";
    case EPhase::Calibrating:
        return "calibrating";
    case EPhase::RoundSending:
        return "round sending";
    case EPhase::EchoPending:
        return "echo pending";
    case EPhase::PatternOwed:
        return "pattern echo owed";
    case EPhase::Ping:
        return "ping";
    case EPhase::SeriesArmed:
        return "series armed";
    }
    return "?";
}

void CZentapView::RunHandler(const std::function<void()>& fn, bool bEvent) {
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

void CZentapView::AppendLog(const QString& strLine) {
    if (m_host.GetLogLineCount() > 24)
        m_host.SetLogText(QString());
    m_host.SetLogText(m_host.GetLogText() + strLine + QStringLiteral("\r\n"));
}

void CZentapView::OnTcpClose() {
    ResetTcpLink();
}

void CZentapView::ResetTcpLink() {
    const bool bWasLinked = m_bConnected || m_bListening;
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

void CZentapView::Pause(int nMs) {
    QThread::msleep(nMs);
}

void CZentapView::LoadFile(const QString& strPath) {
    CCommandValues given;
    given.strPath = strPath;
    RunCommand(ID_FILE_OPEN, given);
}

void CZentapView::Listen(unsigned nPort) {
    CCommandValues given;
    given.nPort = nPort;
    RunCommand(ID_TCP_LISTEN, given);
}

void CZentapView::ConnectTcp(const QString& strHost, unsigned nPort) {
    CCommandValues given;
    given.peer = CPeerAddress{strHost, nPort};
    RunCommand(ID_TCP_CONNECT, given);
}

void CZentapView::CloseTcp() {
    RunCommand(ID_TCP_CLOSE, CCommandValues());
}

void CZentapView::OpenUdp(unsigned nPort) {
    CCommandValues given;
    given.nPort = nPort;
    RunCommand(ID_UDP_OPEN, given);
}

void CZentapView::SendTcpPattern(quint32 nSize, std::uint8_t byBase) {
    CCommandValues given;
    given.nSize = nSize;
    given.byBase = byBase;
    RunCommand(ID_TCP_SEND, given);
}

void CZentapView::StartPing(const CPeerAddress& peer, quint32 nSize, std::uint8_t byBase) {
    CCommandValues given;
    given.peer = peer;
    given.nSize = nSize;
    given.byBase = byBase;
    RunCommand(ID_UDP_SEND, given);
}

void CZentapView::RunFileTest(bool bTcp, const CPeerAddress& udpPeer, quint32 nRounds) {
    CCommandValues given;
    given.peer = udpPeer;
    given.nCount = nRounds;
    if (nRounds == 1)
        RunCommand(bTcp ? ID_TCP_FILE_TEST : ID_UDP_FILE_TEST, given);
    else
        RunCommand(bTcp ? ID_TCP_REPEAT_TEST : ID_UDP_REPEAT_TEST, given);
}

void CZentapView::RunEndlessTest(const CPeerAddress& udpPeer) {
    CCommandValues given;
    given.peer = udpPeer;
    RunCommand(ID_INFINITE_TEST, given);
}

void CZentapView::Stop() {
    RunCommand(ID_STOP_TEST, CCommandValues());
}

void CZentapView::Calibrate() {
    RunCommand(ID_CPU_TICK, CCommandValues());
}

bool CZentapView::AskPort(CPortDlgData& dlg) {
    if (!m_given)
        return m_pDialogs != nullptr && m_pDialogs->DoPortDlg(dlg);
    if (!m_given->nPort)
        return false;
    dlg.nPort = *m_given->nPort;
    return true;
}

bool CZentapView::AskPeer(CPeerDlgData& dlg) {
    if (!m_given)
        return m_pDialogs != nullptr && m_pDialogs->DoPeerDlg(dlg);
    if (!m_given->peer)
        return false;
    dlg.strPeerIp = m_given->peer->strHost;
    dlg.nPeerPort = m_given->peer->nPort;
    return true;
}

bool CZentapView::AskSendData(CSendDataDlgData& dlg) {
    if (!m_given)
        return m_pDialogs != nullptr && m_pDialogs->DoSendDataDlg(dlg);
    if (!m_given->nSize)
        return false;
    dlg.nSize = *m_given->nSize;
    dlg.byBase = m_given->byBase;
    if (m_given->peer) {
        dlg.strPeerIp = m_given->peer->strHost;
        dlg.nPeerPort = m_given->peer->nPort;
    }
    return true;
}

bool CZentapView::AskTestCount(CTestCountDlgData& dlg) {
    if (!m_given)
        return m_pDialogs != nullptr && m_pDialogs->DoTestCountDlg(dlg);
    if (!m_given->nCount)
        return false;
    dlg.nCount = *m_given->nCount;
    return true;
}

QString CZentapView::AskFile() {
    if (!m_given)
        return m_pDialogs != nullptr ? m_pDialogs->DoFileOpenDlg() : QString();
    return m_given->strPath.value_or(QString());
}

void CZentapView::FailCommand(ECommandFailure nWhy, const QString& strText, unsigned nType) {
    m_host.MessageBox(strText, nType);
    Q_EMIT CommandNotDone(m_nCommandRunning, nWhy, strText);
}
