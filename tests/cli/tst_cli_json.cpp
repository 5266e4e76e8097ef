/*
 * Checks that every key zentap-cli writes in JSON appears in the field tables of the document
 * named by ZENTAP_JSON_DOC. initTestCase writes a 60000-byte payload file and turns the document
 * into anchored patterns per "## " section. everyEmittedFieldIsDocumented runs each command with
 * --json or --json-stream against an echo device, flattens each emitted object into dotted key
 * paths with CollectPaths, and fails on any path that no pattern of the matching section accepts.
 * The other tests check that rates agree across units, that usage errors report what the command
 * line reveals, and that failed runs give a reason matching their exit status. All runs share one
 * temporary folder.
 */
#include "cli_run.h"
#include "echo_steps.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Every key the JSON of each command emits, final and streamed, is one docs/json.md lists
// in that document's table, run against the built-in echo device.

namespace {

// The field column of every table row under each "## " heading, as patterns: "[]" stands
// for an array's elements, "*" for any one key.
QHash<QString, QList<QRegularExpression>> DocumentedFields(const QString& strPath) {
    // An unreadable file gives an empty hash, which initTestCase rejects.
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // A row counts only when its first cell is one whole backticked name; header rows, separator
    // lines and prose are skipped.
    static const QRegularExpression row(QStringLiteral("^\\| `([^`]+)` \\|"));
    QHash<QString, QList<QRegularExpression>> fields;
    QString strSection;
    for (const QString& strLine : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Rows above the first heading are stored under the empty section name.
        if (strLine.startsWith(QLatin1String("## ")))
            strSection = strLine.mid(3).trimmed();
        else if (const QRegularExpressionMatch match = row.match(strLine); match.hasMatch())
            fields[strSection].append(QRegularExpression(QStringLiteral("^%1$").arg(
                QRegularExpression::escape(match.captured(1))
                    .replace(QLatin1String("\\*"), QLatin1String("[^.\\[]+")))));
    }
    return fields;
}

// Every key path of the value: objects' keys joined by dots, arrays' elements as "[]".
void CollectPaths(const QJsonValue& value, const QString& strPath, QSet<QString>& paths) {
    // For {"rounds":[{"send_mbps":1}]} the paths are "rounds" and "rounds[].send_mbps". Every
    // object key is a path of its own, even when it holds an object or array, so tables must list
    // containers too. Scalars inside arrays add nothing, and an empty array adds only its key.
    if (value.isObject()) {
        const QJsonObject json = value.toObject();
        for (auto it = json.begin(); it != json.end(); ++it) {
            const QString strKey = strPath.isEmpty() ? it.key() : strPath + '.' + it.key();
            paths.insert(strKey);
            CollectPaths(it.value(), strKey, paths);
        }
    } else if (value.isArray()) {
        // All elements add under the same "[]" path, so the set holds each path once however long
        // the array is.
        for (const QJsonValue& element : value.toArray())
            CollectPaths(element, strPath + QLatin1String("[]"), paths);
    }
}

// The paths no pattern of the section matches.
QStringList Undocumented(const QJsonObject& json, const QList<QRegularExpression>& documented) {
    QSet<QString> paths;
    CollectPaths(json, QString(), paths);
    QStringList missing;
    // A path passes if any single pattern matches it; an empty pattern list leaves every path
    // missing.
    for (const QString& strPath : paths)
        if (std::none_of(
                documented.begin(), documented.end(),
                [&strPath](const QRegularExpression& re) { return re.match(strPath).hasMatch(); }))
            missing.append(strPath);
    // A set has no order; sorting keeps the failure message the same from run to run.
    missing.sort();
    return missing;
}

} // namespace

// Lets CEchoFaults serve as a data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(CEchoFaults)

class CTestCliJson : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void everyEmittedFieldIsDocumented_data();
    void everyEmittedFieldIsDocumented();
    void ratesComeInBothUnits();
    void usageErrorsSayWhatCanBeKnown_data();
    void usageErrorsSayWhatCanBeKnown();
    void failedRunsSayWhyAndAgree_data();
    void failedRunsSayWhyAndAgree();

private:
    QTemporaryDir m_dir;
    // The payload every --file run sends: 60000 bytes from TestBytes.
    QString m_strFile;
    // Patterns for each section title of the document, filled once in initTestCase and only read
    // afterwards.
    QHash<QString, QList<QRegularExpression>> m_documented;
};

void CTestCliJson::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_strFile = m_dir.filePath(QStringLiteral("payload.bin"));
    QFile file(m_strFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(TestBytes(60000)), qint64(60000));
    m_documented = DocumentedFields(QStringLiteral(ZENTAP_JSON_DOC));
    // The message names the document path, so a missing or table-less document is easy to see.
    QVERIFY2(!m_documented.isEmpty(), ZENTAP_JSON_DOC);
}

void CTestCliJson::everyEmittedFieldIsDocumented_data() {
    QTest::addColumn<bool>("bTcp");
    QTest::addColumn<CEchoFaults>("faults");
    QTest::addColumn<QStringList>("args");    // %PEER%, %FILE% and %RESULT% (a tcp run's) filled in
    QTest::addColumn<QString>("strDocument"); // the section; empty: a stream, by object type
    const QStringList tcp{"tcp",      "--connect", "%PEER%",   "--file", "%FILE%",
                          "--rounds", "2",         "--gap-ms", "0"};
    const QStringList udp{"udp",      "--peer", "%PEER%",   "--file", "%FILE%",
                          "--rounds", "2",      "--gap-ms", "0"};
    const QStringList pattern{"tcp-pattern", "--connect", "%PEER%", "--size", "1000"};
    const QStringList ping{"ping", "--peer", "%PEER%", "--count", "2"};
    const QStringList latency{"latency", "--peer", "%PEER%", "--count", "20", "--interval-ms", "0"};
    const QStringList sweep{"sweep",   "tcp",      "--peer",   "%PEER%",
                            "--sizes", "100,1000", "--rounds", "2"};
    const QStringList json{"--json"};
    const QStringList stream{"--json-stream"};
    // Used only by the interval stream row.
    CEchoFaults throttled;
    throttled.splitSizes = {1000};
    throttled.nDelayUs = 3000;
    const QString strTest = QStringLiteral("Test result");
    QTest::newRow("tcp") << true << CEchoFaults() << tcp + json << strTest;
    QTest::newRow("tcp, several summaries")
        << true << CEchoFaults() << tcp + json + QStringList{"--summary-every", "1"} << strTest;
    QTest::newRow("udp") << false << CEchoFaults() << udp + json << strTest;
    const QStringList windowed{"--window", "4", "--summary-every", "1"};
    QTest::newRow("udp, a window, several summaries")
        << false << CEchoFaults() << udp + json + windowed << strTest;
    QTest::newRow("tcp-pattern") << true << CEchoFaults() << pattern + json << strTest;
    QTest::newRow("ping") << false << CEchoFaults() << ping + json << strTest;
    // Whole-document rows name the section their output must match: tcp, udp, tcp-pattern, ping
    // and the baseline row share "Test result", while the others have sections of their own.
    QTest::newRow("latency") << false << CEchoFaults() << latency + json
                             << QStringLiteral("Latency result");
    QTest::newRow("sweep") << true << CEchoFaults() << sweep + json
                           << QStringLiteral("Sweep result");
    // %RESULT% is a tcp result made against the same device just before the run, so it matches the
    // tcp line in command and payload.
    QTest::newRow("tcp held to a baseline")
        << true << CEchoFaults() << tcp + json + QStringList{"--baseline", "%RESULT%"} << strTest;
    // Over TCP alone, then over UDP alone with nothing listening for TCP.
    QTest::newRow("probe") << true << CEchoFaults()
                           << QStringList{"probe", "--peer", "%PEER%"} + json
                           << QStringLiteral("Probe result");
    QTest::newRow("probe, udp")
        << false << CEchoFaults()
        << QStringList{"probe", "--peer", QStringLiteral("127.0.0.1:%1").arg(FreeLoopbackPort()),
                       "--udp-peer", "%PEER%"} +
               json
        << QStringLiteral("Probe result");
    // A result compared with itself holds, so this row can meet the exit 0 every row requires.
    QTest::newRow("compare") << true << CEchoFaults()
                             << QStringList{"compare", "%RESULT%", "%RESULT%", "--json"}
                             << QStringLiteral("Compare result");
    QTest::newRow("tcp stream, intervals")
        << true << throttled << tcp + stream + QStringList{"--interval", "0.02"} << QString();
    QTest::newRow("udp stream") << false << CEchoFaults() << udp + stream << QString();
    QTest::newRow("udp stream, a window, several summaries")
        << false << CEchoFaults() << udp + stream + windowed << QString();
    QTest::newRow("tcp-pattern stream") << true << CEchoFaults() << pattern + stream << QString();
    QTest::newRow("ping stream") << false << CEchoFaults() << ping + stream << QString();
    QTest::newRow("latency stream") << false << CEchoFaults() << latency + stream << QString();
    // A gateway URL on a loopback port with nothing behind it. The row still requires exit 0, so a
    // failed push must not fail the run.
    const QStringList gatewayDown{"--push-gateway",
                                  QStringLiteral("http://127.0.0.1:%1").arg(FreeLoopbackPort())};
    QTest::newRow("tcp stream, a gateway down")
        << true << CEchoFaults() << tcp + stream + gatewayDown << QString();
}

void CTestCliJson::everyEmittedFieldIsDocumented() {
    QFETCH(bool, bTcp);
    QFETCH(CEchoFaults, faults);
    QFETCH(QStringList, args);
    QFETCH(QString, strDocument);
    CEchoDevice device;
    const quint16 nPort = StartEcho(device, bTcp, faults);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    // Placeholders are filled only after the device is up, since its port is not known before.
    args.replaceInStrings(QStringLiteral("%PEER%"), QStringLiteral("127.0.0.1:%1").arg(nPort));
    args.replaceInStrings(QStringLiteral("%FILE%"), m_strFile);
    // The baseline is written straight to result.json. Only its finishing is checked, not its exit
    // status.
    if (args.contains(QLatin1String("%RESULT%"))) {
        const QString strResult = m_dir.filePath(QStringLiteral("result.json"));
        CCliRun tcp(m_dir.path());
        tcp.SetStdoutFile(strResult);
        tcp.Start({"tcp", "--connect", QStringLiteral("127.0.0.1:%1").arg(nPort), "--file",
                   m_strFile, "--json"});
        QVERIFY(tcp.Finish());
        args.replaceInStrings(QStringLiteral("%RESULT%"), strResult);
    }
    CCliRun run(m_dir.path());
    run.Start(args);
    QVERIFY(run.Finish());
    QVERIFY2(run.ExitCode() == 0, qPrintable(run.Err()));

    QList<QPair<QString, QJsonObject>> documents;
    // For a stream, each non-empty line is one object, checked against "Stream: <type> object". A
    // line that is not JSON parses as an empty object and fails below.
    if (!strDocument.isEmpty())
        documents.append({strDocument, run.Json()});
    else
        for (const QString& strLine : run.Out().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QJsonObject json = QJsonDocument::fromJson(strLine.toUtf8()).object();
            documents.append(
                {QStringLiteral("Stream: %1 object").arg(json["type"].toString()), json});
        }
    QVERIFY(!documents.isEmpty());
    for (const auto& [strSection, json] : documents) {
        QVERIFY2(!json.isEmpty(), qPrintable(run.Out()));
        // A section the document lacks fails here by name, before any of its paths are listed as
        // missing.
        QVERIFY2(m_documented.contains(strSection), qPrintable(strSection));
        const QStringList missing = Undocumented(json, m_documented[strSection]);
        QVERIFY2(missing.isEmpty(),
                 qPrintable(strSection + QLatin1String(": ") + missing.join(QLatin1String(", "))));
        // Whole documents, and the stream's first and last objects, say what the run was.
        const QString strType = json["type"].toString();
        if (strType.isEmpty() || strType == QLatin1String("start") ||
            strType == QLatin1String("end"))
            QVERIFY2(json["meta"].isObject(), qPrintable(strSection));
    }
}

void CTestCliJson::ratesComeInBothUnits() {
    CEchoDevice device;
    const quint16 nPort = StartEcho(device, true);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    CCliRun run(m_dir.path());
    // No --rounds is given, so a single round is expected, as the settings check at the end
    // confirms.
    run.Start({"tcp", "--connect", QStringLiteral("127.0.0.1:%1").arg(nPort), "--file", m_strFile,
               "--json"});
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 0);
    const QJsonObject json = run.Json();
    const QJsonObject round = json["rounds"].toArray().first().toObject();
    // For each rate, _mbps and _mibps carry the same number and _mbit_s is that number times
    // 1.048576, so 100 gives 104.8576. QCOMPARE on doubles allows a tiny relative difference.
    for (const QString& strRate :
         {QStringLiteral("send"), QStringLiteral("echo"), QStringLiteral("round_trip")}) {
        // An echo too short to time has no rate in any unit.
        if (strRate == QLatin1String("echo") && round["echo_mbps"].isNull()) {
            QVERIFY(round["echo_mibps"].isNull() && round["echo_mbit_s"].isNull());
            continue;
        }
        const double dMbps = round[strRate + "_mbps"].toDouble();
        QVERIFY(dMbps > 0);
        QCOMPARE(round[strRate + "_mibps"].toDouble(), dMbps);
        // 2^20 bit/s are 1.048576 SI megabits.
        QCOMPARE(round[strRate + "_mbit_s"].toDouble(), dMbps * 1.048576);
    }
    const QJsonObject meta = json["meta"].toObject();
    QCOMPARE(json["schema_version"].toInt(), 1);
    QCOMPARE(meta["mode"].toString(), QStringLiteral("tcp"));
    QCOMPARE(meta["peer"].toString(), QStringLiteral("127.0.0.1:%1").arg(nPort));
    // Both times must parse as ISO 8601 with milliseconds, the start must not be after the end,
    // and the start must be in UTC.
    const QDateTime started = QDateTime::fromString(meta["started"].toString(), Qt::ISODateWithMs);
    const QDateTime ended = QDateTime::fromString(meta["ended"].toString(), Qt::ISODateWithMs);
    QVERIFY(started.isValid() && ended.isValid() && started <= ended);
    QCOMPARE(started.timeSpec(), Qt::UTC);
    QVERIFY(meta["clock"].toObject()["ticks_per_second"].toDouble() > 0);
    QCOMPARE(meta["settings"].toObject()["rounds"].toInt(), 1);
}

void CTestCliJson::usageErrorsSayWhatCanBeKnown_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("strMode"); // empty: the line names no known command
    QTest::addColumn<QString>("strSection");
    const QString strUsage = QStringLiteral("Usage error");
    const QString strEnd = QStringLiteral("Stream: end object");
    // The mode expected is the command as far as it was read, even when the failing option comes
    // first or the sweep lacks its sizes.
    QTest::newRow("a bad value") << QStringList{"udp", "--json", "--peer", "h:1", "--window", "0"}
                                 << "udp" << strUsage;
    QTest::newRow("an unknown option, options first")
        << QStringList{"--json", "latency", "--frob"} << "latency" << strUsage;
    QTest::newRow("a sweep with no sizes")
        << QStringList{"sweep", "udp", "--peer", "h:1", "--json"} << "sweep udp" << strUsage;
    // No known command, so meta must have no mode key at all.
    QTest::newRow("an unknown command") << QStringList{"frob", "--json"} << "" << strUsage;
    // With --json-stream, the usage error arrives as the stream's end object.
    QTest::newRow("a stream") << QStringList{"tcp", "--connect", "h", "--json-stream"} << "tcp"
                              << strEnd;
}

void CTestCliJson::usageErrorsSayWhatCanBeKnown() {
    QFETCH(QStringList, args);
    QFETCH(QString, strMode);
    QFETCH(QString, strSection);
    CCliRun run(m_dir.path());
    run.Start(args);
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 2);
    // A stream's end object must be exactly one line, and a whole usage document must not be.
    QCOMPARE(run.Out().count(QLatin1Char('\n')) == 1, strSection != QLatin1String("Usage error"));
    const QJsonObject json = QJsonDocument::fromJson(run.Out().toUtf8()).object();
    QVERIFY2(!json.isEmpty(), qPrintable(run.Out()));
    const QStringList missing = Undocumented(json, m_documented[strSection]);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1String(", "))));
    // toBool(true) makes a missing ok key read as true, so its absence fails too.
    QCOMPARE(json["ok"].toBool(true), false);
    QVERIFY(!json["error"].toString().isEmpty());
    // The JSON error text must also appear on stderr.
    QVERIFY2(run.Err().contains(json["error"].toString()), qPrintable(run.Err()));
    // The whole usage document carries schema_version 1; the stream's end object carries
    // exit_status 2 instead.
    if (strSection == QLatin1String("Usage error"))
        QCOMPARE(json["schema_version"].toInt(), 1);
    else
        QCOMPARE(json["exit_status"].toInt(), 2);
    const QJsonObject meta = json["meta"].toObject();
    QVERIFY(!meta["zentap_version"].toString().isEmpty());
    // A missing mode reads as "", so the next line checks that the key itself is absent exactly
    // when no command was named.
    QCOMPARE(meta["mode"].toString(), strMode);
    QCOMPARE(meta.contains("mode"), !strMode.isEmpty());
    QVERIFY(QDateTime::fromString(meta["started"].toString(), Qt::ISODateWithMs).isValid());
    QVERIFY(!meta["clock"]["source"].toString().isEmpty());
}

// Why a result or end object is not ok: a broken limit or failed echo, incomplete or error.
QString Reason(const QJsonObject& json) {
    // For example, two failed limits and an incomplete text "x" give "2 failed; x". An empty
    // result means nothing in the object explains why it is not ok.
    const QJsonArray failed = json["verdict"].toObject()["failed"].toArray();
    QStringList reasons;
    if (!failed.isEmpty())
        reasons << QStringLiteral("%1 failed").arg(failed.size());
    for (const char* pszKey : {"incomplete", "error"}) {
        if (!json[QLatin1String(pszKey)].toString().isEmpty())
            reasons << json[QLatin1String(pszKey)].toString();
    }
    return reasons.join(QLatin1String("; "));
}

void CTestCliJson::failedRunsSayWhyAndAgree_data() {
    QTest::addColumn<bool>("bTcp");
    QTest::addColumn<CEchoFaults>("faults");
    QTest::addColumn<QStringList>("args"); // %PEER%, %FILE% and %DIR% filled in
    const QStringList tcp{"tcp", "--connect", "%PEER%", "--file", "%FILE%", "--gap-ms", "0"};
    CEchoFaults flipped;
    flipped.nFlipOffset = 100;
    CEchoFaults longer;
    longer.extra = "surplus";
    CEchoFaults closes;
    // The payload file is 60000 bytes, so, as the row names say, a close after 5000 falls inside a
    // round and one after 60000 comes after the first of three rounds.
    closes.nCloseAfter = 5000;
    CEchoFaults closesAfterRound;
    closesAfterRound.nCloseAfter = 60000;
    CEchoFaults silent;
    silent.bSilent = true;
    const QStringList ping{"ping", "--peer", "%PEER%", "--count", "2", "--timeout", "5"};
    const QStringList latency{"latency", "--peer", "%PEER%", "--count", "3", "--wait-ms", "100"};
    QTest::newRow("a mismatch") << true << flipped << tcp;
    QTest::newRow("an echo too long") << true << longer << tcp;
    QTest::newRow("the link dropped mid-round") << true << closes << tcp;
    QTest::newRow("the link dropped between rounds")
        << true << closesAfterRound << tcp + QStringList{"--rounds", "3"};
    QTest::newRow("an echo that stalls") << true << silent << tcp + QStringList{"--timeout", "1"};
    // A limit set so high that the run is expected to fail it, giving a verdict failure rather
    // than a broken link.
    QTest::newRow("a rate limit") << true << CEchoFaults()
                                  << tcp + QStringList{"--min-echo-mbps", "1000000000"};
    // %DIR% is the temporary folder, a directory given where a report file should go.
    QTest::newRow("a junit report that cannot be written")
        << true << CEchoFaults() << tcp + QStringList{"--junit", "%DIR%"};
    // This fixed port is expected to refuse the connection; no device is started on it.
    QTest::newRow("a refused connection")
        << true << CEchoFaults()
        << QStringList{"tcp", "--connect", "127.0.0.1:1", "--file", "%FILE%"};
    QTest::newRow("a pattern too long")
        << true << longer << QStringList{"tcp-pattern", "--connect", "%PEER%", "--size", "1000"};
    QTest::newRow("a ping with no reply") << false << silent << ping;
    QTest::newRow("a latency test with no echo") << false << silent << latency;
    // Zero rounds is a usage error, which must still report failure in JSON.
    QTest::newRow("a usage error") << true << CEchoFaults() << tcp + QStringList{"--rounds", "0"};
}

void CTestCliJson::failedRunsSayWhyAndAgree() {
    QFETCH(bool, bTcp);
    QFETCH(CEchoFaults, faults);
    QFETCH(QStringList, args);
    // One device serves both runs of the loop in turn.
    CEchoDevice device;
    const quint16 nPort = StartEcho(device, bTcp, faults);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    args.replaceInStrings(QStringLiteral("%PEER%"), QStringLiteral("127.0.0.1:%1").arg(nPort));
    args.replaceInStrings(QStringLiteral("%FILE%"), m_strFile);
    args.replaceInStrings(QStringLiteral("%DIR%"), m_dir.path());
    // The whole document and the stream's last line, each from a run of its own.
    for (const QString& strOutput : {QStringLiteral("--json"), QStringLiteral("--json-stream")}) {
        CCliRun run(m_dir.path());
        run.Start(args + QStringList{strOutput});
        QVERIFY(run.Finish());
        const QStringList lines = run.Out().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(!lines.isEmpty(), qPrintable(run.Err()));
        // With --json-stream only the last line, the end object, is checked.
        const QJsonObject json = strOutput == QLatin1String("--json")
                                     ? run.Json()
                                     : QJsonDocument::fromJson(lines.last().toUtf8()).object();
        QVERIFY2(!json.isEmpty(), qPrintable(run.Out()));
        const QString strContext = strOutput + QLatin1String(": ") + run.Err();
        QVERIFY2(run.ExitCode() != 0, qPrintable(strContext));
        // toBool(true) makes a missing ok key read as true, so its absence fails.
        QCOMPARE(json["ok"].toBool(true), false);
        QVERIFY2(!Reason(json).isEmpty(), qPrintable(strContext));
        // Status 2 is a run that could not be made or lost a report, and the JSON names it.
        QCOMPARE(!json["error"].toString().isEmpty(), run.ExitCode() == 2);
        // exit_status and verdict are checked only where the object carries them, but when present
        // they must agree with the run.
        if (json.contains(QLatin1String("exit_status")))
            QCOMPARE(json["exit_status"].toInt(), run.ExitCode());
        if (json.contains(QLatin1String("verdict")))
            QCOMPARE(json["verdict"].toObject()["ok"].toBool(true), false);
    }
}

QTEST_GUILESS_MAIN(CTestCliJson)
#include "tst_cli_json.moc"
