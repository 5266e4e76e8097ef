#pragma once

#include "dialogs/form_dialog.h"

class CProfile;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;

// The parameters of a latency run, as zentap-cli latency takes them.
struct CLatencyDlgData {
    bool bTcp = false;
    QString strPeerIp;
    unsigned nPeerPort = 0;
    unsigned nCount = 1000;
    double dIntervalMs = 10;
    unsigned nSize = 64;
    unsigned nWaitMs = 1000;
    unsigned nWindow = 1;
};

// What the test accepts: the dialog offers nothing outside it.
struct CLatencyBounds {
    unsigned nMinSize;
    unsigned nMaxUdpSize;
    unsigned nMaxTcpSize;
    unsigned nMaxWindow;
};

// Asks for the latency run's parameters: the last ones answered, or on first use the stored
// UDP device. On OK they are stored for the next time.
class CLatencyDlg : public CFormDialog {
    Q_OBJECT
public:
    CLatencyDlg(QWidget* pParent, CProfile& profile, const CLatencyBounds& bounds);

    CLatencyDlgData Data() const;

private:
    void Load();
    void Store() const;
    void OnProtocolChanged();
    void OnPeerEdited();

    CProfile& m_profile;
    CLatencyBounds m_bounds;
    QComboBox* m_pProtocol;
    QLineEdit* m_pPeerIp;
    QSpinBox* m_pPeerPort;
    QSpinBox* m_pCount;
    QDoubleSpinBox* m_pInterval;
    QSpinBox* m_pSize;
    QSpinBox* m_pWait;
    QSpinBox* m_pWindow;
};

// The answers the dialog proposes: the last ones, or on first use the stored UDP device.
CLatencyDlgData StoredLatencyDlgData(CProfile& profile);
// Stores answers for the next time, as OK does (and as an opened profile does).
void StoreLatencyDlgData(CProfile& profile, const CLatencyDlgData& data);

// Runs the dialog over pParent; false when cancelled.
bool RunLatencyDlg(QWidget* pParent, CProfile& profile, const CLatencyBounds& bounds,
                   CLatencyDlgData& data);
