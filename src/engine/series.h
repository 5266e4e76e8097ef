#pragma once

#include <QTimer>

class CEngine;

// Series of rounds (counted or endless), the pause between their rounds, and Stop.
class CSeries {
public:
    explicit CSeries(CEngine& engine);

    void OnTcpRepeatTest();
    void OnUdpRepeatTest();
    void OnInfiniteTest();
    void OnStopTest();
    void RunRepeatTest();
    // Tells the user that the test starts when the echo in flight ends.
    void DeferTest(unsigned nID);
    // After a round's report: the next round after the pause, when the series goes on.
    void ContinueSeries();
    void StopGap() { m_timerGap.stop(); }

    // The pause between the rounds of a series; a negative value restores the written one.
    void SetRoundGapMs(int nMs) { m_nRoundGapMs = nMs; }
    int RoundGapMs() const { return m_nRoundGapMs; }

private:
    void StopRoundInFlight();
    void StopPatternInFlight();
    void ResetAfterStop();
    void OnGapElapsed();
    void StartRoundReported();

    CEngine& m_engine;
    QTimer m_timerGap;
    int m_nRoundGapMs = -1; // -1: the written pause
};
