#pragma once

#include "cli/cli_values.h"
#include "engine/generated_payload.h"
#include "net/socket_settings.h"

#include <QString>
#include <optional>

class QCommandLineParser;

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
    int nWaitMs = 1000;        // with a window: how long a datagram waits for its echo

    bool IsDefault() const;
};

void AddKnobOptions(QCommandLineParser& parser, unsigned nWhich);
// Reads the knobs of nWhich; peer tells the largest datagram (IPv6 carries more). False
// with a one-line reason in strError on a usage error.
bool ReadKnobOptions(const QCommandLineParser& parser, unsigned nWhich, const CHostPort& peer,
                     CKnobs& knobs, QString& strError);
// "counting" (or nothing) or "prng:SEED", with no length yet.
std::optional<CPayloadSpec> ParsePayloadKind(const QString& strText, QString& strError);
// "64K", "10M", "2G" or plain: nUnit is 1024 for bytes, 1000 for bits per second.
std::optional<quint64> ParseScaled(const QString& strOption, const QString& strText, quint64 nUnit,
                                   quint64 nMin, quint64 nMax, QString& strError);
