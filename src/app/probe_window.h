#pragma once

#include "engine/device_probe.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

// Test > Probe Device...: runs the probe beside the window, which stays live, with its step
// and a Cancel that stops it, then shows each finding with how it was found. Copy puts them
// on the clipboard as zentap-cli probe prints them.
class CProbeWindow : public QDialog {
    Q_OBJECT
public:
    CProbeWindow(const CProbeParams& params, QWidget* pParent);

    bool IsRunning() const { return m_probe.IsRunning(); }
    const CProbeReport& Report() const { return m_probe.Report(); }

Q_SIGNALS:
    void Finished();

private:
    void OnFinished();
    void OnCancelOrClose();
    void AddSide(const QString& strName, const CProbeSide& side);
    void AddRow(const QString& strWhat, const QString& strValue, const QString& strHow);

    CDeviceProbe m_probe;
    QLabel* m_pStep;
    QProgressBar* m_pBusy;
    QTableWidget* m_pFindings;
    QPushButton* m_pCopy;
    QPushButton* m_pCancel;
};
