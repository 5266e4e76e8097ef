#pragma once

#include "dialogs/template_dialog.h"

// The local port to listen on (TCP) or to bind the UDP socket to.
class CPortDlg : public CTemplateDialog {
    Q_OBJECT
public:
    CPortDlg(QWidget* pParent, bool bTcp);

    bool m_bTcp;
    unsigned m_nPort;

protected:
    void OnInitDialog() override;
    void LoadData() override;
    bool SaveData() override;
};
