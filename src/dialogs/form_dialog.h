#pragma once

#include <QDialog>

class QDialogButtonBox;
class QDoubleSpinBox;
class QFormLayout;
class QSpinBox;

// A dialog of the window's own (no template): labelled fields in a form, OK and Cancel.
// The layout sizes it, so no label or field can overlap or be cut at any scale.
class CFormDialog : public QDialog {
    Q_OBJECT
public:
    // Opens the dialog; true when OK closed it.
    bool Run();

protected:
    CFormDialog(const QString& strTitle, QWidget* pParent);

    // Adds a field under its label; the field's object name is its id.
    void AddField(const QString& strLabel, const char* pszId, QWidget* pField);
    // Adds a line of text across the form, under the fields.
    void AddNote(const QString& strText);
    QDialogButtonBox& Buttons() const { return *m_pButtons; }

private:
    QFormLayout* m_pForm;
    QDialogButtonBox* m_pButtons;
};

// Number fields of these dialogs, right-aligned as the written dialogs' numbers are.
QSpinBox* NumberField(int nMin, int nMax);
QDoubleSpinBox* DecimalField(double dMax, int nDecimals);
