#pragma once

#include "dialogs/template_dialog.h"

#include <cstdint>

class CProfile;

// Size and first byte of the pattern, and in UDP mode the device's address and port. In
// TCP mode the stored TCP address is only shown.
class CSendDataDlg : public CTemplateDialog {
    Q_OBJECT
public:
    CSendDataDlg(QWidget* pParent, bool bTcp, CProfile& profile);

    bool m_bTcp;
    unsigned m_nSize = 100;
    std::uint8_t m_byBase = 97;
    QString m_strPeerIp;
    unsigned m_nPeerPort = 0;

protected:
    void OnInitDialog() override;
    void OnOK() override;
    void LoadData() override;
    bool SaveData() override;

private:
    CProfile& m_profile;
};
