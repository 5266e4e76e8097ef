#pragma once

#include "dialogs/template_dialog.h"

// How many rounds a repeat test runs: 1 to 65536.
class CTestCountDlg : public CTemplateDialog {
    Q_OBJECT
public:
    explicit CTestCountDlg(QWidget* pParent);

    unsigned m_nCount = 5;

protected:
    void LoadData() override;
    bool SaveData() override;
};
