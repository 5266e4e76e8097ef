#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// The pace of tries to make a dropped link again: the first soon, then twice as long each
// time up to a ceiling, so a rebooting device is found quickly and a dead one is not flooded.
class CReconnectPacer : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstDelayMs = 100;
    static constexpr int kMaxDelayMs = 5000;

    explicit CReconnectPacer(QObject* pParent = nullptr);

    // The outage begins: the first try comes after the first delay.
    void Begin();
    void Stop();
    bool IsActive() const { return m_clock.isValid(); }
    int Tries() const { return m_nTries; }
    double OutageSec() const;

Q_SIGNALS:
    // Time for the next try; the one after it is already scheduled.
    void TryNow();

private:
    void OnTimeout();

    QTimer m_timer;
    QElapsedTimer m_clock; // since the outage began; invalid when none runs
    int m_nDelayMs = kFirstDelayMs;
    int m_nTries = 0;
};
