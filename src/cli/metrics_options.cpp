/*
 * Registers and reads the options that send a run's figures to Prometheus, filling
 * CMetricsOptions. Reading stops at the first usage error and leaves a one-line reason in
 * strError. An interval or a run name given without a metrics file or gateway is refused. Options
 * that are not given keep the defaults the struct already holds.
 */
#include "cli/metrics_options.h"

#include "cli/cli_values.h"

#include <QCommandLineParser>
#include <cmath>

namespace {

// A scrape every few seconds is the most any collector reads; a day apart is no watch at all.
constexpr double kMinIntervalSec = 0.1;
// Both bounds are accepted: 0.1 and 86400 are valid.
constexpr double kMaxIntervalSec = 86400;

// Lets each check set its reason and return false in one statement.
bool Fail(QString& strError, const QString& strWhy) {
    strError = strWhy;
    return false;
}

} // namespace

void AddMetricsOptions(QCommandLineParser& parser) {
    AddOption(parser, "metrics-file",
              "Writes the run's figures for Prometheus to PATH (text format, for node_exporter's "
              "textfile collector), replaced whole at the start, every --metrics-interval and at "
              "the end.",
              "PATH");
    AddOption(parser, "push-gateway",
              "Pushes the same figures to a Prometheus Pushgateway at URL (http or https), "
              "grouped as job zentap and instance --run-name; a gateway that cannot be reached "
              "is told once and the run goes on.",
              "URL");
    AddOption(parser, "metrics-interval",
              "How often --metrics-file and --push-gateway are renewed (0.1 to 86400; default "
              "10).",
              "SECONDS");
    AddOption(parser, "run-name",
              "Names the run in its figures (label run_name, the gateway's instance); default: "
              "the profile's name, or the command and the peer.",
              "NAME");
}

bool ReadMetricsOptions(const QCommandLineParser& parser, CMetricsOptions& options,
                        QString& strError) {
    if (parser.isSet(QStringLiteral("metrics-file"))) {
        options.strFile = parser.value(QStringLiteral("metrics-file"));
        // A set but empty value is refused rather than read as "no file".
        if (options.strFile.isEmpty())
            return Fail(strError, QStringLiteral("--metrics-file: expected a file name"));
    }
    if (parser.isSet(QStringLiteral("push-gateway"))) {
        const QString strText = parser.value(QStringLiteral("push-gateway"));
        // A bare "pushgateway:9091" has no http scheme and no host, so it fails here.
        const QUrl url(strText, QUrl::StrictMode);
        const QString strScheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() ||
            (strScheme != QLatin1String("http") && strScheme != QLatin1String("https")) ||
            url.hasFragment())
            return Fail(strError, QStringLiteral("--push-gateway: expected an http:// or https:// "
                                                 "URL such as http://pushgateway:9091, got \"%1\"")
                                      .arg(strText));
        options.gateway = url;
    }
    const bool bRunName = parser.isSet(QStringLiteral("run-name"));
    // Trimmed, so a name of only spaces counts as empty and is refused. When the option is not
    // set, the value stays empty.
    options.strRunName = parser.value(QStringLiteral("run-name")).trimmed();
    if (bRunName && options.strRunName.isEmpty())
        return Fail(strError, QStringLiteral("--run-name: expected a name"));
    const bool bInterval = parser.isSet(QStringLiteral("metrics-interval"));
    // Must follow the file and gateway checks, because IsWanted looks at them. When both are
    // given, the interval is the one named.
    if ((bInterval || bRunName) && !options.IsWanted())
        return Fail(
            strError,
            QStringLiteral("--%1 goes with --metrics-file PATH or --push-gateway URL")
                .arg(bInterval ? QStringLiteral("metrics-interval") : QStringLiteral("run-name")));
    // Without --metrics-interval, the default of 10 s stays.
    if (!bInterval)
        return true;
    bool bOk = false;
    const QString strText = parser.value(QStringLiteral("metrics-interval"));
    const double d = strText.toDouble(&bOk);
    // isfinite turns away "inf", and it also turns away NaN, which would pass both range
    // comparisons. "0.05" fails the range; "0.5" passes.
    if (!bOk || !std::isfinite(d) || d < kMinIntervalSec || d > kMaxIntervalSec)
        return Fail(strError,
                    QStringLiteral("--metrics-interval: expected seconds from %1 to %2, got \"%3\"")
                        .arg(kMinIntervalSec)
                        .arg(kMaxIntervalSec)
                        .arg(strText));
    options.dIntervalSec = d;
    return true;
}
