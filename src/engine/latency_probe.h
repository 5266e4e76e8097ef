#pragma once

#include "engine/rtt_histogram.h"
#include "net/winsock_control.h"

#include <QObject>
#include <QTimer>
#include <deque>
#include <memory>
#include <vector>

// What a latency run sends: where, how many, how often, how big, and how long it waits.
struct CLatencyParams {
    bool bTcp = false;
    QString strHost;
    quint16 nPort = 0;
    quint64 nCount = 1000;      // requests to send; 0: for nDurationMs, or until Stop
    qint64 nDurationMs = 0;     // with nCount 0: stop sending after this long
    qint64 nIntervalUs = 10000; // from one send to the next
    int nSize = 64;             // bytes of one request, header included
    int nWaitMs = 1000;         // a request with no right echo by then is lost
    int nWindow = 1;            // requests in flight at most
    int nStallSec = 0;          // TCP: echo owed and no byte of it this long fails; 0 never
};

// Every request sent ends received or lost, so sent = received + lost at every end of a run;
// the other counts are echoes that credit nothing (reordered ones are received too).
struct CLatencyCounts {
    quint64 nSent = 0;
    quint64 nReceived = 0;   // a right echo within the wait: these are timed
    quint64 nLost = 0;       // no right echo within the wait, or none by Stop or a failure
    quint64 nLate = 0;       // a right echo after its wait (its request is lost)
    quint64 nDuplicated = 0; // UDP: a second echo of one request
    quint64 nReordered = 0;  // received after the echo of a request sent later
    quint64 nCorrupted = 0;  // an echo that is not a request sent, byte for byte; over TCP
                             // also a second echo, which the stream cannot carry
    double dSendSpanSec = 0; // from the first request sent to the last
};

// The latency test: requests carrying a sequence number and a send stamp in a verified
// payload, one at a time or a window of them, timed on the time-stamp counter; every echo
// is matched to its own request, so a late or repeated one never times another.
class CLatencyProbe : public QObject {
    Q_OBJECT
public:
    // Sequence number, send stamp and a check of both; counting bytes follow.
    static constexpr int kHeaderSize = 20;
    static constexpr int kMaxWindow = 1024;

    // Times with this rate of the counter (the calibration, or an estimate).
    explicit CLatencyProbe(quint64 nTicksPerSec, QObject* pParent = nullptr);
    ~CLatencyProbe() override;

    // Opens the link and sends; the run ends with Finished, or with Failed if the link fails.
    void Start(const CLatencyParams& params);
    // Source address, buffers and mark of the sockets the next Start makes.
    void SetSocketSettings(const CSocketSettings& settings) { m_sockets = settings; }
    // Sends no more; requests still in flight count as lost. Finished follows.
    void Stop();
    bool IsRunning() const { return m_bRunning; }
    qsizetype InFlight() const { return qsizetype(m_inFlight.size()); }

    const CLatencyParams& Params() const { return m_params; }
    const CLatencyCounts& Counts() const { return m_counts; }
    const CRttHistogram& Histogram() const { return m_histogram; }
    // The socket settings asked for, as the link's socket holds them; none before it is bound.
    QList<CSettingReadBack> AppliedSettings() const;

    static QByteArray MakeRequest(quint64 nSeq, quint64 tickSent, int nSize);
    // The sequence number and stamp of a request's echo; false when its bytes are not a
    // request's, or not nSize of them.
    static bool ReadRequest(const char* p, qsizetype nLen, int nSize, quint64& nSeq,
                            quint64& tickSent);

Q_SIGNALS:
    // The link is up and the first request goes out.
    void Linked();
    void Sampled(quint64 nSeq, quint64 nRttNs);
    void Failed(const QString& strReason);
    // Emitted once, from the event loop, when every request is answered, lost or given up.
    void Finished();

private:
    struct CRequest {
        quint64 nSeq;
        quint64 tickSent;
    };
    enum EHistory : quint8 { Unknown, Answered, Expired, LateAnswered };

    void OnConnected();
    void OnDataArrival(long nBytesTotal);
    void OnError(int nNumber, const QString& strDescription);
    // tickArrival: when the echo came in, by the kernel's stamp where there is one.
    void TakeEcho(const char* p, qsizetype nLen, quint64 tickArrival, quint64 tickNow);
    void Pump();
    void Expire(quint64 tickNow);
    void LoseInFlight();
    bool MaySend(quint64 tickNow) const;
    void SendOne(quint64 tickNow);
    bool SentAll(quint64 tickNow) const;
    quint64 SlotOf(quint64 nIndex) const;
    qint64 EchoOwed() const;
    bool Stalled(quint64 tickNow) const;
    void Schedule(quint64 tickNow);
    void Fail(const QString& strReason);
    void End();
    EHistory& History(quint64 nSeq);
    quint64 TicksOfUs(qint64 nUs) const;

    quint64 m_nTicksPerSec;
    CLatencyParams m_params;
    CLatencyCounts m_counts;
    CRttHistogram m_histogram;
    std::unique_ptr<CMSWinsockControl> m_pSocket;
    CSocketSettings m_sockets;
    QTimer m_timer;
    std::deque<CRequest> m_inFlight; // in send order, so the oldest expires first
    std::vector<EHistory> m_history; // recent requests that left flight, by sequence number
    QByteArray m_stream;             // TCP: echo bytes not yet a whole request
    quint64 m_nNextSeq = 1;
    quint64 m_nHighestSeq = 0;      // of the echoes received so far
    quint64 m_tickStart = 0;        // the first request's send, where the schedule starts
    double m_dIntervalTicks = 0;    // request i is due at m_tickStart + i times this
    quint64 m_nEchoedBytes = 0;     // TCP: stream bytes received
    quint64 m_tickLastProgress = 0; // TCP: the last echo byte, or the send that was first owed
    quint64 m_tickTimerDue = 0;     // when the running timer fires
    bool m_bRunning = false;
    bool m_bSending = false;
};
