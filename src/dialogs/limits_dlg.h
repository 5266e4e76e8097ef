#pragma once

#include "dialogs/form_dialog.h"

class CProfile;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

// The pass/fail limits the window holds its rounds and latency runs to; zero rates and
// round trips mean no limit, as leaving out the option does on the command line.
struct CLimitsDlgData {
    double dMinEchoMbps = 0;
    double dMinSendMbps = 0;
    unsigned nMaxMismatches = 0;
    double dMaxLoss = 0;
    bool bLossPercent = false;
    double dMaxRttP99Ms = 0;
    double dMinRoundTripMbps = 0;
    double dMaxRegressionPct = 0; // against a loaded baseline, beyond the noise
    bool operator==(const CLimitsDlgData&) const = default;
};

// The limits as stored; none set when nothing is.
CLimitsDlgData LoadLimits(CProfile& profile);
void StoreLimits(CProfile& profile, const CLimitsDlgData& data);

class CLimitsDlg : public CFormDialog {
    Q_OBJECT
public:
    CLimitsDlg(QWidget* pParent, const CLimitsDlgData& data);

    CLimitsDlgData Data() const;

private:
    QDoubleSpinBox* m_pMinEcho;
    QDoubleSpinBox* m_pMinSend;
    QSpinBox* m_pMaxMismatches;
    QDoubleSpinBox* m_pMaxLoss;
    QComboBox* m_pLossUnit;
    QDoubleSpinBox* m_pMaxRtt;
    QDoubleSpinBox* m_pMinRoundTrip;
    QDoubleSpinBox* m_pMaxRegression;
};

// Runs the dialog with the stored limits; on OK stores the answer and returns true.
bool RunLimitsDlg(QWidget* pParent, CProfile& profile);
