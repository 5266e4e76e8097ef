#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

// The modeless window that shows a file send: a bar of the percentage sent and the running
// rate. It has no close box; Esc and Enter hide it until the next round shows it again.
class CProgressDlg : public QDialog {
    Q_OBJECT
public:
    explicit CProgressDlg(QWidget* pParent);

    QProgressBar& Progress() { return *m_pProgress; }
    QLabel& RateText() { return *m_pStaticRate; }
    // Shows it at its place over the parent's client area, leaving the keyboard where it is.
    void ShowAtPlace();

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    QLabel* m_pStaticRate;
    QProgressBar* m_pProgress;
};
