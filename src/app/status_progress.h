#pragma once

#include <QObject>

class CElidedLabel;
class CProgressDlg;
class QProgressBar;
class QStatusBar;

// The round in flight in the status bar as well: the percentage sent and the running rate, so
// the progress window, which Esc puts away and an open menu holds back, is not the only place.
class CStatusProgress : public QObject {
    Q_OBJECT
public:
    CStatusProgress(QStatusBar& bar, CProgressDlg& progress, QObject* pParent = nullptr);

    QProgressBar& Bar() const { return *m_pBar; }
    CElidedLabel& Rate() const { return *m_pRate; }

private:
    void OnRunning(bool bRunning);
    void OnStepped(int nPos, const QString& strRate);

    CProgressDlg& m_progress;
    QProgressBar* m_pBar;
    CElidedLabel* m_pRate;
};
