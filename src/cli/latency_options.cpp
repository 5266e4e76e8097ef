/*
 * Declares and reads the latency command's options into CLatencyOptions, and also the delay and
 * jitter options of an echo fault. Reading checks each value against its range. It stops at the
 * first bad one with a one-line reason. Order matters where values depend on each other: --tcp is
 * read before the size limit that depends on it, and the baseline check comes last, once size and
 * transport are known.
 */
#include "cli/latency_options.h"

#include "cli/baseline_options.h"
#include "cli/cli_values.h"

#include "cli/run_options.h"
#include "engine/result_compare.h"

#include <QCommandLineParser>

namespace {

// The largest signed 32-bit value.
constexpr quint64 kMaxCount = 0x7FFFFFFF;
constexpr quint64 kMaxWaitMs = 3600 * 1000;
// One hour, in milliseconds.
constexpr double kMaxIntervalMs = 3600 * 1000;
// A TCP request is echoed whole before it is timed; beyond this it measures throughput.
constexpr quint64 kMaxTcpSize = 1024 * 1024;

// Reads one whole-number option when given; false (reason set) on a bad value.
template <typename T>
bool ReadNumber(const QCommandLineParser& parser, const char* pszName, quint64 nMin, quint64 nMax,
                T& value, QString& strError) {
    // An absent option leaves value at its default. The narrowing T(*n) happens only after
    // ParseNumber has kept n within [nMin, nMax].
    const QString strName = QLatin1String(pszName);
    if (!parser.isSet(strName))
        return true;
    const auto n = ParseNumber(strName, parser.value(strName), nMin, nMax, strError);
    if (n)
        value = T(*n);
    return n.has_value();
}

} // namespace

void AddLatencyOptions(QCommandLineParser& parser) {
    AddStreamOptions(parser, false, "start, latency, push, summary, end");
    AddOption(parser, "peer", "The device's echo service (UDP, or TCP with --tcp).", "HOST:PORT");
    AddOption(parser, "tcp",
              "Requests and echoes over one TCP connection instead of UDP datagrams.");
    AddOption(parser, "count", "Sends N requests (default 1000).", "N");
    AddOption(parser, "duration", "Sends requests for this long instead of a count: 30s, 90m, 8h.",
              "TIME");
    AddOption(parser, "interval-ms",
              "From one request to the next, decimals allowed (default 10; 0: "
              "the next as soon as the window allows).",
              "MS");
    AddOption(parser, "size", "Bytes of a request, its 20-byte header included (default 64).",
              "BYTES");
    AddOption(parser, "wait-ms", "A request with no echo after this long is lost (default 1000).",
              "MS");
    AddOption(parser, "window", "Requests in flight at most (1 to 1024; default 1).", "K");
    AddOption(parser, "samples", "Writes every round trip to FILE as CSV (sequence, microseconds).",
              "FILE");
    AddRunOptions(parser, kLossLimit | kRttLimit);
    AddBaselineOptions(parser);
}

// Returns microseconds, rounded half up: "2.5" gives 2500, "0.0004" gives 0 and "0.0006" gives 1.
// Negative values or values above dMaxMs are refused.
std::optional<qint64> ParseMilliseconds(const QString& strOption, const QString& strText,
                                        double dMaxMs, QString& strError) {
    bool bOk = false;
    const double dMs = strText.trimmed().toDouble(&bOk);
    if (bOk && dMs >= 0 && dMs <= dMaxMs)
        return qint64(dMs * 1000 + 0.5);
    strError = QStringLiteral("--%1: expected milliseconds from 0 to %2 (decimals allowed), got "
                              "\"%3\"")
                   .arg(strOption)
                   .arg(dMaxMs)
                   .arg(strText);
    return std::nullopt;
}

bool ReadLatencyOptions(const QCommandLineParser& parser, CLatencyOptions& latency,
                        QString& strError) {
    CLatencyParams& params = latency.params;
    latency.bJson = parser.isSet(QStringLiteral("json"));
    if (!ReadStreamOptions(parser, latency.stream, strError))
        return false;
    params.bTcp = parser.isSet(QStringLiteral("tcp"));
    // The timeout, 0 to one day in seconds, also becomes the probe's stall limit.
    if (!ReadNumber(parser, "timeout", 0, 86400, latency.nTimeoutSec, strError))
        return false;
    params.nStallSec = latency.nTimeoutSec;
    const auto peer = ReadRequiredPeer(parser, strError);
    if (!peer)
        return false;
    latency.peer = *peer;
    params.strHost = peer->strHost;
    params.nPort = peer->nPort;
    // Giving both options is refused before either is parsed.
    if (parser.isSet(QStringLiteral("count")) && parser.isSet(QStringLiteral("duration"))) {
        strError = QStringLiteral("--count and --duration exclude each other");
        return false;
    }
    // TCP requests are capped at kMaxTcpSize; UDP requests are capped at the largest datagram.
    const quint64 nMaxSize = params.bTcp ? kMaxTcpSize : quint64(CMSWinsockControl::kMaxDatagram);
    if (!ReadNumber(parser, "count", 1, kMaxCount, params.nCount, strError) ||
        !ReadNumber(parser, "size", CLatencyProbe::kHeaderSize, nMaxSize, params.nSize, strError) ||
        !ReadNumber(parser, "wait-ms", 1, kMaxWaitMs, params.nWaitMs, strError) ||
        !ReadNumber(parser, "window", 1, CLatencyProbe::kMaxWindow, params.nWindow, strError))
        return false;
    if (parser.isSet(QStringLiteral("duration"))) {
        const auto nMs = ParseDuration(QStringLiteral("duration"),
                                       parser.value(QStringLiteral("duration")), strError);
        if (!nMs)
            return false;
        // A duration clears the count, which may still hold its default, and takes its place.
        params.nCount = 0;
        params.nDurationMs = *nMs;
    }
    latency.strJunit = parser.value(QStringLiteral("junit"));
    // An unset --junit leaves the name empty, meaning no report; given with an empty value, it is
    // refused.
    if (parser.isSet(QStringLiteral("junit")) && latency.strJunit.isEmpty()) {
        strError = QStringLiteral("--junit: expected a file name");
        return false;
    }
    if (!ReadLimitOptions(parser, kLossLimit | kRttLimit, latency.limits, strError) ||
        !ReadBaselineOptions(parser, QStringLiteral("latency"), latency.limits, strError))
        return false;
    if (parser.isSet(QStringLiteral("interval-ms"))) {
        const auto nUs = ParseMilliseconds(QStringLiteral("interval-ms"),
                                           parser.value(QStringLiteral("interval-ms")),
                                           kMaxIntervalMs, strError);
        if (!nUs)
            return false;
        params.nIntervalUs = *nUs;
    }
    latency.strSamples = parser.value(QStringLiteral("samples"));
    if (parser.isSet(QStringLiteral("samples")) && latency.strSamples.isEmpty()) {
        strError = QStringLiteral("--samples: expected a file name");
        return false;
    }
    const CLimits& limits = latency.limits;
    if (limits.strBaseline.isEmpty())
        return true;
    // A baseline must have been taken at the same request size and transport as this run.
    const QString strWhy = CheckBaselineFits(
        limits.baseline, params.nSize, params.bTcp ? QStringLiteral("tcp") : QStringLiteral("udp"));
    if (!strWhy.isEmpty())
        strError = QStringLiteral("--baseline %1: %2").arg(limits.strBaseline, strWhy);
    return strWhy.isEmpty();
}

void AddDelayFaultOptions(QCommandLineParser& parser) {
    AddOption(parser, "delay-ms",
              "Echoes each datagram or TCP chunk this much later (decimals allowed).", "MS");
    AddOption(parser, "jitter-ms", "Spreads each delay uniformly by up to this much either way.",
              "MS");
}

bool ReadDelayFault(const QCommandLineParser& parser, CEchoFaults& faults, QString& strError) {
    // Both delays are limited to one minute.
    constexpr double kMaxDelayMs = 60000;
    // Both options share the same parsing through pointers into faults. At the first bad value it
    // returns, and any value already stored stays.
    for (const auto& [pszName, pnUs] :
         {std::pair{"delay-ms", &faults.nDelayUs}, std::pair{"jitter-ms", &faults.nJitterUs}}) {
        const QString strName = QLatin1String(pszName);
        if (!parser.isSet(strName))
            continue;
        const auto nUs = ParseMilliseconds(strName, parser.value(strName), kMaxDelayMs, strError);
        if (!nUs)
            return false;
        *pnUs = *nUs;
    }
    return true;
}
