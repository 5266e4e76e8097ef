#include "cli/knob_options.h"

#include "net/winsock_control.h"

#include <QCommandLineParser>

namespace {

void Add(QCommandLineParser& parser, const char* pszName, const char* pszHelp,
         const char* pszValue) {
    parser.addOption(QCommandLineOption(QLatin1String(pszName), QLatin1String(pszHelp),
                                        QLatin1String(pszValue)));
}

bool IsIpv6(const QString& strHost) {
    return QHostAddress(strHost).protocol() == QAbstractSocket::IPv6Protocol;
}

class CKnobReader {
public:
    CKnobReader(const QCommandLineParser& parser, QString& strError)
        : m_parser(parser), m_strError(strError) {}

    bool Has(const char* pszName) const { return m_parser.isSet(QLatin1String(pszName)); }
    QString Value(const char* pszName) const { return m_parser.value(QLatin1String(pszName)); }
    bool Fail(const QString& strReason) {
        m_strError = strReason;
        return false;
    }
    // An int option within [nMin, nMax], or nothing when not given.
    bool Int(const char* pszName, quint64 nMin, quint64 nMax, std::optional<int>& value) {
        if (!Has(pszName))
            return true;
        const auto n = ParseNumber(QLatin1String(pszName), Value(pszName), nMin, nMax, m_strError);
        if (n)
            value = int(*n);
        return n.has_value();
    }
    bool Scaled(const char* pszName, quint64 nUnit, quint64 nMin, quint64 nMax, quint64& value) {
        if (!Has(pszName))
            return true;
        const auto n =
            ParseScaled(QLatin1String(pszName), Value(pszName), nUnit, nMin, nMax, m_strError);
        if (n)
            value = *n;
        return n.has_value();
    }

private:
    const QCommandLineParser& m_parser;
    QString& m_strError;
};

bool ReadPayload(CKnobReader& rd, CKnobs& knobs, QString& strError) {
    if (!rd.Has("bytes"))
        return !rd.Has("payload") || rd.Fail(QStringLiteral("--payload goes with --bytes N"));
    quint64 nBytes = 0;
    if (!rd.Scaled("bytes", 1024, 1, 0xFFFFFFFFu, nBytes))
        return false;
    knobs.payload = ParsePayloadKind(rd.Value("payload"), strError);
    if (knobs.payload)
        knobs.payload->nBytes = quint32(nBytes);
    return knobs.payload.has_value();
}

bool ReadMark(CKnobReader& rd, CSocketSettings& s) {
    if (rd.Has("tos") && rd.Has("dscp"))
        return rd.Fail(QStringLiteral("--tos and --dscp exclude each other (DSCP is the upper six "
                                      "bits of the TOS byte)"));
    std::optional<int> nDscp;
    if (!rd.Int("tos", 0, 255, s.nTos) || !rd.Int("dscp", 0, 63, nDscp))
        return false;
    if (nDscp)
        s.nTos = *nDscp << 2;
    return true;
}

bool ReadNoDelay(CKnobReader& rd, CSocketSettings& s) {
    if (!rd.Has("nodelay"))
        return true;
    const QString strValue = rd.Value("nodelay").trimmed();
    if (strValue != QLatin1String("on") && strValue != QLatin1String("off"))
        return rd.Fail(
            QStringLiteral("--nodelay: expected on or off, got \"%1\"").arg(rd.Value("nodelay")));
    s.bNoDelay = strValue == QLatin1String("on");
    return true;
}

bool ReadUdpKnobs(CKnobReader& rd, const CHostPort& peer, CKnobs& knobs) {
    std::optional<int> nSize;
    const bool bV6 = IsIpv6(peer.strHost);
    const qsizetype nMax =
        bV6 ? CMSWinsockControl::kMaxDatagramV6 : CMSWinsockControl::kMaxDatagram;
    if (!rd.Int("datagram-size", 1, quint64(nMax), nSize)) {
        if (!bV6 && rd.Value("datagram-size").toLongLong() > nMax &&
            rd.Value("datagram-size").toLongLong() <= CMSWinsockControl::kMaxDatagramV6)
            rd.Fail(QStringLiteral("--datagram-size: an IPv4 datagram carries at most %1 bytes "
                                   "(65527 only to an IPv6 peer), got \"%2\"")
                        .arg(nMax)
                        .arg(rd.Value("datagram-size")));
        return false;
    }
    knobs.nDatagramSize = quint32(nSize.value_or(0));
    std::optional<int> nWindow, nWaitMs;
    if (!rd.Int("window", 1, 1024, nWindow) || !rd.Int("wait-ms", 1, 60000, nWaitMs))
        return false;
    if (nWaitMs && nWindow.value_or(1) == 1)
        return rd.Fail(QStringLiteral("--wait-ms goes with --window K (K above 1)"));
    knobs.nUdpWindow = nWindow.value_or(knobs.nUdpWindow);
    knobs.nWaitMs = nWaitMs.value_or(knobs.nWaitMs);
    return true;
}

} // namespace

bool CKnobs::IsDefault() const {
    const CSocketSettings& s = sockets;
    return s.bindAddr.isNull() && !s.bNoDelay && !s.nSndBuf && !s.nRcvBuf && !s.nTos && !s.nMss &&
           s.nWriteSize == 0 && s.nRateBps == 0 && nDatagramSize == 0 && nUdpWindow == 1;
}

std::optional<CPayloadSpec> ParsePayloadKind(const QString& strText, QString& strError) {
    const QString strKind = strText.trimmed();
    CPayloadSpec spec;
    if (strKind.startsWith(QLatin1String("prng:"))) {
        bool bOk = false;
        spec.nSeed = strKind.mid(5).toULongLong(&bOk, 0);
        spec.nKind = CPayloadSpec::Prng;
        if (bOk)
            return spec;
        strError = QStringLiteral("--payload: expected prng:SEED with a whole number as SEED, got "
                                  "\"%1\"")
                       .arg(strText);
        return std::nullopt;
    }
    if (strKind.isEmpty() || strKind == QLatin1String("counting"))
        return spec;
    strError = QStringLiteral("--payload: expected counting or prng:SEED, got \"%1\"").arg(strText);
    return std::nullopt;
}

std::optional<quint64> ParseScaled(const QString& strOption, const QString& strText, quint64 nUnit,
                                   quint64 nMin, quint64 nMax, QString& strError) {
    QString strDigits = strText.trimmed();
    quint64 nScale = 1;
    const QString strSuffixes = QStringLiteral("KMG");
    const qsizetype nSuffix =
        strDigits.isEmpty() ? -1 : strSuffixes.indexOf(strDigits.back().toUpper());
    if (nSuffix >= 0) {
        strDigits.chop(1);
        for (qsizetype i = 0; i <= nSuffix; ++i)
            nScale *= nUnit;
    }
    bool bOk = false;
    const quint64 n = strDigits.toULongLong(&bOk, 10);
    if (bOk && n <= nMax / nScale && n * nScale >= nMin)
        return n * nScale;
    strError = QStringLiteral("--%1: expected a whole number from %2 to %3, with K, M or G after "
                              "it if you like, got \"%4\"")
                   .arg(strOption)
                   .arg(nMin)
                   .arg(nMax)
                   .arg(strText);
    return std::nullopt;
}

void AddKnobOptions(QCommandLineParser& parser, unsigned nWhich) {
    if (nWhich & kPayloadKnobs) {
        Add(parser, "bytes",
            "Sends a generated payload of N bytes (K, M, G: 1024, 1048576, 2^30) instead of a "
            "file.",
            "N[KMG]");
        Add(parser, "payload",
            "With --bytes: counting bytes (the default), or prng:SEED, a seeded stream that does "
            "not compress and is checked as exactly.",
            "counting|prng:SEED");
    }
    if (nWhich & kBindKnob)
        Add(parser, "bind",
            (nWhich & kListenBind) ? "Sends from this local address (--listen: listens on it only)."
                                   : "Sends from this local address.",
            "ADDR");
    if (nWhich & kTcpKnobs) {
        Add(parser, "write-size", "Hands the socket at most N bytes per send call.", "N[KMG]");
        Add(parser, "nodelay", "Nagle's algorithm off (on, the default) or on (off).", "on|off");
        Add(parser, "mss", "Asks for this TCP maximum segment size (where the kernel allows).",
            "N");
    }
    if (nWhich & kUdpKnobs) {
        Add(parser, "datagram-size",
            "UDP datagram size of the file test (1 to 65507; 65527 to an IPv6 peer; default "
            "1460).",
            "N");
        Add(parser, "window",
            "Keeps K datagrams in flight (1 to 1024; default 1, stop-and-wait), each checked "
            "at its own offset.",
            "K");
        Add(parser, "wait-ms",
            "With --window: a datagram with no echo for this long is named lost and sent again "
            "(default 1000).",
            "MS");
    }
    if (nWhich & kSocketKnobs) {
        Add(parser, "sndbuf", "Socket send buffer size in bytes (SO_SNDBUF).", "BYTES");
        Add(parser, "rcvbuf", "Socket receive buffer size in bytes (SO_RCVBUF).", "BYTES");
        Add(parser, "tos", "IP type-of-service byte (IPv6 traffic class), 0 to 255.", "N");
        Add(parser, "dscp", "DSCP code point, 0 to 63 (the TOS byte's upper six bits).", "N");
    }
    if (nWhich & kRateKnob)
        Add(parser, "rate",
            "Paces the sends at this many bits per second (K, M, G: 1000, 10^6, 10^9).",
            "BITS[KMG]");
}

bool ReadKnobOptions(const QCommandLineParser& parser, unsigned nWhich, const CHostPort& peer,
                     CKnobs& knobs, QString& strError) {
    CKnobReader rd(parser, strError);
    CSocketSettings& s = knobs.sockets;
    if ((nWhich & kPayloadKnobs) && !ReadPayload(rd, knobs, strError))
        return false;
    if ((nWhich & kBindKnob) && rd.Has("bind") &&
        !s.bindAddr.setAddress(rd.Value("bind").trimmed()))
        return rd.Fail(
            QStringLiteral("--bind: expected an IP address, got \"%1\"").arg(rd.Value("bind")));
    const QHostAddress peerAddr(peer.strHost);
    if (!s.bindAddr.isNull() && !peerAddr.isNull() && peerAddr.protocol() != s.bindAddr.protocol())
        return rd.Fail(QStringLiteral("--bind %1 and the peer %2 are of different address families")
                           .arg(s.bindAddr.toString(), FormatHostPort(peer)));
    quint64 nWriteSize = 0;
    if ((nWhich & kTcpKnobs) && (!rd.Scaled("write-size", 1024, 1, 1u << 30, nWriteSize) ||
                                 !ReadNoDelay(rd, s) || !rd.Int("mss", 88, 65535, s.nMss)))
        return false;
    s.nWriteSize = qint64(nWriteSize);
    if ((nWhich & kUdpKnobs) && !ReadUdpKnobs(rd, peer, knobs))
        return false;
    if ((nWhich & kSocketKnobs) &&
        (!rd.Int("sndbuf", 1, 0x7FFFFFFF, s.nSndBuf) ||
         !rd.Int("rcvbuf", 1, 0x7FFFFFFF, s.nRcvBuf) || !ReadMark(rd, s)))
        return false;
    return !(nWhich & kRateKnob) || rd.Scaled("rate", 1000, 1000, 100'000'000'000ull, s.nRateBps);
}
