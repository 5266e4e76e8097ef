#pragma once

#include <QWidget>

class QPlainTextEdit;
class CProgressDlg;

// The view's window: the form filled by the log panel, and the progress window over it. It
// starts wide enough for whole report lines and grows with the main window.
class CZentapForm : public QWidget {
    Q_OBJECT
public:
    explicit CZentapForm(QWidget* pParent = nullptr);

    QPlainTextEdit& LogEdit() { return *m_pEditLog; }
    CProgressDlg& ProgressDlg() { return *m_pProgressDlg; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void PlaceLog();

    int m_nMargin = 0;
    QSize m_sizeHint;
    QPlainTextEdit* m_pEditLog;
    CProgressDlg* m_pProgressDlg;
};
