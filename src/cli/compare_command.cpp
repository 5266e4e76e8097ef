/*
 * Compares two saved result files and reports how each figure changed and which ones regressed
 * past a threshold, either as a text table or as a JSON document. RunCompareCommand reads both
 * files through ReadResultFile and stops at the first error. CompareResults then builds a
 * CComparison, and its Regressions(dMaxRegressionPct) decides the exit code: 0 when there are
 * none, 1 when there are some, and 2 when a file could not be read or compared. Table and Side
 * only format what the comparison already holds.
 */
#include "cli/baseline_options.h"
#include "cli/cli_commands.h"
#include "cli/console_output.h"
#include "engine/json_meta.h"
#include "engine/result_compare.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace {

// A figure missing on one side prints as "-"; otherwise it prints with two decimals, and "±spread"
// is added only when bSpread is true. Table passes the figure's bHigherBetter as bSpread.
QString Side(const CFigureSide& side, bool bSpread) {
    if (!side.dValue)
        return QStringLiteral("-");
    const QString strValue = QString::number(*side.dValue, 'f', 2);
    return bSpread ? QStringLiteral("%1 ±%2").arg(strValue, QString::number(side.dSpread, 'f', 2))
                   : strValue;
}

// The comparison as a table: a row a figure, then each regression on a line of its own.
QString Table(const CCompareOptions& options, const CComparison& cmp) {
    QString strText = QStringLiteral("compare %1: %2 (baseline) with %3, --max-regression %4%\n")
                          .arg(cmp.strCommand, options.strBaseline, options.strResult,
                               QString::number(options.dMaxRegressionPct, 'g', 12));
    // The negative field widths left-align each column, padded to 28, 18, 18 and 8 characters, and
    // the last column is left unpadded; trimmed() removes the padding that remains when the final
    // columns are empty.
    const auto row = [&strText](const QString& a, const QString& b, const QString& c,
                                const QString& d, const QString& e) {
        strText += QStringLiteral("%1 %2 %3 %4 %5\n")
                       .arg(a, -28)
                       .arg(b, -18)
                       .arg(c, -18)
                       .arg(d, -8)
                       .arg(e)
                       .trimmed() +
                   QLatin1Char('\n');
    };
    row(QStringLiteral("figure"), QStringLiteral("baseline"), QStringLiteral("result"),
        QStringLiteral("change"), QStringLiteral("test"));
    for (const CFigureChange& change : cmp.figures)
        row(change.strLabel, Side(change.base, change.bHigherBetter),
            Side(change.result, change.bHigherBetter), ChangeText(change), NoiseText(change));
    // Computed once, then used both for the regression lines and for the "no regression" line.
    const auto regressions = cmp.Regressions(options.dMaxRegressionPct);
    for (const CFigureChange* pChange : regressions)
        strText +=
            QStringLiteral("regression: %1\n").arg(pChange->Reason(options.dMaxRegressionPct));
    if (regressions.empty())
        strText += QStringLiteral("no regression beyond the noise and %1%\n")
                       .arg(QString::number(options.dMaxRegressionPct, 'g', 12));
    return strText;
}

} // namespace

int RunCompareCommand(const CCompareOptions& options) {
    CConsoleOutput out;
    CComparison cmp;
    std::optional<QJsonObject> docs[2];
    const QString* paths[2] = {&options.strBaseline, &options.strResult};
    // The loop stops after the first file that fails, so docs[1] stays empty when the baseline
    // cannot be read; the dereferences below run only when there is no error.
    for (int i = 0; i < 2 && cmp.strError.isEmpty(); ++i)
        docs[i] = ReadResultFile(*paths[i], cmp.strError);
    if (cmp.strError.isEmpty())
        cmp = CompareResults(*docs[0], *docs[1]);
    const int nExit =
        !cmp.strError.isEmpty() ? 2 : (cmp.Regressions(options.dMaxRegressionPct).empty() ? 0 : 1);
    if (!cmp.strError.isEmpty())
        out.Message(QStringLiteral("cannot compare: %1").arg(cmp.strError));
    // In text mode a failure prints only its message on stderr; the table goes to stdout only when
    // both files were compared.
    if (!options.bJson) {
        if (nExit != 2)
            out.Result(Table(options, cmp));
        return nExit;
    }
    // On failure the document holds only the command, the two paths, the error and ok=false, plus
    // the document head.
    QJsonObject json =
        cmp.strError.isEmpty() ? cmp.ToJson(options.dMaxRegressionPct) : QJsonObject();
    json[QStringLiteral("command")] = QStringLiteral("compare");
    json[QStringLiteral("baseline")] = options.strBaseline;
    json[QStringLiteral("result")] = options.strResult;
    if (!cmp.strError.isEmpty())
        json[QStringLiteral("error")] = cmp.strError;
    json[QStringLiteral("ok")] = nExit == 0;
    CJsonMeta meta;
    meta.strMode = QStringLiteral("compare");
    // started and ended are set to the same instant.
    meta.started = meta.ended = QDateTime::currentDateTimeUtc();
    AddDocumentHead(json, meta);
    out.Result(QString::fromUtf8(QJsonDocument(json).toJson()));
    return nExit;
}
