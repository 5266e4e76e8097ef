/*
 * Turns the long options of a command line into a CKnobs. A lookup gives each option's text, the
 * group bits in nWhich choose which options this command takes, and each group is read and
 * range-checked in turn. CKnobReader wraps the lookup and the caller's error string, so every
 * reader returns false at the first bad value and leaves a one-line reason. Options that were not
 * given leave the CKnobs defaults untouched.
 */
#include "engine/knob_values.h"

#include "engine/option_values.h"
#include "net/winsock_control.h"

namespace {

bool IsIpv6(const QString& strHost) {
    return QHostAddress(strHost).protocol() == QAbstractSocket::IPv6Protocol;
}

class CKnobReader {
public:
    // Holds references to the lookup and to the caller's error string, so it must not outlive
    // either of them. Fail and the parse helpers write the reason through that reference.
    CKnobReader(const CKnobLookup& lookup, QString& strError)
        : m_lookup(lookup), m_strError(strError) {}

    bool Has(const char* pszName) const { return m_lookup(QLatin1String(pszName)).has_value(); }
    QString Value(const char* pszName) const {
        return m_lookup(QLatin1String(pszName)).value_or(QString());
    }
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
    // Works like Int, but ParseScaled is given nUnit: 1024 for byte sizes and 1000 for the rate.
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
    const CKnobLookup& m_lookup;
    QString& m_strError;
};

// With neither option given, no payload is set and a file is used. --payload alone is refused.
// --bytes runs from 1 to 0xFFFFFFFF, so it fits the quint32 nBytes.
bool ReadPayload(CKnobReader& rd, CKnobs& knobs, QString& strError) {
    if (!rd.Has("bytes"))
        return !rd.Has("payload") || rd.Fail(QStringLiteral("--payload goes with --bytes N"));
    quint64 nBytes = 0;
    if (!rd.Scaled("bytes", 1024, 1, 0xFFFFFFFFu, nBytes))
        return false;
    // An absent --payload reads as empty text, which ParsePayloadKind takes as counting.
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
    // DSCP fills the upper six bits of the TOS byte: --dscp 46 gives nTos 184 (46 << 2).
    if (nDscp)
        s.nTos = *nDscp << 2;
    return true;
}

bool ReadNoDelay(CKnobReader& rd, CSocketSettings& s) {
    if (!rd.Has("nodelay"))
        return true;
    // Only on or off is accepted, with surrounding spaces allowed. The message quotes the
    // untrimmed text.
    const QString strValue = rd.Value("nodelay").trimmed();
    if (strValue != QLatin1String("on") && strValue != QLatin1String("off"))
        return rd.Fail(
            QStringLiteral("--nodelay: expected on or off, got \"%1\"").arg(rd.Value("nodelay")));
    s.bNoDelay = strValue == QLatin1String("on");
    return true;
}

bool ReadUdpKnobs(CKnobReader& rd, const QString& strPeerHost, CKnobs& knobs) {
    std::optional<int> nSize;
    // An empty peer host counts as IPv6, so the larger limit applies until the peer is known.
    const bool bV6 = strPeerHost.isEmpty() || IsIpv6(strPeerHost);
    const qsizetype nMax =
        bV6 ? CMSWinsockControl::kMaxDatagramV6 : CMSWinsockControl::kMaxDatagram;
    if (!rd.Int("datagram-size", 1, quint64(nMax), nSize)) {
        // When the number failed only because it is above the IPv4 limit but within the IPv6 one,
        // ParseNumber's general reason is replaced by one that names the address family.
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
    // An absent --window or --wait-ms keeps the defaults of 1 datagram and 1000 ms.
    knobs.nUdpWindow = nWindow.value_or(knobs.nUdpWindow);
    knobs.nWaitMs = nWaitMs.value_or(knobs.nWaitMs);
    return true;
}

} // namespace

// True when no knob changes how sockets are set up or how UDP rounds run. The payload and nWaitMs
// play no part in this check.
bool CKnobs::IsDefault() const {
    const CSocketSettings& s = sockets;
    return s.bindAddr.isNull() && !s.bNoDelay && !s.nSndBuf && !s.nRcvBuf && !s.nTos && !s.nMss &&
           s.nWriteSize == 0 && s.nRateBps == 0 && nDatagramSize == 0 && nUdpWindow == 1;
}

// Names are picked by testing each entry's group bit against nWhich, so the table's order is the
// order returned. For example, kBindKnob | kRateKnob gives bind, rate. kListenBind has no names of
// its own.
QStringList KnobNames(unsigned nWhich) {
    static const std::pair<unsigned, const char*> kNames[] = {
        {kPayloadKnobs, "bytes"},     {kPayloadKnobs, "payload"}, {kBindKnob, "bind"},
        {kUdpKnobs, "datagram-size"}, {kUdpKnobs, "window"},      {kUdpKnobs, "wait-ms"},
        {kTcpKnobs, "write-size"},    {kTcpKnobs, "nodelay"},     {kTcpKnobs, "mss"},
        {kSocketKnobs, "sndbuf"},     {kSocketKnobs, "rcvbuf"},   {kSocketKnobs, "tos"},
        {kSocketKnobs, "dscp"},       {kRateKnob, "rate"}};
    QStringList names;
    for (const auto& [nGroup, pszName] : kNames) {
        if (nWhich & nGroup)
            names << QLatin1String(pszName);
    }
    return names;
}

// Empty text or "counting" gives a counting spec. The seed is read with base 0, so a 0x prefix
// means hex and a leading 0 means octal. nBytes stays 0 for the caller to set.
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

// Groups are read in a fixed order, and reading stops at the first failure.
bool ReadKnobs(const CKnobLookup& lookup, unsigned nWhich, const QString& strPeerHost,
               const QString& strPeerName, CKnobs& knobs, QString& strError) {
    CKnobReader rd(lookup, strError);
    CSocketSettings& s = knobs.sockets;
    if ((nWhich & kPayloadKnobs) && !ReadPayload(rd, knobs, strError))
        return false;
    if ((nWhich & kBindKnob) && rd.Has("bind") &&
        !s.bindAddr.setAddress(rd.Value("bind").trimmed()))
        return rd.Fail(
            QStringLiteral("--bind: expected an IP address, got \"%1\"").arg(rd.Value("bind")));
    const QHostAddress peerAddr(strPeerHost);
    // The family check runs only when both addresses are literals. A peer given as a host name
    // makes a null QHostAddress and skips the check.
    if (!s.bindAddr.isNull() && !peerAddr.isNull() && peerAddr.protocol() != s.bindAddr.protocol())
        return rd.Fail(QStringLiteral("--bind %1 and the peer %2 are of different address families")
                           .arg(s.bindAddr.toString(), strPeerName));
    quint64 nWriteSize = 0;
    if ((nWhich & kTcpKnobs) && (!rd.Scaled("write-size", 1024, 1, 1u << 30, nWriteSize) ||
                                 !ReadNoDelay(rd, s) || !rd.Int("mss", 88, 65535, s.nMss)))
        return false;
    // nWriteSize stays 0 when the TCP knobs are not read, so it is always written.
    s.nWriteSize = qint64(nWriteSize);
    if ((nWhich & kUdpKnobs) && !ReadUdpKnobs(rd, strPeerHost, knobs))
        return false;
    if ((nWhich & kSocketKnobs) &&
        (!rd.Int("sndbuf", 1, 0x7FFFFFFF, s.nSndBuf) ||
         !rd.Int("rcvbuf", 1, 0x7FFFFFFF, s.nRcvBuf) || !ReadMark(rd, s)))
        return false;
    // --rate is scaled by 1000 and must lie between 1000 and 100'000'000'000.
    return !(nWhich & kRateKnob) || rd.Scaled("rate", 1000, 1000, 100'000'000'000ull, s.nRateBps);
}
