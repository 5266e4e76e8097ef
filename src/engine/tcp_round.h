#pragma once

#include "net/tcp_info.h"

#include <QJsonObject>
#include <QString>
#include <optional>

// What the kernel saw of one TCP round: the link's parameters as negotiated with the device,
// and what held the sender while the round ran. A figure the kernel does not give is empty.
struct CTcpRoundInfo {
    quint32 nMss = 0;
    quint32 nPeerWscale = 0;
    bool bWscale = false;
    bool bSack = false;
    bool bTimestamps = false;
    quint32 nRetransmits = 0; // during the round
    quint32 nRttUs = 0;
    quint32 nRttVarUs = 0;
    // Shares of the round's busy sending time held by the device's window, by our own buffer;
    // empty when the kernel timed no busy time (a round shorter than its clock's tick).
    std::optional<double> dRwndLimitedPct;
    std::optional<double> dSndbufLimitedPct;
    std::optional<quint32> nPeerWindowMin; // the smallest window the device advertised
    std::optional<double> dDeliveryMbps;
};

// Samples the kernel's view of a TCP link over one round: at its start, while it runs and at
// its end, and says what a stalled round waits for.
class CTcpRoundWatch {
public:
    void Begin(const std::optional<CTcpInfoSample>& sample);
    void Add(const std::optional<CTcpInfoSample>& sample);
    // The round's figures up to sample (its end); empty when the kernel gave none.
    std::optional<CTcpRoundInfo> Figures(const std::optional<CTcpInfoSample>& sample) const;
    // Why the echo of a round made no progress for nLimitSec, from the kernel's view now;
    // empty when it does not tell. nSent: bytes the kernel took of nPayload.
    QString StallCause(const std::optional<CTcpInfoSample>& sample, quint64 nSent, quint64 nPayload,
                       quint64 nEchoed, int nLimitSec);

private:
    std::optional<CTcpInfoSample> m_first;
    std::optional<quint32> m_nWindowMin;
    quint32 m_nWindowMax = 0;
    qint64 m_nZeroWindowSinceUs = -1;      // the device's window has been zero since; -1: it is not
    std::optional<quint64> m_nAckedAtZero; // the bytes acknowledged when it shut
};

// The one-line reading of a round: "the device's receive window held the sender 62 % of the
// round; 0 retransmits; MSS 1460, window scale 1, no SACK, no timestamps".
QString TcpReading(const CTcpRoundInfo& info);
// The round's tcp_info object of the JSON reports.
QJsonObject TcpInfoJson(const CTcpRoundInfo& info);
