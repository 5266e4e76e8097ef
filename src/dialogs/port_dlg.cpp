/*
 * A template dialog for the local port: the listen port in TCP mode (starting at 3000) or the UDP
 * source port (starting at 0). Nothing is read from or written to a profile; the public m_nPort
 * holds what SaveData took.
 */
#include "dialogs/port_dlg.h"

#include <array>

namespace {
// No Cancel button: Esc and the close box cancel.
constexpr std::array g_portControls{
    SControlTemplate{EControlKind::DefPushButton, "SET", "IDOK", 39, 26, 31, 14},
    SControlTemplate{EControlKind::EditRight, nullptr, "IDC_PORT_NUMBER", 56, 7, 46, 15},
    SControlTemplate{EControlKind::Static, "Port Number :", nullptr, 7, 10, 46, 8},
};
constexpr SDialogTemplate g_portTemplate{"Source Port Number", 109, 47, g_portControls};
} // namespace

CPortDlg::CPortDlg(QWidget* pParent, bool bTcp)
    : CTemplateDialog(g_portTemplate, pParent), m_bTcp(bTcp), m_nPort(bTcp ? 3000 : 0) {}

void CPortDlg::OnInitDialog() {
    CTemplateDialog::OnInitDialog();
    // The title is set after the base setup, so it replaces the template's own caption.
    setWindowTitle(m_bTcp ? QStringLiteral("TCP : Listen Port Number Set")
                          : QStringLiteral("UDP : Source Port Number Set"));
}

void CPortDlg::LoadData() {
    PutUInt("IDC_PORT_NUMBER", m_nPort);
}

// A port that does not parse makes this false.
bool CPortDlg::SaveData() {
    return TakeUInt("IDC_PORT_NUMBER", m_nPort);
}
