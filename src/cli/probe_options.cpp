/*
 * Declares the probe command's options and reads them into CProbeOptions, stopping at the first
 * usage error.
 */
#include "cli/probe_options.h"

#include <QCommandLineParser>

void AddProbeOptions(QCommandLineParser& parser) {
    AddOption(parser, "peer", "The device's TCP echo service.", "HOST:PORT");
    AddOption(parser, "udp-peer", "The device's UDP echo service, probed after TCP when given.",
              "HOST:PORT");
    AddOption(parser, "json",
              "Prints one JSON document on stdout instead of the findings as text.");
    AddOption(parser, "timeout",
              "How long the connection, and the first answer to a datagram, may take (1 to "
              "3600; default 10). Later waits follow the measured round trip.",
              "SECONDS");
}

// The TCP peer is required and the UDP peer is read only when given. A timeout outside 1 to 3600
// is rejected, and an unset timeout keeps the struct's default. Every false return leaves the
// reason that the parse helper wrote in strError.
bool ReadProbeOptions(const QCommandLineParser& parser, CProbeOptions& probe, QString& strError) {
    const std::optional<CHostPort> peer = ReadRequiredPeer(parser, strError);
    if (!peer)
        return false;
    probe.peer = *peer;
    const QString strUdp = QStringLiteral("udp-peer");
    if (parser.isSet(strUdp)) {
        probe.udpPeer = ParseHostPort(strUdp, parser.value(strUdp), strError);
        if (!probe.udpPeer)
            return false;
    }
    probe.bJson = parser.isSet(QStringLiteral("json"));
    const QString strTimeout = QStringLiteral("timeout");
    if (parser.isSet(strTimeout)) {
        const auto n = ParseNumber(strTimeout, parser.value(strTimeout), 1, 3600, strError);
        if (!n)
            return false;
        probe.nTimeoutSec = int(*n);
    }
    return true;
}
