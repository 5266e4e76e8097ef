#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

// Watches a progress mark and reports once when it has not moved for the given time.
class CStallWatch : public QObject {
    Q_OBJECT
public:
    using Mark = std::function<quint64()>;

    explicit CStallWatch(QObject* pParent = nullptr);

    // A limit of 0 seconds watches nothing.
    void Start(int nLimitSec, Mark fnMark);
    void Stop() { m_timer.stop(); }
    int LimitSec() const { return m_nLimitSec; }

Q_SIGNALS:
    void Stalled();

private:
    void OnTick();

    QTimer m_timer;
    QElapsedTimer m_sinceMove;
    Mark m_fnMark;
    quint64 m_nLastMark = 0;
    int m_nLimitSec = 0;
};
