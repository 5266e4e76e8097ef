#include "cli_run.h"
#include "socat_peer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <csignal>

namespace {

// The port a line of `zentap-cli echo` names: "... on 127.0.0.1:PORT" or "... to 127.0.0.1:PORT".
QString PortOf(const QString& strOut, const QString& strLead) {
    for (const QString& strLine : strOut.split(QLatin1Char('\n'))) {
        if (strLine.startsWith(strLead))
            return strLine.section(QLatin1Char(':'), -1).trimmed();
    }
    // An empty result means no line matched; runsAgainstEchoPeers rejects it with
    // QVERIFY(!strPort.isEmpty()).
    return {};
}

} // namespace

class CTestCliLatency : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void runsAgainstEchoPeers_data();
    void runsAgainstEchoPeers();
    void humanOutputAndSamples();
    void interruptEndsTheRun();
    void helpListsTheStreamObjects();
    void badArgumentsAreUsageErrors_data();
    void badArgumentsAreUsageErrors();

private:
    // This is the working directory of every CCliRun in this class, and it also holds samples.csv,
    // so it must stay alive for the whole test case.
    QTemporaryDir m_dir;
};

void CTestCliLatency::initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY(QFile::exists(QStringLiteral(ZENTAP_CLI_PATH)));
}

void CTestCliLatency::runsAgainstEchoPeers_data() {
    QTest::addColumn<QString>("strPeer");
    QTest::addColumn<QStringList>("echoArgs");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("nExit");
    QTest::addColumn<int>("nReceived");
    QTest::addColumn<int>("nLost");      // -1: any
    QTest::addColumn<int>("nCorrupted"); // -1: some
    // This is the lowest minimum RTT accepted, in microseconds. The delayed rows use 1500, which
    // is the 2 ms delay minus the 0.5 ms jitter.
    QTest::addColumn<double>("dFloorUs");

    // An interval of 0 sends the requests back to back, which keeps the 20-request rows short.
    const QStringList fast{QStringLiteral("--interval-ms"), QStringLiteral("0")};
    const QStringList tcp{QStringLiteral("--tcp")};
    const QStringList count20{QStringLiteral("--count"), QStringLiteral("20")};
    QTest::newRow("udp, the device")
        << "device" << QStringList() << count20 + fast << 0 << 20 << 0 << 0 << 0.0;
    QTest::newRow("tcp, the device")
        << "device" << QStringList() << tcp + count20 + fast << 0 << 20 << 0 << 0 << 0.0;
    QTest::newRow("udp, socat") << "socat-udp" << QStringList() << count20 + fast << 0 << 20 << 0
                                << 0 << 0.0;
    QTest::newRow("tcp, socat") << "socat-tcp" << QStringList() << tcp + count20 + fast << 0 << 20
                                << 0 << 0 << 0.0;
    QTest::newRow("udp, window 4, 1400 bytes")
        << "device" << QStringList()
        << count20 + fast + QStringList{"--window", "4", "--size", "1400"} << 0 << 20 << 0 << 0
        << 0.0;
    const QStringList delay{QStringLiteral("--delay-ms"), QStringLiteral("2"),
                            QStringLiteral("--jitter-ms"), QStringLiteral("0.5")};
    // No echo beats the device's delay: the only figure a loaded machine cannot bend.
    QTest::newRow("udp, the device 2 ms +- 0.5 ms late")
        << "device" << delay << count20 + fast << 0 << 20 << 0 << 0 << 1500.0;
    QTest::newRow("tcp, the device 2 ms +- 0.5 ms late")
        << "device" << delay << tcp + count20 + fast << 0 << 20 << 0 << 0 << 1500.0;
    // Paced, a run of a duration sends the requests whose times fall inside it.
    QTest::newRow("udp, for a duration")
        << "device" << QStringList() << QStringList{"--duration", "1", "--interval-ms", "100"} << 0
        << 10 << 0 << 0 << 0.0;
    // Only the refusal can end these runs in time: a thousand requests, each waited for long.
    const QStringList endless{"--count", "1000", "--interval-ms", "0", "--wait-ms", "600000"};
    // Exit code 2 marks a link error. These rows stop after the error checks, so their counts are
    // never compared.
    QTest::newRow("udp, nobody listening: link error")
        << "closed-udp" << QStringList() << endless << 2 << 0 << 0 << 0 << 0.0;
    // This row keeps the default interval; a refused connect should end the run before any
    // request.
    QTest::newRow("tcp, nobody listening: link error")
        << "closed-tcp" << QStringList() << tcp + count20 << 2 << 0 << 0 << 0 << 0.0;
    // Each echo comes 300 ms late against a 50 ms wait, so both requests count as lost and the run
    // exits with 1.
    QTest::newRow("udp, echo slower than the wait: lost")
        << "device" << QStringList{"--delay-ms", "300"}
        << QStringList{"--count", "2", "--interval-ms", "0", "--wait-ms", "50"} << 1 << 0 << 2 << 0
        << 0.0;
    // Every request comes back right, and again: bytes a stream cannot carry.
    QTest::newRow("tcp, a peer that echoes every byte twice: corrupted")
        << "script" << QStringList{"twice"} << tcp + count20 + fast << 1 << 20 << 0 << -1 << 0.0;
    // Three requests echoed, the fourth owed for ever: --timeout ends the wait for it.
    QTest::newRow("tcp, a peer that stops echoing: --timeout")
        << "script" << QStringList{"echo-then-swallow", "192"}
        << tcp + endless + QStringList{"--timeout", "1"} << 1 << 3 << 1 << 0 << 0.0;
}

void CTestCliLatency::runsAgainstEchoPeers() {
    QFETCH(QString, strPeer);
    QFETCH(QStringList, echoArgs);
    QFETCH(QStringList, args);
    QFETCH(int, nExit);
    QFETCH(int, nReceived);
    QFETCH(int, nLost);
    QFETCH(int, nCorrupted);
    QFETCH(double, dFloorUs);
    // The --tcp flag in the row's arguments picks the peer's protocol and also the "protocol"
    // value expected in the JSON.
    const bool bTcp = args.contains(QLatin1String("--tcp"));
    CCliRun echo(m_dir.path());
    CSocatPeer socat;
    QProcess script;
    // The guard kills the script on every way out of this function, including a failed QVERIFY and
    // QSKIP.
    const auto stopScript = qScopeGuard([&script] {
        script.kill();
        script.waitForFinished();
    });
    QString strPort;
    if (strPeer == QLatin1String("script")) {
        // A port of 0 means the script did not start; its stderr becomes the failure message.
        const quint16 nPort = StartPeerScript(script, QStringLiteral(ZENTAP_PEER_SCRIPT), echoArgs);
        QVERIFY2(nPort != 0, script.readAllStandardError().constData());
        strPort = QString::number(nPort);
    } else if (strPeer == QLatin1String("device")) {
        // Port 0 for both protocols lets the system pick the ports. The TCP port is read from the
        // same output after the UDP line has appeared.
        echo.Start(QStringList{"echo", "--tcp", "0", "--udp", "0"} + echoArgs);
        QVERIFY2(echo.WaitForOutput(QStringLiteral("UDP echo bound")), qPrintable(echo.Err()));
        strPort =
            PortOf(echo.Out(), bTcp ? QStringLiteral("TCP echo") : QStringLiteral("UDP echo"));
    } else if (strPeer.startsWith(QLatin1String("socat"))) {
        if (!CSocatPeer::IsInstalled())
            QSKIP("socat is not installed (scripts/bootstrap installs it)");
        QVERIFY2(socat.Start(bTcp ? CSocatPeer::Tcp : CSocatPeer::Udp),
                 qPrintable(socat.ErrorString()));
        strPort = QString::number(socat.Port());
    } else if (bTcp) {
        // The server listens on a free port and then closes it, so connecting there is expected to
        // be refused, which gives the exit-2 row.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        strPort = QString::number(probe.serverPort());
        probe.close();
    } else {
        // A UDP port just given back: the kernel answers each request with "unreachable".
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
        strPort = QString::number(probe.localPort());
        probe.close();
    }
    QVERIFY(!strPort.isEmpty());

    CCliRun run(m_dir.path());
    // --json is always added so that the report can be parsed; the row's own arguments follow it.
    run.Start(QStringList{"latency", "--peer", "127.0.0.1:" + strPort, "--json"} + args);
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), nExit);
    const QJsonObject json = run.Json();
    const QJsonObject latency = json["latency"].toObject();
    // "ok" must be true exactly when the exit code is 0.
    QCOMPARE(json["ok"].toBool(), nExit == 0);
    if (nExit == 2) {
        QVERIFY(!json["error"].toString().isEmpty());
        QVERIFY2(run.Err().contains(QLatin1String("zentap-cli: 127.0.0.1:")),
                 qPrintable(run.Err()));
        return;
    }
    QCOMPARE(json["protocol"].toString(), bTcp ? QStringLiteral("tcp") : QStringLiteral("udp"));
    const int nSent = latency["sent"].toInt();
    QVERIFY(nSent > 0);
    // Every row gives a count here, so the -1 branch is never taken for received.
    if (nReceived >= 0)
        QCOMPARE(latency["received"].toInt(), nReceived);
    if (nLost >= 0)
        QCOMPARE(latency["lost"].toInt(), nLost);
    // Every sent request is either received or lost. The --timeout row checks this as 3 + 1 = 4
    // sent, although 1000 were asked for.
    QCOMPARE(latency["received"].toInt() + latency["lost"].toInt(), nSent);
    if (nCorrupted >= 0)
        QCOMPARE(latency["corrupted"].toInt(), nCorrupted);
    else
        QVERIFY(latency["corrupted"].toInt() > 0);
    const QJsonObject rtt = latency["rtt_us"].toObject();
    qint64 nInBuckets = 0;
    // The bucket counts must add up to the received count, so each received echo falls into
    // exactly one bin.
    for (const QJsonValue& bin : latency["histogram"].toArray())
        nInBuckets += bin.toObject()["count"].toInteger();
    QCOMPARE(nInBuckets, qint64(latency["received"].toInt()));
    // With nothing received there is no RTT to check; the lost row ends here.
    if (latency["received"].toInt() == 0)
        return;
    QVERIFY(rtt["min"].toDouble() > 0);
    QVERIFY(rtt["min"].toDouble() >= dFloorUs);
    const QStringList order{"min", "p50", "p90", "p99", "p999", "max"};
    // The percentiles must not decrease from min to max. The failure message names the later key
    // of the pair that is out of order.
    for (qsizetype i = 1; i < order.size(); ++i)
        QVERIFY2(rtt[order[i - 1]].toDouble() <= rtt[order[i]].toDouble(), qPrintable(order[i]));
}

void CTestCliLatency::humanOutputAndSamples() {
    CCliRun echo(m_dir.path());
    echo.Start({"echo", "--udp", "0"});
    QVERIFY2(echo.WaitForOutput(QStringLiteral("UDP echo bound")), qPrintable(echo.Err()));
    const QString strPeer = "127.0.0.1:" + PortOf(echo.Out(), QStringLiteral("UDP echo"));
    const QString strSamples = m_dir.filePath(QStringLiteral("samples.csv"));

    CCliRun run(m_dir.path());
    run.Start({"latency", "--peer", strPeer, "--count", "30", "--interval-ms", "0", "--samples",
               strSamples});
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 0);
    // The header shows the defaults, 64 bytes and window 1, because the run sets neither option.
    QVERIFY2(run.Out().contains(QStringLiteral("--- %1 latency (UDP, 64 bytes, window 1) ---\n"
                                               "30 sent, 30 received, 0 lost (0.00%), 0 late, "
                                               "0 duplicated, 0 reordered, 0 corrupted\n")
                                    .arg(strPeer)),
             qPrintable(run.Out()));
    QVERIFY(run.Out().contains(QLatin1String("\nsend rate = ")));
    QVERIFY(run.Out().contains(QLatin1String("\nrtt min/mean/max/stddev = ")));
    QVERIFY(run.Out().contains(QLatin1String("\nrtt p50/p90/p99/p99.9 = ")));
    QVERIFY(run.Out().contains(QLatin1String("\n  <= ")));
    QFile file(strSamples);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // trimmed() removes the final newline, so split() adds no empty last line.
    const QStringList lines = QString::fromUtf8(file.readAll()).trimmed().split(QLatin1Char('\n'));
    // This is 31 lines: the header plus one row per request for the 30 that were sent.
    QCOMPARE(lines.size(), 31);
    QCOMPARE(lines.first(), QStringLiteral("seq,rtt_us"));
    // The last row's sequence number is 30, which matches the count of requests.
    QVERIFY(lines.last().startsWith(QLatin1String("30,")));
}

void CTestCliLatency::interruptEndsTheRun() {
    CCliRun echo(m_dir.path());
    echo.Start({"echo", "--udp", "0"});
    QVERIFY2(echo.WaitForOutput(QStringLiteral("UDP echo bound")), qPrintable(echo.Err()));
    CCliRun run(m_dir.path());
    // At 100000 requests with no pause the run is still going when the interrupt comes.
    run.Start({"latency", "--peer", "127.0.0.1:" + PortOf(echo.Out(), QStringLiteral("UDP echo")),
               "--count", "100000", "--interval-ms", "0"});
    // The line of the first second shows the run is under way.
    QVERIFY(run.WaitForOutput(QStringLiteral("[1 s] ")));
    run.Interrupt();
    QVERIFY(run.Finish());
    // An interrupted run exits with 1 and still prints its summary header.
    QCOMPARE(run.ExitCode(), 1);
    // The match starts at a space because the peer address before it is left out.
    QVERIFY2(run.Out().contains(QLatin1String(" latency (UDP, 64 bytes, window 1) ---\n")),
             qPrintable(run.Out()));
}

void CTestCliLatency::helpListsTheStreamObjects() {
    CCliRun help(m_dir.path());
    help.Start({"latency", "--help"});
    QVERIFY(help.Finish());
    // simplified() joins the help's wrapped lines so the pattern can match across them.
    const QString strHelp = help.Out().simplified();
    // The pattern captures the comma-separated list inside the parentheses that follow "as things
    // happen" in the --json-stream entry.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("--json-stream .*?as things happen \\(([^)]*)\\)"))
            .match(strHelp);
    QVERIFY2(match.hasMatch(), qPrintable(strHelp));
    QStringList listed = match.captured(1).split(QStringLiteral(", "));
    listed.sort();

    CCliRun echo(m_dir.path());
    echo.Start({"echo", "--udp", "0"});
    QVERIFY2(echo.WaitForOutput(QStringLiteral("UDP echo bound")), qPrintable(echo.Err()));
    CCliRun run(m_dir.path());
    // Past the first second, so its line is streamed too; a gateway nobody serves is told by
    // the push object.
    run.Start({"latency", "--peer", "127.0.0.1:" + PortOf(echo.Out(), QStringLiteral("UDP echo")),
               "--count", "150", "--interval-ms", "10", "--json-stream", "--push-gateway",
               "http://127.0.0.1:1"});
    QVERIFY(run.Finish());
    QStringList streamed;
    for (const QString& strLine : run.Out().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Each output line is parsed as JSON, and each distinct "type" is collected once.
        const QString strType = QJsonDocument::fromJson(strLine.toUtf8())["type"].toString();
        if (!streamed.contains(strType))
            streamed << strType;
    }
    streamed.sort();
    // Both lists are sorted before comparing, so the check fails if a listed type is never
    // streamed and also if a streamed type is not listed.
    QCOMPARE(streamed, listed);
}

void CTestCliLatency::badArgumentsAreUsageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("strError");

    const QStringList latency{"latency", "--peer", "127.0.0.1:7"};
    QTest::newRow("no peer") << QStringList{"latency"} << "--peer HOST:PORT is required";
    QTest::newRow("count of 0") << latency + QStringList{"--count", "0"} << "--count: expected";
    QTest::newRow("count and duration") << latency + QStringList{"--count", "5", "--duration", "1"}
                                        << "--count and --duration exclude each other";
    QTest::newRow("size below the header")
        << latency + QStringList{"--size", "19"} << "--size: expected a whole number from 20";
    // 65507 is the largest UDP payload over IPv4 (65535 minus the 8-byte UDP header and the
    // 20-byte IP header), so 65508 is one byte too many.
    QTest::newRow("datagram too large") << latency + QStringList{"--size", "65508"}
                                        << "--size: expected a whole number from 20 to 65507";
    QTest::newRow("window of 0") << latency + QStringList{"--window", "0"} << "--window: expected";
    QTest::newRow("negative interval")
        << latency + QStringList{"--interval-ms", "-1"} << "--interval-ms: expected milliseconds";
    QTest::newRow("wait of 0") << latency + QStringList{"--wait-ms", "0"} << "--wait-ms: expected";
    QTest::newRow("echo delay not a number")
        << QStringList{"echo", "--delay-ms", "soon"} << "--delay-ms: expected milliseconds";
}

void CTestCliLatency::badArgumentsAreUsageErrors() {
    QFETCH(QStringList, args);
    QFETCH(QString, strError);
    CCliRun run(m_dir.path());
    // A script's usage error still gets its one JSON object; echo has no --json.
    const bool bJson = args.first() == QLatin1String("latency");
    run.Start(bJson ? args + QStringList{"--json"} : args);
    QVERIFY(run.Finish());
    // Every usage error must exit with 2, and its message must appear on stderr.
    QCOMPARE(run.ExitCode(), 2);
    QVERIFY2(run.Err().contains(strError), qPrintable(run.Err()));
    if (bJson)
        QVERIFY(run.Json()["error"].toString().contains(strError));
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, which supplies the event loop that
// the processes and sockets need.
QTEST_GUILESS_MAIN(CTestCliLatency)
#include "tst_cli_latency.moc"
