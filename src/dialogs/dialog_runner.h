#pragma once

#include "view/host.h"

class QWidget;

// Runs each parameter dialog modally over the given parent, with its proposals read from
// and its answers stored in the profile. Each returns false when the user cancels.
bool RunPortDlg(QWidget* pParent, CProfile& profile, CPortDlgData& data);
bool RunPeerDlg(QWidget* pParent, CProfile& profile, CPeerDlgData& data);
bool RunSendDataDlg(QWidget* pParent, CProfile& profile, CSendDataDlgData& data);
bool RunTestCountDlg(QWidget* pParent, CProfile& profile, CTestCountDlgData& data);
