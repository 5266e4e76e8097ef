#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <optional>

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

    // The bar repaints at once on every visible step, which a fast round would pay for a
    // hundred times over: while shown, the bar and the rate follow at most every
    // kPaintIntervalMs, and hiding shows their last values.
    static constexpr int kPaintIntervalMs = 40;
    void SetPos(int nPos);
    void SetRate(const QString& strText);

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void hideEvent(QHideEvent* pEvent) override;

private:
    void ScheduleShow();
    void ShowHeld();

    QLabel* m_pStaticRate;
    QProgressBar* m_pProgress;
    QTimer m_paint;
    QElapsedTimer m_sinceShown; // since the held values last reached the widgets
    std::optional<int> m_nHeldPos;
    std::optional<QString> m_strHeldRate;
};
