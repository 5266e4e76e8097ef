#pragma once

#include <QObject>
#include <QTimer>

class CZentapView;

// The view's state changes, paced for the window: a TCP round changes the state on every
// chunk, and redrawing commands and panes for each would slow the round it shows. While data
// is in flight a change is passed on at most every kIntervalMs; the change that starts a flight
// or ends one passes at once, so commands grey as a round starts and the state after it is
// never stale.
class CRefreshPacer : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 50;

    explicit CRefreshPacer(const CZentapView& view, QObject* pParent = nullptr);

Q_SIGNALS:
    void StateChanged();

private:
    void OnStateChanged();
    void OnInterval();
    void Pass();

    const CZentapView& m_view;
    QTimer m_interval;
    bool m_bInFlight = false;
    bool m_bHeld = false; // a change came within the interval and waits for its end
};
