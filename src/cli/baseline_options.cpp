/*
 * Handles the --baseline and --max-regression options: it registers them, validates them into
 * CLimits before a run, and after the run turns the comparison of the result with the baseline
 * into limit breaches. JudgeBaseline relies on ReadBaselineOptions having filled
 * limits.strBaseline and limits.baseline. An empty strBaseline means no baseline was asked for,
 * and judging then does nothing.
 */
#include "cli/baseline_options.h"

#include "cli/cli_values.h"
#include "engine/result_compare.h"

#include <QCommandLineParser>
#include <cmath>

void AddBaselineOptions(QCommandLineParser& parser) {
    AddOption(parser, "baseline",
              "Compares the run with a saved --json result of the same command (see 'compare').",
              "FILE");
    AddOption(parser, "max-regression",
              "With --baseline: fails the run when a figure got worse than the baseline's by more "
              "than P% and beyond the noise (default 0%).",
              "P%");
}

std::optional<double> ParseRegression(const QString& strText, QString& strError) {
    QString strNumber = strText.trimmed();
    // Only one trailing "%" is dropped, so "5%" and "5" both read as 5, while "5%%" fails to
    // parse.
    if (strNumber.endsWith(QLatin1Char('%')))
        strNumber.chop(1);
    bool bOk = false;
    const double d = strNumber.toDouble(&bOk);
    if (bOk && std::isfinite(d) && d >= 0 && d <= 1e6)
        return d;
    strError =
        QStringLiteral("--max-regression: expected a percentage (as 5%), got \"%1\"").arg(strText);
    return std::nullopt;
}

bool ReadBaselineOptions(const QCommandLineParser& parser, const QString& strCommand,
                         CLimits& limits, QString& strError) {
    const bool bBaseline = parser.isSet(QStringLiteral("baseline"));
    if (parser.isSet(QStringLiteral("max-regression"))) {
        if (!bBaseline) {
            strError = QStringLiteral("--max-regression goes with --baseline FILE");
            return false;
        }
        // On failure this is left empty with strError already set, so the test below returns false
        // with that reason.
        limits.dMaxRegressionPct =
            ParseRegression(parser.value(QStringLiteral("max-regression")), strError);
        if (!limits.dMaxRegressionPct)
            return false;
    }
    if (!bBaseline)
        return true;
    limits.strBaseline = parser.value(QStringLiteral("baseline"));
    QString strWhy;
    std::optional<QJsonObject> baseline = ReadResultFile(limits.strBaseline, strWhy);
    if (baseline)
        strWhy = CheckBaseline(*baseline, strCommand);
    if (!strWhy.isEmpty()) {
        // Only a file that was read gets its path put before the reason; for an unreadable file,
        // ReadResultFile's reason follows the option name as it stands.
        strError = baseline ? QStringLiteral("--baseline %1: %2").arg(limits.strBaseline, strWhy)
                            : QStringLiteral("--baseline %1").arg(strWhy);
        return false;
    }
    limits.baseline = *baseline;
    // Without --max-regression the limit becomes 0, so any worsening beyond the noise is a breach.
    limits.dMaxRegressionPct = limits.dMaxRegressionPct.value_or(0);
    return true;
}

QString JudgeBaseline(const CLimits& limits, const QJsonObject& result,
                      std::vector<CLimitBreach>& out) {
    if (limits.strBaseline.isEmpty())
        return QString();
    const CComparison cmp = CompareResults(limits.baseline, result);
    // A run with no figure is judged by its own verdict: it has nothing to fall short by.
    if (cmp.bResultEmpty)
        return QString();
    if (!cmp.strError.isEmpty())
        return QStringLiteral("--baseline %1: cannot compare: %2")
            .arg(limits.strBaseline, cmp.strError);
    const double dMax = limits.dMaxRegressionPct.value_or(0);
    // Each regression past dMax gives one breach carrying dMax and the figure's WorsePct; with
    // dMax 5, a figure 8% worse gives one breach with 8 against 5.
    for (const CFigureChange* pChange : cmp.Regressions(dMax))
        out.push_back({QStringLiteral("max-regression"), 0, dMax, pChange->WorsePct(),
                       QStringLiteral("%"), pChange->Reason(dMax)});
    return QString();
}
