#pragma once

#include "dialogs/form_dialog.h"

class CProfile;
class QLineEdit;

// Where the probe looks: the device's TCP echo, and its UDP echo unless left blank.
struct CProbeDlgData {
    QString strTcpHost;
    quint16 nTcpPort = 0;
    QString strUdpHost; // empty: no UDP probe
    quint16 nUdpPort = 0;
};

// A peer typed as HOST:PORT ([v6]:PORT); false when it is no such thing.
bool SplitProbePeer(const QString& strText, QString& strHost, quint16& nPort);

// Asks where the device's echo services are: the last ones probed, or on first use the
// window's stored TCP and UDP peers. On OK they are stored for the next time.
class CProbeDlg : public CFormDialog {
    Q_OBJECT
public:
    CProbeDlg(QWidget* pParent, CProfile& profile);

    CProbeDlgData Data() const;

private:
    void Store() const;
    void OnEdited();

    CProfile& m_profile;
    QLineEdit* m_pTcpPeer;
    QLineEdit* m_pUdpPeer;
};

// Runs the dialog over pParent; false when cancelled.
bool RunProbeDlg(QWidget* pParent, CProfile& profile, CProbeDlgData& data);
