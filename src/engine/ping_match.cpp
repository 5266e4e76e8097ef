/*
 * Matches ping replies to sends and keeps the tallies a ping prints. CPingMatch holds the current
 * round's send ticks and a queue of older sends that may still be answered. Sent starts a round or
 * adds a resend to it, and Reply sorts each arrival into an answer, a late reply or a duplicate.
 */
#include "engine/ping_match.h"

#include <algorithm>

void CPingMatch::Clear() {
    m_roundSends.clear();
    m_owed.clear();
    m_bAnswered = false;
}

void CPingMatch::Sent(quint64 tick, bool bResend) {
    if (!bResend) {
        m_roundSends.clear();
        m_bAnswered = false;
    }
    m_roundSends.push_back(tick);
}

CPingMatch::CReply CPingMatch::Reply(quint64 tick, quint64 nHorizonTicks) {
    // Sends older than the horizon are dropped, oldest first. The tick > front test keeps the
    // unsigned subtraction from wrapping.
    while (!m_owed.empty() && tick > m_owed.front() && tick - m_owed.front() > nHorizonTicks)
        m_owed.pop_front();
    if (!m_bAnswered && !m_roundSends.empty()) {
        m_bAnswered = true;
        CReply reply;
        // A round trip is measured only when the round had exactly one send and no older send is
        // still owed; a round sent twice is answered but not timed.
        if (m_roundSends.size() == 1 && m_owed.empty())
            reply.nRttTicks = tick > m_roundSends.front() ? tick - m_roundSends.front() : 0;
        // Of a datagram sent more than once, one send is answered; the others may still be.
        m_owed.insert(m_owed.end(), m_roundSends.begin(), m_roundSends.end() - 1);
        return reply;
    }
    if (m_owed.empty())
        return {EReply::Duplicate, std::nullopt};
    // A later reply retires the oldest send still owed.
    m_owed.pop_front();
    return {EReply::Late, std::nullopt};
}

void CPingTally::AddRtt(double dUs) {
    // The first sample sets both the minimum and the maximum; after that they only widen.
    dRttMinUs = nTimed == 0 ? dUs : std::min(dRttMinUs, dUs);
    dRttMaxUs = nTimed == 0 ? dUs : std::max(dRttMaxUs, dUs);
    dRttSumUs += dUs;
    ++nTimed;
}
