#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <deque>
#include <vector>

// The datagrams of a UDP file round still owed their echo, each at its own offset, and the
// last ones answered, so every echo is matched to the datagram it answers: a duplicate, a cut
// or a joined echo is named at its datagram's offset and shifts no later compare.
class CUdpWindow {
public:
    struct CDatagram {
        quint32 nOffset = 0;
        quint32 nLen = 0;
        qint64 nSentUs = 0;
        bool bResent = false; // its wait ran out once: it counts as lost
    };
    enum class EMatch {
        Exact,     // the echo of a datagram in flight, byte for byte
        Truncated, // the first bytes of a datagram in flight, and no more
        Merged,    // a datagram in flight and the ones after it, joined in one echo
        TooLong,   // a datagram in flight, with bytes after it that belong to none
        Wrong,     // taken as the oldest datagram's echo, which it does not match
        Duplicate, // a second echo of the datagram answered already
        Stray,     // nothing is in flight
    };
    struct CMatch {
        EMatch nMatch = EMatch::Stray;
        CDatagram datagram; // the one answered (the first of a merge) or repeated
        int nAnswered = 0;  // datagrams the echo answered: more than one for a merge
    };

    void Clear();
    // The round is over: nothing is owed, but a repeat of an answered datagram is still known.
    void ClearInFlight() { m_inFlight.clear(); }
    bool IsEmpty() const { return m_inFlight.empty(); }
    int Size() const { return int(m_inFlight.size()); }
    void Sent(quint32 nOffset, quint32 nLen, qint64 nNowUs);
    // Which datagram an echo answers; the ones it answers leave the window.
    CMatch Take(const QByteArray& echo, const QByteArray& payload);
    // Whether an echo repeats an answered datagram, and which.
    bool IsRepeat(const QByteArray& echo, const QByteArray& payload, CDatagram& datagram) const;
    // The datagrams with no echo for nWaitMs at nNowUs, their clocks restarted for the resend.
    std::vector<CDatagram> Overdue(qint64 nNowUs, int nWaitMs);

private:
    void Answer(std::deque<CDatagram>::iterator first, int nCount);

    std::deque<CDatagram> m_inFlight; // in the order sent, so in offset order
    std::deque<CDatagram> m_answered; // the last ones, a few windows' worth
};

// What the datagrams of one UDP file round went through.
struct CUdpTally {
    quint64 nDatagrams = 0;  // sent, resends aside
    quint64 nLost = 0;       // no echo within the wait, each counted once
    quint64 nDuplicated = 0; // echoes of a datagram answered already
    quint64 nFaults = 0;     // echoes named in the log: repeated, cut, joined, long or wrong
    std::vector<quint32> lostOffsets;
};
