#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;

// Runs actions at a set delay after they are queued, with microsecond precision: a Qt timer
// rounds to milliseconds, too coarse for a delay fault of 2 ms +- 0.5 ms, and a timer alone
// wakes late, so the last stretch before each action is spun. Actions with the same due time
// run in the order they were queued.
class CEchoDelayLine : public QObject {
    Q_OBJECT
public:
    explicit CEchoDelayLine(QObject* pParent = nullptr);
    ~CEchoDelayLine() override;

    // A delay of nDelayUs +- nJitterUs, uniform; with bKeepOrder never before an earlier
    // action, as a byte stream must keep its order.
    void Queue(qint64 nDelayUs, qint64 nJitterUs, bool bKeepOrder, std::function<void()> fn);
    qsizetype Pending() const { return qsizetype(m_due.size()); }
    void Clear();
    // The spin before an action gives way to input waiting on this descriptor (-1: none), so
    // an arrival is read, and its delay begins, when it comes.
    void SetInput(int nFd) { m_nInputFd = nFd; }

private:
    void Arm();
    void OnExpired();
    bool InputWaiting() const;

    int m_nFd = -1;
    std::unique_ptr<QSocketNotifier> m_pNotifier;
    std::multimap<qint64, std::function<void()>> m_due; // by due time, steady clock ns
    qint64 m_nLastDueNs = 0;
    qint64 m_nLeadNs = 200000; // how early the timer is armed
    qint64 m_nArmedNs = 0;     // when it was armed to fire
    bool m_bGaveWay = false;   // the last spin ended early for input
    int m_nInputFd = -1;
};
