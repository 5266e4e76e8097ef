#pragma once

#include "engine/probe_report.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>
#include <functional>
#include <optional>
#include <vector>

class QHostInfo;

// The UDP half of the device probe: round trips, the largest datagram echoed whole, the size
// the device cuts datagrams to, whether it joins datagrams, the burst it takes without loss,
// and where its answers come from. Reads on an unconnected socket, so a reply from another
// address or port is seen and told.
class CUdpProbe : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxDatagram = 65507;
    static constexpr int kRoundTrips = 5;
    static constexpr int kRoundTripSize = 16;
    static constexpr int kMergeSize = 100;
    static constexpr int kBurstSize = 64;
    static constexpr int kMaxBurst = 256;
    // Ticks of 100 ms the connected socket waits for a refusal before the tries start.
    static constexpr int kAimTicks = 2;

    CUdpProbe(CProbeSide& side, QObject* pParent = nullptr);
    ~CUdpProbe() override;

    // nTimeoutMs bounds the wait for the first answer; later waits follow the round trip.
    void Start(const QString& strHost, quint16 nPort, int nTimeoutMs);
    // Ends at once; Finished is not emitted.
    void Cancel();

Q_SIGNALS:
    void Step(const QString& strWhat);
    void Finished();

private:
    // Datagrams sent together and what came back of each: -1 nothing, else the bytes.
    struct CTry {
        std::vector<QByteArray> sent;
        std::vector<int> answered;
        bool bMerged = false;
        bool bWaitFull = false; // wait out the time even once every datagram is answered
        int nSendFailed = 0;    // datagrams our own socket refused
        bool AllWhole() const;
        // What came back of datagram i; -1 also when our socket refused to send it.
        int Answer(size_t i) const { return i < answered.size() ? answered[i] : -1; }
    };

    void OnLookedUp(const QHostInfo& info);
    void OnReadyRead();
    void Credit(const QByteArray& reply, const QHostAddress& from, quint16 nFromPort);
    void Send(const std::vector<int>& sizes, int nWaitMs, bool bWaitFull,
              std::function<void()> then);
    void OnTryOver();
    QByteArray MakeDatagram(int nSize);

    void TimeRoundTrips();
    void TimeRoundTrip();
    void SearchLargest();
    void TryMerge();
    void GrowBurst();
    void AddSourceFinding();
    void End(const QString& strError = QString());

    CProbeSide& m_side;
    QUdpSocket m_socket;
    QUdpSocket m_aimed; // connected, for the ICMP error an unconnected socket never sees
    QTimer m_aimTimer;
    int m_nAimTicks = 0;
    bool m_bAimDone = false;
    QTimer m_wait;
    QElapsedTimer m_clock;
    bool m_bRunning = false;
    int m_nLookupId = -1;
    QHostAddress m_address;
    quint16 m_nPort = 0;
    int m_nTimeoutMs = 0;
    int m_nTryWaitMs = 0; // a try's wait, from the round trip
    quint32 m_nSeq = 0;
    CTry m_try;
    std::function<void()> m_then;

    std::vector<qint64> m_rttNs;
    // The search: lo echoed whole, hi did not (kMaxDatagram + 1 until tried).
    int m_nLo = 0;
    int m_nHi = kMaxDatagram + 1;
    int m_nTries = 0;
    bool m_bRetried = false;
    std::optional<int> m_nTruncatesTo;
    int m_nTruncatedSize = 0;
    int m_nBurstGood = 1;
    int m_nBurstBad = 0; // 0: none lost yet
    bool m_bOwnBufferFull = false;
    std::optional<QString> m_otherSource; // the first other address an answer came from
};
