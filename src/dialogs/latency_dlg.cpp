#include "dialogs/latency_dlg.h"

#include "dialogs/dialog_settings.h"
#include "view/profile.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <cmath>
#include <limits>

namespace {
const QString g_strLatency = QStringLiteral("Latency");
constexpr int kMaxWaitMs = 3600 * 1000;
constexpr double kMaxIntervalMs = 3600 * 1000;
} // namespace

CLatencyDlg::CLatencyDlg(QWidget* pParent, CProfile& profile, const CLatencyBounds& bounds)
    : CFormDialog(tr("Latency Test"), pParent), m_profile(profile), m_bounds(bounds),
      m_pProtocol(new QComboBox), m_pPeerIp(new QLineEdit), m_pPeerPort(NumberField(1, 65535)),
      m_pCount(NumberField(1, std::numeric_limits<int>::max())),
      m_pInterval(DecimalField(kMaxIntervalMs, 3)),
      m_pSize(NumberField(int(bounds.nMinSize), int(bounds.nMaxTcpSize))),
      m_pWait(NumberField(1, kMaxWaitMs)), m_pWindow(NumberField(1, int(bounds.nMaxWindow))) {
    m_pProtocol->addItems({QStringLiteral("UDP"), QStringLiteral("TCP")});
    AddField(tr("&Protocol:"), "IDC_LATENCY_PROTOCOL", m_pProtocol);
    AddField(tr("Peer &IP address:"), "IDC_LATENCY_PEER_IP", m_pPeerIp);
    AddField(tr("Peer p&ort:"), "IDC_LATENCY_PEER_PORT", m_pPeerPort);
    AddField(tr("&Requests:"), "IDC_LATENCY_COUNT", m_pCount);
    AddField(tr("I&nterval (ms):"), "IDC_LATENCY_INTERVAL", m_pInterval);
    AddField(tr("&Size (bytes, header included):"), "IDC_LATENCY_SIZE", m_pSize);
    AddField(tr("&Wait for an echo (ms):"), "IDC_LATENCY_WAIT", m_pWait);
    AddField(tr("Requests in &flight:"), "IDC_LATENCY_WINDOW", m_pWindow);
    Load();
    connect(m_pProtocol, &QComboBox::currentIndexChanged, this, &CLatencyDlg::OnProtocolChanged);
    connect(m_pPeerIp, &QLineEdit::textChanged, this, &CLatencyDlg::OnPeerEdited);
    connect(this, &QDialog::accepted, this, &CLatencyDlg::Store);
    OnPeerEdited();
}

CLatencyDlgData CLatencyDlg::Data() const {
    CLatencyDlgData data;
    data.bTcp = m_pProtocol->currentIndex() == 1;
    data.strPeerIp = m_pPeerIp->text().trimmed();
    data.nPeerPort = unsigned(m_pPeerPort->value());
    data.nCount = unsigned(m_pCount->value());
    data.dIntervalMs = m_pInterval->value();
    data.nSize = unsigned(m_pSize->value());
    data.nWaitMs = unsigned(m_pWait->value());
    data.nWindow = unsigned(m_pWindow->value());
    return data;
}

void CLatencyDlg::Load() {
    const CLatencyDlgData defaults;
    const bool bTcp = m_profile.GetProfileInt(g_strLatency, QStringLiteral("Tcp"), 0) != 0;
    m_pProtocol->setCurrentIndex(bTcp ? 1 : 0);
    m_pPeerIp->setText(m_profile.GetProfileString(
        g_strLatency, QStringLiteral("PeerIp"),
        m_profile.GetProfileString(g_strSection, g_strUdpDestIp, g_strDefaultPeerIp)));
    m_pPeerPort->setValue(int(m_profile.GetProfileInt(
        g_strLatency, QStringLiteral("PeerPort"),
        m_profile.GetProfileInt(g_strSection, g_strUdpDestPortPeer, g_nDefaultUdpPeerPort))));
    m_pCount->setValue(
        int(m_profile.GetProfileInt(g_strLatency, QStringLiteral("Count"), defaults.nCount)));
    // A stored "nan" or "inf" (edited by hand) reads as the default, never as a field value.
    const double dIntervalMs = m_profile
                                   .GetProfileString(g_strLatency, QStringLiteral("IntervalMs"),
                                                     QString::number(defaults.dIntervalMs))
                                   .toDouble();
    m_pInterval->setValue(std::isfinite(dIntervalMs) ? dIntervalMs : defaults.dIntervalMs);
    m_pSize->setMaximum(int(bTcp ? m_bounds.nMaxTcpSize : m_bounds.nMaxUdpSize));
    m_pSize->setValue(
        int(m_profile.GetProfileInt(g_strLatency, QStringLiteral("Size"), defaults.nSize)));
    m_pWait->setValue(
        int(m_profile.GetProfileInt(g_strLatency, QStringLiteral("WaitMs"), defaults.nWaitMs)));
    m_pWindow->setValue(
        int(m_profile.GetProfileInt(g_strLatency, QStringLiteral("Window"), defaults.nWindow)));
}

void CLatencyDlg::Store() const {
    const CLatencyDlgData data = Data();
    m_profile.WriteProfileInt(g_strLatency, QStringLiteral("Tcp"), data.bTcp ? 1 : 0);
    m_profile.WriteProfileString(g_strLatency, QStringLiteral("PeerIp"), data.strPeerIp);
    m_profile.WriteProfileInt(g_strLatency, QStringLiteral("PeerPort"), data.nPeerPort);
    m_profile.WriteProfileInt(g_strLatency, QStringLiteral("Count"), data.nCount);
    m_profile.WriteProfileString(g_strLatency, QStringLiteral("IntervalMs"),
                                 QString::number(data.dIntervalMs, 'g', 12));
    m_profile.WriteProfileInt(g_strLatency, QStringLiteral("Size"), data.nSize);
    m_profile.WriteProfileInt(g_strLatency, QStringLiteral("WaitMs"), data.nWaitMs);
    m_profile.WriteProfileInt(g_strLatency, QStringLiteral("Window"), data.nWindow);
}

void CLatencyDlg::OnProtocolChanged() {
    // The device's echo of that protocol, as the stored peer of the window names it.
    const bool bTcp = m_pProtocol->currentIndex() == 1;
    m_pPeerIp->setText(m_profile.GetProfileString(
        g_strSection, bTcp ? g_strTcpDestIp : g_strUdpDestIp, m_pPeerIp->text()));
    m_pPeerPort->setValue(
        int(m_profile.GetProfileInt(g_strSection, bTcp ? g_strTcpDestPort : g_strUdpDestPortPeer,
                                    unsigned(m_pPeerPort->value()))));
    m_pSize->setMaximum(int(bTcp ? m_bounds.nMaxTcpSize : m_bounds.nMaxUdpSize));
}

void CLatencyDlg::OnPeerEdited() {
    Buttons().button(QDialogButtonBox::Ok)->setEnabled(!m_pPeerIp->text().trimmed().isEmpty());
}

bool RunLatencyDlg(QWidget* pParent, CProfile& profile, const CLatencyBounds& bounds,
                   CLatencyDlgData& data) {
    CLatencyDlg dlg(pParent, profile, bounds);
    if (!dlg.Run())
        return false;
    data = dlg.Data();
    return true;
}
