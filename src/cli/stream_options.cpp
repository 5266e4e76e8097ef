/*
 * Declares and reads the options that shape a run's live output: a JSON object per event, interval
 * reports, a CSV table, timestamped lines and the metrics options. AddStreamOptions registers
 * --interval and --csv only for file tests. ReadStreamOptions fills CStreamOptions and stops at
 * the first usage error, with its reason in strError.
 */
#include "cli/stream_options.h"

#include "cli/cli_values.h"

#include <QCommandLineParser>
#include <cmath>

namespace {

// Shorter slices would report the timer more than the link; longer ones are no report at all.
constexpr double kMinIntervalSec = 0.01;
// 86400 seconds is one day.
constexpr double kMaxIntervalSec = 86400;

} // namespace

void AddStreamOptions(QCommandLineParser& parser, bool bFileTest, const char* pszTypes) {
    parser.addOption(QCommandLineOption(
        QStringLiteral("json-stream"),
        QStringLiteral("Prints one JSON object per line on stdout as things happen (%1); log lines "
                       "go to stderr.")
            .arg(QLatin1String(pszTypes))));
    if (bFileTest) {
        AddOption(
            parser, "interval",
            "Reports a round in flight every SECONDS: bytes sent, echoed and verified so far, "
            "the send and echo rates over the interval, mismatches so far.",
            "SECONDS");
        AddOption(parser, "csv", "Writes a CSV table to FILE: a row per round, and per interval.",
                  "FILE");
    }
    AddOption(parser, "timestamps", "Starts each log line and message with the UTC time.");
    AddMetricsOptions(parser);
}

bool ReadStreamOptions(const QCommandLineParser& parser, CStreamOptions& options,
                       QString& strError) {
    options.bJsonStream = parser.isSet(QStringLiteral("json-stream"));
    options.bTimestamps = parser.isSet(QStringLiteral("timestamps"));
    if (options.bJsonStream && parser.isSet(QStringLiteral("json"))) {
        strError = QStringLiteral("--json and --json-stream exclude each other: both write stdout");
        return false;
    }
    if (!ReadMetricsOptions(parser, options.metrics, strError))
        return false;
    // optionNames lists only the options given on the command line, so --csv and --interval are
    // looked up only when present, which is never for commands that did not add them.
    const QStringList names = parser.optionNames();
    if (names.contains(QLatin1String("csv"))) {
        options.strCsv = parser.value(QStringLiteral("csv"));
        if (options.strCsv.isEmpty()) {
            strError = QStringLiteral("--csv: expected a file name");
            return false;
        }
    }
    // Without --interval, dIntervalSec keeps 0, which means no interval reports.
    if (!names.contains(QLatin1String("interval")))
        return true;
    bool bOk = false;
    const QString strText = parser.value(QStringLiteral("interval"));
    const double d = strText.toDouble(&bOk);
    // Refuses text that is not a number, any non-finite value, and anything outside 0.01 to 86400
    // seconds; "0.005" fails, while "0.5" is kept as half a second.
    if (!bOk || !std::isfinite(d) || d < kMinIntervalSec || d > kMaxIntervalSec) {
        strError = QStringLiteral("--interval: expected seconds from %1 to %2, got \"%3\"")
                       .arg(kMinIntervalSec)
                       .arg(kMaxIntervalSec)
                       .arg(strText);
        return false;
    }
    options.dIntervalSec = d;
    return true;
}
