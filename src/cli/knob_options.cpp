/*
 * Registers and reads the command-line options that shape what is sent and how sockets are set up,
 * choosing groups by the EKnobOptions bits a command passes. AddKnobOptions declares the options
 * of those bits on the parser. ReadKnobOptions expects the same bits after parsing and hands
 * everything to ReadKnobs through a lookup. Range checks and conversion happen in ReadKnobs, not
 * here.
 */
#include "cli/knob_options.h"

#include <QCommandLineParser>

void AddKnobOptions(QCommandLineParser& parser, unsigned nWhich) {
    if (nWhich & kPayloadKnobs) {
        AddOption(
            parser, "bytes",
            "Sends a generated payload of N bytes (K, M, G: 1024, 1048576, 2^30) instead of a "
            "file.",
            "N[KMG]");
        AddOption(
            parser, "payload",
            "With --bytes: counting bytes (the default), or prng:SEED, a seeded stream that does "
            "not compress and is checked as exactly.",
            "counting|prng:SEED");
    }
    if (nWhich & kBindKnob)
        AddOption(parser, "bind",
                  (nWhich & kListenBind)
                      ? "Sends from this local address (--listen: listens on it only)."
                      : "Sends from this local address.",
                  "ADDR");
    if (nWhich & kTcpKnobs) {
        AddOption(parser, "write-size", "Hands the socket at most N bytes per send call.",
                  "N[KMG]");
        AddOption(parser, "nodelay", "Nagle's algorithm off (on, the default) or on (off).",
                  "on|off");
        AddOption(parser, "mss",
                  "Asks for this TCP maximum segment size (where the kernel allows).", "N");
    }
    if (nWhich & kUdpKnobs) {
        AddOption(parser, "datagram-size",
                  "UDP datagram size of the file test (1 to 65507; 65527 to an IPv6 peer; default "
                  "1460).",
                  "N");
        AddOption(parser, "window",
                  "Keeps K datagrams in flight (1 to 1024; default 1, stop-and-wait), each checked "
                  "at its own offset.",
                  "K");
        AddOption(
            parser, "wait-ms",
            "A datagram with no echo for this long is named lost and sent again (default 1000).",
            "MS");
    }
    if (nWhich & kSocketKnobs) {
        AddOption(parser, "sndbuf", "Socket send buffer size in bytes (SO_SNDBUF).", "BYTES");
        AddOption(parser, "rcvbuf", "Socket receive buffer size in bytes (SO_RCVBUF).", "BYTES");
        AddOption(parser, "tos", "IP type-of-service byte (IPv6 traffic class), 0 to 255.", "N");
        AddOption(parser, "dscp", "DSCP code point, 0 to 63 (the TOS byte's upper six bits).", "N");
    }
    if (nWhich & kRateKnob)
        AddOption(parser, "rate",
                  "Paces the sends at this many bits per second (K, M, G: 1000, 10^6, 10^9).",
                  "BITS[KMG]");
}

bool ReadKnobOptions(const QCommandLineParser& parser, unsigned nWhich, const CHostPort& peer,
                     CKnobs& knobs, QString& strError) {
    // Tells an absent option (nullopt) from one given empty. An option set to an empty value still
    // reaches ReadKnobs as an empty string.
    const CKnobLookup lookup = [&parser](const QString& strName) -> std::optional<QString> {
        if (!parser.isSet(strName))
            return std::nullopt;
        return parser.value(strName);
    };
    // The bare host and the formatted peer are passed separately.
    return ReadKnobs(lookup, nWhich, peer.strHost, FormatHostPort(peer), knobs, strError);
}
