#include "app/window_profile.h"

#include "app/advanced_settings.h"
#include "view/resource.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace {

// The keys the window sets itself; a profile's other keys pass through it unchanged.
const QStringList kWindowKeys = QStringList{QStringLiteral("connect"),
                                            QStringLiteral("listen"),
                                            QStringLiteral("peer"),
                                            QStringLiteral("local-port"),
                                            QStringLiteral("file"),
                                            QStringLiteral("rounds"),
                                            QStringLiteral("infinite"),
                                            QStringLiteral("min-echo-mbps"),
                                            QStringLiteral("min-send-mbps"),
                                            QStringLiteral("max-mismatches"),
                                            QStringLiteral("min-round-trip-mbps")} +
                                KnobNames(kWindowKnobs);

QJsonValue NumberOrText(const QString& strText) {
    static const QRegularExpression reNumber(QStringLiteral("^\\d{1,15}$"));
    return reNumber.match(strText).hasMatch() ? QJsonValue(strText.toLongLong())
                                              : QJsonValue(strText);
}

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

std::optional<double> Rate(const QJsonValue& value) {
    bool bOk = value.isDouble();
    const double d = value.isString() ? value.toString().toDouble(&bOk) : value.toDouble();
    if (!bOk || !(d >= 0) || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// "HOST:PORT", an IPv6 host in brackets.
bool ReadHostPort(const QJsonValue& value, QString& strHost, long& nPort) {
    static const QRegularExpression reHostPort(
        QStringLiteral("^\\[?([^\\[\\]]+?)\\]?:(\\d{1,5})$"));
    const QRegularExpressionMatch match = reHostPort.match(value.toString());
    nPort = match.hasMatch() ? match.captured(2).toLong() : 0;
    strHost = match.captured(1);
    return nPort > 0 && nPort <= 65535;
}

} // namespace

CTestProfile WindowProfile(const CCliRun& run, const CTestProfile& carried) {
    CTestProfile profile;
    const QStringList args = CliArguments(run);
    profile.strCommand = args.value(0);
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString strName = args[i].mid(2);
        const bool bSwitch = i + 1 == args.size() || args[i + 1].startsWith(QLatin1String("--"));
        profile.Set(strName, bSwitch ? QJsonValue(true) : NumberOrText(args[++i]));
    }
    if (carried.strCommand == profile.strCommand) {
        for (const auto& [strName, value] : carried.options) {
            if (!kWindowKeys.contains(strName))
                profile.Set(strName, value);
        }
    }
    // A timed series is the window's endless one, ended by its time.
    if (profile.Value(QStringLiteral("duration"))) {
        profile.Remove(QStringLiteral("infinite"));
        profile.Remove(QStringLiteral("rounds"));
    }
    return profile;
}

std::optional<CWindowSetup> WindowSetupOf(const CTestProfile& profile, QString& strError) {
    const auto fail = [&strError](const QString& strWhy) {
        strError = strWhy;
        return std::nullopt;
    };
    CWindowSetup setup;
    CCliRun& run = setup.run;
    run.bTcp = profile.strCommand == QLatin1String("tcp");
    if (!run.bTcp && profile.strCommand != QLatin1String("udp"))
        return fail(QStringLiteral("The window opens tcp and udp profiles; run a %1 profile with "
                                   "'zentap-cli run'.")
                        .arg(profile.strCommand));
    for (const auto& [strName, value] : profile.options) {
        const auto badValue = [&, strKey = strName](const QString& strExpected) {
            return fail(
                QStringLiteral("Key \"%1\" of the profile: expected %2.").arg(strKey, strExpected));
        };
        if (strName == QLatin1String("connect") || strName == QLatin1String("peer")) {
            if (!ReadHostPort(value, run.strPeerHost, run.nPeerPort))
                return badValue(QStringLiteral("HOST:PORT"));
        } else if (strName == QLatin1String("listen") || strName == QLatin1String("local-port")) {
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
            run.nRounds = unsigned(*nRounds);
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
            run.bInfinite = run.bInfinite || value.toBool(true);
        } else if (KnobNames(kWindowKnobs).contains(strName)) {
            run.knobs.append({strName, ProfileValueText(value)});
        }
        if (!kWindowKeys.contains(strName))
            setup.carried.options.append({strName, value});
    }
    CAdvancedDlgData knobs;
    for (const auto& [strName, strValue] : run.knobs)
        knobs.insert(strName, strValue);
    if (const QString strWhy = CheckAdvanced(knobs, RunKnobs(run.bTcp), run.strPeerHost,
                                             HostPort(run.strPeerHost, run.nPeerPort));
        !strWhy.isEmpty())
        return fail(QStringLiteral("A setting of the profile: %1.").arg(strWhy));
    setup.carried.strCommand = profile.strCommand;
    if (run.bInfinite)
        setup.nLastTest = ID_INFINITE_TEST;
    else if (run.nRounds > 1)
        setup.nLastTest = run.bTcp ? ID_TCP_REPEAT_TEST : ID_UDP_REPEAT_TEST;
    else
        setup.nLastTest = run.bTcp ? ID_TCP_FILE_TEST : ID_UDP_FILE_TEST;
    return setup;
}
