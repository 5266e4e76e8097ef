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
    // An open menu stays open: the window shows once it has closed.
    void ShowAtPlace();
    // Hides it, and forgets a show still waiting for a menu.
    void HideNow();

    // The bar repaints at once on every visible step, which a fast round would pay for a
    // hundred times over: while shown, the bar and the rate follow at most every
    // kPaintIntervalMs, and hiding shows their last values.
    static constexpr int kPaintIntervalMs = 40;
    // How often a show held by an open menu looks whether it has closed.
    static constexpr int kPopupPollMs = 100;
    void SetPos(int nPos);
    void SetRate(const QString& strText);

Q_SIGNALS:
    // A round began or ended showing its progress, whether or not a menu holds the window.
    void Running(bool bRunning);
    // The bar and the rate as they now show, at the window's paint pace.
    void Stepped(int nPos, const QString& strRate);

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void hideEvent(QHideEvent* pEvent) override;

private:
    void ScheduleShow();
    void ShowHeld();
    void ShowWhenNoPopup();

    QLabel* m_pStaticRate;
    QProgressBar* m_pProgress;
    QTimer m_paint;
    QTimer m_afterPopup;
    QElapsedTimer m_sinceShown; // since the held values last reached the widgets
    std::optional<int> m_nHeldPos;
    std::optional<QString> m_strHeldRate;
};
