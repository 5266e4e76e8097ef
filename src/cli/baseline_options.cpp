#include "cli/baseline_options.h"

#include "cli/cli_values.h"
#include "engine/result_compare.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

namespace {

// A result is a small text; anything larger is no result of ours.
constexpr qint64 kMaxResultBytes = 256LL << 20;

} // namespace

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

std::optional<QJsonObject> ReadResultFile(const QString& strPath, QString& strError) {
    const QFileInfo info(strPath);
    const auto fail = [&](const QString& strWhy) -> std::optional<QJsonObject> {
        strError = QStringLiteral("%1: %2").arg(strPath, strWhy);
        return std::nullopt;
    };
    if (!info.exists())
        return fail(QStringLiteral("no such file"));
    // A FIFO or a device would be read without end.
    if (!info.isFile())
        return fail(QStringLiteral("not a regular file"));
    if (info.size() > kMaxResultBytes)
        return fail(QStringLiteral("too large for a result (over 256 MiB)"));
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &err);
    if (err.error != QJsonParseError::NoError)
        return fail(
            QStringLiteral("not JSON (%1 at byte %2)").arg(err.errorString()).arg(err.offset));
    if (!doc.isObject())
        return fail(QStringLiteral("not a zentap-cli --json result"));
    return doc.object();
}

bool ReadBaselineOptions(const QCommandLineParser& parser, const QString& strCommand,
                         CLimits& limits, QString& strError) {
    const bool bBaseline = parser.isSet(QStringLiteral("baseline"));
    if (parser.isSet(QStringLiteral("max-regression"))) {
        if (!bBaseline) {
            strError = QStringLiteral("--max-regression goes with --baseline FILE");
            return false;
        }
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
        strError = baseline ? QStringLiteral("--baseline %1: %2").arg(limits.strBaseline, strWhy)
                            : QStringLiteral("--baseline %1").arg(strWhy);
        return false;
    }
    limits.baseline = *baseline;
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
    for (const CFigureChange* pChange : cmp.Regressions(dMax))
        out.push_back({QStringLiteral("max-regression"), 0, dMax, pChange->WorsePct(),
                       QStringLiteral("%"), pChange->Reason(dMax)});
    return QString();
}
