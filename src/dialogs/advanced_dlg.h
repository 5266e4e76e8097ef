#pragma once

#include "dialogs/form_dialog.h"

#include <QMap>
#include <functional>

class CProfile;
class QComboBox;
class QLineEdit;

// The advanced settings as typed, by the long option names zentap-cli gives them ("bind",
// "datagram-size", ...); a setting left out or blank keeps the tester as it always was.
using CAdvancedDlgData = QMap<QString, QString>;
// Why the settings cannot be taken, naming the option as the command line does; empty when
// they can.
using CAdvancedCheck = std::function<QString(const CAdvancedDlgData&)>;

// The names the dialog offers, in its order.
QStringList AdvancedSettingNames();
CAdvancedDlgData LoadAdvanced(CProfile& profile);
void StoreAdvanced(CProfile& profile, const CAdvancedDlgData& data);

// Source address, sizes, socket options, pacing and the UDP window of the window's tests.
// OK is refused, with the check's message and the named field focused, while a value is bad.
class CAdvancedDlg : public CFormDialog {
    Q_OBJECT
public:
    CAdvancedDlg(QWidget* pParent, const CAdvancedDlgData& data, CAdvancedCheck check);

    CAdvancedDlgData Data() const;
    void accept() override;

private:
    void FocusNamedField(const QString& strMessage);

    CAdvancedCheck m_check;
    QMap<QString, QLineEdit*> m_fields;
    QComboBox* m_pNoDelay;
};

// Runs the dialog with the stored settings; on OK stores the answer and returns true.
bool RunAdvancedDlg(QWidget* pParent, CProfile& profile, const CAdvancedCheck& check);
