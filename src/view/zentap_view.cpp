#include "zentap_view.h"
#include "timebase.h"

#include <QThread>

bool g_bUdpEchoed = false;
bool g_bUdpGrace = false;
QString g_strUdpResult;

namespace {
// Until a calibration is stored, a short measurement keeps every figure finite.
quint64 StartupTicksPerSec() {
    static const quint64 nTicks = EstimateTicksPerSec(20);
    return nTicks;
}
} // namespace

CZentapView::CZentapView(IZentapHost& host, QObject* pParent) : QObject(pParent), m_host(host) {
    m_nTicksPerSec = StartupTicksPerSec();
    m_dTicksPerUs = TicksPerUs(m_nTicksPerSec);
    ConnectSockets();
    connect(&m_timerPing, &QTimer::timeout, this,
            [this] { RunEvent([this] { OnTimer(IDT_UDP_PING); }); });
}

CZentapView::~CZentapView() = default;

void CZentapView::ConnectSockets() {
    connect(&m_sockListen, &CMSWinsockControl::ConnectionRequest, this,
            [this](long nID) { RunEvent([this, nID] { OnConnectionRequestListen(nID); }); });
    connect(&m_sockTcp, &CMSWinsockControl::Connected, this,
            [this] { RunEvent([this] { OnConnectTcp(); }); });
    connect(&m_sockTcp, &CMSWinsockControl::Error, this,
            [this] { RunEvent([this] { OnErrorTcp(); }); });
    connect(&m_sockTcp, &CMSWinsockControl::PeerClosed, this,
            [this] { RunEvent([this] { OnCloseTcp(); }); });
    connect(&m_sockTcp, &CMSWinsockControl::SendProgress, this, [this](long nSent, long nLeft) {
        RunEvent([this, nSent, nLeft] { OnSendProgressTcp(nSent, nLeft); });
    });
    connect(&m_sockTcp, &CMSWinsockControl::SendComplete, this,
            [this] { RunEvent([this] { OnSendCompleteTcp(); }); });
    connect(&m_sockTcp, &CMSWinsockControl::DataArrival, this,
            [this](long n) { RunEvent([this, n] { OnDataArrivalTcp(n); }); });
    connect(&m_sockUdp, &CMSWinsockControl::DataArrival, this,
            [this](long n) { RunEvent([this, n] { OnDataArrivalUdp(n); }); });
    connect(&m_sockUdp, &CMSWinsockControl::Error, this,
            [this] { RunEvent([this] { OnErrorUdp(); }); });
}

void CZentapView::Dispatch(std::function<void()> fn) {
    if (m_nHandlerDepth > 0) {
        m_pending.push_back(std::move(fn));
        return;
    }
    struct Depth {
        int& n;
        explicit Depth(int& nDepth) : n(nDepth) { ++n; }
        ~Depth() { --n; }
    };
    {
        Depth depth(m_nHandlerDepth);
        fn();
        while (!m_pending.empty()) {
            const std::function<void()> next = std::move(m_pending.front());
            m_pending.pop_front();
            next();
        }
    }
    Q_EMIT StateChanged();
}

void CZentapView::RunEvent(std::function<void()> fn) {
    // A socket call that fails inside an event fails that event alone.
    Dispatch([fn = std::move(fn)] {
        try {
            fn();
        } catch (const CException&) {
        }
    });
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
    if (m_bTcpMode)
        m_bRoundPending = false;
    m_sockListen.Close();
    m_sockTcp.Close();
    m_host.SetLogText(QString());
    m_bSending = m_bPatternTest = m_bConnected = m_bTcpMode = m_bListening = false;
    m_nRepeatLeft = 0;
    m_bInfinite = false;
    m_nRoundCount = 0;
    m_host.ShowProgress(false);
}

void CZentapView::OnUdpClose() {
    if (!m_bTcpMode)
        m_bRoundPending = false;
    m_bSending = false;
    KillTimer(IDT_UDP_PING);
    m_sockUdp.Close();
    m_bUdpPeerSet = m_bPatternTest = false;
    m_nRepeatLeft = 0;
    m_bInfinite = g_bUdpEchoed = false;
    m_nRoundCount = 0;
    m_host.SetLogText(QString());
    m_host.ShowProgress(false);
}

void CZentapView::SetTimer(unsigned nIDEvent, int nElapseMs) {
    if (nIDEvent == IDT_UDP_PING)
        m_timerPing.start(nElapseMs);
}

void CZentapView::KillTimer(unsigned nIDEvent) {
    if (nIDEvent == IDT_UDP_PING)
        m_timerPing.stop();
}

bool CZentapView::IsTimerActive(unsigned nIDEvent) const {
    return nIDEvent == IDT_UDP_PING && m_timerPing.isActive();
}

void CZentapView::Pause(int nMs) {
    QThread::msleep(nMs);
}
