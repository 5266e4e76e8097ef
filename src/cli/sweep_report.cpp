/*
 * Formats a finished sweep three ways: a fixed-width text table, CSV built from the shared header
 * and field functions, and a JSON document. Each gives one row per measured size, in the order
 * Rows returns. The JSON adds the outcome, any error and ending, the datagram limit the driver
 * found, a note on interruption and a document head that lists the settings.
 */
#include "cli/sweep_report.h"

#include "cli/run_limits.h"
#include "engine/json_meta.h"

#include <QJsonArray>

namespace {

// Fixed with two decimals: 94.5 prints as 94.50.
QString Figure(double d) {
    return QString::number(d, 'f', 2);
}

} // namespace

QString SweepTable(const std::vector<CSweepRow>& rows) {
    // Each heading is right-aligned to its column's width below it (size in 10 characters, rounds
    // in 7), so headings and figures line up.
    QString strText = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9\n")
                          .arg(QStringLiteral("size"), 10)
                          .arg(QStringLiteral("rounds"), 7)
                          .arg(QStringLiteral("verified"), 9)
                          .arg(QStringLiteral("send Mbps"), 11)
                          .arg(QStringLiteral("echo Mbps"), 11)
                          .arg(QStringLiteral("echo min"), 11)
                          .arg(QStringLiteral("echo max"), 11)
                          .arg(QStringLiteral("mismatches"), 11)
                          .arg(QStringLiteral("round trip"), 11);
    for (const CSweepRow& row : rows) {
        // A size whose echoes came in too fast to time has no echo figure.
        const auto echo = [&row](double d) { return row.nEchoTimed > 0 ? Figure(d) : "-"; };
        strText += QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
                       .arg(row.nSize, 10)
                       .arg(row.nRounds, 7)
                       .arg(row.nVerified, 9)
                       .arg(Figure(row.dSendMedian), 11)
                       .arg(echo(row.dEchoMedian), 11)
                       .arg(echo(row.dEchoMin), 11)
                       .arg(echo(row.dEchoMax), 11)
                       .arg(row.nMismatches, 11)
                       .arg(Figure(row.dRoundTripMedian), 11);
        // A row's problem trails two spaces past the last column, so rows without one stay
        // aligned.
        if (!row.strProblem.isEmpty())
            strText += QStringLiteral("  ") + row.strProblem;
        strText += QLatin1Char('\n');
    }
    return strText;
}

QString SweepCsv(const std::vector<CSweepRow>& rows) {
    QString strText = SweepCsvHeader() + QLatin1Char('\n');
    for (const CSweepRow& row : rows)
        strText += SweepCsvFields(row) + QLatin1Char('\n');
    return strText;
}

QJsonObject SweepJson(const CSweepOptions& sweep, const CSweepRun& run,
                      const QString& strOutputError) {
    QJsonArray list;
    for (const CSweepRow& row : run.Rows())
        list.append(SweepRowJson(row));
    QJsonObject json{{QStringLiteral("command"),
                      sweep.bTcp ? QStringLiteral("sweep tcp") : QStringLiteral("sweep udp")},
                     {QStringLiteral("peer"), FormatHostPort(sweep.peer)},
                     {QStringLiteral("payload"), sweep.knobs.payload->Name()},
                     {QStringLiteral("rounds_per_size"), qint64(sweep.nRounds)},
                     {QStringLiteral("rows"), list},
                     {QStringLiteral("ok"), run.ExitCode() == 0 && strOutputError.isEmpty()}};
    QString strError = run.Error();
    // The output error is added to the run's error through AddReason; the error key appears only
    // when the result is not empty.
    AddReason(strError, strOutputError);
    if (!strError.isEmpty())
        json[QStringLiteral("error")] = strError;
    if (!run.Ending().isEmpty())
        json[QStringLiteral("ending")] = run.Ending();
    const CSweepDriver& driver = run.Driver();
    if (driver.LimitFound()) {
        json[QStringLiteral("largest_echoed_datagram")] = qint64(driver.LargestEchoed());
        json[QStringLiteral("limit")] = driver.LimitText();
        // truncates_to appears only when the driver reports a size above zero.
        if (driver.TruncatesTo() > 0)
            json[QStringLiteral("truncates_to")] = qint64(driver.TruncatesTo());
    }
    if (run.WasInterrupted()) {
        json[QStringLiteral("interrupted")] = true;
        // For example, an interruption after 4 of 12 sizes gives "interrupted: 4 of 12 sizes
        // measured".
        json[QStringLiteral("incomplete")] = QStringLiteral("interrupted: %1 of %2 sizes measured")
                                                 .arg(run.Rows().size())
                                                 .arg(sweep.sizes.size());
    }
    QJsonArray sizes;
    for (quint32 nSize : sweep.sizes)
        sizes.append(qint64(nSize));
    const QJsonObject settings{{QStringLiteral("sizes"), sizes},
                               {QStringLiteral("rounds_per_size"), qint64(sweep.nRounds)},
                               {QStringLiteral("timeout_seconds"), sweep.nTimeoutSec},
                               {QStringLiteral("payload"), sweep.knobs.payload->Name()}};
    // The command name is read back from the object, so the head matches the command key. The
    // settings repeat what every row was measured under.
    AddDocumentHead(json, {json[QStringLiteral("command")].toString(), FormatHostPort(sweep.peer),
                           run.Started(), run.Ended(), run.TicksPerSec(), settings,
                           // each size's rounds are held to what any run is: no mismatch
                           LimitsJson(CLimits{})});
    return json;
}
