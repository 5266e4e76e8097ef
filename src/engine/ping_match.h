#pragma once

#include <QtGlobal>
#include <deque>
#include <optional>
#include <vector>

// Which send of the ping a reply answers. Every send carries the same pattern, so a reply
// names no datagram: it is timed only when one datagram can be its cause (Karn's rule), and
// replies past the round's first are late (a send still owed one) or duplicates.
class CPingMatch {
public:
    enum class EReply {
        Answer,    // the round's reply: its result line
        Late,      // a reply to a send that was declared lost or belongs to an earlier round
        Duplicate, // a reply no send still owes
    };
    struct CReply {
        EReply nKind = EReply::Answer;
        std::optional<quint64> nRttTicks; // an answer that only one send can explain
    };

    void Clear();
    // A send at tick: the round's first, or the same round's datagram again after a loss.
    void Sent(quint64 tick, bool bResend);
    // A reply that arrived at tick; a send older than nHorizonTicks owes no reply any more.
    CReply Reply(quint64 tick, quint64 nHorizonTicks);

private:
    std::vector<quint64> m_roundSends; // the round in flight's sends
    bool m_bAnswered = false;
    std::deque<quint64> m_owed; // earlier sends whose reply may still come, oldest first
};

// What a ping has heard so far, for its summary.
struct CPingTally {
    quint64 nReplies = 0;    // result lines: each round's first reply
    quint64 nLosses = 0;     // loss lines
    quint64 nLate = 0;       // replies to a datagram declared lost or of an earlier round
    quint64 nDuplicates = 0; // replies no datagram owed
    quint64 nTimed = 0;      // replies that gave a round trip
    double dRttMinUs = 0;
    double dRttMaxUs = 0;
    double dRttSumUs = 0;

    void AddRtt(double dUs);
};
