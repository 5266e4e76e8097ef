#pragma once

#include "dialogs/dialog_template.h"

#include <QDialog>
#include <cstdint>

class QLineEdit;

// A modal dialog built from its template. Values go into the edits when it opens and come
// back on OK field by field, stopping at the first one that fails its check.
class CTemplateDialog : public QDialog {
    Q_OBJECT
public:
    // Opens the dialog and returns QDialog::Accepted or QDialog::Rejected.
    int DoModal();

protected:
    CTemplateDialog(const SDialogTemplate& dlgTemplate, QWidget* pParent);

    virtual void OnInitDialog();
    virtual void OnOK();
    // Puts the values into the edits.
    virtual void LoadData() = 0;
    // Takes the values back; false when a field failed and was shown to the user.
    virtual bool SaveData() = 0;

    QWidget* Control(const char* pszId) const;
    QLineEdit* Edit(const char* pszId) const;

    void PutText(const char* pszId, const QString& strValue);
    void PutUInt(const char* pszId, unsigned nValue);
    QString TakeText(const char* pszId) const;
    bool TakeUInt(const char* pszId, unsigned& nValue);
    bool TakeByte(const char* pszId, std::uint8_t& byValue);
    bool CheckMinMax(const char* pszId, unsigned nValue, unsigned nMin, unsigned nMax);

private:
    void Build(const SDialogTemplate& dlgTemplate);
    QWidget* CreateControl(const SControlTemplate& control);
    bool FailField(QLineEdit* pEdit, const QString& strMessage);
};
