#pragma once

#include "engine/outcome.h"
#include "engine/udp_window.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

class CEngine;

// A UDP file round: its datagrams in flight, their echoes, and the resends of the lost.
class CUdpWindowRound {
public:
    explicit CUdpWindowRound(CEngine& engine);

    // nDatagrams in flight (1: stop and wait); one with no echo for nWaitMs is sent again.
    void SetWindow(int nDatagrams, int nWaitMs) {
        m_nUdpWindowSize = nDatagrams;
        m_nUdpWaitMs = nWaitMs;
    }
    // A round starts with none of its datagrams sent again.
    void ClearResent() { m_nUdpResent = 0; }
    void StartUdpWindow();
    void TakeWindowEcho(const QByteArray& data, quint64 tickRun);
    void StopUdpWindow();
    // An echo after its round that repeats one of the round's datagrams: named, not counted.
    bool TakeLateRepeat(const QByteArray& data);
    void AddUdpFigures(CRoundOutcome& outcome) const;
    // The round trip of the round's fastest datagram echoed without a resend, in ms; negative
    // when none was. A round whose first datagram was lost times its first echo from a wait.
    double FastestEchoMs() const { return m_dFastestEchoMs; }
    // The round's datagram totals in the log.
    void ReportUdpFaults(int nRound);

private:
    void FillUdpWindow();
    void TakeDatagramEcho(const QByteArray& data, quint64 tickRun, const CUdpWindow::CDatagram& d);
    void TakeWrongEcho(const QByteArray& data, quint64 tickRun, const CUdpWindow::CDatagram& d);
    void LogDatagramFault(const QString& strLine);
    void OnUdpLossCheck();
    qint64 NowUs() const { return m_clockUdpWindow.nsecsElapsed() / 1000; }

    CEngine& m_engine;
    int m_nUdpWindowSize = 1; // 1: the written stop-and-wait
    int m_nUdpWaitMs = 1000;
    CUdpWindow m_udpWindow;
    quint64 m_nUdpResent = 0; // the round's datagrams sent again after their wait
    CUdpTally m_udpTally;
    QTimer m_timerUdpLoss;
    QElapsedTimer m_clockUdpWindow; // the window's send times
    double m_dFastestEchoMs = -1;
};
