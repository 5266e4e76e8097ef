/*
 * A template dialog for the peer address and port of TCP or UDP mode. OnInitDialog reads the
 * mode's stored entries into the public members and puts them in the edits. OnOK takes the edits
 * back and, only when the port parses, writes both to the same entries and accepts. The
 * constructor's defaults hold only until OnInitDialog replaces them.
 */
#include "dialogs/peer_dlg.h"

#include "dialogs/dialog_settings.h"
#include "view/profile.h"

#include <array>

namespace {
constexpr std::array g_peerControls{
    SControlTemplate{EControlKind::DefPushButton, "OK", "IDOK", 123, 14, 50, 14},
    SControlTemplate{EControlKind::PushButton, "Cancel", "IDCANCEL", 123, 31, 50, 14},
    SControlTemplate{EControlKind::Edit, nullptr, "IDC_PEER_IP", 52, 13, 61, 14},
    SControlTemplate{EControlKind::Edit, nullptr, "IDC_PEER_PORT", 52, 32, 61, 14},
    SControlTemplate{EControlKind::Static, "Peer IP", nullptr, 16, 17, 25, 8},
    SControlTemplate{EControlKind::Static, "Peer Port", nullptr, 16, 35, 31, 8},
};
constexpr SDialogTemplate g_peerTemplate{"Peer IP & Port Setting", 187, 63, g_peerControls};
} // namespace

CPeerDlg::CPeerDlg(QWidget* pParent, bool bTcp, CProfile& profile)
    : CTemplateDialog(g_peerTemplate, pParent), m_bTcp(bTcp), m_strPeerIp(g_strDefaultPeerIp),
      m_nPeerPort(bTcp ? g_nDefaultTcpPeerPort : g_nDefaultUdpPeerPort), m_profile(profile) {}

// UDP mode uses the peer-port entry, which is separate from the port the Send Data dialog stores,
// so each dialog keeps its own port.
const QString& CPeerDlg::PortEntry() const {
    return m_bTcp ? g_strTcpDestPort : g_strUdpDestPortPeer;
}

void CPeerDlg::OnInitDialog() {
    CTemplateDialog::OnInitDialog();
    m_strPeerIp = m_profile.GetProfileString(g_strSection, m_bTcp ? g_strTcpDestIp : g_strUdpDestIp,
                                             g_strDefaultPeerIp);
    m_nPeerPort = m_profile.GetProfileInt(g_strSection, PortEntry(),
                                          m_bTcp ? g_nDefaultTcpPeerPort : g_nDefaultUdpPeerPort);
    setWindowTitle(m_bTcp ? QStringLiteral("TCP : Peer IP & Port Setting")
                          : QStringLiteral("UDP : Peer IP & Port Setting"));
    LoadData();
}

void CPeerDlg::OnOK() {
    // A port that does not parse keeps the dialog open and writes nothing to the profile.
    if (!SaveData())
        return;
    m_profile.WriteProfileString(g_strSection, m_bTcp ? g_strTcpDestIp : g_strUdpDestIp,
                                 m_strPeerIp);
    m_profile.WriteProfileInt(g_strSection, PortEntry(), m_nPeerPort);
    accept();
}

void CPeerDlg::LoadData() {
    PutText("IDC_PEER_IP", m_strPeerIp);
    PutUInt("IDC_PEER_PORT", m_nPeerPort);
}

bool CPeerDlg::SaveData() {
    m_strPeerIp = TakeText("IDC_PEER_IP");
    // The address is taken before the port, so m_strPeerIp holds the typed text even when the port
    // fails.
    return TakeUInt("IDC_PEER_PORT", m_nPeerPort);
}
