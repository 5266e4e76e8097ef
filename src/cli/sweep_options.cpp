/*
 * Declares and reads the sweep subcommand's options: the mode, the peer, the sizes in one of three
 * forms, rounds, payload, CSV file, timeout and socket knobs. ReadSweepOptions checks them in
 * order and stops at the first usage error, leaving a one-line reason in strError. Sizes are
 * bounded by the largest the transport and the peer's address family allow, and UDP sweeps refuse
 * the TCP-only knobs.
 */
#include "cli/sweep_options.h"

#include "cli/cli_values.h"

#include "engine/sweep_plan.h"

#include <QCommandLineParser>

namespace {

// The socket and payload knobs a sweep of that transport takes; sizes replace --bytes and
// --datagram-size.
unsigned SweepKnobs(bool bTcp) {
    // The help always lists the TCP set, but a UDP sweep's knob reading gets only the shared set,
    // which is why RejectTcpKnobs exists.
    return kBindKnob | kSocketKnobs | kRateKnob | (bTcp ? unsigned(kTcpKnobs) : 0u);
}

// Splits on commas and skips empty pieces, so "64,,1472," gives 64 and 1472. Each piece goes
// through ParseScaled with base 1024 and bounds 1 to nMax, and the first bad piece stops the read
// with that call's reason. A text with no pieces at all gets its own message.
bool ReadSizeList(const QString& strText, quint32 nMax, QList<quint32>& sizes, QString& strError) {
    for (const QString& strPart : strText.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const auto n = ParseScaled(QStringLiteral("sizes"), strPart, 1024, 1, nMax, strError);
        if (!n)
            return false;
        sizes << quint32(*n);
    }
    if (sizes.isEmpty())
        strError = QStringLiteral("--sizes: expected sizes separated by commas, as 64,1472,64K");
    return !sizes.isEmpty();
}

bool ReadRange(const QCommandLineParser& parser, quint32 nMax, QList<quint32>& sizes,
               QString& strError) {
    // All three options must be given; a missing one fails with the shared message, even after the
    // earlier ones parsed.
    std::optional<quint64> from, to, step;
    for (const auto& [pszName, value] : {std::pair{"from", &from}, {"to", &to}, {"step", &step}}) {
        const QString strName = QLatin1String(pszName);
        if (!parser.isSet(strName)) {
            strError = QStringLiteral("--from, --to and --step go together");
            return false;
        }
        *value = ParseScaled(strName, parser.value(strName), 1024, 1, nMax, strError);
        if (!*value)
            return false;
    }
    if (*to < *from) {
        strError = QStringLiteral("--to %1 is below --from %2").arg(*to).arg(*from);
        return false;
    }
    // The count is checked before the list is built, so an oversized range is refused without
    // building it.
    if (SweepRangeCount(*from, *to, *step) > kMaxSweepSizes) {
        strError = QStringLiteral("--from %1 --to %2 --step %3 gives more than %4 sizes")
                       .arg(*from)
                       .arg(*to)
                       .arg(*step)
                       .arg(kMaxSweepSizes);
        return false;
    }
    sizes = SweepRange(*from, *to, *step);
    return true;
}

} // namespace

void AddSweepOptions(QCommandLineParser& parser) {
    parser.addPositionalArgument(QStringLiteral("mode"), QStringLiteral("tcp or udp"),
                                 QStringLiteral("tcp|udp"));
    AddOption(parser, "peer", "The device's echo service (TCP or UDP, as the mode says).",
              "HOST:PORT");
    AddOption(
        parser, "sizes",
        "The sizes, separated by commas (K, M: 1024, 1048576). TCP: the bytes of a round; UDP: "
        "the datagram size, 32 datagrams a round.",
        "LIST");
    AddOption(parser, "from", "With --to and --step: sizes from A ...", "A");
    AddOption(parser, "to", "... to B ...", "B");
    AddOption(parser, "step", "... S apart.", "S");
    AddOption(parser, "preset",
              "boundaries: sizes around powers of two, the TCP segment size and the UDP payload "
              "limits of a 1500-byte MTU (1471, 1472, 1473 ...).",
              "boundaries");
    AddOption(parser, "rounds", "Verified rounds per size (1 to 1000; default 3).", "N");
    AddOption(parser, "payload", "counting (the default) or prng:SEED.", "counting|prng:SEED");
    AddOption(parser, "csv", "Writes the rows as CSV to FILE too.", "FILE");
    AddKnobOptions(parser, SweepKnobs(true));
}

namespace {

bool ReadSizes(const QCommandLineParser& parser, bool bIpv6, CSweepOptions& sweep,
               QString& strError) {
    // Exactly one form must be set. --to or --step without --from counts as none and fails here,
    // while --from missing a partner is caught by ReadRange.
    const int nForms = int(parser.isSet(QStringLiteral("sizes"))) +
                       int(parser.isSet(QStringLiteral("from"))) +
                       int(parser.isSet(QStringLiteral("preset")));
    if (nForms != 1) {
        strError = QStringLiteral("give one of --sizes LIST, --from A --to B --step S, or "
                                  "--preset boundaries");
        return false;
    }
    // The upper bound depends on the transport and on whether the peer is IPv6.
    const quint32 nMax = SweepMaxSize(sweep.bTcp, bIpv6);
    if (parser.isSet(QStringLiteral("sizes")))
        return ReadSizeList(parser.value(QStringLiteral("sizes")), nMax, sweep.sizes, strError);
    if (parser.isSet(QStringLiteral("from")))
        return ReadRange(parser, nMax, sweep.sizes, strError);
    if (parser.value(QStringLiteral("preset")) != QLatin1String("boundaries")) {
        strError = QStringLiteral("--preset: expected boundaries, got \"%1\"")
                       .arg(parser.value(QStringLiteral("preset")));
        return false;
    }
    sweep.sizes = BoundarySizes(sweep.bTcp, bIpv6);
    return true;
}

// A UDP sweep has no use for the TCP knobs the sweep's help lists.
bool RejectTcpKnobs(const QCommandLineParser& parser, QString& strError) {
    // For UDP, the knob reader receives only the shared set, so these options would pass unread;
    // they are refused instead.
    for (const char* pszName : {"write-size", "nodelay", "mss"}) {
        if (parser.isSet(QLatin1String(pszName))) {
            strError =
                QStringLiteral("--%1 does not go with sweep udp").arg(QLatin1String(pszName));
            return false;
        }
    }
    return true;
}

// An option left out keeps nValue and succeeds. A given one must parse within nMin to nMax;
// otherwise it fails with ParseNumber's reason and leaves nValue unchanged.
bool ReadCount(const QCommandLineParser& parser, const char* pszName, quint64 nMin, quint64 nMax,
               quint64& nValue, QString& strError) {
    const QString strName = QLatin1String(pszName);
    if (!parser.isSet(strName))
        return true;
    const auto n = ParseNumber(strName, parser.value(strName), nMin, nMax, strError);
    if (n)
        nValue = *n;
    return n.has_value();
}

} // namespace

bool ReadSweepOptions(const QCommandLineParser& parser, CSweepOptions& sweep, QString& strError) {
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1 ||
        (positional[0] != QLatin1String("tcp") && positional[0] != QLatin1String("udp"))) {
        strError = QStringLiteral("sweep takes tcp or udp first, as in 'zentap-cli sweep udp "
                                  "--peer HOST:PORT --preset boundaries'");
        return false;
    }
    sweep.bTcp = positional[0] == QLatin1String("tcp");
    const auto peer = ReadRequiredPeer(parser, strError);
    if (!peer)
        return false;
    sweep.peer = *peer;
    // The host is read as a literal address; a host name is not an IPv6 literal, so it counts as
    // not IPv6 for the size bounds.
    const bool bIpv6 = QHostAddress(peer->strHost).protocol() == QAbstractSocket::IPv6Protocol;
    if (!ReadSizes(parser, bIpv6, sweep, strError) ||
        (!sweep.bTcp && !RejectTcpKnobs(parser, strError)))
        return false;
    sweep.bJson = parser.isSet(QStringLiteral("json"));
    // An unset option's value is empty, so an empty strCsv means no CSV; only a --csv that is
    // given but empty is an error.
    sweep.strCsv = parser.value(QStringLiteral("csv"));
    if (parser.isSet(QStringLiteral("csv")) && sweep.strCsv.isEmpty()) {
        strError = QStringLiteral("--csv: expected a file name");
        return false;
    }
    sweep.knobs.payload = ParsePayloadKind(parser.value(QStringLiteral("payload")), strError);
    // The struct's defaults are the starting values, so a left-out --rounds or --timeout keeps
    // them. Both are read as quint64 and narrowed only after their range checks.
    quint64 nRounds = sweep.nRounds;
    quint64 nTimeout = quint64(sweep.nTimeoutSec);
    // An empty payload result means ParsePayloadKind failed and already set the reason, so it is
    // checked before the counts.
    if (!sweep.knobs.payload ||
        !ReadCount(parser, "rounds", 1, kMaxSweepRounds, nRounds, strError) ||
        !ReadCount(parser, "timeout", 0, 86400, nTimeout, strError))
        return false;
    sweep.nRounds = quint32(nRounds);
    sweep.nTimeoutSec = int(nTimeout);
    return ReadKnobOptions(parser, SweepKnobs(sweep.bTcp), sweep.peer, sweep.knobs, strError);
}
