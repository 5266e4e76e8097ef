#pragma once

#include "engine/outcome.h"
#include "engine/ping_match.h"

#include <QByteArray>
#include <QTimer>

class CEngine;

// The UDP ping: one pattern datagram a round on the window timer, its reply judged and
// timed, a lost one sent again.
class CUdpPing {
public:
    explicit CUdpPing(CEngine& engine);

    // Starts the ping once its peer is aimed at: the timer and the first datagram.
    void BeginPing();
    void OnTimer(unsigned nIDEvent);
    void DataArrivalUdpPattern(const QByteArray& data, quint64 tickArrival);
    void StopPing();
    // A new ping matches and counts from nothing.
    void ClearTally();

    // The window timer of the ping.
    void SetTimer(unsigned nIDEvent, int nElapseMs);
    void KillTimer(unsigned nIDEvent);
    bool IsTimerActive(unsigned nIDEvent) const;

private:
    void OnTimerFired();
    void SendPing(bool bResend);
    void LogPingResult();

    CEngine& m_engine;
    QTimer m_timerPing;
    unsigned m_nTimerGeneration = 0; // ticks queued before a kill or reset are void
    bool m_bTimerTickQueued = false;
    EPingReply m_nPingReply = EPingReply::Ok; // the reply whose line the next tick logs
    CPingMatch m_pingMatch;                   // which send each reply answers
    CPingTally m_pingTally;
    double m_dPingRttUs = 0; // the round trip of the reply the tick logs; NaN: untimed
};
