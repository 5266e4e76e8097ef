/*
 * Turns a session result, a latency result or a refused command line into JUnit XML. Each entry
 * point collects CCase values and name/value properties, then hands them to Write, which counts
 * the totals and serializes one suite. A session can produce one case per kept file round, one for
 * the rounds folded together, one for the run as a whole, and one for a report that could not be
 * written. A case with an error shows only that error, and any failures it also holds are neither
 * written nor counted.
 */
#include "cli/junit_report.h"

#include "cli/latency_report.h"
#include "cli/session_result.h"

#include <QHostInfo>
#include <QXmlStreamWriter>

namespace {

// One testcase as it will be written. A non-empty strError makes it an error. Otherwise any line
// in failures makes it a failure, and with neither it passes.
struct CCase {
    QString strName;
    double dSeconds = 0;
    QStringList failures; // one line each; the first is the failure's message
    QString strError;     // the run could not be made
    // Read only when strError is set; the output and usage cases put their own type here.
    QString strErrorType = QStringLiteral("link");
};

// A report the run was asked to write and could not: CI sees it as an error of its own.
CCase OutputCase(const QString& strOutputError) {
    return {QStringLiteral("reports"), 0, {}, strOutputError, QStringLiteral("output")};
}

// Why the run could not be made: its link, or a report refused before it started.
QString ErrorType(bool bReportRefused) {
    return bReportRefused ? QStringLiteral("output") : QStringLiteral("link");
}

QString Seconds(double d) {
    // Negative durations print as zero, and every time has six decimals, e.g. 1.5 gives
    // "1.500000".
    return QString::number(std::max(d, 0.0), 'f', 6);
}

// Keeps the breach texts of one round. Callers ask for round 0 to get the breaches that belong to
// the run as a whole.
QStringList BreachLines(const std::vector<CLimitBreach>& breaches, int nRound) {
    QStringList lines;
    for (const CLimitBreach& breach : breaches) {
        if (breach.nRound == nRound)
            lines << breach.Text();
    }
    return lines;
}

QByteArray Write(const QString& strSuite, const QDateTime& started, double dElapsedSec,
                 const QList<QPair<QString, QString>>& properties, const QList<CCase>& cases) {
    // Uses the same precedence as the testcase loop below. For example, cases {error with
    // failures}, {failures}, {nothing} give tests=3, errors=1, failures=1.
    int nFailures = 0;
    int nErrors = 0;
    for (const CCase& c : cases) {
        nErrors += c.strError.isEmpty() ? 0 : 1;
        nFailures += c.strError.isEmpty() && !c.failures.isEmpty() ? 1 : 0;
    }
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    // The same totals go on the outer testsuites element and on the single testsuite inside it.
    w.writeStartElement(QStringLiteral("testsuites"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("zentap-cli"));
    w.writeAttribute(QStringLiteral("tests"), QString::number(cases.size()));
    w.writeAttribute(QStringLiteral("failures"), QString::number(nFailures));
    w.writeAttribute(QStringLiteral("errors"), QString::number(nErrors));
    w.writeAttribute(QStringLiteral("time"), Seconds(dElapsedSec));
    w.writeStartElement(QStringLiteral("testsuite"));
    w.writeAttribute(QStringLiteral("name"), strSuite);
    w.writeAttribute(QStringLiteral("tests"), QString::number(cases.size()));
    w.writeAttribute(QStringLiteral("failures"), QString::number(nFailures));
    w.writeAttribute(QStringLiteral("errors"), QString::number(nErrors));
    w.writeAttribute(QStringLiteral("skipped"), QStringLiteral("0"));
    w.writeAttribute(QStringLiteral("time"), Seconds(dElapsedSec));
    // The schema's timestamp has no zone: the report says UTC by using it.
    w.writeAttribute(QStringLiteral("timestamp"),
                     started.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    w.writeAttribute(QStringLiteral("hostname"), QHostInfo::localHostName());
    w.writeStartElement(QStringLiteral("properties"));
    for (const auto& [strName, strValue] : properties) {
        w.writeStartElement(QStringLiteral("property"));
        w.writeAttribute(QStringLiteral("name"), strName);
        w.writeAttribute(QStringLiteral("value"), strValue);
        w.writeEndElement();
    }
    w.writeEndElement();
    for (const CCase& c : cases) {
        w.writeStartElement(QStringLiteral("testcase"));
        w.writeAttribute(QStringLiteral("name"), c.strName);
        // Every case's classname is the suite name, so readers group all cases under this run.
        w.writeAttribute(QStringLiteral("classname"), strSuite);
        w.writeAttribute(QStringLiteral("time"), Seconds(c.dSeconds));
        if (!c.strError.isEmpty()) {
            w.writeStartElement(QStringLiteral("error"));
            w.writeAttribute(QStringLiteral("message"), c.strError);
            w.writeAttribute(QStringLiteral("type"), c.strErrorType);
            w.writeCharacters(c.strError);
            w.writeEndElement();
        } else if (!c.failures.isEmpty()) {
            w.writeStartElement(QStringLiteral("failure"));
            // The first failure line becomes the message attribute; the element body holds all the
            // lines, joined by newlines.
            w.writeAttribute(QStringLiteral("message"), c.failures.first());
            w.writeAttribute(QStringLiteral("type"), QStringLiteral("verdict"));
            w.writeCharacters(c.failures.join(QLatin1Char('\n')));
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

// Cites the arrival count and the first detail's offset and byte pair in two-digit hex; e.g.
// expected 10 and received 255 print as 0x0a and 0xff. Returns an empty string when the tally is
// empty or holds no detail to cite.
QString MismatchLine(const CMismatchTally& tally) {
    if (tally.IsEmpty() || tally.details.empty())
        return QString();
    const CEchoMismatch& first = tally.details.front();
    return QStringLiteral("%1 mismatching chunks, the first at offset %2 (expected 0x%3, "
                          "received 0x%4)")
        .arg(tally.nArrivals)
        .arg(first.nOffset)
        .arg(first.byExpected, 2, 16, QLatin1Char('0'))
        .arg(first.byReceived, 2, 16, QLatin1Char('0'));
}

// The rounds a long run did not keep one by one: a case for them all.
CCase DroppedCase(const CDroppedRounds& dropped) {
    // The last round is a 64-bit sum, e.g. nFirst 11 and nCount 90 name "rounds 11 to 100". The
    // case takes no time of its own.
    CCase c{QStringLiteral("rounds %1 to %2")
                .arg(dropped.nFirst)
                .arg(quint64(dropped.nFirst) + dropped.nCount - 1),
            0,
            {},
            {}};
    // Only failed rounds make this case fail. The count line comes first, so it becomes the
    // message, and the first failure's text follows.
    if (dropped.nFailed > 0)
        c.failures
            << QStringLiteral("%1 of %2 rounds failed").arg(dropped.nFailed).arg(dropped.nCount)
            << dropped.strFirstFailure;
    return c;
}

} // namespace

QByteArray JunitReport(const CSessionResult& result) {
    const CRunPlan& plan = result.plan;
    // Judged once, then shared by every round case and the run case.
    const std::vector<CLimitBreach> breaches = JudgeLimits(result);
    QList<CCase> cases;
    QList<QPair<QString, QString>> properties;
    properties << qMakePair(QStringLiteral("peer"),
                            plan.bListen ? QStringLiteral("listen %1").arg(plan.nListenPort)
                                         : FormatHostPort(plan.peer));
    // File tests get a case per round; other kinds get a single case named after the plan.
    const bool bFile = plan.nKind == CRunPlan::TcpFile || plan.nKind == CRunPlan::UdpFile;
    if (bFile) {
        // A generated payload is reported by its name in place of a file path.
        properties << (plan.knobs.payload
                           ? qMakePair(QStringLiteral("payload"), plan.knobs.payload->Name())
                           : qMakePair(QStringLiteral("file"), plan.strFile))
                   << qMakePair(QStringLiteral("file_size"), QString::number(result.nFileSize));
        for (const CRoundEntry& round : result.record.Rounds()) {
            // The folded rounds get their case just before the last kept round's case.
            if (&round == result.record.LastRound() && result.dropped.nCount > 0)
                cases << DroppedCase(result.dropped);
            CCase c{QStringLiteral("round %1").arg(round.nRound),
                    round.dRoundTripSec, // the whole round: first byte sent to last verified
                    {},
                    {}};
            // The round's own problem goes first, so it becomes the failure message ahead of any
            // breach lines.
            if (!round.strProblem.isEmpty())
                c.failures << round.strProblem;
            c.failures << BreachLines(breaches, round.nRound);
            // The mismatch summary is added only to a case that already fails, so mismatches alone
            // never fail a round.
            if (!c.failures.isEmpty() && !round.mismatches.IsEmpty())
                c.failures << MismatchLine(round.mismatches);
            cases << c;
        }
    }
    // The whole run gets a case of its own when it failed beyond its rounds, or has no rounds.
    const QString strProblem = result.TestProblem();
    const QStringList runLines = BreachLines(breaches, 0);
    // A run case is added for non-file tests, a run-level problem or breach, or a file test that
    // kept no rounds.
    if (!bFile || !strProblem.isEmpty() || !runLines.isEmpty() || cases.isEmpty()) {
        CCase c{bFile ? QStringLiteral("run") : plan.Name(), result.dElapsedSec, {}, {}};
        // An error wins over the problem. The run's breach lines are still appended below, but
        // Write hides them behind the error.
        if (!result.strError.isEmpty()) {
            c.strError = result.strError;
            c.strErrorType = ErrorType(result.bReportRefused);
        } else if (!strProblem.isEmpty())
            c.failures << strProblem;
        c.failures << runLines;
        // Non-file runs take their mismatches from result.misses rather than from rounds.
        if (!bFile && !c.failures.isEmpty() && !result.misses.IsEmpty())
            c.failures << MismatchLine(result.misses);
        cases << c;
    }
    // The output case always comes last, after the test cases.
    if (!result.strOutputError.isEmpty())
        cases << OutputCase(result.strOutputError);
    return Write(QStringLiteral("zentap-cli.%1").arg(plan.Name()), result.started,
                 result.dElapsedSec, properties, cases);
}

QByteArray JunitReport(const CLatencyResult& result) {
    // A latency run is always a single case, plus the output case when a report failed.
    CCase c{QStringLiteral("latency"), result.dElapsedSec, {}, {}};
    if (!result.strError.isEmpty()) {
        c.strError = result.strError;
        c.strErrorType = ErrorType(result.bReportRefused);
    } else if (!result.Incomplete().isEmpty())
        c.failures << result.Incomplete();
    // Latency breaches all belong to the run as a whole, so round 0 picks every one of them.
    c.failures << BreachLines(JudgeLimits(result), 0);
    const QList<QPair<QString, QString>> properties{
        {QStringLiteral("peer"), FormatHostPort(result.options.peer)},
        {QStringLiteral("protocol"),
         result.options.params.bTcp ? QStringLiteral("tcp") : QStringLiteral("udp")},
        {QStringLiteral("sent"), QString::number(result.counts.nSent)},
        {QStringLiteral("received"), QString::number(result.counts.nReceived)}};
    QList<CCase> cases{c};
    if (!result.strOutputError.isEmpty())
        cases << OutputCase(result.strOutputError);
    return Write(QStringLiteral("zentap-cli.latency"), result.started, result.dElapsedSec,
                 properties, cases);
}

QByteArray JunitUsageReport(const QString& strMode, const QString& strError) {
    // Spaces in the mode become dots, e.g. mode "file tcp" names the suite zentap-cli.file.tcp. An
    // empty mode gives zentap-cli.zentap-cli.
    const QString strName = strMode.isEmpty() ? QStringLiteral("zentap-cli") : strMode;
    const CCase c{QStringLiteral("command line"), 0, {}, strError, QStringLiteral("usage")};
    return Write(
        QStringLiteral("zentap-cli.%1").arg(strName).replace(QLatin1Char(' '), QLatin1Char('.')),
        QDateTime::currentDateTimeUtc(), 0, {}, {c});
}
