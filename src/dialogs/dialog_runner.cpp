/*
 * Each runner opens its dialog with DoModal and copies the dialog's fields into data only when the
 * dialog is accepted, so on cancel data keeps what it had. The peer and send-data dialogs receive
 * the profile; the port and test-count runners do not pass it on.
 */
#include "dialogs/dialog_runner.h"

#include "dialogs/peer_dlg.h"
#include "dialogs/port_dlg.h"
#include "dialogs/send_data_dlg.h"
#include "dialogs/test_count_dlg.h"

bool RunPortDlg(QWidget* pParent, CProfile& /*profile*/, CPortDlgData& data) {
    // Only bTcp is read from data to set up the dialog.
    CPortDlg dlg(pParent, data.bTcp);
    if (dlg.DoModal() != QDialog::Accepted)
        return false;
    data.nPort = dlg.m_nPort;
    return true;
}

bool RunPeerDlg(QWidget* pParent, CProfile& profile, CPeerDlgData& data) {
    CPeerDlg dlg(pParent, data.bTcp, profile);
    if (dlg.DoModal() != QDialog::Accepted)
        return false;
    data.strPeerIp = dlg.m_strPeerIp;
    data.nPeerPort = dlg.m_nPeerPort;
    return true;
}

bool RunSendDataDlg(QWidget* pParent, CProfile& profile, CSendDataDlgData& data) {
    CSendDataDlg dlg(pParent, data.bTcp, profile);
    if (dlg.DoModal() != QDialog::Accepted)
        return false;
    data.nSize = dlg.m_nSize;
    data.byBase = dlg.m_byBase;
    data.strPeerIp = dlg.m_strPeerIp;
    data.nPeerPort = dlg.m_nPeerPort;
    return true;
}

bool RunTestCountDlg(QWidget* pParent, CProfile& /*profile*/, CTestCountDlgData& data) {
    CTestCountDlg dlg(pParent);
    if (dlg.DoModal() != QDialog::Accepted)
        return false;
    data.nCount = dlg.m_nCount;
    return true;
}
