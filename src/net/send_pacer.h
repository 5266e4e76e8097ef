#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

// Keeps a sender at or under a bit rate: a token bucket that starts empty, so a round's
// first bytes already go at the rate, and holds at most a short burst after an idle spell.
class CSendPacer {
public:
    void SetRate(quint64 nBitsPerSec);
    bool IsPaced() const { return m_nBitsPerSec > 0; }
    // A datagram goes whole: the bucket must hold at least its size.
    void FitBurst(qint64 nBytes);
    // Bytes that may go now.
    qint64 Allowance();
    void Spend(qint64 nBytes) { m_dTokens -= double(nBytes); }
    // Milliseconds until nBytes may go (at least 1).
    int MsUntil(qint64 nBytes) const;

private:
    quint64 m_nBitsPerSec = 0;
    double m_dTokens = 0;
    double m_dCapacity = 0;
    QElapsedTimer m_clock;
};
