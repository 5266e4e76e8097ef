/*
 * Builds the engine and wires it to its sockets. Every concern object is handed the engine itself.
 * The tick rate starts from a startup estimate until OnInitialUpdate loads the stored calibration.
 * Every socket signal is routed through the dispatcher as an event, so socket handlers never nest
 * inside one another. The rest clears held data on destroy, keeps the log short, and applies one
 * set of socket settings to all three sockets.
 */
#include "engine/engine.h"
#include "engine/timebase.h"

#include <QThread>

namespace {
// Until a calibration is stored, a short measurement keeps every figure finite; it delays
// every start of the command line, and its span is precise well past the stored MHz figure.
quint64 StartupTicksPerSec() {
    // The static local measures once per process, on first call; every later engine reuses that
    // figure.
    static const quint64 nTicks = EstimateTicksPerSec(3);
    return nTicks;
}
} // namespace

CEngine::CEngine(CZentapView& view, IZentapHost& host, IZentapDialogs* pDialogs)
    : m_view(view), m_host(host), m_pDialogs(pDialogs), m_dispatcher(*this), m_rules(*this),
      m_router(*this), m_calibration(*this), m_payload(*this), m_tcp(*this), m_pattern(*this),
      m_udp(*this), m_ping(*this), m_round(*this), m_window(*this), m_series(*this) {
    m_nTicksPerSec = StartupTicksPerSec();
    // The rate and its per-microsecond form are set together, so figures taken from either agree.
    m_dTicksPerUs = TicksPerUs(m_nTicksPerSec);
    ConnectSockets();
}

void CEngine::ConnectSockets() {
    // The view is each connection's context, so the connections end with the view; the work itself
    // goes through RunEvent, so a socket failure inside it fails that event alone.
    QObject::connect(
        &m_sockListen, &CMSWinsockControl::ConnectionRequest, &m_view, [this](long nID) {
            m_dispatcher.RunEvent([this, nID] { m_tcp.OnConnectionRequestListen(nID); });
        });
    QObject::connect(&m_sockTcp, &CMSWinsockControl::Connected, &m_view,
                     [this] { m_dispatcher.RunEvent([this] { m_tcp.OnConnectTcp(); }); });
    QObject::connect(&m_sockTcp, &CMSWinsockControl::Error, &m_view,
                     [this](int nError, const QString& strText) {
                         // The error number and text are stored inside the queued handler, not
                         // when the signal fires, so a handler still running from an earlier event
                         // does not see them change beneath it.
                         m_dispatcher.RunEvent([this, nError, strText] {
                             m_nTcpErrorNumber = nError;
                             m_strTcpError = strText;
                             m_tcp.OnErrorTcp();
                         });
                     });
    QObject::connect(&m_sockTcp, &CMSWinsockControl::PeerClosed, &m_view,
                     [this] { m_dispatcher.RunEvent([this] { m_tcp.OnCloseTcp(); }); });
    QObject::connect(
        &m_sockTcp, &CMSWinsockControl::SendProgress, &m_view, [this](long nSent, long nLeft) {
            m_dispatcher.RunEvent([this, nSent, nLeft] { m_tcp.OnSendProgressTcp(nSent, nLeft); });
        });
    QObject::connect(&m_sockTcp, &CMSWinsockControl::SendComplete, &m_view,
                     [this] { m_dispatcher.RunEvent([this] { m_tcp.OnSendCompleteTcp(); }); });
    QObject::connect(&m_sockTcp, &CMSWinsockControl::SendAborted, &m_view,
                     [this](int nError, const QString& strText) {
                         m_dispatcher.RunEvent([this, nError, strText] {
                             m_nTcpErrorNumber = nError;
                             m_strTcpError = strText;
                             m_tcp.OnSendAbortedTcp();
                         });
                     });
    QObject::connect(&m_sockTcp, &CMSWinsockControl::SendAcknowledged, &m_view,
                     [this] { m_dispatcher.RunEvent([this] { m_tcp.OnSendAcknowledgedTcp(); }); });
    QObject::connect(&m_sockTcp, &CMSWinsockControl::DataArrival, &m_view, [this](long n) {
        // Each arrival is its own event, queued behind any running handler with the tick of its
        // arrival.
        m_dispatcher.RunEvent([this, n] { m_tcp.OnDataArrivalTcp(n); });
    });
    QObject::connect(&m_sockUdp, &CMSWinsockControl::DataArrival, &m_view, [this](long n) {
        m_dispatcher.RunEvent([this, n] { m_udp.OnDataArrivalUdp(n); });
    });
    QObject::connect(&m_sockUdp, &CMSWinsockControl::PeerAimed, &m_view,
                     [this] { m_dispatcher.RunEvent([this] { m_udp.OnPeerAimedUdp(); }); });
    QObject::connect(&m_sockUdp, &CMSWinsockControl::Error, &m_view,
                     [this](int nError, const QString& strText) {
                         m_dispatcher.RunEvent([this, nError, strText] {
                             m_nUdpErrorNumber = nError;
                             m_strUdpError = strText;
                             m_udp.OnErrorUdp();
                         });
                     });
}

void CEngine::OnInitialUpdate() {
    m_host.SetLogText(QString());
    m_calibration.LoadCalibration();
}

void CEngine::OnDestroy() {
    // The ping timer is stopped and the held buffers dropped before the view goes; the call then
    // sleeps a second on the calling thread.
    m_ping.KillTimer(IDT_UDP_PING);
    m_host.ShowProgress(false);
    m_hPatternData.clear();
    m_varUdpData.clear();
    m_hFileData.clear();
    m_bFileLoaded = false;
    QThread::msleep(1000);
}

void CEngine::AppendLog(const QString& strLine) {
    // Once the box reports more than 24 lines, it is emptied before the new line goes in, so the
    // log restarts rather than growing.
    if (m_host.GetLogLineCount() > 24)
        m_host.SetLogText(QString());
    // Each append rewrites the whole text and ends the line with CRLF.
    m_host.SetLogText(m_host.GetLogText() + strLine + QStringLiteral("\r\n"));
}

void CEngine::SetSocketSettings(const CSocketSettings& settings) {
    // The listening socket takes the same settings as the two data sockets.
    m_sockTcp.SetSettings(settings);
    m_sockListen.SetSettings(settings);
    m_sockUdp.SetSettings(settings);
}
