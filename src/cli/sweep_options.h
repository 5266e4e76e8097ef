#pragma once

#include "cli/knob_options.h"

#include <QList>
#include <QString>

class QCommandLineParser;

// The sweep subcommand: file rounds over a list of sizes, one row of figures per size.
// A TCP size is the bytes of a round; a UDP size is the datagram size, each round
// kUdpDatagramsPerRound datagrams of it.
struct CSweepOptions {
    static constexpr quint32 kUdpDatagramsPerRound = 32;
    bool bTcp = true;
    CHostPort peer;
    QList<quint32> sizes;
    quint32 nRounds = 3;
    bool bJson = false;
    bool bCsv = false;
    int nTimeoutSec = 10;
    CKnobs knobs; // --payload says the kind; the sizes give the length
};

void AddSweepOptions(QCommandLineParser& parser);
// Reads the mode (the first argument: tcp or udp) and the options; false with a one-line
// reason in strError on a usage error.
bool ReadSweepOptions(const QCommandLineParser& parser, CSweepOptions& sweep, QString& strError);
// Sizes just below, at and above powers of two, the TCP segment sizes and the UDP payload
// limits of a 1500-byte MTU (and for UDP, of a datagram).
QList<quint32> BoundarySizes(bool bTcp, bool bIpv6);
