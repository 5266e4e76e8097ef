#include "engine/udp_window.h"

#include <algorithm>
#include <cstring>

namespace {

// Answered datagrams remembered to tell duplicates: enough for a device that repeats late.
constexpr size_t kAnsweredKept = 256;

bool Echoes(const QByteArray& echo, const QByteArray& payload, const CUdpWindow::CDatagram& d) {
    return echo.size() == qsizetype(d.nLen) &&
           std::memcmp(echo.constData(), payload.constData() + d.nOffset, d.nLen) == 0;
}

} // namespace

void CUdpWindow::Clear() {
    m_inFlight.clear();
    m_answered.clear();
}

void CUdpWindow::Sent(quint32 nOffset, quint32 nLen, qint64 nNowMs) {
    m_inFlight.push_back({nOffset, nLen, nNowMs});
}

CUdpWindow::EMatch CUdpWindow::Take(const QByteArray& echo, const QByteArray& payload,
                                    CDatagram& datagram) {
    const auto exact = std::find_if(m_inFlight.begin(), m_inFlight.end(),
                                    [&](const CDatagram& d) { return Echoes(echo, payload, d); });
    const bool bDuplicate =
        exact == m_inFlight.end() &&
        std::any_of(m_answered.begin(), m_answered.end(),
                    [&](const CDatagram& d) { return Echoes(echo, payload, d); });
    if (bDuplicate)
        return EMatch::Duplicate;
    if (m_inFlight.empty())
        return EMatch::Stray;
    // An echo that matches none answers the oldest: a wrong byte or length is its fault.
    const bool bExact = exact != m_inFlight.end();
    const auto taken = bExact ? exact : m_inFlight.begin();
    datagram = *taken;
    m_inFlight.erase(taken);
    m_answered.push_back(datagram);
    if (m_answered.size() > kAnsweredKept)
        m_answered.pop_front();
    return bExact ? EMatch::Exact : EMatch::Wrong;
}

std::vector<CUdpWindow::CDatagram> CUdpWindow::Overdue(qint64 nNowMs, int nWaitMs) {
    std::vector<CDatagram> overdue;
    for (CDatagram& d : m_inFlight) {
        if (nNowMs - d.nSentMs < nWaitMs)
            continue;
        overdue.push_back(d);
        d.nSentMs = nNowMs;
    }
    return overdue;
}
