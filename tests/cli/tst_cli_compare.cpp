/*
 * Checks zentap-cli compare and --baseline by running the CLI as a child process against an echo
 * device started inside the test. initTestCase records five JSON results in one temporary folder:
 * TCP rounds at full speed and slowed, UDP latency, a 64K TCP run and a UDP run. Every later test
 * reads those files by name, so initTestCase must run first. Each case starts a CCliRun, waits on
 * Finish, then checks the exit status (0 held, 1 regression, 2 refused), the text on stdout or
 * stderr, and the parsed JSON. Each _data function feeds rows of arguments and expected reasons
 * into the test of the same name.
 */
#include "cli_run.h"
#include "echo_steps.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

// zentap-cli compare and --baseline on runs of the built-in echo device, at full speed and
// slowed by a known delay, and the files compare and --baseline refuse.

namespace {

// Six 256K rounds with no gap give compare a sample of rounds to rank. Runs set side by side must
// share these options, since compare refuses differing payload sizes.
const QStringList kTcpRounds{"--bytes", "256K", "--rounds", "6", "--gap-ms", "0", "--json"};
// Two hundred back-to-back requests, the shape of latency.json and of the slowed latency run held
// to it.
const QStringList kLatencyRequests{"--count", "200", "--interval-ms", "0", "--json"};

} // namespace

class CTestCliCompare : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void slowdownIsARegression();
    void inlineBaseline_data();
    void inlineBaseline();
    void runThatMeasuredNothing();
    void notComparable_data();
    void notComparable();
    void baselineRefusedBeforeTheRun_data();
    void baselineRefusedBeforeTheRun();

private:
    // Runs zentap-cli against the device (slowed by nDelayUs an echo) and keeps its JSON
    // result as strName; the exit status.
    int RunAgainst(bool bTcp, qint64 nDelayUs, const QStringList& args, const QString& strName,
                   CCliRun* pRun = nullptr);
    // Only joins the name to the temporary folder; nothing is checked or created.
    QString Path(const char* pszName) const { return m_dir.filePath(QLatin1String(pszName)); }
    QString WriteFile(const char* pszName, const QByteArray& data);

    // Lives as long as the test object, so the files initTestCase writes stay for every slot;
    // isValid is verified before any use.
    QTemporaryDir m_dir;
};

int CTestCliCompare::RunAgainst(bool bTcp, qint64 nDelayUs, const QStringList& args,
                                const QString& strName, CCliRun* pRun) {
    CEchoFaults faults;
    faults.nDelayUs = nDelayUs;
    CEchoDevice device;
    const quint16 nPort = StartEcho(device, bTcp, faults);
    if (nPort == 0)
        return -1;
    const QString strPeer = QStringLiteral("127.0.0.1:%1").arg(nPort);
    CCliRun own(m_dir.path());
    CCliRun& run = pRun != nullptr ? *pRun : own;
    run.Start((bTcp ? QStringList{"tcp", "--connect", strPeer}
                    : QStringList{"latency", "--peer", strPeer}) +
              args);
    if (!run.Finish())
        return -1;
    // Stdout is kept whatever the exit status, so a later compare reads exactly what the run
    // printed.
    QFile file(m_dir.filePath(strName));
    if (!file.open(QIODevice::WriteOnly) || file.write(run.Out().toUtf8()) < 0)
        return -1;
    return run.ExitCode();
}

// Returns the full path only when every byte was written, else an empty string, which callers test
// with isEmpty.
QString CTestCliCompare::WriteFile(const char* pszName, const QByteArray& data) {
    QFile file(Path(pszName));
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() ? file.fileName()
                                                                              : QString();
}

// The runs every case compares: full speed, and slowed by 20 ms a chunk or 2 ms a request.
void CTestCliCompare::initTestCase() {
    QVERIFY(m_dir.isValid());
    QCOMPARE(RunAgainst(true, 0, kTcpRounds, "tcp.json"), 0);
    QCOMPARE(RunAgainst(true, 20000, kTcpRounds, "tcp-slow.json"), 0);
    QCOMPARE(RunAgainst(false, 0, kLatencyRequests, "latency.json"), 0);
    // A 64K run for compare to refuse beside the 256K ones: 64 × 1024 = 65536 bytes against 256 ×
    // 1024 = 262144.
    QCOMPARE(RunAgainst(true, 0, {"--bytes", "64K", "--json"}, "tcp-64k.json"), 0);
    // Made by hand because RunAgainst builds only tcp and latency lines; it gives compare a result
    // of another command.
    CEchoDevice udp;
    const quint16 nUdp = StartEcho(udp, false);
    QVERIFY(nUdp != 0);
    CCliRun run(m_dir.path());
    run.Start(
        {"udp", "--peer", QStringLiteral("127.0.0.1:%1").arg(nUdp), "--bytes", "256K", "--json"});
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 0);
    QVERIFY(!WriteFile("udp.json", run.Out().toUtf8()).isEmpty());
}

// The slowed run falls far below the full-speed one on its round trips: exit 1, naming the
// figure and the test. A run compared with itself holds.
void CTestCliCompare::slowdownIsARegression() {
    CCliRun slow(m_dir.path());
    slow.Start({"compare", Path("tcp.json"), Path("tcp-slow.json"), "--max-regression", "10%"});
    QVERIFY(slow.Finish());
    QCOMPARE(slow.ExitCode(), 1);
    QVERIFY2(slow.Out().contains(QLatin1String("regression: round-trip Mbps (median) got worse")),
             qPrintable(slow.Out()));
    // Besides the figure that got worse, the text names the statistical test applied to the
    // per-round samples.
    QVERIFY(slow.Out().contains(QLatin1String("beyond the noise by Mann-Whitney U on rounds")));

    CCliRun json(m_dir.path());
    // The same pair with the limit written without a percent sign and with --json; the first
    // listed regression is named by its JSON key.
    json.Start(
        {"compare", Path("tcp.json"), Path("tcp-slow.json"), "--max-regression", "10", "--json"});
    QVERIFY(json.Finish());
    QCOMPARE(json.ExitCode(), 1);
    QCOMPARE(json.Json()["ok"].toBool(), false);
    const QJsonObject first = json.Json()["regressions"].toArray().first().toObject();
    QCOMPARE(first["name"].toString(), QStringLiteral("round_trip_mbps.median"));

    // A file compared with itself differs by nothing, so both the TCP and the latency result hold
    // without any limit given.
    for (const char* pszName : {"tcp.json", "latency.json"}) {
        CCliRun same(m_dir.path());
        same.Start({"compare", Path(pszName), Path(pszName)});
        QVERIFY(same.Finish());
        QCOMPARE(same.ExitCode(), 0);
        QVERIFY2(same.Out().contains(QLatin1String("no regression")), qPrintable(same.Out()));
    }
}

// The same judgement inside a run: the verdict, the exit status and the JUnit report.
void CTestCliCompare::inlineBaseline_data() {
    QTest::addColumn<bool>("bTcp");
    QTest::addColumn<qint64>("nDelayUs");
    QTest::addColumn<QString>("strBaseline");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("strReason"); // empty: no regression
    QTest::newRow("tcp, slowed") << true << qint64(20000) << "tcp.json" << kTcpRounds
                                 << "round-trip Mbps (median) got worse";
    QTest::newRow("latency, slowed") << false << qint64(2000) << "latency.json" << kLatencyRequests
                                     << "beyond the noise by Mann-Whitney U on the histograms";
    // Same delay as the first row, but an empty reason makes inlineBaseline pass a limit of
    // 100000, which this row expects the slowdown to stay within.
    QTest::newRow("tcp, slowed but within a wide limit")
        << true << qint64(20000) << "tcp.json" << kTcpRounds << QString();
}

void CTestCliCompare::inlineBaseline() {
    QFETCH(bool, bTcp);
    QFETCH(qint64, nDelayUs);
    QFETCH(QString, strBaseline);
    QFETCH(QStringList, args);
    QFETCH(QString, strReason);
    const QString strReport = Path("inline.xml");
    // Removes the report left by an earlier row, so a failing row is checked against its own
    // report only.
    QFile::remove(strReport);
    // A reason picks "10%", checked below as the value 10.0; no reason picks 100000, written
    // without a percent sign.
    const QString strLimit = strReason.isEmpty() ? QStringLiteral("100000") : QStringLiteral("10%");
    CCliRun run(m_dir.path());
    // RunAgainst works on this run, so its Json and Err can still be read after the result has
    // gone to inline.json.
    const int nExit =
        RunAgainst(bTcp, nDelayUs,
                   args + QStringList{"--baseline", m_dir.filePath(strBaseline), "--max-regression",
                                      strLimit, "--junit", strReport},
                   "inline.json", &run);
    QCOMPARE(nExit, strReason.isEmpty() ? 0 : 1);
    const QJsonObject json = run.Json();
    // The result records the baseline path as given, here the full path in the temporary folder.
    QCOMPARE(json["meta"]["limits"]["baseline"].toString(), m_dir.filePath(strBaseline));
    const QJsonArray failed = json["verdict"]["failed"].toArray();
    if (strReason.isEmpty()) {
        QVERIFY(failed.isEmpty());
        return;
    }
    QVERIFY(!failed.isEmpty());
    const QJsonObject first = failed.first().toObject();
    QCOMPARE(first["limit"].toString(), QStringLiteral("max-regression"));
    QCOMPARE(first["value"].toDouble(), 10.0);
    QVERIFY2(first["reason"].toString().contains(strReason),
             qPrintable(first["reason"].toString()));
    QFile report(strReport);
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QString strXml = QString::fromUtf8(report.readAll());
    // The same failure text must appear in the JUnit XML and on stderr.
    QVERIFY2(strXml.contains(QLatin1String("failed --max-regression 10")), qPrintable(strXml));
    QVERIFY(run.Err().contains(QLatin1String("failed --max-regression 10")));
}

// A run refused by its peer fails for that alone: no comparison is added to its reasons.
void CTestCliCompare::runThatMeasuredNothing() {
    CCliRun run(m_dir.path());
    // No echo device listens on this port, so the link fails before any round. Because the
    // baseline is a valid result, any mention of compare could only come from a comparison being
    // run.
    run.Start({"tcp", "--connect", QStringLiteral("127.0.0.1:%1").arg(FreeLoopbackPort()),
               "--bytes", "256K", "--baseline", Path("tcp.json"), "--json"});
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 2);
    QVERIFY2(!run.Err().contains(QLatin1String("compare")), qPrintable(run.Err()));
    QVERIFY(!run.Json()["error"].toString().contains(QLatin1String("compare")));
}

// Files compare cannot read, or results it cannot set side by side: exit 2 with the reason.
void CTestCliCompare::notComparable_data() {
    QTest::addColumn<QString>("strBaseline");
    QTest::addColumn<QString>("strResult");
    QTest::addColumn<QString>("strWhy");
    // missing.json is never written; garbage.json and array.json are written by notComparable
    // before each row.
    QTest::newRow("another command") << "tcp.json"
                                     << "udp.json"
                                     << "different commands: tcp and udp";
    // The sizes appear in bytes: 256K is 262144 and 64K is 65536.
    QTest::newRow("another payload size") << "tcp.json"
                                          << "tcp-64k.json"
                                          << "different payload sizes: 262144 and 65536 bytes";
    QTest::newRow("no such file") << "missing.json"
                                  << "tcp.json"
                                  << "missing.json: no such file";
    QTest::newRow("not JSON") << "garbage.json"
                              << "tcp.json"
                              << "garbage.json: not JSON";
    QTest::newRow("a JSON array") << "tcp.json"
                                  << "array.json"
                                  << "array.json: not a zentap-cli --json result";
    // "." resolves to the temporary folder itself. The expected text starts at the colon, so it
    // matches however the path is printed.
    QTest::newRow("a directory") << "."
                                 << "tcp.json"
                                 << ": not a regular file";
}

void CTestCliCompare::notComparable() {
    QFETCH(QString, strBaseline);
    QFETCH(QString, strResult);
    QFETCH(QString, strWhy);
    // A truncated object, so the file fails to parse as JSON. Both files are rewritten for every
    // row.
    QVERIFY(!WriteFile("garbage.json", "{\"command\": \"tcp\", ").isEmpty());
    // Valid JSON, but an array, so the refusal is about the shape and not the syntax.
    QVERIFY(!WriteFile("array.json", "[1, 2]").isEmpty());
    // Each row runs twice, as text and with --json. The reason goes to stderr both ways and, with
    // --json, also into the error field.
    for (const bool bJson : {false, true}) {
        CCliRun run(m_dir.path());
        QStringList args{"compare", m_dir.filePath(strBaseline), m_dir.filePath(strResult)};
        if (bJson)
            args << "--json";
        run.Start(args);
        QVERIFY(run.Finish());
        QCOMPARE(run.ExitCode(), 2);
        QVERIFY2(run.Err().contains(QLatin1String("cannot compare: ")) &&
                     run.Err().contains(strWhy),
                 qPrintable(run.Err()));
        if (bJson)
            QVERIFY(run.Json()["error"].toString().contains(strWhy));
    }
}

// A baseline that cannot serve stops the line before any link is made.
void CTestCliCompare::baselineRefusedBeforeTheRun_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("strWhy");
    // Every row is refused while the line is read, so this peer address is never used.
    const QStringList tcp{"tcp", "--connect", "127.0.0.1:9", "--bytes", "1K"};
    // The reason quotes the baseline name as typed, relative to the current folder set in the
    // test.
    QTest::newRow("missing") << tcp + QStringList{"--baseline", "missing.json"}
                             << "--baseline missing.json: no such file";
    QTest::newRow("not JSON") << tcp + QStringList{"--baseline", "garbage.json"}
                              << "garbage.json: not JSON";
    QTest::newRow("another command's")
        << tcp + QStringList{"--baseline", "udp.json"} << "udp.json: a udp result, not a tcp one";
    QTest::newRow("latency held to a tcp run")
        << QStringList{"latency", "--peer", "127.0.0.1:9", "--baseline", "tcp.json"}
        << "tcp.json: a tcp result, not a latency one";
    QTest::newRow("another payload size")
        << QStringList{"tcp", "--connect",  "127.0.0.1:9", "--bytes",
                       "64K", "--baseline", "tcp.json"}
        << "tcp.json: different payload sizes: 262144 and 65536 bytes";
    // tcp.json was made with --connect, so a --listen run cannot be held to it.
    QTest::newRow("listening against a connecting baseline")
        << QStringList{"tcp", "--listen", "0", "--bytes", "256K", "--baseline", "tcp.json"}
        << "tcp.json: different peer kinds: connecting and listening";
    // latency.json was made over UDP; --tcp asks for TCP, so the peer kinds differ.
    QTest::newRow("latency over TCP against a UDP baseline")
        << QStringList{"latency", "--peer", "127.0.0.1:9", "--tcp", "--baseline", "latency.json"}
        << "latency.json: different peer kinds: udp and tcp";
    QTest::newRow("a limit with no baseline") << tcp + QStringList{"--max-regression", "5%"}
                                              << "--max-regression goes with --baseline FILE";
    QTest::newRow("a limit that is no percentage")
        << tcp + QStringList{"--baseline", "tcp.json", "--max-regression", "fast"}
        << "--max-regression: expected a percentage (as 5%), got \"fast\"";
}

void CTestCliCompare::baselineRefusedBeforeTheRun() {
    QFETCH(QStringList, args);
    QFETCH(QString, strWhy);
    // This replaces the truncated object notComparable left with text that is not JSON at all.
    QVERIFY(!WriteFile("garbage.json", "not json").isEmpty());
    CCliRun run(m_dir.path());
    // Relative names, as typed in the folder that holds them.
    QDir::setCurrent(m_dir.path());
    // --json is added to every row, so the reason can be read from the JSON as well as from
    // stderr.
    run.Start(args + QStringList{"--json"});
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 2);
    QVERIFY2(run.Err().contains(strWhy), qPrintable(run.Err()));
    QVERIFY(run.Json()["error"].toString().contains(strWhy));
    // A usage error: no run began, so no peer was met.
    QVERIFY(!run.Json()["meta"].toObject().contains(QLatin1String("peer")));
}

QTEST_GUILESS_MAIN(CTestCliCompare)
#include "tst_cli_compare.moc"
