#include "app/status_panes.h"

#include "app/elided_label.h"
#include "app/refresh_pacer.h"
#include "engine/zentap_view.h"

#include <QFileInfo>
#include <QLocale>
#include <QStatusBar>

namespace {
QString ShortBytes(quint64 nBytes) {
    if (nBytes < 1024)
        return QStringLiteral("%1 bytes").arg(nBytes);
    return QLocale::system().formattedDataSize(qint64(nBytes), 1, QLocale::DataSizeIecFormat);
}
} // namespace

CStatusPanes::CStatusPanes(QStatusBar& bar, const CZentapView& view, const CRefreshPacer& pacer,
                           QObject* pParent)
    : QObject(pParent), m_view(view), m_bar(bar), m_pLink(AddPane("link", 28)),
      m_pFile(AddPane("file", 22)), m_pClock(AddPane("clock", 26)),
      m_pSeries(AddPane("series", 24)) {
    connect(&pacer, &CRefreshPacer::StateChanged, this, &CStatusPanes::Refresh);
    connect(&view, &CZentapView::RoundFinished, this, &CStatusPanes::OnRoundFinished);
    connect(&view, &CZentapView::CalibrationFinished, this, &CStatusPanes::Refresh);
    connect(&view, &CZentapView::LinkUp, this, [this](const QString& strPeer) {
        m_strPeer = strPeer;
        Refresh();
    });
    connect(&view, &CZentapView::LinkClosed, this, &CStatusPanes::Refresh);
    connect(&view, &CZentapView::LinkFailed, this, &CStatusPanes::Refresh);
    Refresh();
}

CElidedLabel* CStatusPanes::AddPane(const char* szName, int nColumns) {
    // Room for its usual text from the start, so the panes do not jostle as the state moves;
    // a longer text, or a narrow window, elides it.
    auto* pPane = new CElidedLabel(nColumns);
    pPane->setObjectName(QString::fromLatin1(szName));
    // Permanent, so a command's prompt or a refusal shown in the bar leaves the state in view.
    m_bar.addPermanentWidget(pPane);
    return pPane;
}

void CStatusPanes::Refresh() {
    m_pLink->SetText(LinkText());
    m_pFile->SetText(FileText(),
                     m_view.State().m_bFileLoaded
                         ? tr("%1, %2 bytes")
                               .arg(m_view.State().m_strFilePath)
                               .arg(QLocale::system().toString(m_view.State().m_hFileData.size()))
                         : QString());
    m_pClock->SetText(ClockText());
    m_pSeries->SetText(SeriesText());
    m_pSeries->setVisible(!m_pSeries->text().isEmpty());
}

QString CStatusPanes::LinkText() const {
    QStringList links;
    const QString strListenPort = QString::number(m_view.State().m_sockListen.GetLocalPort());
    if (m_view.State().m_bListening && m_view.State().m_bConnected)
        links << tr("Device %1 connected on port %2").arg(m_strPeer, strListenPort);
    else if (m_view.State().m_bListening)
        links << tr("Listening on port %1").arg(strListenPort);
    else if (m_view.State().m_bConnected)
        links << tr("Connected to %1").arg(m_strPeer);
    const long nUdpPort = m_view.State().m_sockUdp.GetLocalPort();
    if (m_view.State().m_bUdpPeerSet)
        links << tr("UDP peer %1:%2")
                     .arg(m_view.State().m_strUdpPeerIp)
                     .arg(m_view.State().m_nUdpPeerPort);
    else if (!m_view.State().m_bTcpMode && nUdpPort > 0)
        // UDP > Open chose the port; the peer comes with the first UDP test.
        links << tr("UDP port %1 open").arg(nUdpPort);
    return links.isEmpty() ? tr("No link") : links.join(QStringLiteral("; "));
}

QString CStatusPanes::FileText() const {
    if (!m_view.State().m_bFileLoaded)
        return tr("No file");
    return QFileInfo(m_view.State().m_strFilePath).fileName() + QStringLiteral(", ") +
           ShortBytes(quint64(m_view.State().m_hFileData.size()));
}

QString CStatusPanes::ClockText() const {
    if (m_view.State().m_bCalibrating)
        return tr("Measuring clock...");
    const QString strRate = QString::number(double(m_view.State().m_nTicksPerSec) / 1e6, 'f', 1);
    return m_view.IsCalibrationStored() ? tr("Clock %1 MHz").arg(strRate)
                                        : tr("Clock %1 MHz (estimate)").arg(strRate);
}

QString CStatusPanes::SeriesText() {
    const CZentapState& state = m_view.State();
    const bool bInFlight = state.m_bRoundPending || state.m_bSending;
    // Rounds as the log numbers them: its counter starts again with a file test or a link
    // reset, and a series ends at the round the log will number last.
    const int nRound = state.m_nRoundCount + (bInFlight ? 1 : 0);
    // A rate shows only beside the round that gave it: not beside the next one in flight (the
    // running rate is the progress pane's), nor beside the next test's.
    const QString strRate = m_nRateRound == nRound && m_dLastRoundTripMbps >= 0
                                ? tr(", %1 Mbps").arg(m_dLastRoundTripMbps, 0, 'f', 2)
                                : QString();
    if (m_view.IsSeriesArmed())
        m_nSeriesLast = state.m_bInfinite ? 0 : nRound + state.m_nRepeatLeft;
    else if (!bInFlight)
        m_nSeriesLast = -1;
    if (m_nSeriesLast >= 0) {
        // The last round of a series is in flight with no rounds left to arm it.
        const QString strLast =
            m_nSeriesLast == 0 ? QStringLiteral("\u221e") : QString::number(m_nSeriesLast);
        return tr("Round %1 of %2").arg(std::max(nRound, 1)).arg(strLast) + strRate;
    }
    if (bInFlight)
        return tr("Round %1").arg(nRound) + strRate;
    return strRate.isEmpty() ? QString() : tr("Last round") + strRate;
}

void CStatusPanes::OnRoundFinished(const CRoundOutcome& outcome) {
    m_dLastRoundTripMbps = outcome.dRoundTripMbps;
    m_nRateRound = outcome.nRound;
    Refresh();
}
