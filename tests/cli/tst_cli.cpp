#include "echo_steps.h"
#include "socat_peer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

constexpr int kRunLimitMs = 60000;
const QString kRule = QString(60, QLatin1Char('-'));

// zentap-cli as a child process with a home of its own, so no run touches the user's
// settings; the test's event loop keeps running while it does.
class CCliRun {
public:
    explicit CCliRun(const QString& strHome) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), strHome);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), strHome + QStringLiteral("/.config"));
        m_process.setProcessEnvironment(env);
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
                         [this] { m_err += m_process.readAllStandardError(); });
    }
    ~CCliRun() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    void Start(const QStringList& args) { m_process.start(QStringLiteral(ZENTAP_CLI_PATH), args); }
    bool Finish() {
        if (m_process.state() != QProcess::NotRunning) {
            QSignalSpy spy(&m_process, &QProcess::finished);
            if (!spy.wait(kRunLimitMs))
                return false;
        }
        m_err += m_process.readAllStandardError();
        m_out = m_process.readAllStandardOutput();
        return m_process.exitStatus() == QProcess::NormalExit;
    }
    void Interrupt() { ::kill(pid_t(m_process.processId()), SIGINT); }

    int ExitCode() const { return m_process.exitCode(); }
    QString Out() const { return QString::fromUtf8(m_out); }
    QString Err() const { return QString::fromUtf8(m_err); }
    QJsonObject Json() const { return QJsonDocument::fromJson(m_out).object(); }

private:
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

} // namespace

Q_DECLARE_METATYPE(CEchoFaults)

class CTestCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void demoReportsEveryTest_data();
    void demoReportsEveryTest();
    void fileTestAgainstSocat_data();
    void fileTestAgainstSocat();
    void flippedByteIsNamed_data();
    void flippedByteIsNamed();
    void listenAcceptsTheDevice();
    void brokenEchoEndsTheRound_data();
    void brokenEchoEndsTheRound();
    void closedPortIsALinkError();
    void interruptKeepsTheRoundsSoFar();
    void badArgumentsAreUsageErrors_data();
    void badArgumentsAreUsageErrors();
    void helpListsTheOptions_data();
    void helpListsTheOptions();

private:
    QString WriteFile(const QByteArray& data);

    QTemporaryDir m_dir;
};

void CTestCli::initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY(QFile::exists(QStringLiteral(ZENTAP_CLI_PATH)));
}

QString CTestCli::WriteFile(const QByteArray& data) {
    const QString strPath = m_dir.filePath(QStringLiteral("payload-%1.bin").arg(data.size()));
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return QString();
    return strPath;
}

void CTestCli::demoReportsEveryTest_data() {
    QTest::addColumn<bool>("bJson");
    QTest::newRow("log on stdout") << false;
    QTest::newRow("json on stdout, log on stderr") << true;
}

void CTestCli::demoReportsEveryTest() {
    QFETCH(bool, bJson);
    CCliRun run(m_dir.path());
    run.Start(bJson ? QStringList{"demo", "--json"} : QStringList{"demo"});
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 0);
    const QStringList lines = (bJson ? run.Err() : run.Out()).split(QLatin1Char('\n'));
    for (const QString& strStart :
         {QStringLiteral("[1] Varnix Send: "), QStringLiteral("[3] Varnix Send: "),
          QStringLiteral("Varnix Recv: "), QStringLiteral("[Send Started : 0x61~0xC4 (100 Bytes)]"),
          QStringLiteral("    {Received : 100, Total Received : 100}"),
          QStringLiteral("[Receive Completed...]"),
          QStringLiteral("[1 th] 0x61~0xC4 Value, 100 Length Data Send OK"),
          QStringLiteral("[3 th] 0x61~0xC4 Value, 100 Length Data Receive OK")})
        QVERIFY2(std::any_of(lines.begin(), lines.end(),
                             [&](const QString& strLine) { return strLine.startsWith(strStart); }),
                 qPrintable(strStart));
    // Three TCP rounds and one UDP round, each closed by its rule.
    QCOMPARE(lines.count(kRule), 4);
    if (!bJson)
        return;
    const QJsonObject json = run.Json();
    QCOMPARE(json["ok"].toBool(), true);
    const QJsonArray tests = json["tests"].toArray();
    QCOMPARE(tests.size(), 4);
    QCOMPARE(tests[0].toObject()["rounds"].toArray().size(), 3);
    QCOMPARE(tests[3].toObject()["rounds"].toInt(), 3);
}

void CTestCli::fileTestAgainstSocat_data() {
    QTest::addColumn<QString>("strCommand");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("nRounds");
    QTest::newRow("tcp, one round") << "tcp" << QStringList{} << 1;
    QTest::newRow("tcp, two rounds") << "tcp" << QStringList{"--rounds", "2"} << 2;
    QTest::newRow("udp, one round") << "udp" << QStringList{} << 1;
    QTest::newRow("udp, two rounds from a chosen port")
        << "udp" << QStringList{"--rounds", "2", "--local-port", "0"} << 2;
}

void CTestCli::fileTestAgainstSocat() {
    QFETCH(QString, strCommand);
    QFETCH(QStringList, extra);
    QFETCH(int, nRounds);
    if (!CSocatPeer::IsInstalled())
        QSKIP("socat is not installed");
    const bool bTcp = strCommand == QLatin1String("tcp");
    CSocatPeer peer;
    QVERIFY2(peer.Start(bTcp ? CSocatPeer::Tcp : CSocatPeer::Udp), qPrintable(peer.ErrorString()));
    const qsizetype nSize = bTcp ? 3 * 1024 * 1024 + 5 : 200 * 1024 + 77;
    const QString strFile = WriteFile(TestBytes(nSize));
    CCliRun run(m_dir.path());
    run.Start(QStringList{strCommand, bTcp ? "--connect" : "--peer",
                          QStringLiteral("127.0.0.1:%1").arg(peer.Port()), "--file", strFile,
                          "--json"} +
              extra);
    QVERIFY(run.Finish());
    QVERIFY2(run.ExitCode() == 0, qPrintable(run.Err()));
    const QJsonArray rounds = run.Json()["rounds"].toArray();
    QCOMPARE(rounds.size(), nRounds);
    for (int i = 0; i < nRounds; ++i) {
        const QJsonObject round = rounds[i].toObject();
        QCOMPARE(round["round"].toInt(), i + 1);
        QCOMPARE(round["echoed"].toInteger(), nSize);
        QCOMPARE(round["mismatch_count"].toInt(), 0);
    }
}

void CTestCli::flippedByteIsNamed_data() {
    QTest::addColumn<QString>("strCommand");
    QTest::addColumn<CEchoFaults>("faults");
    QTest::addColumn<qint64>("nOffset");
    CEchoFaults tcp;
    tcp.nFlipOffset = 123457;
    QTest::newRow("tcp") << "tcp" << tcp << qint64(123457);
    // The 9th byte of every datagram: the first arrival is wrong at offset 8.
    CEchoFaults udp;
    udp.nFlipDatagramByte = 8;
    QTest::newRow("udp") << "udp" << udp << qint64(8);
}

void CTestCli::flippedByteIsNamed() {
    QFETCH(QString, strCommand);
    QFETCH(CEchoFaults, faults);
    QFETCH(qint64, nOffset);
    const bool bTcp = strCommand == QLatin1String("tcp");
    CEchoDevice device;
    const quint16 nPort = StartEcho(device, bTcp, faults);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    const QByteArray data = TestBytes(300000);
    CCliRun run(m_dir.path());
    run.Start({strCommand, bTcp ? "--connect" : "--peer", QStringLiteral("127.0.0.1:%1").arg(nPort),
               "--file", WriteFile(data), "--json"});
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 1);
    const QJsonObject json = run.Json();
    QCOMPARE(json["ok"].toBool(), false);
    const QJsonObject round = json["rounds"].toArray()[0].toObject();
    QCOMPARE(round["echoed"].toInteger(), data.size());
    QVERIFY(round["mismatch_count"].toInt() >= 1);
    const QJsonObject first = round["mismatches"].toArray()[0].toObject();
    QCOMPARE(first["offset"].toInteger(), nOffset);
    QCOMPARE(first["expected"].toInt(), int(std::uint8_t(data[nOffset])));
    QCOMPARE(first["received"].toInt(), int(std::uint8_t(~data[nOffset])));
    QVERIFY(run.Err().contains(QLatin1String("zentap-cli: Data Invalid")));
}

void CTestCli::listenAcceptsTheDevice() {
    CCliRun run(m_dir.path());
    run.Start({"tcp", "--listen", "0", "--file", WriteFile(TestBytes(100000)), "--rounds", "2"});
    QRegularExpressionMatch match;
    const QRegularExpression listening(QStringLiteral("listening on port (\\d+)"));
    QTRY_VERIFY_WITH_TIMEOUT((match = listening.match(run.Err())).hasMatch(), kRunLimitMs);
    CEchoDevice device;
    device.ConnectTcp(QStringLiteral("127.0.0.1"), quint16(match.captured(1).toUInt()));
    QVERIFY(run.Finish());
    QVERIFY2(run.ExitCode() == 0, qPrintable(run.Err()));
    QVERIFY(run.Out().startsWith(QLatin1String("[1] Varnix Send: ")));
    QVERIFY(run.Out().contains(QLatin1String("\n[2] Varnix Send: ")));
}

void CTestCli::brokenEchoEndsTheRound_data() {
    QTest::addColumn<QString>("strCommand");
    QTest::addColumn<CEchoFaults>("faults");
    QTest::addColumn<QString>("strLine");
    CEchoFaults silent;
    silent.bSilent = true;
    CEchoFaults closing;
    closing.nCloseAfter = 5000;
    CEchoFaults dropping;
    dropping.nDropEvery = 3;
    QTest::newRow("tcp, silent") << "tcp" << silent << "round 1: no echo progress for 1 s";
    QTest::newRow("tcp, closed mid-round") << "tcp" << closing << "broke during round 1";
    QTest::newRow("tcp-pattern, silent") << "tcp-pattern" << silent << "no echo progress for 1 s";
    QTest::newRow("udp, lost datagram") << "udp" << dropping << "round 1: no echo progress";
}

void CTestCli::brokenEchoEndsTheRound() {
    QFETCH(QString, strCommand);
    QFETCH(CEchoFaults, faults);
    QFETCH(QString, strLine);
    const bool bUdp = strCommand == QLatin1String("udp");
    CEchoDevice device;
    const quint16 nPort = StartEcho(device, !bUdp, faults);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    QStringList args{strCommand, bUdp ? "--peer" : "--connect",
                     QStringLiteral("127.0.0.1:%1").arg(nPort), "--timeout", "1"};
    if (strCommand != QLatin1String("tcp-pattern"))
        args << "--file" << WriteFile(TestBytes(64 * 1024));
    CCliRun run(m_dir.path());
    run.Start(args);
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 1);
    QVERIFY2(run.Err().contains(strLine), qPrintable(run.Err()));
}

void CTestCli::closedPortIsALinkError() {
    const quint16 nPort = ClosedTcpPort();
    QVERIFY(nPort != 0);
    CCliRun run(m_dir.path());
    run.Start({"tcp", "--connect", QStringLiteral("127.0.0.1:%1").arg(nPort), "--file",
               WriteFile(TestBytes(10))});
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 2);
    QVERIFY2(run.Err().contains(QStringLiteral("cannot connect to 127.0.0.1:%1").arg(nPort)),
             qPrintable(run.Err()));
}

void CTestCli::interruptKeepsTheRoundsSoFar() {
    CEchoDevice device;
    const quint16 nPort = device.ListenTcp();
    QVERIFY(nPort != 0);
    CCliRun run(m_dir.path());
    run.Start({"tcp", "--connect", QStringLiteral("127.0.0.1:%1").arg(nPort), "--file",
               WriteFile(TestBytes(50000)), "--infinite", "--json"});
    QTRY_VERIFY_WITH_TIMEOUT(run.Err().contains(QLatin1String("[1] Varnix Send: ")), kRunLimitMs);
    run.Interrupt();
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 0);
    const QJsonObject json = run.Json();
    QCOMPARE(json["interrupted"].toBool(), true);
    QCOMPARE(json["ok"].toBool(), true);
    QVERIFY(!json["rounds"].toArray().isEmpty());
}

void CTestCli::badArgumentsAreUsageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("strLine");
    const QString f = QStringLiteral("--file");
    QTest::newRow("no command") << QStringList{"frobnicate"} << "unknown command";
    QTest::newRow("unknown option") << QStringList{"tcp", "--frob"} << "Unknown option 'frob'";
    QTest::newRow("no link") << QStringList{"tcp", f, "x"} << "either --connect";
    QTest::newRow("both links") << QStringList{"tcp", "--connect", "h:1", "--listen", "2", f, "x"}
                                << "either --connect";
    QTest::newRow("no port") << QStringList{"tcp", "--connect", "host", f, "x"}
                             << "--connect: expected HOST:PORT";
    QTest::newRow("port 0") << QStringList{"tcp", "--connect", "h:0", f, "x"}
                            << "--connect: the port of \"h:0\"";
    QTest::newRow("port too big") << QStringList{"tcp", "--listen", "65536", f, "x"}
                                  << "--listen: expected a port number from 0 to 65535";
    QTest::newRow("no file") << QStringList{"tcp", "--connect", "h:1"} << "--file PATH is required";
    QTest::newRow("rounds 0") << QStringList{"tcp", "--connect", "h:1", f, "x", "--rounds", "0"}
                              << "--rounds: expected a whole number from 1 to 65536";
    QTest::newRow("rounds too many")
        << QStringList{"udp", "--peer", "h:1", f, "x", "--rounds", "65537"} << "--rounds:";
    QTest::newRow("rounds and infinite")
        << QStringList{"udp", "--peer", "h:1", f, "x", "--rounds", "2", "--infinite"}
        << "exclude each other";
    QTest::newRow("size 0") << QStringList{"tcp-pattern", "--connect", "h:1", "--size", "0"}
                            << "--size: expected a whole number from 1";
    QTest::newRow("ping size beyond a datagram")
        << QStringList{"ping", "--peer", "h:1", "--size", "65508"} << "from 1 to 65507";
    QTest::newRow("base 256") << QStringList{"ping", "--peer", "h:1", "--base", "256"}
                              << "--base: expected a whole number from 0 to 255";
    QTest::newRow("base not a number")
        << QStringList{"ping", "--peer", "h:1", "--base", "a"} << "--base:";
    QTest::newRow("no peer") << QStringList{"ping"} << "--peer HOST:PORT is required";
    QTest::newRow("negative timeout")
        << QStringList{"ping", "--peer", "h:1", "--timeout", "-1"} << "--timeout:";
    QTest::newRow("bad bind address") << QStringList{"echo", "--bind", "nowhere"} << "--bind:";
    QTest::newRow("unreadable file")
        << QStringList{"tcp", "--connect", "127.0.0.1:9", f, "/nonexistent/zentap.bin"}
        << "Cannot open /nonexistent/zentap.bin";
}

void CTestCli::badArgumentsAreUsageErrors() {
    QFETCH(QStringList, args);
    QFETCH(QString, strLine);
    CCliRun run(m_dir.path());
    run.Start(args);
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 2);
    QVERIFY2(run.Err().contains(QStringLiteral("zentap-cli: ")), qPrintable(run.Err()));
    QVERIFY2(run.Err().contains(strLine), qPrintable(run.Err()));
    QVERIFY(run.Out().isEmpty());
}

void CTestCli::helpListsTheOptions_data() {
    QTest::addColumn<QString>("strCommand");
    QTest::addColumn<QStringList>("options");
    const QStringList test{"--json", "--timeout"};
    QTest::newRow("tcp") << "tcp"
                         << QStringList{"--connect", "--listen", "--file", "--rounds",
                                        "--infinite"} +
                                test;
    QTest::newRow("udp") << "udp"
                         << QStringList{"--peer", "--local-port", "--file", "--rounds",
                                        "--infinite"} +
                                test;
    QTest::newRow("tcp-pattern") << "tcp-pattern"
                                 << QStringList{"--connect", "--listen", "--size", "--base"} + test;
    QTest::newRow("ping") << "ping" << QStringList{"--peer", "--size", "--base", "--count"} + test;
    QTest::newRow("calibrate") << "calibrate" << QStringList{"--help"};
    QTest::newRow("echo") << "echo" << QStringList{"--tcp", "--udp", "--connect", "--bind"};
    QTest::newRow("demo") << "demo" << test;
}

void CTestCli::helpListsTheOptions() {
    QFETCH(QString, strCommand);
    QFETCH(QStringList, options);
    CCliRun run(m_dir.path());
    run.Start({strCommand, "--help"});
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 0);
    QVERIFY(run.Out().startsWith(QStringLiteral("Usage: zentap-cli %1").arg(strCommand)));
    for (const QString& strOption : options)
        QVERIFY2(run.Out().contains(strOption), qPrintable(strOption));
    QVERIFY(run.Out().contains(QLatin1String("Exit status: 0")));
}

QTEST_GUILESS_MAIN(CTestCli)
#include "tst_cli.moc"
