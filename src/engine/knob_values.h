#pragma once

#include "engine/generated_payload.h"
#include "net/socket_settings.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The options that shape what a test sends and how its sockets are set up: a generated
// payload in place of a file, the source address, datagram and write sizes, socket options
// and pacing. Every default keeps the tester as it always was.
enum EKnobOptions : unsigned {
    kPayloadKnobs = 1, // --bytes, --payload
    kBindKnob = 2,     // --bind
    kSocketKnobs = 4,  // --sndbuf, --rcvbuf, --tos, --dscp
    kTcpKnobs = 8,     // --write-size, --nodelay, --mss
    kUdpKnobs = 16,    // --datagram-size, --window, --wait-ms
    kRateKnob = 32,    // --rate
    kListenBind = 64,  // with kBindKnob: --bind is also the address --listen listens on
};

struct CKnobs {
    std::optional<CPayloadSpec> payload; // generated, in place of a file
    CSocketSettings sockets;
    quint32 nDatagramSize = 0; // UDP file rounds; 0 the usual size
    int nUdpWindow = 1;        // UDP file rounds: datagrams in flight
    int nWaitMs = 1000;        // how long a datagram waits for its echo before it counts lost

    bool IsDefault() const;
};

// The text given for a knob, by its long option name; nothing when it was not given.
using CKnobLookup = std::function<std::optional<QString>(const QString& strName)>;

// The long option names of the knobs of nWhich, in the order a command line lists them.
QStringList KnobNames(unsigned nWhich);
// Reads the knobs of nWhich; strPeerHost tells the largest datagram (IPv6 carries more) and
// the address family a source address must have (empty: not known yet, so the larger
// datagram and any family), strPeerName how a message names the peer. False with a one-line
// reason in strError on a bad value.
bool ReadKnobs(const CKnobLookup& lookup, unsigned nWhich, const QString& strPeerHost,
               const QString& strPeerName, CKnobs& knobs, QString& strError);
// "counting" (or nothing) or "prng:SEED", with no length yet.
std::optional<CPayloadSpec> ParsePayloadKind(const QString& strText, QString& strError);
