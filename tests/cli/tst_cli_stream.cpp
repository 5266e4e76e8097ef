/*
 * Runs the command-line tool as a child process against an in-process echo device and checks what
 * it prints while it works: the line-per-event JSON stream, interval reports, the CSV file,
 * timestamped lines, and the exit status on interrupts and bad options. Each test starts a
 * CEchoDevice through StartEcho, which returns the bound port or 0 with ErrorString set. It then
 * builds an argument list and runs it with CCliRun inside the shared temporary directory. Stdout
 * is parsed by StreamObjects and filtered by OfType. The UDP resend test also checks the device's
 * own datagram count against the JSON, the CSV and the stderr log.
 */
#include "cli_run.h"
#include "echo_steps.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// What zentap-cli shows while it runs: JSON objects per event, interval reports, the CSV table
// and timed lines, against the built-in echo device.

namespace {

// Every stdout line as its own JSON object; an empty list when one does not parse.
QList<QJsonObject> StreamObjects(const QString& strOut) {
    QList<QJsonObject> objects;
    for (const QString& strLine : strOut.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(strLine.toUtf8(), &error);
        // One bad line, or a line holding a JSON array, empties the whole result instead of being
        // skipped. For example, three object lines followed by one plain log line give zero
        // objects, not three, so the test's comparisons fail.
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return {};
        objects.append(doc.object());
    }
    return objects;
}

// Keeps the input order, so rounds[0] is the first round reported. An object without a "type" key
// reads as an empty string and never matches a non-empty strType.
QList<QJsonObject> OfType(const QList<QJsonObject>& objects, const QString& strType) {
    QList<QJsonObject> out;
    for (const QJsonObject& json : objects)
        if (json["type"].toString() == strType)
            out.append(json);
    return out;
}

// The rows of a CSV table, each keyed by the header's column names.
QList<QVariantMap> CsvRows(const QString& strPath, QStringList& header) {
    // Returns an empty list when the file cannot be opened, and header is then left untouched.
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QStringList lines =
        QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // An empty file yields no lines, so value(0) is an empty string and header becomes one empty
    // column with no rows. Fields are split on every comma, with no quoting.
    header = lines.value(0).split(QLatin1Char(','));
    QList<QVariantMap> rows;
    for (const QString& strLine : lines.mid(1)) {
        const QStringList fields = strLine.split(QLatin1Char(','));
        // A row with a different field count from the header discards every row, though header
        // stays set.
        if (fields.size() != header.size())
            return {};
        QVariantMap row;
        for (qsizetype i = 0; i < header.size(); ++i)
            row[header[i]] = fields[i];
        rows.append(row);
    }
    return rows;
}

} // namespace

// Registers CEchoFaults with the meta-type system so it can be a QTest data column and be read
// back with QFETCH.
Q_DECLARE_METATYPE(CEchoFaults)

class CTestCliStream : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void streamTellsEachEventOnItsLine_data();
    void streamTellsEachEventOnItsLine();
    void intervalsOfAThrottledRoundAddUp_data();
    void intervalsOfAThrottledRoundAddUp();
    void latencyStreamsItsSecondsAndSummary();
    void csvHasARowPerRoundAndInterval();
    void resentDatagramsAreCountedEverywhere_data();
    void resentDatagramsAreCountedEverywhere();
    void timestampsStartEveryLine();
    void interruptedStreamStillEnds();
    void badStreamOptionsAreUsageErrors_data();
    void badStreamOptionsAreUsageErrors();

private:
    QString WriteFile(qsizetype nSize);

    // One directory serves the whole test object: it is the working directory for every CCliRun
    // and holds the payload and CSV files. It is removed when the test object is destroyed.
    QTemporaryDir m_dir;
};

void CTestCliStream::initTestCase() {
    // Every later test writes into m_dir, and QTest runs initTestCase before them, so an unusable
    // directory stops the run here.
    QVERIFY(m_dir.isValid());
}

QString CTestCliStream::WriteFile(qsizetype nSize) {
    // The name carries only the size, so two calls with the same size reuse and truncate the same
    // file.
    const QString strPath = m_dir.filePath(QStringLiteral("payload-%1.bin").arg(nSize));
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(TestBytes(nSize)) != nSize)
        return QString();
    return strPath;
}

void CTestCliStream::streamTellsEachEventOnItsLine_data() {
    QTest::addColumn<QString>("strCommand");
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QString>("strPayload"); // a generated payload in place of the file
    QTest::newRow("tcp, 2 rounds")
        << "tcp" << QStringList{"start", "link", "round", "round", "summary", "end"} << "";
    QTest::newRow("tcp, 2 rounds of a generated payload")
        << "tcp" << QStringList{"start", "link", "round", "round", "summary", "end"} << "prng:5";
    QTest::newRow("udp, 2 rounds")
        << "udp" << QStringList{"start", "round", "round", "summary", "end"} << "";
    QTest::newRow("ping, 2 replies")
        << "ping" << QStringList{"start", "ping", "ping", "summary", "end"} << "";
}

void CTestCliStream::streamTellsEachEventOnItsLine() {
    QFETCH(QString, strCommand);
    QFETCH(QStringList, types);
    QFETCH(QString, strPayload);
    // Chooses both the echo device's transport and the option that names the peer, so udp and ping
    // both run against a UDP echo.
    const bool bTcp = strCommand == QLatin1String("tcp");
    CEchoDevice device;
    const quint16 nPort = StartEcho(device, bTcp);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    const QString strPeer = QStringLiteral("127.0.0.1:%1").arg(nPort);
    QStringList args{strCommand, bTcp ? "--connect" : "--peer", strPeer, "--json-stream"};
    // Ping takes only a count. The other two commands send 5000 bytes, generated or read from a
    // file, for two rounds with no gap, which yields the two round events and the echoed value of
    // 5000 checked below.
    if (strCommand == QLatin1String("ping"))
        args << "--count"
             << "2";
    else if (!strPayload.isEmpty())
        args << "--bytes"
             << "5000"
             << "--payload" << strPayload << "--rounds"
             << "2"
             << "--gap-ms"
             << "0";
    else
        args << "--file" << WriteFile(5000) << "--rounds"
             << "2"
             << "--gap-ms"
             << "0";
    CCliRun run(m_dir.path());
    run.Start(args);
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 0);

    // QCOMPARE returns from the test on a mismatch, so the objects.first() calls below are reached
    // only when the event types matched and the list is not empty.
    const QList<QJsonObject> objects = StreamObjects(run.Out());
    QStringList seen;
    for (const QJsonObject& json : objects)
        seen.append(json["type"].toString());
    QCOMPARE(seen, types);
    QCOMPARE(objects.first()["schema_version"].toInt(), 1);
    QCOMPARE(objects.first()["peer"].toString(), strPeer);
    // A generated payload is named in the start event by its spec string, and no "file" key is
    // present.
    if (!strPayload.isEmpty()) {
        QCOMPARE(objects.first()["payload"].toString(), strPayload);
        QVERIFY(!objects.first().contains("file"));
    }
    for (const QJsonObject& json : objects)
        QVERIFY(QDateTime::fromString(json["time"].toString(), Qt::ISODateWithMs).isValid());
    for (const QJsonObject& round : OfType(objects, QStringLiteral("round"))) {
        QCOMPARE(round["verdict"].toString(), QStringLiteral("verified"));
        QCOMPARE(round["echoed"].toInt(), 5000);
        QVERIFY(round["round_trip_mbps"].toDouble() > 0);
        // An echo that came in at once has no rate, and says why.
        QVERIFY(round["echo_mbps"].isNull() ? !round["echo_untimed"].toString().isEmpty()
                                            : round["echo_mbps"].toDouble() > 0);
        // Only datagrams are sent again.
        QCOMPARE(round.contains("resent_datagrams"), strCommand == QLatin1String("udp"));
    }
    for (const QJsonObject& ping : OfType(objects, QStringLiteral("ping")))
        QVERIFY(ping["rtt_us"].toDouble() > 0);
    // The expected types end with "end", so the last object is the end event, and ok must be true
    // there.
    QCOMPARE(objects.last()["ok"].toBool(), true);
    // The log still shows, on stderr.
    QVERIFY(run.Err().contains(strCommand == QLatin1String("ping") ? "Receive OK" : "Varnix Recv"));
}

void CTestCliStream::intervalsOfAThrottledRoundAddUp_data() {
    QTest::addColumn<bool>("bTcp");
    QTest::addColumn<CEchoFaults>("faults");
    // Per the row names, the TCP echo comes back in 1000-byte pieces each 3 ms late. The
    // 60000-byte file then returns as 60 pieces, which spreads the round over several 0.02 s
    // intervals.
    CEchoFaults tcp;
    tcp.splitSizes = {1000};
    tcp.nDelayUs = 3000;
    CEchoFaults udp;
    udp.nDelayUs = 3000;
    QTest::newRow("TCP, 1000-byte chunks 3 ms late") << true << tcp;
    QTest::newRow("UDP, datagrams 3 ms late") << false << udp;
}

void CTestCliStream::intervalsOfAThrottledRoundAddUp() {
    QFETCH(bool, bTcp);
    QFETCH(CEchoFaults, faults);
    CEchoDevice device;
    const quint16 nPort = StartEcho(device, bTcp, faults);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    CCliRun run(m_dir.path());
    run.Start({bTcp ? "tcp" : "udp", bTcp ? "--connect" : "--peer",
               QStringLiteral("127.0.0.1:%1").arg(nPort), "--file", WriteFile(60000), "--interval",
               "0.02", "--json-stream"});
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 0);

    const QList<QJsonObject> objects = StreamObjects(run.Out());
    const QList<QJsonObject> rounds = OfType(objects, QStringLiteral("round"));
    const QList<QJsonObject> intervals = OfType(objects, QStringLiteral("interval"));
    QCOMPARE(rounds.size(), 1);
    // At least two intervals are needed for the contiguity and running-sum checks below to compare
    // anything.
    QVERIFY2(intervals.size() >= 2, qPrintable(run.Out()));
    qint64 nSent = 0;
    qint64 nEchoed = 0;
    double dLastTo = 0;
    // The intervals must tile the round with no gap. The first starts at 0, and each from_seconds
    // equals the previous to_seconds.
    for (const QJsonObject& interval : intervals) {
        QCOMPARE(interval["round"].toInt(), 1);
        QCOMPARE(interval["from_seconds"].toDouble(), dLastTo);
        dLastTo = interval["to_seconds"].toDouble();
        nSent += interval["sent_in_interval"].toInteger();
        nEchoed += interval["echoed_in_interval"].toInteger();
        // The counts so far are the sums so far.
        QCOMPARE(interval["echoed"].toInteger(), nEchoed);
        QCOMPARE(interval["verified"].toInteger(), nEchoed);
        QCOMPARE(interval["mismatch_count"].toInt(), 0);
    }
    // The per-interval counts must add up to the round's totals, and the echoed total must be the
    // whole file.
    QCOMPARE(nSent, rounds[0]["sent"].toInteger());
    QCOMPARE(nEchoed, rounds[0]["echoed"].toInteger());
    QCOMPARE(nEchoed, qint64(60000));
    // The log tells each interval too.
    QCOMPARE(qsizetype(run.Err().count(QStringLiteral(" sec: sent "))), intervals.size());
}

void CTestCliStream::latencyStreamsItsSecondsAndSummary() {
    CEchoDevice device;
    const quint16 nPort = StartEcho(device, false);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    CCliRun run(m_dir.path());
    // Some 1.2 s of requests: at least one line a second.
    run.Start({"latency", "--peer", QStringLiteral("127.0.0.1:%1").arg(nPort), "--count", "40",
               "--interval-ms", "30", "--json-stream"});
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 0);
    const QList<QJsonObject> objects = StreamObjects(run.Out());
    // At least a start event, one per-second latency event, the summary and the end event.
    QVERIFY2(objects.size() >= 4, qPrintable(run.Out()));
    QCOMPARE(objects.first()["type"].toString(), QStringLiteral("start"));
    QCOMPARE(objects.first()["command"].toString(), QStringLiteral("latency"));
    const QList<QJsonObject> seconds = OfType(objects, QStringLiteral("latency"));
    QVERIFY(!seconds.isEmpty());
    QCOMPARE(seconds.first()["second"].toInt(), 1);
    QVERIFY(seconds.first()["rtt_us"].toObject()["min"].toDouble() > 0);
    // The summary is the second-to-last object, because the end event is always last.
    const QJsonObject summary = objects[objects.size() - 2];
    QCOMPARE(summary["type"].toString(), QStringLiteral("summary"));
    QCOMPARE(summary["received"].toInt(), 40);
    QVERIFY(summary["rtt_us"].toObject()["p99"].toDouble() > 0);
    QCOMPARE(objects.last()["type"].toString(), QStringLiteral("end"));
    QCOMPARE(objects.last()["ok"].toBool(), true);
}

void CTestCliStream::csvHasARowPerRoundAndInterval() {
    CEchoDevice device;
    CEchoFaults faults;
    // Delaying each datagram 3 ms stretches the two rounds enough to produce interval rows beside
    // the round rows.
    faults.nDelayUs = 3000;
    const quint16 nPort = StartEcho(device, false, faults);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    const QString strCsv = m_dir.filePath(QStringLiteral("rounds.csv"));
    CCliRun run(m_dir.path());
    run.Start({"udp", "--peer", QStringLiteral("127.0.0.1:%1").arg(nPort), "--file",
               WriteFile(30000), "--rounds", "2", "--gap-ms", "0", "--interval", "0.02", "--csv",
               strCsv, "--json-stream"});
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 0);

    QStringList header;
    const QList<QVariantMap> rows = CsvRows(strCsv, header);
    // QVERIFY2 prints the missing column name on failure.
    for (const char* pszColumn : {"sent_bytes", "echoed_bytes", "send_Mbps", "echo_Mbps", "to_s"})
        QVERIFY2(header.contains(QLatin1String(pszColumn)), pszColumn);
    const QList<QJsonObject> objects = StreamObjects(run.Out());
    const QList<QJsonObject> rounds = OfType(objects, QStringLiteral("round"));
    const QList<QJsonObject> intervals = OfType(objects, QStringLiteral("interval"));
    // The CSV holds exactly one row for each round event and each interval event in the stream.
    QCOMPARE(rows.size(), rounds.size() + intervals.size());
    QList<QVariantMap> roundRows;
    for (const QVariantMap& row : rows)
        if (row["row"] == QStringLiteral("round"))
            roundRows.append(row);
    QCOMPARE(roundRows.size(), 2);
    // Relies on both the CSV and the stream listing rounds in order, so index i is round i + 1 in
    // both.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(roundRows[i]["round"].toInt(), i + 1);
        QCOMPARE(roundRows[i]["echoed_bytes"].toLongLong(), rounds[i]["echoed"].toInteger());
        QCOMPARE(roundRows[i]["verdict"].toString(), QStringLiteral("verified"));
        // The CSV holds the rate as text, so it is compared to the streamed value within 1e-6
        // rather than exactly.
        QVERIFY(qAbs(roundRows[i]["echo_Mbps"].toDouble() - rounds[i]["echo_mbps"].toDouble()) <
                1e-6);
    }
}

void CTestCliStream::resentDatagramsAreCountedEverywhere_data() {
    QTest::addColumn<int>("nDropEvery");
    QTest::addColumn<int>("nRounds");
    QTest::addColumn<bool>("bStream"); // --json-stream, else --json
    QTest::newRow("every 7th dropped, one round, json") << 7 << 1 << false;
    QTest::newRow("every 7th dropped, one round, stream") << 7 << 1 << true;
    QTest::newRow("every 3rd dropped, two rounds, json") << 3 << 2 << false;
    QTest::newRow("every 5th dropped, two rounds, stream") << 5 << 2 << true;
    // A value of 0 means nothing is dropped: the expected drop count below is then 0.
    QTest::newRow("nothing dropped, stream") << 0 << 2 << true;
}

void CTestCliStream::resentDatagramsAreCountedEverywhere() {
    QFETCH(int, nDropEvery);
    QFETCH(int, nRounds);
    QFETCH(bool, bStream);
    CEchoDevice device;
    CEchoFaults faults;
    faults.nDropEvery = nDropEvery;
    const quint16 nPort = StartEcho(device, false, faults);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    const QString strCsv = m_dir.filePath(QStringLiteral("resent.csv"));
    CCliRun run(m_dir.path());
    // 100 datagrams a round; a resend is a datagram the device counts, and may drop, too.
    run.Start({"udp",
               "--peer",
               QStringLiteral("127.0.0.1:%1").arg(nPort),
               "--bytes",
               "146000",
               "--payload",
               "prng:3",
               "--window",
               "8",
               "--wait-ms",
               "300",
               "--rounds",
               QString::number(nRounds),
               "--gap-ms",
               "0",
               "--summary-every",
               "1",
               "--max-loss",
               "100%",
               "--csv",
               strCsv,
               bStream ? "--json-stream" : "--json"});
    QVERIFY(run.Finish());
    QVERIFY2(run.ExitCode() == 0, qPrintable(run.Err()));
    // The device counts resends too, so the drop count comes from its total. With one round and
    // every 7th dropped, 116 received gives 116 / 7 = 16 drops, and 100 + 16 = 116. With two
    // rounds and every 3rd dropped, 300 gives 100 drops, and 200 + 100 = 300.
    const qint64 nDropped = nDropEvery > 0 ? device.DatagramsReceived() / nDropEvery : 0;
    QCOMPARE(device.DatagramsReceived(), 100 * nRounds + nDropped);

    QList<QJsonObject> rounds;
    QJsonObject summary;
    // The -1 starting values and toInteger(-1) defaults make a missing key fail the comparison.
    // Otherwise, in the row with nothing dropped, a missing key would read as 0 and pass.
    qint64 nTotal = -1;
    qint64 nTotalLost = -1;
    // The stream puts totals on the summary event and the long-run figures under "long_run". The
    // one-shot JSON puts the totals at top level and the figures under "summary". Both land in the
    // same variables, so the checks below are shared.
    if (bStream) {
        const QList<QJsonObject> objects = StreamObjects(run.Out());
        rounds = OfType(objects, QStringLiteral("round"));
        summary = OfType(objects, QStringLiteral("summary")).value(0);
        nTotal = summary["resent_datagrams"].toInteger(-1);
        nTotalLost = summary["lost_datagrams"].toInteger(-1);
        summary = summary["long_run"].toObject();
    } else {
        const QJsonObject json = run.Json();
        for (const QJsonValue round : json["rounds"].toArray())
            rounds.append(round.toObject());
        summary = json["summary"].toObject();
        nTotal = json["resent_datagrams"].toInteger(-1);
        nTotalLost = json["lost_datagrams"].toInteger(-1);
    }
    QCOMPARE(rounds.size(), nRounds);
    QStringList header;
    const QList<QVariantMap> rows = CsvRows(strCsv, header);
    QVERIFY2(header.contains(QStringLiteral("resent_datagrams")), qPrintable(header.join(',')));
    QVERIFY(header.contains(QStringLiteral("lost_datagrams")));
    // No --interval is given, so the CSV carries round rows only.
    QCOMPARE(rows.size(), nRounds);
    qint64 nSum = 0;
    qint64 nLostSum = 0;
    for (int i = 0; i < nRounds; ++i) {
        QCOMPARE(rounds[i]["verdict"].toString(), QStringLiteral("verified"));
        QCOMPARE(rounds[i]["echoed"].toInt(), 146000);
        // A missing per-round key reads as -1 and fails the check that follows.
        const qint64 nResent = rounds[i]["resent_datagrams"].toInteger(-1);
        QVERIFY(nResent >= 0);
        QCOMPARE(rows[i]["resent_datagrams"].toLongLong(), nResent);
        nSum += nResent;
        // A datagram whose resend was dropped too is still one lost datagram.
        const qint64 nLost = rounds[i]["lost_datagrams"].toInteger(-1);
        QVERIFY(nLost >= 0 && nLost <= nResent);
        QCOMPARE(rows[i]["lost_datagrams"].toLongLong(), nLost);
        nLostSum += nLost;
    }
    // The per-round resends must add up to the device-derived drop count, as must the overall
    // total and the long-run figure.
    QCOMPARE(nSum, nDropped);
    QCOMPARE(nTotal, nDropped);
    QCOMPARE(summary["resent_datagrams"].toInteger(-1), nDropped);
    QCOMPARE(nTotalLost, nLostSum);
    QCOMPARE(summary["lost_datagrams"].toInteger(-1), nLostSum);
    // Lost datagrams appear exactly when something was dropped, so the row with nothing dropped
    // must report zero lost.
    QCOMPARE(nLostSum > 0, nDropped > 0);
    QVERIFY2(run.Err().contains(QStringLiteral("datagrams sent again: %1").arg(nDropped)),
             qPrintable(run.Err()));
    // The 300 ms matches --wait-ms, and the round count is pluralised: 16 drops in one round reads
    // "udp: 16 datagrams sent again after 300 ms with no echo, in 1 round".
    QVERIFY2(run.Err().contains(QStringLiteral("udp: %1 datagrams sent again after 300 ms with no "
                                               "echo, in %2")
                                    .arg(nDropped)
                                    .arg(nRounds == 1 ? QStringLiteral("1 round")
                                                      : QStringLiteral("%1 rounds").arg(nRounds))),
             qPrintable(run.Err()));
}

void CTestCliStream::timestampsStartEveryLine() {
    CEchoDevice device;
    const quint16 nPort = StartEcho(device, true);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    CCliRun run(m_dir.path());
    run.Start({"tcp", "--connect", QStringLiteral("127.0.0.1:%1").arg(nPort), "--file",
               WriteFile(5000), "--timestamps"});
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 0);
    // A UTC date and time with exactly three millisecond digits and a "Z", one space, and then the
    // untouched text, captured for the checks below.
    const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z (.*)$"));
    // Stdout and stderr are checked together, since the stamp must lead every line on either
    // stream.
    const QStringList lines = run.Out().split(QLatin1Char('\n'), Qt::SkipEmptyParts) +
                              run.Err().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5); // connecting, Connected, and the round's three lines
    QStringList texts;
    for (const QString& strLine : lines) {
        const QRegularExpressionMatch match = stamp.match(strLine);
        QVERIFY2(match.hasMatch(), qPrintable(strLine));
        texts.append(match.captured(1));
    }
    // The lines themselves stay as they were.
    QVERIFY(texts.contains(QString(60, QLatin1Char('-'))));
    QVERIFY(texts.contains(QStringLiteral("zentap-cli: Connected")));
}

void CTestCliStream::interruptedStreamStillEnds() {
    CEchoDevice device;
    CEchoFaults silent;
    silent.bSilent = true;
    // The silent device never echoes, so the round cannot finish by itself and only the interrupt
    // ends the run.
    const quint16 nPort = StartEcho(device, true, silent);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    CCliRun run(m_dir.path());
    run.Start({"tcp", "--connect", QStringLiteral("127.0.0.1:%1").arg(nPort), "--file",
               WriteFile(5000), "--json-stream", "--interval", "0.05"});
    // Ctrl+C once the round in flight has been reported at least once.
    QVERIFY(run.WaitForOutput(QStringLiteral("\"type\":\"interval\"")));
    run.Interrupt();
    QVERIFY(run.Finish());
    // An interrupted run exits with 1, and the stream must still close with a parseable end event.
    QCOMPARE(run.ExitCode(), 1);
    const QList<QJsonObject> objects = StreamObjects(run.Out());
    QVERIFY2(!objects.isEmpty(), qPrintable(run.Out()));
    const QList<QJsonObject> rounds = OfType(objects, QStringLiteral("round"));
    QCOMPARE(rounds.size(), 1);
    QCOMPARE(rounds[0]["verdict"].toString(), QStringLiteral("incomplete"));
    QCOMPARE(rounds[0]["echoed"].toInt(), 0);
    QCOMPARE(objects.last()["type"].toString(), QStringLiteral("end"));
    QCOMPARE(objects.last()["interrupted"].toBool(), true);
    // The end event names the round cut short, here round 1 with nothing echoed.
    QVERIFY(objects.last()["incomplete"].toString().contains(QLatin1String("round 1")));
}

void CTestCliStream::badStreamOptionsAreUsageErrors_data() {
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("strMessage");
    QTest::newRow("both JSON forms")
        << QStringList{"--json", "--json-stream"} << "--json and --json-stream exclude each other";
    // Zero, non-numeric, NaN and infinite values all share the same message prefix, which is
    // matched with contains.
    QTest::newRow("interval zero") << QStringList{"--interval", "0"} << "--interval: expected";
    QTest::newRow("interval text") << QStringList{"--interval", "soon"} << "--interval: expected";
    QTest::newRow("interval nan") << QStringList{"--interval", "nan"} << "--interval: expected";
    QTest::newRow("interval inf") << QStringList{"--interval", "inf"} << "--interval: expected";
    QTest::newRow("csv without name") << QStringList{"--csv", ""} << "--csv: expected a file name";
    QTest::newRow("csv in a missing folder")
        << QStringList{"--csv", "/nonexistent/zentap/rounds.csv"} << "cannot write --csv";
}

void CTestCliStream::badStreamOptionsAreUsageErrors() {
    QFETCH(QStringList, extra);
    QFETCH(QString, strMessage);
    CCliRun run(m_dir.path());
    // The bad options follow a complete, otherwise valid tcp command line; each row must exit with
    // status 2 and print its message on stderr.
    run.Start(QStringList{"tcp", "--connect", "127.0.0.1:9", "--file", WriteFile(100)} + extra);
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 2);
    QVERIFY2(run.Err().contains(strMessage), qPrintable(run.Err()));
}

QTEST_MAIN(CTestCliStream)
#include "tst_cli_stream.moc"
