#pragma once

#include <QObject>

class QStatusBar;

// Gives a message shown in the status bar the room it needs: the eliding state panes shrink
// while it shows, and where even that is too narrow the whole text is the bar's tooltip.
class CStatusMessage : public QObject {
    Q_OBJECT
public:
    explicit CStatusMessage(QStatusBar& bar, QObject* pParent = nullptr);

    // Whether the message in view shows whole.
    bool IsWhole() const;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void OnMessageChanged(const QString& strText);
    void Fit();
    // Returns whether the panes changed.
    bool Yield(bool bYield);
    int MessageRoom() const;

    QStatusBar& m_bar;
    bool m_bYielding = false;
};
