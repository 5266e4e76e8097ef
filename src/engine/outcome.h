#pragma once

#include "engine/tcp_round.h"

#include <QMetaType>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// What the engine tells its faces happened, so no face has to read a message or a log line
// to decide a verdict.

// A mismatch found by the echo compare: where, and what was expected and received.
struct CEchoMismatch {
    quint32 nOffset = 0;
    std::uint8_t byExpected = 0;
    std::uint8_t byReceived = 0;
};

// The mismatches of one round or pattern test: exact totals, the first few in detail.
struct CMismatchTally {
    static constexpr size_t kMaxDetails = 100;
    std::vector<CEchoMismatch> details; // the first kMaxDetails mismatching arrivals
    quint64 nArrivals = 0;              // arrivals that held at least one wrong byte
    quint64 nBytes = 0;                 // wrong bytes over all of them
    bool IsEmpty() const { return nArrivals == 0; }
};

enum class ELinkFailure {
    Refused,      // nothing listens at the peer's port
    Reset,        // the peer reset the connection
    ClosedByPeer, // the peer closed the connection while an echo was owed
    Unreachable,  // no route, or the peer does not answer
    NameNotFound, // the host name does not resolve
    Other,
};

enum class ERoundVerdict {
    Verified,   // every byte came back as sent
    Mismatched, // at least one echoed byte differed
    TooLong,    // all bytes matched, but more came back than were sent
    TooShort,   // all bytes matched, but fewer came back than were sent
    Incomplete, // the round was stopped before its echo ended
};

struct CRoundOutcome {
    int nRound = 0;
    bool bUdp = false;
    ERoundVerdict nVerdict = ERoundVerdict::Verified;
    quint64 nFileSize = 0;
    quint64 nSent = 0;
    quint64 nEchoed = 0;
    double dSendSec = 0;
    double dSendMbps = 0;
    double dRecvSec = 0;
    double dRecvMbps = 0;
    CMismatchTally mismatches;
    bool bFileChanged = false; // the test file was written to or cut while it was mapped
    quint64 nResent = 0;       // UDP: datagrams sent again after no echo in the wait
    // UDP: each datagram with no echo within the wait counts once as lost (and is sent again);
    // a second echo of a datagram counts as a duplicate and adds no echoed bytes.
    static constexpr size_t kMaxLostOffsets = 20;
    quint64 nDatagrams = 0;           // datagrams the round sent, resends aside
    quint64 nLost = 0;                // datagrams with no echo within the wait
    quint64 nDuplicated = 0;          // echoes of a datagram answered already
    std::vector<quint32> lostOffsets; // the first kMaxLostOffsets lost datagrams' offsets
    // From the first byte handed to the socket to the last byte verified, over the bytes sent.
    double dRoundTripSec = 0;
    double dRoundTripMbps = 0;
    // Bytes that arrived after the echo clock started: none when the echo came in one go,
    // and then dRecvMbps is no figure.
    quint64 nEchoTimed = 0;
    std::optional<CTcpRoundInfo> tcpInfo; // TCP: the kernel's view of the round
    // TCP, a round stopped while its echo stood still: what it waited for, when the kernel tells.
    QString strStallCause;
    bool IsEchoTimed() const { return nEchoTimed > 0 && dRecvSec > 0; }
};

enum class EPingReply {
    Ok,        // the whole pattern came back unchanged
    Corrupted, // the right length, with wrong bytes
    WrongSize, // shorter or longer than the pattern
    Empty,     // a datagram with no bytes
};

// What a socket error number means for the link.
ELinkFailure LinkFailureOf(int nError);

// The verdict of a round from what it sent, what came back and what differed.
ERoundVerdict JudgeRound(quint64 nSent, quint64 nEchoed, const CMismatchTally& mismatches);

Q_DECLARE_METATYPE(CRoundOutcome)
Q_DECLARE_METATYPE(CMismatchTally)
Q_DECLARE_METATYPE(EPingReply)
Q_DECLARE_METATYPE(ELinkFailure)
