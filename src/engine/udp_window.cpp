/*
 * Matches each echo of a UDP file round to the datagram it answers by comparing its bytes with the
 * file payload at the in-flight offsets. Sent queues a datagram, Take classifies an echo and moves
 * the datagrams it answers into a bounded history, and Overdue returns those whose wait ran out.
 * The history still tells repeats after ClearInFlight.
 */
#include "engine/udp_window.h"

#include <algorithm>
#include <cstring>

namespace {

// Answered datagrams remembered to tell duplicates: enough for a device that repeats late.
constexpr size_t kAnsweredKept = 256;

// The sums are widened to 64 bits so an offset near the quint32 limit cannot wrap past the bounds
// check; a too short echo or payload fails rather than being read past its end.
bool SameBytes(const QByteArray& echo, qsizetype nLen, const QByteArray& payload, quint32 nOffset) {
    return nLen <= echo.size() && nOffset + quint64(nLen) <= quint64(payload.size()) &&
           std::memcmp(echo.constData(), payload.constData() + nOffset, size_t(nLen)) == 0;
}

bool Echoes(const QByteArray& echo, const QByteArray& payload, const CUdpWindow::CDatagram& d) {
    return echo.size() == qsizetype(d.nLen) && SameBytes(echo, d.nLen, payload, d.nOffset);
}

} // namespace

void CUdpWindow::Clear() {
    m_inFlight.clear();
    m_answered.clear();
}

void CUdpWindow::Sent(quint32 nOffset, quint32 nLen, qint64 nNowUs) {
    m_inFlight.push_back({nOffset, nLen, nNowUs, false});
}

void CUdpWindow::Answer(std::deque<CDatagram>::iterator first, int nCount) {
    for (int i = 0; i < nCount; ++i) {
        m_answered.push_back(first[i]);
        if (m_answered.size() > kAnsweredKept)
            m_answered.pop_front();
    }
    m_inFlight.erase(first, first + nCount);
}

CUdpWindow::CMatch CUdpWindow::Take(const QByteArray& echo, const QByteArray& payload) {
    const auto exact = std::find_if(m_inFlight.begin(), m_inFlight.end(),
                                    [&](const CDatagram& d) { return Echoes(echo, payload, d); });
    if (exact != m_inFlight.end()) {
        // The datagram is copied into the match before Answer, because the erase invalidates the
        // iterator it is read through.
        const CMatch match{EMatch::Exact, *exact, 1};
        Answer(exact, 1);
        return match;
    }
    // Tried only after the exact search, so an echo fitting a datagram still in flight answers it
    // even if it also equals an answered one.
    if (CDatagram repeat; IsRepeat(echo, payload, repeat))
        return {EMatch::Duplicate, repeat, 0};
    if (m_inFlight.empty())
        return {EMatch::Stray, {}, 0};
    // A datagram whose bytes the echo begins with: cut short (an empty echo answers the
    // oldest), or followed by more.
    const auto head = std::find_if(m_inFlight.begin(), m_inFlight.end(), [&](const CDatagram& d) {
        // An empty echo compares 0 bytes, so the oldest datagram (offset within the payload)
        // becomes the head and the echo counts as cut to nothing.
        return SameBytes(echo, std::min<qsizetype>(echo.size(), d.nLen), payload, d.nOffset);
    });
    if (head == m_inFlight.end()) {
        // An echo that matches none answers the oldest: a wrong byte or length is its fault.
        const CMatch match{EMatch::Wrong, m_inFlight.front(), 1};
        Answer(m_inFlight.begin(), 1);
        return match;
    }
    if (echo.size() < qsizetype(head->nLen)) {
        const CMatch match{EMatch::Truncated, *head, 1};
        Answer(head, 1);
        return match;
    }
    // Joined with the datagrams sent after it, each whole, when the bytes go on as the payload.
    int nJoined = 1;
    quint64 nEnd = quint64(head->nOffset) + head->nLen;
    // With 100-byte datagrams at 0, 100 and 200 and a 200-byte echo, the loop takes the one at 100
    // (200 <= 200) and stops at 200 (300 > 200): nEnd is 200, two joined.
    for (auto next = head + 1; next != m_inFlight.end() && next->nOffset == nEnd &&
                               nEnd + next->nLen <= quint64(echo.size()) + head->nOffset;
         ++next) {
        nEnd += next->nLen;
        ++nJoined;
    }
    // The joined lengths must fill the echo exactly and every byte must match; a 250-byte echo in
    // the example above is TooLong and answers only the head.
    const bool bMerged = nJoined > 1 && nEnd - head->nOffset == quint64(echo.size()) &&
                         SameBytes(echo, echo.size(), payload, head->nOffset);
    const CMatch match{bMerged ? EMatch::Merged : EMatch::TooLong, *head, bMerged ? nJoined : 1};
    Answer(head, match.nAnswered);
    return match;
}

bool CUdpWindow::IsRepeat(const QByteArray& echo, const QByteArray& payload,
                          CDatagram& datagram) const {
    const auto repeat = std::find_if(m_answered.rbegin(), m_answered.rend(),
                                     [&](const CDatagram& d) { return Echoes(echo, payload, d); });
    if (repeat == m_answered.rend())
        return false;
    datagram = *repeat;
    return true;
}

std::vector<CUdpWindow::CDatagram> CUdpWindow::Overdue(qint64 nNowUs, int nWaitMs) {
    std::vector<CDatagram> overdue;
    for (CDatagram& d : m_inFlight) {
        if (nNowUs - d.nSentUs < qint64(nWaitMs) * 1000)
            continue;
        // The copy is taken before bResent is set, so the caller sees false on a datagram's first
        // loss and true on each later one.
        overdue.push_back(d);
        d.nSentUs = nNowUs;
        d.bResent = true;
    }
    return overdue;
}
