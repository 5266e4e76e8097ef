/*
 * Runs one latency probe at a time beside the view. OnLatencyTest checks the state, shows the
 * dialog, checks again, and starts a CLatencyProbe whose Linked, Failed, Finished and Sampled
 * signals drive the rest. Once the link is up, a one-second timer writes a log line from the
 * samples gathered since the last line. Finish writes the summary, emits Finished with the counts,
 * and lets the probe go. Holds tells the window which of the view's commands to block meanwhile.
 */
#include "app/latency_command.h"

#include "app/app_log.h"
#include "app/widget_host.h"
#include "dialogs/latency_dlg.h"
#include "engine/latency_summary.h"
#include "engine/zentap_view.h"
#include "view/resource.h"

namespace {
// The view's commands that stay open while a latency test runs: they start nothing.
bool IsFreeWhileRunning(unsigned nID) {
    // These end or close rather than start, so they stay open during a latency test.
    return nID == ID_STOP_TEST || nID == ID_TCP_CLOSE || nID == ID_UDP_CLOSE;
}

CLatencyParams ParamsOf(const CLatencyDlgData& data) {
    CLatencyParams params;
    params.bTcp = data.bTcp;
    params.strHost = data.strPeerIp;
    params.nPort = quint16(data.nPeerPort);
    params.nCount = data.nCount;
    // Milliseconds become microseconds rounded to the nearest: 2.5 ms gives 2500, and 0.0004 ms
    // gives 0.4 + 0.5 = 0.9, which truncates to 0.
    params.nIntervalUs = qint64(data.dIntervalMs * 1000.0 + 0.5);
    params.nSize = int(data.nSize);
    params.nWaitMs = int(data.nWaitMs);
    params.nWindow = int(data.nWindow);
    return params;
}
} // namespace

CLatencyCommand::CLatencyCommand(QWidget& owner, CZentapView& view, CWidgetHost& host,
                                 QObject* pParent)
    : QObject(pParent), m_owner(owner), m_view(view), m_host(host) {
    m_secondTimer.setInterval(1000);
    connect(&m_secondTimer, &QTimer::timeout, this, &CLatencyCommand::LogSecond);
    // Each sample adds to the current second's tally, which LogSecond writes out.
    connect(this, &CLatencyCommand::Sampled, this,
            [this](quint64 /*nSeq*/, quint64 nRttNs) { m_second.Add(nRttNs); });
}

CLatencyCommand::~CLatencyCommand() = default;

bool CLatencyCommand::Holds(unsigned nID) const {
    // Only the view's own commands are held; a command the view does not have is left to its own
    // checks.
    return IsRunning() && m_view.HasCommand(nID) && !IsFreeWhileRunning(nID);
}

QString CLatencyCommand::WhyUnavailable(bool bTcp) const {
    if (IsRunning())
        return tr("a latency test is running (Stop ends it)");
    const CZentapView::EPhase nPhase = m_view.Phase();
    // Any other phase takes the view's own reason.
    if (nPhase != CZentapView::EPhase::Idle && nPhase != CZentapView::EPhase::Linked)
        return m_view.WhyUnavailable();
    // A device's echo service may take a single connection: the window's link holds it.
    if (bTcp && (m_view.State().m_bConnected || m_view.State().m_bListening))
        return tr("the TCP link is in use by the window's tests (TCP > Close frees it)");
    return QString();
}

void CLatencyCommand::OnLatencyTest() {
    // Asked before the dialog too, so a busy tester does not make the user fill it in vain.
    if (const QString strWhy = WhyUnavailable(false); !strWhy.isEmpty()) {
        Q_EMIT Refused(strWhy);
        return;
    }
    const CLatencyBounds bounds{unsigned(CLatencyProbe::kHeaderSize),
                                unsigned(CMSWinsockControl::kMaxDatagram), 1024 * 1024,
                                unsigned(CLatencyProbe::kMaxWindow)};
    CLatencyDlgData data;
    if (!RunLatencyDlg(&m_owner, m_host.GetProfile(), bounds, data))
        return;
    // The state may have moved while the dialog stood open.
    if (const QString strWhy = WhyUnavailable(data.bTcp); !strWhy.isEmpty()) {
        Q_EMIT Refused(strWhy);
        return;
    }
    const CLatencyParams params = ParamsOf(data);
    m_strPeer = QStringLiteral("%1:%2").arg(params.strHost).arg(params.nPort);
    // Cleared so that a failure before linking writes no summary.
    m_bLinked = false;
    m_pTest = std::make_unique<CLatencyProbe>(m_view.State().m_nTicksPerSec);
    connect(m_pTest.get(), &CLatencyProbe::Linked, this, &CLatencyCommand::OnLinked);
    connect(m_pTest.get(), &CLatencyProbe::Failed, this, &CLatencyCommand::OnFailed);
    connect(m_pTest.get(), &CLatencyProbe::Finished, this, &CLatencyCommand::Finish);
    connect(m_pTest.get(), &CLatencyProbe::Sampled, this, &CLatencyCommand::Sampled);
    // The socket settings are given before Start, so the first connection uses them.
    m_pTest->SetSocketSettings(m_sockets);
    qCDebug(lcApp) << "latency test to" << m_strPeer << (params.bTcp ? "over TCP" : "over UDP");
    m_view.AppendLog(
        tr("Latency test to %1 (%2, %3 requests)...")
            .arg(m_strPeer, params.bTcp ? QStringLiteral("TCP") : QStringLiteral("UDP"))
            .arg(params.nCount));
    // Started goes out before Start, so listeners are ready for the probe's first signals.
    Q_EMIT Started();
    m_pTest->Start(params);
    Q_EMIT StateChanged();
}

void CLatencyCommand::Stop() {
    if (m_pTest)
        m_pTest->Stop();
}

void CLatencyCommand::OnLinked() {
    m_bLinked = true;
    // A fresh tally, so the first line counts only samples taken since the link came up.
    m_second = CLatencySecond();
    m_secondTimer.start();
}

void CLatencyCommand::LogSecond() {
    if (!m_pTest)
        return;
    m_view.AppendLog(m_second.NextLine(m_pTest->Counts()));
    // The tally restarts after each line, so each line covers one second.
    m_second.Restart();
}

void CLatencyCommand::OnFailed(const QString& strReason) {
    m_view.AppendLog(tr("Latency test to %1 failed: %2").arg(m_strPeer, strReason));
    Finish();
}

void CLatencyCommand::Finish() {
    // A second call, such as Finished after Failed, does nothing.
    if (!m_pTest)
        return;
    // The test is done with its socket; it goes once its own signal has returned.
    std::unique_ptr<CLatencyProbe> pTest = std::move(m_pTest);
    m_secondTimer.stop();
    // The summary is written only if the link came up; Finished still reports whether it did.
    if (m_bLinked) {
        for (const QString& strLine :
             LatencySummary(m_strPeer, pTest->Params(), pTest->Counts(), pTest->Histogram()))
            m_view.AppendLog(strLine);
    }
    Q_EMIT Finished(pTest->Counts(), pTest->Histogram(), m_bLinked);
    Q_EMIT StateChanged();
    pTest.release()->deleteLater();
}
