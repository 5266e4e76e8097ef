/*
 * Asks for a latency run's parameters in a form dialog and keeps them in the profile's Latency
 * section. The constructor builds the fields and fills them through Load from
 * StoredLatencyDlgData, and only then connects the handlers. Changing the protocol refills the
 * peer from the window's stored TCP or UDP destination and swaps the size ceiling. Editing the
 * address enables OK only for a dotted IPv4 or IPv6-like text. On accept, Store writes Data back
 * to the profile, and RunLatencyDlg hands the caller the same Data.
 */
#include "dialogs/latency_dlg.h"

#include "dialogs/dialog_settings.h"
#include "view/profile.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <cmath>
#include <limits>

namespace {
const QString g_strLatency = QStringLiteral("Latency");
// One hour in milliseconds, the ceiling of the wait and interval fields.
constexpr int kMaxWaitMs = 3600 * 1000;
constexpr double kMaxIntervalMs = 3600 * 1000;
} // namespace

namespace {
bool IsPeerAddress(const QString& strText) {
    // Four dotted numbers or an IPv6 address: a lone "5" is a typo, not host 0.0.0.5.
    static const QRegularExpression ipv4(QStringLiteral(
        "^((25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)\\.){3}(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)$"));
    // Accepts any text of hex digits, colons and dots that holds at least one colon, such as "::1"
    // or "fe80::1".
    static const QRegularExpression ipv6(QStringLiteral("^[0-9A-Fa-f:.]*:[0-9A-Fa-f:.]*$"));
    return ipv4.match(strText).hasMatch() || ipv6.match(strText).hasMatch();
}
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
    // Connected after Load, so that setting the stored protocol does not run OnProtocolChanged and
    // replace the stored latency peer with the window's peer.
    connect(m_pProtocol, &QComboBox::currentIndexChanged, this, &CLatencyDlg::OnProtocolChanged);
    connect(m_pPeerIp, &QLineEdit::textChanged, this, &CLatencyDlg::OnPeerEdited);
    connect(this, &QDialog::accepted, this, &CLatencyDlg::Store);
    // textChanged fired during Load before this connection existed, so OK's state is set once here
    // for the loaded address.
    OnPeerEdited();
}

CLatencyDlgData CLatencyDlg::Data() const {
    CLatencyDlgData data;
    // Index 1 is TCP, matching the item order the constructor added.
    data.bTcp = m_pProtocol->currentIndex() == 1;
    // The address is trimmed, which is the same text OnPeerEdited checks.
    data.strPeerIp = m_pPeerIp->text().trimmed();
    data.nPeerPort = unsigned(m_pPeerPort->value());
    data.nCount = unsigned(m_pCount->value());
    data.dIntervalMs = m_pInterval->value();
    data.nSize = unsigned(m_pSize->value());
    data.nWaitMs = unsigned(m_pWait->value());
    data.nWindow = unsigned(m_pWindow->value());
    return data;
}

CLatencyDlgData StoredLatencyDlgData(CProfile& profile) {
    CLatencyDlgData data;
    data.bTcp = profile.GetProfileInt(g_strLatency, QStringLiteral("Tcp"), 0) != 0;
    // The address falls back in two steps: first the Latency entry, then the window's stored UDP
    // destination, then the default. The port falls back the same way.
    data.strPeerIp = profile.GetProfileString(
        g_strLatency, QStringLiteral("PeerIp"),
        profile.GetProfileString(g_strSection, g_strUdpDestIp, g_strDefaultPeerIp));
    data.nPeerPort = profile.GetProfileInt(
        g_strLatency, QStringLiteral("PeerPort"),
        profile.GetProfileInt(g_strSection, g_strUdpDestPortPeer, g_nDefaultUdpPeerPort));
    // Entries that are missing keep the struct defaults, for example 1000 requests and 64 bytes.
    data.nCount = profile.GetProfileInt(g_strLatency, QStringLiteral("Count"), data.nCount);
    // A stored "nan" or "inf" (edited by hand) reads as the default, never as a field value.
    const double dIntervalMs = profile
                                   .GetProfileString(g_strLatency, QStringLiteral("IntervalMs"),
                                                     QString::number(data.dIntervalMs))
                                   .toDouble();
    // Text that is not a number parses as 0, which is finite and is kept rather than the default.
    if (std::isfinite(dIntervalMs))
        data.dIntervalMs = dIntervalMs;
    data.nSize = profile.GetProfileInt(g_strLatency, QStringLiteral("Size"), data.nSize);
    data.nWaitMs = profile.GetProfileInt(g_strLatency, QStringLiteral("WaitMs"), data.nWaitMs);
    data.nWindow = profile.GetProfileInt(g_strLatency, QStringLiteral("Window"), data.nWindow);
    return data;
}

void CLatencyDlg::Load() {
    const CLatencyDlgData data = StoredLatencyDlgData(m_profile);
    m_pProtocol->setCurrentIndex(data.bTcp ? 1 : 0);
    m_pPeerIp->setText(data.strPeerIp);
    m_pPeerPort->setValue(int(data.nPeerPort));
    m_pCount->setValue(int(data.nCount));
    m_pInterval->setValue(data.dIntervalMs);
    // The ceiling is made to follow the stored protocol before the size is set, so the size is
    // clamped into that protocol's range.
    m_pSize->setMaximum(int(data.bTcp ? m_bounds.nMaxTcpSize : m_bounds.nMaxUdpSize));
    m_pSize->setValue(int(data.nSize));
    m_pWait->setValue(int(data.nWaitMs));
    m_pWindow->setValue(int(data.nWindow));
}

void CLatencyDlg::Store() const {
    StoreLatencyDlgData(m_profile, Data());
}

void StoreLatencyDlgData(CProfile& profile, const CLatencyDlgData& data) {
    profile.WriteProfileInt(g_strLatency, QStringLiteral("Tcp"), data.bTcp ? 1 : 0);
    profile.WriteProfileString(g_strLatency, QStringLiteral("PeerIp"), data.strPeerIp);
    profile.WriteProfileInt(g_strLatency, QStringLiteral("PeerPort"), data.nPeerPort);
    profile.WriteProfileInt(g_strLatency, QStringLiteral("Count"), data.nCount);
    profile.WriteProfileString(g_strLatency, QStringLiteral("IntervalMs"),
                               QString::number(data.dIntervalMs, 'g', 12));
    profile.WriteProfileInt(g_strLatency, QStringLiteral("Size"), data.nSize);
    profile.WriteProfileInt(g_strLatency, QStringLiteral("WaitMs"), data.nWaitMs);
    profile.WriteProfileInt(g_strLatency, QStringLiteral("Window"), data.nWindow);
}

void CLatencyDlg::OnProtocolChanged() {
    // The device's echo of that protocol, as the stored peer of the window names it.
    const bool bTcp = m_pProtocol->currentIndex() == 1;
    // The current address and port are the fallback, so switching to a protocol with no stored
    // peer keeps what was typed.
    m_pPeerIp->setText(m_profile.GetProfileString(
        g_strSection, bTcp ? g_strTcpDestIp : g_strUdpDestIp, m_pPeerIp->text()));
    m_pPeerPort->setValue(
        int(m_profile.GetProfileInt(g_strSection, bTcp ? g_strTcpDestPort : g_strUdpDestPortPeer,
                                    unsigned(m_pPeerPort->value()))));
    // Switching to UDP clamps a larger size down to the UDP ceiling, and switching back does not
    // restore the larger size.
    m_pSize->setMaximum(int(bTcp ? m_bounds.nMaxTcpSize : m_bounds.nMaxUdpSize));
}

void CLatencyDlg::OnPeerEdited() {
    Buttons().button(QDialogButtonBox::Ok)->setEnabled(IsPeerAddress(m_pPeerIp->text().trimmed()));
}

bool RunLatencyDlg(QWidget* pParent, CProfile& profile, const CLatencyBounds& bounds,
                   CLatencyDlgData& data) {
    CLatencyDlg dlg(pParent, profile, bounds);
    if (!dlg.Run())
        return false;
    // The fields outlive exec, so Data reads the accepted answers; Store already wrote them on
    // accept.
    data = dlg.Data();
    return true;
}
