#pragma once

#include "dialogs/form_dialog.h"

#include <QList>

class CProfile;
class QComboBox;
class QLineEdit;
class QSpinBox;

// A size sweep's sizes and rounds, as zentap-cli sweep takes them.
struct CSweepDlgData {
    enum EForm { List, Range, Boundaries };
    EForm nForm = List;
    QList<quint32> sizes; // the list's, in the order given
    unsigned nFrom = 64;
    unsigned nTo = 1472;
    unsigned nStep = 64;
    unsigned nRounds = 3;
};

// What the sweep takes over the link it runs on; the dialog offers nothing outside it.
struct CSweepBounds {
    bool bTcp = true;
    QString strLink; // the link the sweep runs on, as the user knows it
    QString strNote; // what a size is over that link: "the bytes of one round"
    unsigned nMaxSize = 0;
    unsigned nMaxSizes = 0; // sizes one range may give
    unsigned nMaxRounds = 0;
};

// Asks for the sizes and the rounds per size: the last ones answered, stored again on OK. A
// list that holds something other than sizes, or a range that falls or gives too many, is
// refused with its reason, and the dialog stays open.
class CSweepDlg : public CFormDialog {
    Q_OBJECT
public:
    CSweepDlg(QWidget* pParent, CProfile& profile, const CSweepBounds& bounds);

    CSweepDlgData Data() const;

protected:
    void accept() override;

private:
    void Load();
    void Store() const;
    void OnFormChanged();
    CSweepDlgData::EForm Form() const;
    // Why the answer cannot be taken, with the field to put right; empty when it can.
    QString Fault(QWidget*& pField) const;
    QString ListFault() const;

    CProfile& m_profile;
    CSweepBounds m_bounds;
    QComboBox* m_pForm;
    QLineEdit* m_pSizes;
    QSpinBox* m_pFrom;
    QSpinBox* m_pTo;
    QSpinBox* m_pStep;
    QSpinBox* m_pRounds;
};

// The answers the dialog proposes, the list of sizes as it was typed (strSizes).
CSweepDlgData StoredSweepDlgData(CProfile& profile, QString& strSizes);
// Stores answers for the next time, as OK does (and as an opened profile does).
void StoreSweepDlgData(CProfile& profile, const CSweepDlgData& data, const QString& strSizes);

// Runs the dialog over pParent; false when cancelled.
bool RunSweepDlg(QWidget* pParent, CProfile& profile, const CSweepBounds& bounds,
                 CSweepDlgData& data);
