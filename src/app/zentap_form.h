#pragma once

#include <QWidget>

class QPlainTextEdit;
class CProgressDlg;

// The view's window: the form filled by the log panel, and the progress window over it.
class CZentapForm : public QWidget {
    Q_OBJECT
public:
    explicit CZentapForm(QWidget* pParent = nullptr);

    QPlainTextEdit& LogEdit() { return *m_pEditLog; }
    CProgressDlg& ProgressDlg() { return *m_pProgressDlg; }

private:
    QPlainTextEdit* m_pEditLog;
    CProgressDlg* m_pProgressDlg;
};
