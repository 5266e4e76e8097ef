#include "engine/tcp_round.h"

#include <QJsonValue>
#include <algorithm>

namespace {

// The kernel dates acknowledgements in its own ticks: this much younger than a stall still
// counts as none within it.
constexpr qint64 kClockSlackMs = 100;

// A share of the busy time the kernel counted between two samples.
std::optional<double> SharePct(const std::optional<quint64>& nPartEnd,
                               const std::optional<quint64>& nPartStart,
                               const std::optional<quint64>& nBusyEnd,
                               const std::optional<quint64>& nBusyStart) {
    if (!nPartEnd || !nPartStart || !nBusyEnd || !nBusyStart || *nBusyEnd <= *nBusyStart)
        return std::nullopt;
    const double dPart = double(*nPartEnd - std::min(*nPartStart, *nPartEnd));
    return std::min(100.0, 100.0 * dPart / double(*nBusyEnd - *nBusyStart));
}

template <typename T> QJsonValue OrNull(const std::optional<T>& value) {
    return value ? QJsonValue(double(*value)) : QJsonValue(QJsonValue::Null);
}

} // namespace

void CTcpRoundWatch::Begin(const std::optional<CTcpInfoSample>& sample) {
    m_first = sample;
    m_nWindowMin.reset();
    m_nWindowMax = 0;
    m_nZeroWindowSinceUs = -1;
    Add(sample);
}

void CTcpRoundWatch::Add(const std::optional<CTcpInfoSample>& sample) {
    if (!sample || !sample->nPeerWindow)
        return;
    const quint32 nWindow = *sample->nPeerWindow;
    m_nWindowMin = m_nWindowMin ? std::min(*m_nWindowMin, nWindow) : nWindow;
    m_nWindowMax = std::max(m_nWindowMax, nWindow);
    // A device that still reads opens its window between samples, taking bytes each time: its
    // window is shut afresh, not still.
    if (nWindow != 0)
        m_nZeroWindowSinceUs = -1;
    else if (m_nZeroWindowSinceUs < 0 || sample->nBytesAcked != m_nAckedAtZero) {
        m_nZeroWindowSinceUs = sample->nWhenUs;
        m_nAckedAtZero = sample->nBytesAcked;
    }
}

std::optional<CTcpRoundInfo>
CTcpRoundWatch::Figures(const std::optional<CTcpInfoSample>& sample) const {
    if (!sample)
        return std::nullopt;
    // A round whose start the kernel did not tell has no deltas: its shares stay empty.
    const CTcpInfoSample& first = m_first ? *m_first : *sample;
    CTcpRoundInfo info;
    info.nMss = sample->nMss;
    info.nPeerWscale = sample->nPeerWscale;
    info.bWscale = sample->bWscale;
    info.bSack = sample->bSack;
    info.bTimestamps = sample->bTimestamps;
    info.nRetransmits =
        sample->nTotalRetrans - std::min(first.nTotalRetrans, sample->nTotalRetrans);
    info.nRttUs = sample->nRttUs;
    info.nRttVarUs = sample->nRttVarUs;
    info.dRwndLimitedPct =
        SharePct(sample->nRwndLimitedUs, first.nRwndLimitedUs, sample->nBusyUs, first.nBusyUs);
    info.dSndbufLimitedPct =
        SharePct(sample->nSndbufLimitedUs, first.nSndbufLimitedUs, sample->nBusyUs, first.nBusyUs);
    info.nPeerWindowMin = m_nWindowMin;
    if (sample->nPeerWindow)
        info.nPeerWindowMin =
            std::min(m_nWindowMin.value_or(*sample->nPeerWindow), *sample->nPeerWindow);
    if (sample->nDeliveryRateBps)
        info.dDeliveryMbps = double(*sample->nDeliveryRateBps) * 8 / 1048576;
    return info;
}

QString CTcpRoundWatch::StallCause(const std::optional<CTcpInfoSample>& sample, quint64 nSent,
                                   quint64 nPayload, quint64 nEchoed, int nLimitSec) {
    if (!sample)
        return QString();
    Add(sample);
    // A device that stopped reading and one that hangs with its window shut look alike to the
    // kernel (its probes of a zero window count up either way): the window is the word we have.
    // Shut for less than half the stall, it is a device that reads too slowly.
    const qint64 nShutUs = m_nZeroWindowSinceUs >= 0 ? sample->nWhenUs - m_nZeroWindowSinceUs : -1;
    if (nShutUs >= 0 && nShutUs * 2 >= qint64(nLimitSec) * 1000000) {
        const qint64 nSec = (nShutUs + 500000) / 1000000;
        return QStringLiteral("the device advertised a zero window for %1 s: it stopped reading")
            .arg(std::max<qint64>(nSec, 1));
    }
    const qint64 nAckAgeMs = sample->nLastAckRecvMs;
    if (sample->nUnacked > 0 && nAckAgeMs + kClockSlackMs >= qint64(nLimitSec) * 1000)
        return QStringLiteral("nothing was acknowledged for %1 s")
            .arg(std::max<qint64>(1, (nAckAgeMs + 500) / 1000));
    const bool bAllAcked =
        nSent == nPayload && sample->nUnacked == 0 && sample->nNotSentBytes.value_or(0) == 0;
    if (bAllAcked && nEchoed < nSent)
        return QStringLiteral("the device acknowledged all %1 bytes but echoed only %2")
            .arg(nSent)
            .arg(nEchoed);
    // Acknowledged as it goes, yet never more than a small window on its way.
    const bool bWindowFull = sample->nPeerWindow && sample->nUnacked > 0 &&
                             quint64(sample->nUnacked) * sample->nMss >= *sample->nPeerWindow;
    if (bWindowFull || nShutUs >= 0)
        return QStringLiteral("the device's window is %1 bytes: at most %1 in flight")
            .arg(m_nWindowMax);
    return QString();
}

QString TcpReading(const CTcpRoundInfo& info) {
    const QString strHeld =
        info.dRwndLimitedPct
            ? QStringLiteral("the device's receive window held the sender %1 % of the round")
                  .arg(qRound(*info.dRwndLimitedPct))
            : QStringLiteral("the round was too short for the kernel to time what held the sender");
    const QString strScale = info.bWscale ? QStringLiteral("window scale %1").arg(info.nPeerWscale)
                                          : QStringLiteral("no window scale");
    return QStringLiteral("%1; %2 retransmits; MSS %3, %4, %5, %6")
        .arg(strHeld)
        .arg(info.nRetransmits)
        .arg(info.nMss)
        .arg(strScale, info.bSack ? QStringLiteral("SACK") : QStringLiteral("no SACK"),
             info.bTimestamps ? QStringLiteral("timestamps") : QStringLiteral("no timestamps"));
}

QJsonObject TcpInfoJson(const CTcpRoundInfo& info) {
    return QJsonObject{{QStringLiteral("mss"), qint64(info.nMss)},
                       {QStringLiteral("window_scaling"), info.bWscale},
                       {QStringLiteral("peer_window_scale"), qint64(info.nPeerWscale)},
                       {QStringLiteral("sack"), info.bSack},
                       {QStringLiteral("timestamps"), info.bTimestamps},
                       {QStringLiteral("retransmits"), qint64(info.nRetransmits)},
                       {QStringLiteral("rtt_us"), qint64(info.nRttUs)},
                       {QStringLiteral("rttvar_us"), qint64(info.nRttVarUs)},
                       {QStringLiteral("rwnd_limited_percent"), OrNull(info.dRwndLimitedPct)},
                       {QStringLiteral("sndbuf_limited_percent"), OrNull(info.dSndbufLimitedPct)},
                       {QStringLiteral("peer_window_min"), OrNull(info.nPeerWindowMin)},
                       {QStringLiteral("delivery_rate_mbps"), OrNull(info.dDeliveryMbps)}};
}
