#pragma once

#include "engine/outcome.h"
#include "engine/tcp_round.h"

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <optional>

class CEngine;

// A file round from its start to its report: the send, the echo's stamps and checks, the
// figures, and the bytes that come after it.
class CRoundCycle {
public:
    explicit CRoundCycle(CEngine& engine);

    void ContinueRoundNumbers(int nRoundsBefore);
    void StartRound();
    void SendUdpChunk();
    void FinishRound(bool bUdp);
    // Ends the round in flight as incomplete; returns its log line.
    QString AbandonRound();
    void AddTcpFigures(CRoundOutcome& outcome) const;
    QString TcpStallCause(int nLimitSec);
    // Bytes after a round's end are counted against it.
    void CountStrayEcho(qsizetype nBytes);
    int StrayWaitMs() const;
    void ShowProgressRate();
    // The round whose echo stray bytes are counted against.
    int LastRound() const { return m_nLastRound; }

    // Records a mismatch of the received bytes at nOffset; true when there was one.
    bool CheckEcho(const QByteArray& data, const QByteArray& payload, quint32 nOffset);
    // The same, with the "Data Invalid" box a mismatch shows.
    void CheckEchoShown(const QByteArray& data, const QByteArray& payload, quint32 nOffset);
    // One arrival of a file round's echo: stamped, compared and counted; true when it held a
    // wrong byte. nAt: where the echo belongs when it is not next in line (a UDP round).
    bool TakeFileEcho(const QByteArray& data, quint64 tickRun,
                      std::optional<quint64> nAt = std::nullopt);

private:
    CEngine& m_engine;
    CTcpRoundWatch m_tcpWatch;
    QTimer m_timerTcpSample;        // samples the kernel's view while a TCP round runs
    QByteArray m_chunk;             // the datagram being sent, reused so no send allocates
    int m_nProgressShown = -1;      // the percent the progress window shows in this round
    int m_nLastRound = 0;           // the round whose echo stray bytes are counted against
    quint64 m_nLastRoundEchoed = 0; // its echo so far, strays included
    // The echo clock starts at its first read, and the bytes in or waiting behind that read
    // arrived before it, so they are not in its rate.
    bool m_bEchoClock = false;
    quint64 m_tickEchoClock = 0;
    quint64 m_nEchoUntimed = 0;
    quint64 m_tickLastArrival = 0;
};
