#pragma once

#include "engine/round_interval.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

// A round's counts as they stand.
struct CRoundCounts {
    quint64 nSent = 0;
    quint64 nEchoed = 0;
    quint64 nWrongBytes = 0;
    quint64 nMismatches = 0;
};

// Cuts the round in flight into intervals of a fixed length, and the rest of it at its end, so
// the intervals of a round add up to the round.
class CRoundSlicer : public QObject {
    Q_OBJECT
public:
    CRoundSlicer(double dIntervalSec, std::function<CRoundCounts()> probe,
                 QObject* pParent = nullptr);

    bool IsSlicing() const { return m_nRound != 0; }
    void Begin(int nRound, quint64 nFileSize);
    // The round ended with these counts: the last interval takes what is left of them.
    void End(const CRoundCounts& final);

Q_SIGNALS:
    void Sliced(const CRoundInterval& interval);

private:
    void Slice(const CRoundCounts& now);

    std::function<CRoundCounts()> m_probe;
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_nRound = 0;
    quint64 m_nFileSize = 0;
    double m_dLastSec = 0;
    CRoundCounts m_last;
    bool m_bAnySlice = false;
};
