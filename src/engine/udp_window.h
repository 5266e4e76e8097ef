#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <deque>
#include <optional>
#include <vector>

// The datagrams of a windowed UDP round still owed their echo, each at its own offset, and
// the last ones answered, so a duplicate is told from a wrong echo.
class CUdpWindow {
public:
    struct CDatagram {
        quint32 nOffset = 0;
        quint32 nLen = 0;
        qint64 nSentMs = 0;
    };
    enum class EMatch {
        Exact,     // the echo of a datagram in flight, byte for byte
        Wrong,     // taken as the oldest datagram's echo, which it does not match
        Duplicate, // a second echo of a datagram answered already
        Stray,     // nothing is in flight
    };

    void Clear();
    bool IsEmpty() const { return m_inFlight.empty(); }
    int Size() const { return int(m_inFlight.size()); }
    void Sent(quint32 nOffset, quint32 nLen, qint64 nNowMs);
    // Which datagram an echo answers; for Exact and Wrong it leaves the window.
    EMatch Take(const QByteArray& echo, const QByteArray& payload, CDatagram& datagram);
    // The datagrams with no echo for nWaitMs at nNowMs, their clocks restarted for the resend.
    std::vector<CDatagram> Overdue(qint64 nNowMs, int nWaitMs);

private:
    std::deque<CDatagram> m_inFlight;
    std::deque<CDatagram> m_answered; // the last ones, a few windows' worth
};
