/*
 * A template dialog for sending a block of data: its size, a base value from 0 to 255, and in UDP
 * mode the peer address and port. In TCP mode OnInitDialog hides the port row and disables the
 * address, which shows the stored TCP peer. In UDP mode it proposes the stored UDP address and
 * send port. OnOK takes the fields and refuses a zero size with a message. Only in UDP mode does
 * it write the address and port back to the profile.
 */
#include "dialogs/send_data_dlg.h"

#include "dialogs/dialog_settings.h"
#include "dialogs/message_box.h"
#include "view/profile.h"
#include "view/resource.h"

#include <QLineEdit>
#include <array>

namespace {
constexpr std::array g_sendDataControls{
    SControlTemplate{EControlKind::DefPushButton, "OK", "IDOK", 121, 49, 50, 14},
    SControlTemplate{EControlKind::PushButton, "Cancel", "IDCANCEL", 121, 65, 50, 14},
    SControlTemplate{EControlKind::Static, "Size :", nullptr, 13, 54, 19, 8},
    SControlTemplate{EControlKind::Static, "Base Value(0-255) :", nullptr, 13, 69, 63, 8},
    SControlTemplate{EControlKind::Edit, nullptr, "IDC_DATA_SIZE", 42, 52, 57, 12},
    SControlTemplate{EControlKind::Edit, nullptr, "IDC_DATA_BASE", 79, 68, 20, 12},
    SControlTemplate{EControlKind::Static, "Peer IP Address :", nullptr, 7, 9, 72, 9},
    SControlTemplate{EControlKind::Edit, nullptr, "IDC_SEND_PEER_IP", 98, 8, 73, 13},
    SControlTemplate{EControlKind::Static, "Peer Port Number :", "IDC_SEND_PORT_LABEL", 7, 26, 63,
                     8},
    SControlTemplate{EControlKind::Edit, nullptr, "IDC_SEND_PEER_PORT", 98, 24, 47, 13},
    SControlTemplate{EControlKind::GroupBox, "Data Format", nullptr, 7, 41, 99, 43},
};
constexpr SDialogTemplate g_sendDataTemplate{"Send Data", 178, 91, g_sendDataControls};
} // namespace

CSendDataDlg::CSendDataDlg(QWidget* pParent, bool bTcp, CProfile& profile)
    : CTemplateDialog(g_sendDataTemplate, pParent), m_bTcp(bTcp), m_profile(profile) {}

void CSendDataDlg::OnInitDialog() {
    CTemplateDialog::OnInitDialog();
    // The port label and its edit are hidden together, leaving no label without a field.
    Control("IDC_SEND_PORT_LABEL")->setVisible(!m_bTcp);
    Control("IDC_SEND_PEER_PORT")->setVisible(!m_bTcp);
    if (m_bTcp) {
        setWindowTitle(QStringLiteral("TCP : Send Data"));
        m_strPeerIp = m_profile.GetProfileString(g_strSection, g_strTcpDestIp, g_strDefaultPeerIp);
        Edit("IDC_SEND_PEER_IP")->setEnabled(false);
    } else {
        setWindowTitle(QStringLiteral("UDP : Send Data"));
        // UDP mode reads the send-port entry rather than the peer dialog's, so each dialog keeps
        // its own port.
        m_nPeerPort =
            m_profile.GetProfileInt(g_strSection, g_strUdpDestPortSend, g_nDefaultUdpPeerPort);
        m_strPeerIp = m_profile.GetProfileString(g_strSection, g_strUdpDestIp, g_strDefaultPeerIp);
    }
    // LoadData runs after the stored values are read, so the edits show them.
    LoadData();
}

void CSendDataDlg::OnOK() {
    if (!SaveData())
        return;
    // A size of 0 parses, so it is refused here and the dialog stays open.
    if (m_nSize == 0) {
        ShowZentapMessage(this, QStringLiteral("'Size' is great than 0"), MB_OK);
        return;
    }
    // In TCP mode the address is disabled and comes from the stored TCP peer, so nothing is
    // written back.
    if (!m_bTcp) {
        m_profile.WriteProfileString(g_strSection, g_strUdpDestIp, m_strPeerIp);
        m_profile.WriteProfileInt(g_strSection, g_strUdpDestPortSend, m_nPeerPort);
    }
    accept();
}

void CSendDataDlg::LoadData() {
    PutUInt("IDC_DATA_SIZE", m_nSize);
    PutUInt("IDC_DATA_BASE", m_byBase);
    PutText("IDC_SEND_PEER_IP", m_strPeerIp);
    PutUInt("IDC_SEND_PEER_PORT", m_nPeerPort);
}

// The hidden port edit of TCP mode still holds the 0 put there on opening, so it passes.
bool CSendDataDlg::SaveData() {
    // The size is checked first and then the base, which TakeByte limits to 0..255. A failure
    // stops before the address is taken.
    if (!TakeUInt("IDC_DATA_SIZE", m_nSize) || !TakeByte("IDC_DATA_BASE", m_byBase))
        return false;
    m_strPeerIp = TakeText("IDC_SEND_PEER_IP");
    return TakeUInt("IDC_SEND_PEER_PORT", m_nPeerPort);
}
