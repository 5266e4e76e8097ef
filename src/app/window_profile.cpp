/*
 * Converts between the window's answers and a CRunProfile, a command with named options, in both
 * directions. WindowProfile, LatencyProfile and SweepProfile build a profile from the window's
 * run, latency or sweep answers. Each then uses Carry to add back the keys of the profile opened
 * earlier that the window has no field for, but only when the command is the same. WindowSetupOf
 * reads a profile into those answers, checking every key it knows, and collects the keys the
 * window does not own into setup.carried for the next save. IsWindowKey, over kWindowKeys, decides
 * which keys the window owns.
 */
#include "app/window_profile.h"

#include "app/advanced_settings.h"
#include "app/app_resource.h"
#include "app/command_table.h"
#include "view/resource.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace {

// The keys the window sets itself, beside a file test's limits; a profile's other keys pass
// through it unchanged.
const QStringList kWindowKeys =
    QStringList{QStringLiteral("connect"),     QStringLiteral("listen"), QStringLiteral("peer"),
                QStringLiteral("local-port"),  QStringLiteral("file"),   QStringLiteral("rounds"),
                QStringLiteral("infinite"),    QStringLiteral("tcp"),    QStringLiteral("count"),
                QStringLiteral("interval-ms"), QStringLiteral("size"),   QStringLiteral("sizes"),
                QStringLiteral("from"),        QStringLiteral("to"),     QStringLiteral("step"),
                QStringLiteral("preset")} +
    KnobNames(kWindowKnobs);

QJsonValue NumberOrText(const QString& strText) {
    // At most 15 digits become a number, which a JSON double holds exactly; anything else, such as
    // "-5" or "1.5", stays text. "007" becomes 7.
    static const QRegularExpression reNumber(QStringLiteral("^\\d{1,15}$"));
    return reNumber.match(strText).hasMatch() ? QJsonValue(strText.toLongLong())
                                              : QJsonValue(strText);
}

// Strings are parsed as unsigned decimal. Doubles must be whole, not negative and at most nMax, so
// 3.0 gives 3 while 3.5 or -1 give nothing. Any other JSON type fails.
std::optional<quint64> WholeNumber(const QJsonValue& value, quint64 nMax) {
    bool bOk = false;
    quint64 n = 0;
    if (value.isString()) {
        n = value.toString().toULongLong(&bOk);
    } else if (value.isDouble()) {
        const double d = value.toDouble();
        bOk = d >= 0 && d <= double(nMax) && d == std::floor(d);
        n = bOk ? quint64(d) : 0;
    }
    if (!bOk || n > nMax)
        return std::nullopt;
    return n;
}

// A number or a numeric string is taken. The negated comparison also rejects NaN, and infinities
// are rejected apart.
std::optional<double> Rate(const QJsonValue& value) {
    bool bOk = value.isDouble();
    const double d = value.isString() ? value.toString().toDouble(&bOk) : value.toDouble();
    if (!bOk || !(d >= 0) || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// "HOST:PORT", an IPv6 host in brackets.
bool ReadHostPort(const QJsonValue& value, QString& strHost, long& nPort) {
    // The host is everything before the last colon, with brackets dropped. For example, "[::1]:80"
    // gives host "::1" and port 80. A port of 0, a port above 65535, or a value that is not a
    // string gives false.
    static const QRegularExpression reHostPort(
        QStringLiteral("^\\[?([^\\[\\]]+?)\\]?:(\\d{1,5})$"));
    const QRegularExpressionMatch match = reHostPort.match(value.toString());
    nPort = match.hasMatch() ? match.captured(2).toLong() : 0;
    // The host is written even when nothing matched, and is then empty.
    strHost = match.captured(1);
    return nPort > 0 && nPort <= 65535;
}

// Whether the window sets a key itself. A file test's limits are the window's; a latency
// test's ride along with the keys it has no field for.
bool IsWindowKey(const QString& strCommand, const QString& strName) {
    static const QStringList kFileLimits{
        QStringLiteral("min-echo-mbps"), QStringLiteral("min-send-mbps"),
        QStringLiteral("max-mismatches"), QStringLiteral("min-round-trip-mbps")};
    // For latency and sweep profiles the file-test limits are not the window's, so they are
    // carried.
    if (kFileLimits.contains(strName))
        return strCommand == QLatin1String("tcp") || strCommand == QLatin1String("udp");
    return kWindowKeys.contains(strName);
}

// The keys of the profile it opened that the window has no field for, kept when the command is
// still the same.
void Carry(CRunProfile& profile, const CRunProfile& carried) {
    // When the command has changed, none of the earlier profile's keys fit, so nothing is carried.
    if (carried.strCommand != profile.strCommand)
        return;
    for (const auto& [strName, value] : carried.options) {
        if (!IsWindowKey(profile.strCommand, strName))
            profile.Set(strName, value);
    }
}

void SetKnobs(CRunProfile& profile, const QList<QPair<QString, QString>>& knobs) {
    // Only the knobs that apply to the profile's command are written; the others are dropped.
    const QStringList taken = KnobNames(ProfileKnobs(profile.strCommand));
    for (const auto& [strName, strValue] : knobs) {
        if (taken.contains(strName))
            profile.Set(strName, NumberOrText(strValue));
    }
}

bool IsSweep(const QString& strCommand) {
    return strCommand.startsWith(QLatin1String("sweep "));
}

} // namespace

// A latency test takes the bind and socket knobs. A sweep takes the run knobs of its transport
// without the UDP ones, and any other command takes the run knobs of "tcp" or of everything else.
unsigned ProfileKnobs(const QString& strCommand) {
    if (strCommand == QLatin1String("latency"))
        return kBindKnob | kSocketKnobs;
    if (IsSweep(strCommand))
        return RunKnobs(strCommand == QLatin1String("sweep tcp")) & ~unsigned(kUdpKnobs);
    return RunKnobs(strCommand == QLatin1String("tcp"));
}

CRunProfile WindowProfile(const CWindowRun& run, const CRunProfile& carried) {
    CRunProfile profile;
    // CliArguments gives the command first and then "--name" options. An option followed by
    // nothing or by another "--" option is a switch set to true; otherwise it takes the next
    // argument as its value. For example, "tcp --connect h:1 --infinite" gives connect "h:1" and
    // infinite true.
    const QStringList args = CliArguments(run);
    profile.strCommand = args.value(0);
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString strName = args[i].mid(2);
        const bool bSwitch = i + 1 == args.size() || args[i + 1].startsWith(QLatin1String("--"));
        profile.Set(strName, bSwitch ? QJsonValue(true) : NumberOrText(args[++i]));
    }
    Carry(profile, carried);
    // A timed series is the window's endless one, ended by its time.
    if (profile.Value(QStringLiteral("duration"))) {
        profile.Remove(QStringLiteral("infinite"));
        profile.Remove(QStringLiteral("rounds"));
    }
    return profile;
}

CRunProfile LatencyProfile(const CLatencyDlgData& latency,
                           const QList<QPair<QString, QString>>& knobs,
                           const CRunProfile& carried) {
    CRunProfile profile;
    profile.strCommand = QStringLiteral("latency");
    profile.Set(QStringLiteral("peer"), HostPort(latency.strPeerIp, long(latency.nPeerPort)));
    if (latency.bTcp)
        profile.Set(QStringLiteral("tcp"), true);
    profile.Set(QStringLiteral("count"), qint64(latency.nCount));
    profile.Set(QStringLiteral("interval-ms"), latency.dIntervalMs);
    profile.Set(QStringLiteral("size"), qint64(latency.nSize));
    profile.Set(QStringLiteral("wait-ms"), qint64(latency.nWaitMs));
    profile.Set(QStringLiteral("window"), qint64(latency.nWindow));
    SetKnobs(profile, knobs);
    Carry(profile, carried);
    // A count and a duration exclude each other: the dialog's count gives way to a kept one.
    if (profile.Value(QStringLiteral("duration")))
        profile.Remove(QStringLiteral("count"));
    return profile;
}

CRunProfile SweepProfile(const CWindowRun& run, const CSweepDlgData& sweep, const QString& strSizes,
                         const CRunProfile& carried) {
    CRunProfile profile;
    // The transport picks "sweep tcp" or "sweep udp".
    profile.strCommand = run.bTcp ? QStringLiteral("sweep tcp") : QStringLiteral("sweep udp");
    // A listening link has no peer to write: the profile then needs one given to run it.
    if (!run.bListen && !run.strPeerHost.isEmpty())
        profile.Set(QStringLiteral("peer"), HostPort(run.strPeerHost, run.nPeerPort));
    // The dialog's form picks one of three key sets: sizes, from/to/step, or preset.
    switch (sweep.nForm) {
    case CSweepDlgData::List:
        profile.Set(QStringLiteral("sizes"), strSizes);
        break;
    case CSweepDlgData::Range:
        profile.Set(QStringLiteral("from"), qint64(sweep.nFrom));
        profile.Set(QStringLiteral("to"), qint64(sweep.nTo));
        profile.Set(QStringLiteral("step"), qint64(sweep.nStep));
        break;
    case CSweepDlgData::Boundaries:
        profile.Set(QStringLiteral("preset"), QStringLiteral("boundaries"));
        break;
    }
    profile.Set(QStringLiteral("rounds"), qint64(sweep.nRounds));
    SetKnobs(profile, run.knobs);
    Carry(profile, carried);
    return profile;
}

// Returns nothing, with strError set, at the first key that fails its check, at a failing knob
// check, or when a sweep names no sizes.
std::optional<CWindowSetup> WindowSetupOf(const CRunProfile& profile, QString& strError) {
    // Returning std::nullopt lets each failure path end WindowSetupOf with an empty result.
    const auto fail = [&strError](const QString& strWhy) {
        strError = strWhy;
        return std::nullopt;
    };
    CWindowSetup setup;
    CWindowRun& run = setup.run;
    CLatencyDlgData& latency = setup.latency;
    CSweepDlgData& sweep = setup.sweep;
    const QString& strCommand = profile.strCommand;
    const bool bLatency = strCommand == QLatin1String("latency");
    const bool bSweep = IsSweep(strCommand);
    run.bTcp = strCommand == QLatin1String("tcp") || strCommand == QLatin1String("sweep tcp");
    // Only tcp, udp, latency and the two sweep commands open in the window.
    if (!bLatency && !bSweep && strCommand != QLatin1String("tcp") &&
        strCommand != QLatin1String("udp"))
        return fail(QStringLiteral("The window opens tcp, udp, latency and sweep profiles; run a "
                                   "%1 profile with 'zentap-cli run'.")
                        .arg(strCommand));
    setup.nKnobs = ProfileKnobs(strCommand);
    bool bSizesGiven = false;
    for (const auto& [strName, value] : profile.options) {
        // Structured bindings cannot be captured before C++20, so the name is captured under its
        // own name, strKey.
        const auto badValue = [&, strKey = strName](const QString& strExpected) {
            return fail(
                QStringLiteral("Key \"%1\" of the profile: expected %2.").arg(strKey, strExpected));
        };
        // The latency test's and the sweep's own answers come first.
        const auto named = [&strName](const char* pszKey) {
            return strName == QLatin1String(pszKey);
        };
        // The pointer picks which latency field a numeric key fills. It is null outside a latency
        // profile and for other keys, so the chain below moves on.
        unsigned* const pLatencyCount = !bLatency          ? nullptr
                                        : named("count")   ? &latency.nCount
                                        : named("size")    ? &latency.nSize
                                        : named("wait-ms") ? &latency.nWaitMs
                                        : named("window")  ? &latency.nWindow
                                                           : nullptr;
        unsigned* const pSweepRange = !bSweep         ? nullptr
                                      : named("from") ? &sweep.nFrom
                                      : named("to")   ? &sweep.nTo
                                      : named("step") ? &sweep.nStep
                                                      : nullptr;
        // The branches run in order: a latency profile's peer and tcp keys are taken first, so its
        // peer fills the latency answer and not run's.
        if (bLatency && strName == QLatin1String("peer")) {
            long nPort = 0;
            if (!ReadHostPort(value, latency.strPeerIp, nPort))
                return badValue(QStringLiteral("HOST:PORT"));
            latency.nPeerPort = unsigned(nPort);
        } else if (bLatency && strName == QLatin1String("tcp")) {
            latency.bTcp = value.toBool();
        } else if (pLatencyCount) {
            // Zero is rejected, and values above the largest int fail.
            const auto n = WholeNumber(value, std::numeric_limits<int>::max());
            if (!n || *n == 0)
                return badValue(QStringLiteral("a whole number, 1 or more"));
            *pLatencyCount = unsigned(*n);
        } else if (bLatency && strName == QLatin1String("interval-ms")) {
            const auto dMs = Rate(value);
            if (!dMs)
                return badValue(QStringLiteral("a time in ms, 0 or more"));
            latency.dIntervalMs = *dMs;
        } else if (bSweep && strName == QLatin1String("sizes")) {
            // One to nine digits per size, separated by commas or whitespace: "100, 200 300"
            // matches, "100,,x" does not.
            static const QRegularExpression reSizes(QStringLiteral("^\\d{1,9}([,\\s]+\\d{1,9})*$"));
            setup.strSizes = ProfileValueText(value).trimmed();
            if (!reSizes.match(setup.strSizes).hasMatch())
                return badValue(QStringLiteral("sizes separated by commas"));
            // Each size key sets the form, so the last one in the profile's order wins; for
            // example, sizes followed by preset gives Boundaries.
            sweep.nForm = CSweepDlgData::List;
            bSizesGiven = true;
        } else if (pSweepRange) {
            const auto n = WholeNumber(value, std::numeric_limits<int>::max());
            if (!n || *n == 0)
                return badValue(QStringLiteral("a size, 1 or more"));
            *pSweepRange = unsigned(*n);
            sweep.nForm = CSweepDlgData::Range;
            bSizesGiven = true;
        } else if (bSweep && strName == QLatin1String("preset")) {
            if (value.toString() != QLatin1String("boundaries"))
                return badValue(QStringLiteral("boundaries"));
            sweep.nForm = CSweepDlgData::Boundaries;
            bSizesGiven = true;
        } else if (strName == QLatin1String("connect") || strName == QLatin1String("peer")) {
            if (!ReadHostPort(value, run.strPeerHost, run.nPeerPort))
                return badValue(QStringLiteral("HOST:PORT"));
        } else if (strName == QLatin1String("listen") || strName == QLatin1String("local-port")) {
            // Port 0 is accepted. Any listen key marks the run as listening, and the port goes to
            // the TCP listen port or the UDP local port by transport.
            const auto nPort = WholeNumber(value, 65535);
            if (!nPort)
                return badValue(QStringLiteral("a port from 0 to 65535"));
            run.bListen = run.bListen || strName == QLatin1String("listen");
            (run.bTcp ? run.nListenPort : run.nUdpLocalPort) = long(*nPort);
        } else if (strName == QLatin1String("file")) {
            run.strFile = value.toString();
        } else if (strName == QLatin1String("rounds")) {
            const auto nRounds = WholeNumber(value, 65536);
            if (!nRounds || *nRounds == 0)
                return badValue(QStringLiteral("a number of rounds from 1 to 65536"));
            // The rounds feed both the file test and the sweep, from 1 to 65536.
            run.nRounds = sweep.nRounds = unsigned(*nRounds);
        } else if (strName.startsWith(QLatin1String("min-")) &&
                   strName.endsWith(QLatin1String("-mbps"))) {
            const auto dRate = Rate(value);
            if (!dRate)
                return badValue(QStringLiteral("a rate in Mbps, 0 or more"));
            (strName == QLatin1String("min-echo-mbps")   ? run.limits.dMinEchoMbps
             : strName == QLatin1String("min-send-mbps") ? run.limits.dMinSendMbps
                                                         : run.limits.dMinRoundTripMbps) = *dRate;
        } else if (strName == QLatin1String("max-mismatches")) {
            const auto nMax = WholeNumber(value, std::numeric_limits<unsigned>::max());
            if (!nMax)
                return badValue(QStringLiteral("a whole number of mismatches"));
            run.limits.nMaxMismatches = *nMax;
        } else if (strName == QLatin1String("infinite") || strName == QLatin1String("duration")) {
            // A value that is not a bool, such as a duration's number, counts as true. An explicit
            // false never clears a series already marked endless.
            run.bInfinite = run.bInfinite || value.toBool(true);
        } else if (KnobNames(setup.nKnobs).contains(strName)) {
            // Knob values are kept as text here and checked together below.
            run.knobs.append({strName, ProfileValueText(value)});
        }
        // Every key the window does not own is carried as it stands, including keys of no known
        // kind, which are not checked.
        if (!IsWindowKey(strCommand, strName))
            setup.carried.options.append({strName, value});
    }
    CAdvancedDlgData knobs;
    for (const auto& [strName, strValue] : run.knobs)
        knobs.insert(strName, strValue);
    const QString& strHost = bLatency ? latency.strPeerIp : run.strPeerHost;
    const long nPort = bLatency ? long(latency.nPeerPort) : run.nPeerPort;
    // The knobs are checked with the host and port just read; for a latency profile these are the
    // latency peer's.
    if (const QString strWhy =
            CheckAdvanced(knobs, setup.nKnobs, strHost, HostPort(strHost, nPort));
        !strWhy.isEmpty())
        return fail(QStringLiteral("A setting of the profile: %1.").arg(strWhy));
    if (bSweep && !bSizesGiven)
        return fail(QStringLiteral("The sweep profile names no sizes: give \"sizes\", "
                                   "\"from\" and \"to\", or \"preset\"."));
    setup.carried.strCommand = profile.strCommand;
    // The command to repeat is chosen in this order: latency, sweep, an endless series, a repeat
    // test when there is more than one round, and else a single file test.
    if (bLatency)
        setup.nLastTest = ID_LATENCY_TEST;
    else if (bSweep)
        setup.nLastTest = ID_SIZE_SWEEP;
    else if (run.bInfinite)
        setup.nLastTest = ID_INFINITE_TEST;
    else if (run.nRounds > 1)
        setup.nLastTest = run.bTcp ? ID_TCP_REPEAT_TEST : ID_UDP_REPEAT_TEST;
    else
        setup.nLastTest = run.bTcp ? ID_TCP_FILE_TEST : ID_UDP_FILE_TEST;
    return setup;
}
