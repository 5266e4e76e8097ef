#pragma once

#include "dialogs/template_dialog.h"

class CProfile;

// The device's address and port; proposes the last ones stored for the mode and stores
// the accepted ones.
class CPeerDlg : public CTemplateDialog {
    Q_OBJECT
public:
    CPeerDlg(QWidget* pParent, bool bTcp, CProfile& profile);

    bool m_bTcp;
    QString m_strPeerIp;
    unsigned m_nPeerPort;

protected:
    void OnInitDialog() override;
    void OnOK() override;
    void LoadData() override;
    bool SaveData() override;

private:
    const QString& PortEntry() const;

    CProfile& m_profile;
};
