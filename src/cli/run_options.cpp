/*
 * Declares the run-limit options for the groups picked by the bits in nWhich, and reads them into
 * CLimits; max-mismatches and junit are added for every command. Each figure must be a finite,
 * non-negative decimal, with a trailing "%" only where the option allows it. Any usage error
 * returns false with a one-line reason in strError. ParseDuration turns a --duration text into
 * milliseconds.
 */
#include "cli/run_options.h"

#include "cli/cli_values.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <cmath>

namespace {

// 366 days in seconds, the longest --duration accepted.
constexpr qint64 kMaxDurationSec = 366LL * 86400;
// The upper bound for a figure given without "%".
constexpr double kMaxFigure = 1e12;

// A figure as typed, decimals allowed, with "%" after it only where bPercentAllowed.
bool ReadFigure(const QCommandLineParser& parser, const char* pszName, bool bPercentAllowed,
                std::optional<double>& dValue, bool* pbPercent, QString& strError) {
    // An option that is not given leaves dValue as it was and counts as success.
    const QString strName = QLatin1String(pszName);
    if (!parser.isSet(strName))
        return true;
    QString strText = parser.value(strName).trimmed();
    // The "%" is removed before the number is read, so "2.5%" gives 2.5 with bPercent set; a
    // percentage is capped at 100.
    const bool bPercent = strText.endsWith(QLatin1Char('%'));
    if (bPercent)
        strText.chop(1);
    bool bOk = false;
    const double d = strText.toDouble(&bOk);
    // A "%" on an option that takes none is rejected even when the number itself is fine, and the
    // message quotes the raw text as typed.
    const double dMax = bPercent ? 100.0 : kMaxFigure;
    // NaN passes every comparison, and infinity is no limit: both would turn the limit off.
    if (!bOk || !std::isfinite(d) || d < 0 || d > dMax || (bPercent && !bPercentAllowed)) {
        strError = QStringLiteral("--%1: expected %2, got \"%3\"")
                       .arg(strName,
                            bPercentAllowed ? QStringLiteral("a count or a percentage (as 2.5%)")
                                            : QStringLiteral("a number (decimals allowed)"),
                            parser.value(strName));
        return false;
    }
    dValue = d;
    // Options without a percentage form pass nullptr and get no flag back.
    if (pbPercent != nullptr)
        *pbPercent = bPercent;
    return true;
}

} // namespace

void AddRunOptions(QCommandLineParser& parser, unsigned nWhich) {
    if (nWhich & kRateLimits) {
        AddOption(parser, "min-echo-mbps", "Fails a round whose echo rate is below X Mbps.", "X");
        AddOption(parser, "min-send-mbps", "Fails a round whose send rate is below X Mbps.", "X");
        AddOption(parser, "min-round-trip-mbps",
                  "Fails a round whose round trip rate is below X Mbps.", "X");
    }
    AddOption(parser, "max-mismatches",
              "Fails a round or test with more than N mismatching echoes (default 0).", "N");
    if (nWhich & kLossLimit)
        AddOption(
            parser, "max-loss",
            "Fails the test (udp: a round) when more than N (or P% of the) requests or datagrams "
            "are lost (default 0).",
            "N|P%");
    if (nWhich & kRttLimit)
        AddOption(parser, "max-rtt-p99-ms",
                  "Fails the test when the 99th RTT percentile is above X ms.", "X");
    if (nWhich & kLongRun) {
        AddOption(parser, "duration", "Runs rounds until this long has passed: 30s, 90m, 8h, 2d.",
                  "TIME");
        AddOption(parser, "gap-ms", "The pause between rounds (default 1000).", "MS");
        AddOption(parser, "summary-every",
                  "Prints a summary of the run after every N rounds (and always at the end).", "N");
        AddOption(
            parser, "max-drift",
            "Fails the run when the median echo rate of the last rounds falls more than P% below "
            "that of the first ones (as many as --summary-every, default 10).",
            "P%");
    }
    AddOption(parser, "junit", "Writes a JUnit XML report to FILE, a test case per round or test.",
              "FILE");
}

bool ReadLimitOptions(const QCommandLineParser& parser, unsigned nWhich, CLimits& limits,
                      QString& strError) {
    // The cap of 2^53 keeps every accepted count exactly representable as a double, and
    // JudgeLimits compares it as a double.
    if (parser.isSet(QStringLiteral("max-mismatches"))) {
        const auto n = ParseNumber(QStringLiteral("max-mismatches"),
                                   parser.value(QStringLiteral("max-mismatches")), 0,
                                   quint64(1) << 53, strError);
        if (!n)
            return false;
        limits.nMaxMismatches = *n;
    }
    // The reads stop at the first failing rate option, so strError holds that option's reason.
    if ((nWhich & kRateLimits) &&
        (!ReadFigure(parser, "min-echo-mbps", false, limits.dMinEchoMbps, nullptr, strError) ||
         !ReadFigure(parser, "min-send-mbps", false, limits.dMinSendMbps, nullptr, strError) ||
         !ReadFigure(parser, "min-round-trip-mbps", false, limits.dMinRoundTripMbps, nullptr,
                     strError)))
        return false;
    if (nWhich & kLossLimit) {
        std::optional<double> dLoss;
        if (!ReadFigure(parser, "max-loss", true, dLoss, &limits.bLossPercent, strError))
            return false;
        // An unset --max-loss becomes 0, which lets no loss through; bLossPercent is changed only
        // when the option is given.
        limits.dMaxLoss = dLoss.value_or(0);
    }
    if ((nWhich & kRttLimit) &&
        !ReadFigure(parser, "max-rtt-p99-ms", false, limits.dMaxRttP99Ms, nullptr, strError))
        return false;
    if (nWhich & kLongRun) {
        bool bPercent = false;
        if (!ReadFigure(parser, "max-drift", true, limits.dMaxDriftPct, &bPercent, strError))
            return false;
        // ReadFigure accepts a bare number up to 1e12, so a drift of "150" is rejected here rather
        // than there.
        if (limits.dMaxDriftPct && *limits.dMaxDriftPct > 100) {
            strError = QStringLiteral("--max-drift: expected a percentage from 0 to 100%");
            return false;
        }
    }
    return true;
}

std::optional<qint64> ParseDuration(const QString& strOption, const QString& strText,
                                    QString& strError) {
    // One to nine digits followed by an optional unit letter; with no letter the number is
    // seconds.
    static const QRegularExpression reDuration(QStringLiteral("^(\\d{1,9})([smhd]?)$"));
    const QRegularExpressionMatch match = reDuration.match(strText.trimmed());
    if (match.hasMatch()) {
        const QString strUnit = match.captured(2);
        const qint64 nScale = strUnit == QLatin1String("m")   ? 60
                              : strUnit == QLatin1String("h") ? 3600
                              : strUnit == QLatin1String("d") ? 86400
                                                              : 1;
        // "90m" gives 5400 s. Even 999999999 days fits in qint64 without overflow.
        const qint64 nSec = match.captured(1).toLongLong() * nScale;
        // 0 and anything past 366 days, such as "367d", fall through to the error; an accepted
        // value is returned in milliseconds.
        if (nSec >= 1 && nSec <= kMaxDurationSec)
            return nSec * 1000;
    }
    strError = QStringLiteral("--%1: expected a time such as 30s, 90m, 8h or 2d (1 s to 366 d), "
                              "got \"%2\"")
                   .arg(strOption, strText);
    return std::nullopt;
}
