/*
 * Runs the zentap-cli executable as a child process through CCliRun and checks its exit status,
 * its stdout and stderr text, and its JSON, JUnit or help output against peers that either behave
 * or misbehave on purpose. The peer starts first, so its port can be put into the row's arguments.
 * Those peers are the built-in echo device, socat, or a mode of the peer script, and CRowPeer
 * chooses among them by a kind string. Most tests are Qt data-driven: each _data slot adds rows,
 * and the test of the same name fetches them. RunRow holds the checks shared by
 * runsAgainstFaultyPeers and interruptJudgesWhatStarted. The rows expect exit 0 for a passing run,
 * 1 for a run judged failed, and 2 for usage, link and output errors.
 */
#include "cli_run.h"
#include "echo_steps.h"
#include "socat_peer.h"

#include <QFile>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <QUdpSocket>

#include <csignal>
#include <optional>
#include <sys/stat.h>

namespace {

// A line of 60 dashes: the demo closes each of its rounds with this exact line, so
// demoReportsEveryTest counts whole lines equal to it.
const QString kRule = QString(60, QLatin1Char('-'));

// The peer a table row runs against: the built-in echo device (listening, or connecting to a
// listening tester), socat, or one of the misbehaving peers of the fixtures' script.
class CRowPeer {
public:
    // Kills a peer script that is still running and waits for it, so no script outlives the row
    // that started it.
    ~CRowPeer() {
        if (m_script.state() != QProcess::NotRunning) {
            m_script.kill();
            m_script.waitForFinished();
        }
    }

    // strKind: "", "tcp-device", "udp-device", "device-connects", "socat-tcp", "socat-udp",
    // "closed-udp"
    // or "script:<mode> <args>"; false (see ErrorString) when it did not start.
    bool Start(const QString& strKind, const CEchoFaults& faults) {
        // The faults go to the echo device whatever the kind, even when the device is not used.
        m_device.SetFaults(faults);
        // Nothing is started for this kind; success means only that a port number was obtained.
        if (strKind == QLatin1String("closed-udp")) {
            // A port that was bound a moment ago and is free now: nothing answers there.
            m_nPort = FreeLoopbackPort(false);
            return m_nPort != 0;
        }
        // The kind string picks the peer. A tcp or udp device takes its protocol from the prefix.
        // A socat kind ending in "tcp" runs TCP, and any other socat kind runs UDP. A script kind
        // drops its 7-character "script:" prefix and splits the rest on spaces, so "script:grow 5"
        // passes {"grow", "5"}. An empty kind and "device-connects" start nothing, return true and
        // keep port 0.
        if (strKind == QLatin1String("tcp-device") || strKind == QLatin1String("udp-device"))
            m_nPort = StartEcho(m_device, strKind.startsWith(QLatin1String("tcp")), faults);
        else if (strKind.startsWith(QLatin1String("socat-")))
            m_nPort = m_socat.Start(strKind.endsWith(QLatin1String("tcp")) ? CSocatPeer::Tcp
                                                                           : CSocatPeer::Udp)
                          ? m_socat.Port()
                          : 0;
        else if (strKind.startsWith(QLatin1String("script:")))
            m_nPort = StartScript(strKind.mid(7).split(QLatin1Char(' ')));
        else
            return true;
        // A kind that starts something fails when that start gave port 0.
        return m_nPort != 0;
    }
    // Joins the error text of the device, socat and the script, with no separator, for the failure
    // message of QVERIFY2.
    QString ErrorString() const {
        return m_device.ErrorString() + m_socat.ErrorString() + m_script.errorString();
    }
    quint16 Port() const { return m_nPort; }
    // Listen mode: the device connects once the tester says where it listens.
    void ConnectTo(quint16 nPort) { m_device.ConnectTcp(QStringLiteral("127.0.0.1"), nPort); }

private:
    // ZENTAP_PEER_SCRIPT is a build-time path. StartPeerScript runs it in m_script with the mode
    // and arguments and returns the port, or 0.
    quint16 StartScript(const QStringList& args) {
        return StartPeerScript(m_script, QStringLiteral(ZENTAP_PEER_SCRIPT), args);
    }

    // Serves the kinds "tcp-device", "udp-device" and "device-connects", and is set up with the
    // row's faults.
    CEchoDevice m_device;
    // Used only by the socat kinds.
    CSocatPeer m_socat;
    // The peer-script process, kept as a member so the destructor can end it.
    QProcess m_script;
    // Zero until Start finds a port, and zero for the kinds that listen nowhere.
    quint16 m_nPort = 0;
};

// The verdict fields of a result: each round's, or the pattern test's own.
QStringList Verdicts(const QJsonObject& json) {
    // A pattern test reports one echo_verdict, which gives a one-element list. Otherwise there is
    // one verdict per element of the rounds array. A ping result holds "rounds" as a number, so
    // toArray is empty and the list is empty, which matches the ping rows' empty verdicts.
    if (json.contains(QLatin1String("echo_verdict")))
        return {json["echo_verdict"].toString()};
    // Stays empty when "rounds" is missing or is not an array.
    QStringList verdicts;
    for (const QJsonValue& round : json["rounds"].toArray())
        verdicts.append(round.toObject()["verdict"].toString());
    return verdicts;
}

QStringList RowArgs(const QStringList& args, quint16 nPort, const QString& strFile) {
    QStringList out;
    for (QString strArg : args)
        out.append(
            strArg.replace(QLatin1String("%PEER%"), QStringLiteral("127.0.0.1:%1").arg(nPort))
                .replace(QLatin1String("%FILE%"), strFile));
    return out;
}

// Why a report breaks the JUnit schema CI tools read; empty when it holds, none without xmllint.
std::optional<QString> JunitSchemaProblem(const QString& strReport) {
    // nullopt means xmllint is not on PATH, and callers skip the check then. A run that exceeds
    // kRunLimitMs returns a message. Exit code 0 gives an empty string. Any other exit gives
    // xmllint's stderr, which names the schema breach.
    if (QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty())
        return std::nullopt;
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"),
                                           QStringLiteral(ZENTAP_JUNIT_XSD), strReport});
    if (!lint.waitForFinished(kRunLimitMs))
        return QStringLiteral("xmllint did not finish");
    // Validates against the XSD whose path the build gives in ZENTAP_JUNIT_XSD.
    return lint.exitCode() == 0 ? QString() : QString::fromLocal8Bit(lint.readAllStandardError());
}

} // namespace

// Registers CEchoFaults with Qt's metatype system so it can be a QTest column type and be read
// back by QFETCH.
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
    void runsAgainstFaultyPeers_data();
    void runsAgainstFaultyPeers();
    void interruptJudgesWhatStarted_data();
    void interruptJudgesWhatStarted();
    void badArgumentsAreUsageErrors_data();
    void badArgumentsAreUsageErrors();
    void udpPeerByName_data();
    void udpPeerByName();
    void ownSocketIsFoundByAddress_data();
    void ownSocketIsFoundByAddress();
    void helpListsTheOptions_data();
    void helpListsTheOptions();
    void helpFormsAndScope_data();
    void helpFormsAndScope();
    void usageErrorWithJsonIsOneObject_data();
    void usageErrorWithJsonIsOneObject();
    void lostStdoutIsAnError();
    void usageErrorWritesItsJunitReport_data();
    void usageErrorWritesItsJunitReport();
    void fileThatIsNoRegularFile_data();
    void fileThatIsNoRegularFile();
    void udpEchoThatGrowsStillSendsTheWholeFile();
    void udpLossesAreJudged_data();
    void udpLossesAreJudged();
    void udpFirstDatagramLostTimesNoWait();
    void verboseLogsEachLayer_data();
    void verboseLogsEachLayer();
    void calibrateSaysWhetherItStored_data();
    void calibrateSaysWhetherItStored();
    void limitsJudgeTheRun_data();
    void limitsJudgeTheRun();
    void junitReportValidates();
    void timedSeriesSummarises();

private:
    // Writes a payload into the temporary directory and returns its path, or an empty string when
    // opening or writing fails.
    QString WriteFile(const QByteArray& data);
    // Declares the eight columns that RunRow fetches. Rows must stream their values in this same
    // order.
    void AddRowColumns();
    // Starts the row's peer and zentap-cli against it; with strWaitFor, interrupts the run once
    // its output shows that text. Then checks the exit status, the stderr line and the verdicts.
    void RunRow(const QString& strWaitFor);

    // Holds the payload files and the named pipe, and its path is handed to each CCliRun.
    // QTemporaryDir removes it with the test object.
    QTemporaryDir m_dir;
    QTcpServer m_busyTcp; // a port that is taken, for the bind errors
};

// Qt Test runs this once before the first test. A missing executable or an unusable temporary
// directory stops the whole run here.
void CTestCli::initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY(QFile::exists(QStringLiteral(ZENTAP_CLI_PATH)));
    // The port stays bound for the object's lifetime, so rows that name m_busyTcp.serverPort()
    // always meet a taken port.
    QVERIFY(m_busyTcp.listen(QHostAddress::LocalHost));
}

// The name comes from the size alone. For example, 65536 bytes become payload-65536.bin, so a
// second payload of the same size in a test replaces the first.
QString CTestCli::WriteFile(const QByteArray& data) {
    const QString strPath = m_dir.filePath(QStringLiteral("payload-%1.bin").arg(data.size()));
    QFile file(strPath);
    // A failed open or a short write returns an empty path rather than a partial file.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return QString();
    return strPath;
}

// Both rows run the same demo: one reads the log from stdout, the other reads the JSON from stdout
// and the log from stderr.
void CTestCli::demoReportsEveryTest_data() {
    QTest::addColumn<bool>("bJson");
    QTest::newRow("log on stdout") << false;
    QTest::newRow("json on stdout, log on stderr") << true;
}

// With --json the human log moves to stderr, so the lines are taken from Err in that row and from
// Out otherwise. Each expected text must begin at least one line.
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
    // Only the JSON row goes on to the JSON checks.
    if (!bJson)
        return;
    // The demo's result lists four tests. The first holds an array of three rounds, while the
    // fourth reports "rounds" as the number 3.
    const QJsonObject json = run.Json();
    QCOMPARE(json["ok"].toBool(), true);
    const QJsonArray tests = json["tests"].toArray();
    QCOMPARE(tests.size(), 4);
    QCOMPARE(tests[0].toObject()["rounds"].toArray().size(), 3);
    QCOMPARE(tests[3].toObject()["rounds"].toInt(), 3);
}

// Each row gives the command, the extra options appended after the fixed ones, and the number of
// rounds the JSON must list. "--local-port 0" checks that an explicit port 0 is accepted with
// rounds.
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

// Skipped, not failed, where socat is absent.
void CTestCli::fileTestAgainstSocat() {
    QFETCH(QString, strCommand);
    QFETCH(QStringList, extra);
    QFETCH(int, nRounds);
    if (!CSocatPeer::IsInstalled())
        QSKIP("socat is not installed");
    const bool bTcp = strCommand == QLatin1String("tcp");
    CSocatPeer peer;
    QVERIFY2(peer.Start(bTcp ? CSocatPeer::Tcp : CSocatPeer::Udp), qPrintable(peer.ErrorString()));
    // TCP sends 3 MiB + 5 = 3145733 bytes and UDP sends 200 KiB + 77 = 204877 bytes. Neither size
    // is a multiple of 1024.
    const qsizetype nSize = bTcp ? 3 * 1024 * 1024 + 5 : 200 * 1024 + 77;
    const QString strFile = WriteFile(TestBytes(nSize));
    CCliRun run(m_dir.path());
    // TCP aims with --connect and UDP with --peer. Passing the other option is a usage error, as
    // badArgumentsAreUsageErrors shows.
    run.Start(QStringList{strCommand, bTcp ? "--connect" : "--peer",
                          QStringLiteral("127.0.0.1:%1").arg(peer.Port()), "--file", strFile,
                          "--json"} +
              extra);
    QVERIFY(run.Finish());
    QVERIFY2(run.ExitCode() == 0, qPrintable(run.Err()));
    const QJsonArray rounds = run.Json()["rounds"].toArray();
    QCOMPARE(rounds.size(), nRounds);
    // Rounds are numbered from 1. Each must echo the whole file back with no mismatch.
    for (int i = 0; i < nRounds; ++i) {
        const QJsonObject round = rounds[i].toObject();
        QCOMPARE(round["round"].toInt(), i + 1);
        QCOMPARE(round["echoed"].toInteger(), nSize);
        QCOMPARE(round["mismatch_count"].toInt(), 0);
    }
}

// nOffset is where the first mismatch must be reported.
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

// A flipped byte keeps the echo at full length and fails the data only, so the exit is 1, not 2.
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
    // The whole 300000 bytes come back: a flip changes a byte's value, not the count.
    QCOMPARE(round["echoed"].toInteger(), data.size());
    QVERIFY(round["mismatch_count"].toInt() >= 1);
    const QJsonObject first = round["mismatches"].toArray()[0].toObject();
    QCOMPARE(first["offset"].toInteger(), nOffset);
    // The uint8_t casts keep both values in 0..255. The received byte is the bitwise complement of
    // the sent one, so 0x61 becomes 0x9E.
    QCOMPARE(first["expected"].toInt(), int(std::uint8_t(data[nOffset])));
    QCOMPARE(first["received"].toInt(), int(std::uint8_t(~data[nOffset])));
    // The JSON report does not silence the console line for a mismatch on stderr.
    QVERIFY(run.Err().contains(QLatin1String("zentap-cli: Data Invalid")));
}

// "--listen 0" lets the CLI pick a port and announce it on stderr. The test polls stderr for that
// line for up to kRunLimitMs, then lets an echo device connect to it.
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
    // Rounds are logged on stdout with a bracketed number, starting at [1]. A second round follows
    // on its own line.
    QVERIFY(run.Out().startsWith(QLatin1String("[1] Varnix Send: ")));
    QVERIFY(run.Out().contains(QLatin1String("\n[2] Varnix Send: ")));
}

// A silent device never echoes, and the closing device drops the link after 5000 bytes. With
// "--timeout 1", a stall names 1 s.
void CTestCli::brokenEchoEndsTheRound_data() {
    QTest::addColumn<QString>("strCommand");
    QTest::addColumn<CEchoFaults>("faults");
    QTest::addColumn<QString>("strLine");
    CEchoFaults silent;
    silent.bSilent = true;
    CEchoFaults closing;
    closing.nCloseAfter = 5000;
    QTest::newRow("tcp, silent") << "tcp" << silent << "round 1: no echo progress for 1 s";
    QTest::newRow("tcp, closed mid-round") << "tcp" << closing << "dropped during round 1";
    QTest::newRow("tcp-pattern, silent") << "tcp-pattern" << silent << "no echo progress for 1 s";
    // A lost datagram goes again and its round ends; one that is never echoed stalls it.
    QTest::newRow("udp, silent") << "udp" << silent << "round 1: no echo progress for 1 s";
}

// Only "udp" uses a UDP device. The tcp and tcp-pattern rows both talk to a TCP device.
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
    // tcp-pattern generates its own data, so only the file commands get a 64 KiB payload.
    if (strCommand != QLatin1String("tcp-pattern"))
        args << "--file" << WriteFile(TestBytes(64 * 1024));
    CCliRun run(m_dir.path());
    run.Start(args);
    QVERIFY(run.Finish());
    // A stall and a dropped link both end with 1, the status of a failed test, and not with 2.
    QCOMPARE(run.ExitCode(), 1);
    QVERIFY2(run.Err().contains(strLine), qPrintable(run.Err()));
    // A link that was up and dropped is no failed connect.
    QVERIFY2(!run.Err().contains(QLatin1String("Connect Fail")), qPrintable(run.Err()));
}

// FreeLoopbackPort gives a port with no listener, so the connect is refused. That is a link error
// and exits 2, with the host and port in the message.
void CTestCli::closedPortIsALinkError() {
    const quint16 nPort = FreeLoopbackPort();
    QVERIFY(nPort != 0);
    CCliRun run(m_dir.path());
    run.Start({"tcp", "--connect", QStringLiteral("127.0.0.1:%1").arg(nPort), "--file",
               WriteFile(TestBytes(10))});
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 2);
    QVERIFY2(run.Err().contains(QStringLiteral("cannot connect to 127.0.0.1:%1").arg(nPort)),
             qPrintable(run.Err()));
}

// interruptJudgesWhatStarted_data adds a ninth column, strWaitFor, after these eight.
void CTestCli::AddRowColumns() {
    QTest::addColumn<QString>("strPeer");
    QTest::addColumn<CEchoFaults>("faults");
    QTest::addColumn<qsizetype>("nFileSize");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("nExit");
    QTest::addColumn<QString>("strLine");
    QTest::addColumn<QStringList>("verdicts");
    QTest::addColumn<qint64>("nMismatches");
}

// The rows' placeholders are filled with the peer's port and the payload path. "--json" is always
// appended so the result can be read back. A file size of 0 writes no payload, and %FILE% then
// becomes empty.
void CTestCli::RunRow(const QString& strWaitFor) {
    QFETCH(QString, strPeer);
    QFETCH(CEchoFaults, faults);
    QFETCH(qsizetype, nFileSize);
    QFETCH(QStringList, args);
    QFETCH(int, nExit);
    QFETCH(QString, strLine);
    QFETCH(QStringList, verdicts);
    QFETCH(qint64, nMismatches);
    if (strPeer == QLatin1String("socat-tcp") && !CSocatPeer::IsInstalled())
        QSKIP("socat is not installed");
    CRowPeer peer;
    QVERIFY2(peer.Start(strPeer, faults), qPrintable(peer.ErrorString()));
    const QString strFile = nFileSize > 0 ? WriteFile(TestBytes(nFileSize)) : QString();
    CCliRun run(m_dir.path());
    run.Start(RowArgs(args, peer.Port(), strFile) << QStringLiteral("--json"));
    // For this kind the CLI listens and the device dials in. The test waits for the announced
    // port, then calls ConnectTo on it.
    if (strPeer == QLatin1String("device-connects")) {
        QRegularExpressionMatch match;
        const QRegularExpression listening(QStringLiteral("listening on port (\\d+)"));
        QTRY_VERIFY_WITH_TIMEOUT((match = listening.match(run.Err())).hasMatch(), kRunLimitMs);
        peer.ConnectTo(quint16(match.captured(1).toUInt()));
    }
    // An interrupt row waits until stderr shows strWaitFor, so the signal lands in a known phase,
    // then calls Interrupt.
    if (!strWaitFor.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(run.Err().contains(strWaitFor), kRunLimitMs);
        run.Interrupt();
    }
    QVERIFY(run.Finish());
    QVERIFY2(run.ExitCode() == nExit, qPrintable(run.Err()));
    // At least one stderr line must carry the "zentap-cli: " prefix and contain the row's text, so
    // a line of the detailed log does not count.
    const QStringList lines = run.Err().split(QLatin1Char('\n'));
    QVERIFY2(std::any_of(lines.begin(), lines.end(),
                         [&](const QString& strErr) {
                             return strErr.startsWith(QLatin1String("zentap-cli: ")) &&
                                    strErr.contains(strLine);
                         }),
             qPrintable(run.Err()));
    const QJsonObject json = run.Json();
    // The JSON must agree with the exit status: "ok" only when the exit is 0, "interrupted" only
    // for interrupt rows, and an "error" key only with exit 2.
    QCOMPARE(json["ok"].toBool(), nExit == 0);
    QCOMPARE(json["interrupted"].toBool(), !strWaitFor.isEmpty());
    QCOMPARE(json.contains(QLatin1String("error")), nExit == 2);
    QCOMPARE(Verdicts(json), verdicts);
    // Every ping reply is timed: the run carries its round trips.
    if (json["command"].toString() == QLatin1String("ping") && json["rounds"].toInt() > 0)
        QVERIFY(json["rtt_us"].toObject()["p50"].toDouble() > 0);
    // Top-level counts (the pattern test) are added to the counts of each round. A ping's numeric
    // "rounds" adds nothing.
    qint64 nCount = json["mismatch_count"].toInteger();
    qsizetype nListed = json["mismatches"].toArray().size();
    for (const QJsonValue& round : json["rounds"].toArray()) {
        nCount += round.toObject()["mismatch_count"].toInteger();
        nListed += round.toObject()["mismatches"].toArray().size();
    }
    // The reported mismatch total must match the row exactly.
    QCOMPARE(nCount, nMismatches);
    // Details stop at a hundred per round, on the console as in the JSON; a UDP round shows
    // one box for all its mismatches, its datagrams named in the log.
    QCOMPARE(nListed, std::min<qsizetype>(nMismatches, 100));
    // In the 150-mismatch UDP row, 150 are counted, 100 are listed and one Data Invalid line
    // appears. In the TCP flipped-byte row, one is listed and one line appears.
    const bool bUdpRounds = json["command"].toString() == QLatin1String("udp");
    QCOMPARE(run.Err().count(QLatin1String("zentap-cli: Data Invalid")),
             bUdpRounds ? qsizetype(nMismatches > 0) : nListed);
}

// Each row gives the peer kind, the faults, the payload size (0 for none), the arguments with
// %PEER% and %FILE%, the exit status, the text of a "zentap-cli: " stderr line, the verdicts and
// the mismatch total.
void CTestCli::runsAgainstFaultyPeers_data() {
    AddRowColumns();
    const QString strPeer = QStringLiteral("%PEER%");
    const QStringList tcp{"tcp", "--connect", strPeer, "--file", "%FILE%"};
    const QStringList udp{"udp", "--peer", strPeer, "--file", "%FILE%"};
    const QStringList pattern{"tcp-pattern", "--connect", strPeer, "--size", "1000"};
    const QStringList ping{"ping", "--peer", strPeer, "--count", "2"};
    const CEchoFaults none;
    CEchoFaults flip;
    flip.nFlipOffset = 1000;
    CEchoFaults shorten;
    shorten.nShortenBy = 5;
    CEchoFaults every;
    every.nFlipDatagramByte = 8;
    CEchoFaults closeInRound2;
    // Round 1 sends 65536 bytes, so the link drops 5000 bytes into round 2. Round 1 is verified
    // and round 2 is incomplete.
    closeInRound2.nCloseAfter = 65536 + 5000;
    CEchoFaults closeInPattern;
    // Drops after 500 of the pattern's 1000 bytes.
    closeInPattern.nCloseAfter = 500;
    CEchoFaults silent;
    silent.bSilent = true;
    // 65536 bytes per round in the TCP rows.
    const qsizetype n = 65536;
    // Five bytes trail each 20 ms echo by 2 ms, after the next round would start with no gap:
    // they are waited for, and counted against the round they trail.
    QTest::newRow("udp, no gap, bytes trailing each echo counted against it")
        << "script:udp-trail 5 20" << none << qsizetype(1000)
        << udp + QStringList{"--rounds", "2", "--gap-ms", "0"} << 1
        << "round 2: 5 more bytes came back after its echo ended"
        << QStringList{"too long", "too long"} << qint64(0);
    // A passing run still writes a prefixed stderr line. "connecting to" and "Connected" are the
    // ones these rows look for.
    QTest::newRow("tcp, verified") << "tcp-device" << none << n << tcp << 0 << "connecting to"
                                   << QStringList{"verified"} << qint64(0);
    QTest::newRow("tcp, socat, two rounds")
        << "socat-tcp" << none << n << tcp + QStringList{"--rounds", "2"} << 0 << "Connected"
        << QStringList{"verified", "verified"} << qint64(0);
    QTest::newRow("tcp, a flipped byte")
        << "tcp-device" << flip << n << tcp << 1
        << "round 1: 1 wrong byte(s) in 1 echoed chunk(s), the first at offset 1000"
        << QStringList{"mismatched"} << qint64(1);
    // The script echoes 5 bytes more than it gets: 1461 sent gives 1466 back, judged too long.
    QTest::newRow("tcp, an echo too long") << "script:grow 5" << none << qsizetype(1461) << tcp << 1
                                           << "round 1: 1466 bytes echoed for 1461 sent (too long)"
                                           << QStringList{"too long"} << qint64(0);
    // nShortenBy 5 trims the echo: 1460 sent gives 1455 back, judged too short.
    QTest::newRow("udp, an echo too short")
        << "udp-device" << shorten << qsizetype(1460) << udp << 1
        << "round 1: 1455 bytes echoed for 1460 sent (too short)" << QStringList{"too short"}
        << qint64(0);
    // The kernel's port unreachable says at once that no echo service is there.
    QTest::newRow("udp, nothing listens")
        << "closed-udp" << none << qsizetype(1460) << udp << 2
        << "no UDP echo service at 127.0.0.1:" << QStringList{} << qint64(0);
    // 1460 * 150 = 219000 bytes in 150 datagrams, each with byte 8 flipped. That gives 150
    // mismatches, of which RunRow expects 100 listed and one Data Invalid box.
    QTest::newRow("udp, every datagram wrong, details bounded")
        << "udp-device" << every << qsizetype(1460 * 150) << udp << 1
        << "round 1: 150 wrong byte(s) in 150 echoed chunk(s)" << QStringList{"mismatched"}
        << qint64(150);
    QTest::newRow("tcp, link closed in round 2")
        << "tcp-device" << closeInRound2 << n << tcp + QStringList{"--rounds", "2"} << 1
        << "dropped during round 2" << QStringList{"verified", "incomplete"} << qint64(0);
    QTest::newRow("tcp listening, link closed in round 2")
        << "device-connects" << closeInRound2 << n
        << QStringList{"tcp", "--listen", "0", "--file", "%FILE%", "--rounds", "2"} << 1
        << "the link to the device dropped during round 2" << QStringList{"verified", "incomplete"}
        << qint64(0);
    // A file size of 0 writes no payload, and the pattern command takes no --file.
    QTest::newRow("tcp-pattern, options before the command")
        << "tcp-device" << none << qsizetype(0)
        << QStringList{"--timeout", "5", "tcp-pattern", "--connect", strPeer} << 0 << "Connected"
        << QStringList{"verified"} << qint64(0);
    QTest::newRow("tcp-pattern, link closed mid-pattern")
        << "tcp-device" << closeInPattern << qsizetype(0) << pattern << 1
        << "dropped during the pattern test" << QStringList{"incomplete"} << qint64(0);
    // Accepted and reset at once: the same status however the reset races the connect.
    QTest::newRow("tcp, a peer that resets")
        << "script:reset" << none << n << tcp << 2 << "Connection reset by peer" << QStringList{}
        << qint64(0);
    // Nothing echoes, so after one second the round reports 0 of the 65536 bytes and stays
    // incomplete.
    QTest::newRow("tcp, a peer that never echoes")
        << "tcp-device" << silent << n << tcp + QStringList{"--timeout", "1"} << 1
        << "round 1: no echo progress for 1 s (0 of 65536 bytes echoed)"
        << QStringList{"incomplete"} << qint64(0);
    // What the stalled echo waits for, in the kernel's words.
    QTest::newRow("tcp, a peer that reads and does not echo")
        << "script:echo-then-swallow 1000" << none << n << tcp + QStringList{"--timeout", "1"} << 1
        << "(1000 of 65536 bytes echoed), as the device acknowledged all 65536 bytes but echoed "
           "only 1000"
        << QStringList{"incomplete"} << qint64(0);
    // The expected text ends where the kernel detail begins, so it holds whatever the window
    // numbers are.
    QTest::newRow("tcp, a peer that stops reading")
        << "script:stop-reading" << none << n << tcp + QStringList{"--timeout", "1"} << 1
        << "(0 of 65536 bytes echoed), as the device advertised a zero window for 1 s: it stopped "
           "reading"
        << QStringList{"incomplete"} << qint64(0);
    // Reading on, a little at a time, it is slow, not stopped: its small window holds the sender.
    QTest::newRow("tcp, a peer that reads slowly and does not echo")
        << "script:read-slowly 512 10" << none << qsizetype(1048576)
        << tcp + QStringList{"--timeout", "1"} << 1
        << "(0 of 1048576 bytes echoed), as the device's window is " << QStringList{"incomplete"}
        << qint64(0);
    // A ping result has no verdict list. RunRow also checks that its p50 round trip is above zero
    // because two replies arrived.
    QTest::newRow("ping, every reply good")
        << "udp-device" << none << qsizetype(0) << ping << 0
        << "ping: 2 replies (0 not matching the pattern), 0 losses" << QStringList{} << qint64(0);
    // --count counts result lines, losses too, so a dead peer still ends the run.
    QTest::newRow("ping, a peer that never echoes")
        << "udp-device" << silent << qsizetype(0) << ping << 1
        << "ping: 0 replies (0 not matching the pattern), 2 losses" << QStringList{} << qint64(0);
}

// An empty strWaitFor means no interrupt: each row runs to its own end.
void CTestCli::runsAgainstFaultyPeers() {
    RunRow(QString());
}

// strWaitFor is the stderr text after which RunRow interrupts the run. An empty peer kind starts
// nothing, and its row never uses %PEER%.
void CTestCli::interruptJudgesWhatStarted_data() {
    AddRowColumns();
    QTest::addColumn<QString>("strWaitFor");
    const QString strPeer = QStringLiteral("%PEER%");
    const QStringList tcp{"tcp", "--connect", strPeer, "--file", "%FILE%", "--timeout", "0"};
    const CEchoFaults none;
    CEchoFaults silent;
    silent.bSilent = true;
    const qsizetype n = 65536;
    // Interrupted after "Connected" while the silent device has echoed nothing: 0 of 65536 bytes.
    QTest::newRow("tcp, before any echo") << "tcp-device" << silent << n << tcp << 1
                                          << "interrupted during round 1 (0 of 65536 bytes echoed)"
                                          << QStringList{"incomplete"} << qint64(0) << "Connected";
    // Script arguments "30000 1000": the row expects one mismatch and an incomplete round at the
    // signal, after "Data Invalid" has been logged.
    QTest::newRow("tcp, mid-round after a mismatch")
        << "script:echo-then-swallow 30000 1000" << none << n << tcp << 1
        << "interrupted during round 1 (" << QStringList{"incomplete"} << qint64(1)
        << "Data Invalid";
    // The peer echoes one round only: whatever the pause, round 2 is in flight at the signal.
    // Round 1's report comes before the pause: the interrupt lands in it.
    QTest::newRow("tcp, mid-series")
        << "script:echo-then-swallow 65536" << none << n << tcp + QStringList{"--rounds", "3"} << 1
        << "interrupted after 1 of 3 rounds" << QStringList{"verified"} << qint64(0)
        << "[1] Varnix Send";
    // An endless series has no last round: all it started was verified.
    QTest::newRow("tcp, endless series, in the pause")
        << "script:echo-then-swallow 65536" << none << n << tcp + QStringList{"--infinite"} << 0
        << "interrupted" << QStringList{"verified"} << qint64(0) << "[1] Varnix Send";
    // The connect is still pending when "connecting to" appears. The run ends with no verdict and
    // names the address it was dialling.
    QTest::newRow("tcp, still connecting")
        << "script:full-backlog" << none << n << tcp << 1
        << "interrupted while connecting to 127.0.0.1:" << QStringList{} << qint64(0)
        << "connecting to";
    // Nobody connects, so the signal arrives while the CLI waits on its announced port.
    QTest::newRow("tcp, listening with no device")
        << "" << none << n << QStringList{"tcp", "--listen", "0", "--file", "%FILE%"} << 1
        << "interrupted while waiting for a device on port" << QStringList{} << qint64(0)
        << "listening on port";
    QTest::newRow("tcp-pattern, 0 of 1000 bytes back")
        << "tcp-device" << silent << qsizetype(0)
        << QStringList{"tcp-pattern", "--connect", strPeer, "--size", "1000", "--timeout", "0"} << 1
        << "interrupted during the pattern test (0 of 1000 bytes echoed)"
        << QStringList{"incomplete"} << qint64(0) << "[Send Started";
    // Endless ping: only the signal ends it, and a run with only good replies still exits 0.
    QTest::newRow("ping, every reply good")
        << "udp-device" << none << qsizetype(0) << QStringList{"ping", "--peer", strPeer} << 0
        << "interrupted" << QStringList{} << qint64(0) << "Receive OK";
    // Loss lines are progress: past the stall limit, only the signal ends the ping.
    QTest::newRow("ping, an outage outlasting the timeout")
        << "udp-device" << silent << qsizetype(0)
        << QStringList{"ping", "--peer", strPeer, "--timeout", "1"} << 1
        << "interrupted before any ping reply" << QStringList{} << qint64(0)
        << "[1-3 th] UDP Packet Lossed";
    // Interrupting the demo's first test leaves the other three unrun and fails the run.
    QTest::newRow("demo, stopped in its first test")
        << "" << none << qsizetype(0) << QStringList{"demo"} << 1
        << "interrupted with 3 of 4 tests not run" << QStringList{} << qint64(0)
        << "[1] Varnix Send";
}

// The ninth column is fetched here. RunRow fetches the other eight.
void CTestCli::interruptJudgesWhatStarted() {
    QFETCH(QString, strWaitFor);
    RunRow(strWaitFor);
}

// Every row must exit 2 with nothing on stdout. The file "x" need not exist because these rows are
// refused before any file is opened. The row that finds its own socket by name uses a real
// payload, since its check comes after the file is read.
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
    QTest::newRow("unknown option points to the help")
        << QStringList{"udp", "--frob"} << "run 'zentap-cli udp --help' for its options";
    QTest::newRow("tcp with --peer")
        << QStringList{"tcp", "--peer", "h:1", f, "x"} << "tcp uses --connect HOST:PORT";
    QTest::newRow("ping with --connect")
        << QStringList{"ping", "--connect", "h:1"} << "ping uses --peer HOST:PORT";
    QTest::newRow("an option and no command")
        << QStringList{"--frob"} << "options go after the command";
    QTest::newRow("udp aimed at its own port")
        << QStringList{"udp", "--peer", "127.0.0.1:4000", "--local-port", "4000", f, "x"}
        << "is this tester's own socket (--local-port 4000)";
    // A name is known to be our own socket once its lookup answers: the file is read by then.
    QTest::newRow("udp aimed at its own port by name")
        << QStringList{"udp",  "--peer", "localhost:4000",         "--local-port",
                       "4000", f,        WriteFile(TestBytes(100))}
        << "is this tester's own socket";
    QTest::newRow("retry without connect")
        << QStringList{"echo", "--retry"} << "--retry goes with --connect";
    // A port FreeLoopbackPort reports free, so the connect is refused and the message carries the
    // system's "Connection refused".
    const QString strRefused = QStringLiteral("127.0.0.1:%1").arg(FreeLoopbackPort());
    QTest::newRow("echo connecting to nobody")
        << QStringList{"echo", "--connect", strRefused}
        << QStringLiteral("cannot connect to %1: Connection refused").arg(strRefused);
    // The port m_busyTcp holds, so listening on it must fail.
    const QString strBusy = QString::number(m_busyTcp.serverPort());
    QTest::newRow("tcp listening on a taken port")
        << QStringList{"tcp", "--listen", strBusy, f, WriteFile(TestBytes(10))}
        << QStringLiteral("cannot listen on TCP port %1 (--listen)").arg(strBusy);
    QTest::newRow("echo listening on a taken port")
        << QStringList{"echo", "--tcp", strBusy}
        << QStringLiteral("cannot listen on TCP port %1 (--tcp)").arg(strBusy);
    // Port 9 is never reached: the file cannot be opened, and that comes first.
    QTest::newRow("unreadable file")
        << QStringList{"tcp", "--connect", "127.0.0.1:9", f, "/nonexistent/zentap.bin"}
        << "Cannot open /nonexistent/zentap.bin";
    // NaN passes every comparison and infinity is no limit: either would turn a limit off.
    const QStringList tcpRun{"tcp", "--connect", "h:1", f, "x"};
    const QStringList pingRun{"ping", "--peer", "h:1"};
    QTest::newRow("echo rate nan")
        << tcpRun + QStringList{"--min-echo-mbps", "nan"} << "--min-echo-mbps: expected";
    QTest::newRow("send rate inf")
        << tcpRun + QStringList{"--min-send-mbps", "inf"} << "--min-send-mbps: expected";
    QTest::newRow("drift nan%") << tcpRun + QStringList{"--max-drift", "nan%"}
                                << "--max-drift: expected";
    QTest::newRow("drift nan") << tcpRun + QStringList{"--max-drift", "NaN"}
                               << "--max-drift: expected";
    QTest::newRow("round trip nan")
        << pingRun + QStringList{"--max-rtt-p99-ms", "nan"} << "--max-rtt-p99-ms: expected";
    QTest::newRow("loss inf%") << pingRun + QStringList{"--max-loss", "inf%"}
                               << "--max-loss: expected";
    QTest::newRow("latency interval nan")
        << QStringList{"latency", "--peer", "h:1", "--interval-ms", "nan"}
        << "--interval-ms: expected";
}

// The prefix and the row's text are both checked, and stdout must stay empty.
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

// A UDP peer's host name is looked up without blocking; one that does not resolve fails the run
// with the resolver's word before any datagram leaves.
void CTestCli::udpPeerByName_data() {
    // bResolves picks the branch: exit 2 with the resolver's message, or a normal run against the
    // local device.
    QTest::addColumn<QString>("strCommand");
    QTest::addColumn<QString>("strHost");
    QTest::addColumn<bool>("bResolves");
    QTest::newRow("udp, localhost") << "udp"
                                    << "localhost" << true;
    QTest::newRow("ping, localhost") << "ping"
                                     << "localhost" << true;
    QTest::newRow("udp, a name that does not resolve") << "udp"
                                                       << "nonexistent.invalid" << false;
    QTest::newRow("ping, a name that does not resolve") << "ping"
                                                        << "nonexistent.invalid" << false;
}

// The device binds a UDP port for both commands. Ping sends 2 requests, and udp sends a 5000-byte
// file in 2 rounds.
void CTestCli::udpPeerByName() {
    QFETCH(QString, strCommand);
    QFETCH(QString, strHost);
    QFETCH(bool, bResolves);
    const bool bPing = strCommand == QLatin1String("ping");
    CEchoDevice device;
    const quint16 nPort = device.BindUdp();
    QVERIFY(nPort != 0);
    QStringList args{strCommand, "--peer", QStringLiteral("%1:%2").arg(strHost).arg(nPort),
                     "--json"};
    if (bPing)
        args << "--count"
             << "2";
    else
        args << "--file" << WriteFile(TestBytes(5000)) << "--rounds"
             << "2";
    CCliRun run(m_dir.path());
    run.Start(args);
    QVERIFY(run.Finish());
    const QJsonObject json = run.Json();
    // Zero datagrams at the device shows that the failure came before any send.
    if (!bResolves) {
        QCOMPARE(run.ExitCode(), 2);
        QCOMPARE(json["error"].toString(), QStringLiteral("Host not found: nonexistent.invalid"));
        QVERIFY2(run.Err().contains(QLatin1String("Host not found: nonexistent.invalid")),
                 qPrintable(run.Err()));
        QCOMPARE(device.DatagramsReceived(), 0);
        return;
    }
    QVERIFY2(run.ExitCode() == 0, qPrintable(run.Err()));
    if (bPing) {
        // For ping, "rounds" is the reply count: 2 replies and 0 losses.
        QCOMPARE(json["rounds"].toInt(), 2);
        QCOMPARE(json["losses"].toInt(), 0);
    } else {
        const QJsonArray rounds = json["rounds"].toArray();
        QCOMPARE(rounds.size(), 2);
        for (const QJsonValue& round : rounds)
            QCOMPARE(round.toObject()["echoed"].toInteger(), 5000);
    }
}

// A UDP peer on the tester's own port is its own socket when the address reaches that socket:
// a host name is resolved first, and a bound source address is the only one that does.
void CTestCli::ownSocketIsFoundByAddress_data() {
    // bOwn says whether stderr must name the tester's own socket.
    QTest::addColumn<QString>("strHost");
    QTest::addColumn<QString>("strBind");
    QTest::addColumn<bool>("bOwn");
    QTest::newRow("this machine by its name") << QSysInfo::machineHostName() << QString() << true;
    QTest::newRow("the bound address") << "127.0.0.1"
                                       << "127.0.0.1" << true;
    QTest::newRow("a loopback address other than the bound one") << "127.0.0.2"
                                                                 << "127.0.0.1" << false;
}

// QHostAddress(strHost) is null only for a name, so only names are looked up. A name that does not
// resolve skips the row.
void CTestCli::ownSocketIsFoundByAddress() {
    QFETCH(QString, strHost);
    QFETCH(QString, strBind);
    QFETCH(bool, bOwn);
    if (QHostAddress(strHost).isNull() && QHostInfo::fromName(strHost).addresses().isEmpty())
        QSKIP("this machine's name does not resolve here");
    // The same free port serves as both the peer's port and --local-port, so the peer address
    // points at the tester's own port.
    const QString strPort = QString::number(FreeLoopbackPort());
    QStringList args{"udp",
                     "--peer",
                     strHost + QLatin1Char(':') + strPort,
                     "--local-port",
                     strPort,
                     "--file",
                     WriteFile(TestBytes(100)),
                     "--timeout",
                     "2"};
    if (!strBind.isEmpty())
        args << "--bind" << strBind;
    CCliRun run(m_dir.path());
    run.Start(args);
    QVERIFY(run.Finish());
    // Nothing answers at an address that is not our own: the run fails, and never verifies.
    QVERIFY2(run.ExitCode() != 0, qPrintable(run.Err()));
    QCOMPARE(run.Err().contains(QLatin1String("is this tester's own socket")), bOwn);
}

// The test commands share --json and --timeout. Calibrate lists only --help, and echo lists its
// own options without the test ones.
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

// Help goes to stdout with exit 0, begins with the command's usage line and ends its text with the
// exit statuses.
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

// Each row gives the arguments, the start of stdout, phrases that must appear and phrases that
// must not. For example, tcp help must not mention --peer, and calibrate and echo help must not
// mention --json.
void CTestCli::helpFormsAndScope_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("strStart");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    QTest::newRow("help tcp") << QStringList{"help", "tcp"} << "Usage: zentap-cli tcp"
                              << QStringList{"--connect", "--file"} << QStringList{"--peer"};
    QTest::newRow("version") << QStringList{"--version"} << "zentap-cli " << QStringList{}
                             << QStringList{"Usage"};
    QTest::newRow("calibrate") << QStringList{"calibrate", "--help"}
                               << "Usage: zentap-cli calibrate" << QStringList{"Exit status: 0"}
                               << QStringList{"--json", "round", "--timeout"};
    QTest::newRow("echo") << QStringList{"echo", "--help"} << "Usage: zentap-cli echo"
                          << QStringList{"--retry", "Exit status: 0"}
                          << QStringList{"--json", "round", "--timeout"};
    QTest::newRow("ping") << QStringList{"ping", "--help"} << "Usage: zentap-cli ping"
                          << QStringList{"N result lines, a reply or a loss each"}
                          << QStringList{"--file"};
}

// The help forms ("help tcp", "--version", "<command> --help") all exit 0.
void CTestCli::helpFormsAndScope() {
    QFETCH(QStringList, args);
    QFETCH(QString, strStart);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    CCliRun run(m_dir.path());
    run.Start(args);
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 0);
    QVERIFY2(run.Out().startsWith(strStart), qPrintable(run.Out()));
    // Help text wraps where its option column ends: phrases are looked for across the wraps.
    const QString strOut = run.Out().simplified();
    for (const QString& strText : present)
        QVERIFY2(strOut.contains(strText), qPrintable(strText));
    for (const QString& strText : absent)
        QVERIFY2(!strOut.contains(strText), qPrintable(strText));
}

// Each row pairs arguments with a fragment of the JSON "error". The --json flag comes before or
// after the command, and the third row fails on an output file.
void CTestCli::usageErrorWithJsonIsOneObject_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("strError");
    QTest::newRow("bad value") << QStringList{"tcp", "--json", "--connect", "h"}
                               << "--connect: expected HOST:PORT";
    QTest::newRow("unknown option, options first")
        << QStringList{"--json", "ping", "--frob"} << "Unknown option 'frob'";
    QTest::newRow("a csv that cannot be opened")
        << QStringList{"tcp",    "--json", "--connect", "127.0.0.1:9",
                       "--file", "x",      "--csv",     "/nonexistent/zentap/rounds.csv"}
        << "cannot write --csv /nonexistent/zentap/rounds.csv";
}

// stdout must parse as one JSON document, with no log text around it.
void CTestCli::usageErrorWithJsonIsOneObject() {
    QFETCH(QStringList, args);
    QFETCH(QString, strError);
    CCliRun run(m_dir.path());
    run.Start(args);
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 2);
    QJsonParseError error;
    const QJsonObject json = QJsonDocument::fromJson(run.Out().toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // The default of true makes a missing "ok" fail the compare.
    QCOMPARE(json["ok"].toBool(true), false);
    QVERIFY2(json["error"].toString().contains(strError), qPrintable(run.Out()));
}

// Writes to /dev/full fail with "no space left on device", so the JSON output cannot be written.
// That is an error with exit 2, not a silent loss.
void CTestCli::lostStdoutIsAnError() {
    CEchoDevice device;
    const quint16 nPort = device.ListenTcp();
    QVERIFY(nPort != 0);
    CCliRun run(m_dir.path());
    run.SetStdoutFile(QStringLiteral("/dev/full"));
    run.Start({"tcp-pattern", "--connect", QStringLiteral("127.0.0.1:%1").arg(nPort), "--json"});
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 2);
    QVERIFY2(run.Err().contains(QLatin1String("zentap-cli: cannot write to stdout: ")),
             qPrintable(run.Err()));
}

// strType is what the report's error records. Usage errors give "usage", and output files that
// cannot be opened give "output".
void CTestCli::usageErrorWritesItsJunitReport_data() {
    QTest::addColumn<QStringList>("args"); // %REPORT% stands for the report's path
    QTest::addColumn<QString>("strError");
    QTest::addColumn<QString>("strType"); // the error's type: what CI files it under
    QTest::newRow("a bad value") << QStringList{"tcp", "--junit", "%REPORT%", "--connect", "h"}
                                 << "--connect: expected HOST:PORT"
                                 << "usage";
    QTest::newRow("an unknown option, the report given with =")
        << QStringList{"latency", "--junit=%REPORT%", "--frob"} << "Unknown option 'frob'"
        << "usage";
    // A report refused before the run is no fault of the link.
    QTest::newRow("a csv that cannot be opened")
        << QStringList{"tcp",      "--connect", "127.0.0.1:9",
                       "--file",   "x",         "--junit",
                       "%REPORT%", "--csv",     "/nonexistent/zentap/rounds.csv"}
        << "cannot write --csv /nonexistent/zentap/rounds.csv"
        << "output";
    QTest::newRow("samples that cannot be opened")
        << QStringList{"latency",
                       "--peer",
                       "127.0.0.1:9",
                       "--junit",
                       "%REPORT%",
                       "--samples",
                       "/nonexistent/zentap/samples.csv"}
        << "cannot write --samples /nonexistent/zentap/samples.csv"
        << "output";
}

// CI that asked for JUnit reads a failure with the reason, not "no report".
void CTestCli::usageErrorWritesItsJunitReport() {
    QFETCH(QStringList, args);
    QFETCH(QString, strError);
    QFETCH(QString, strType);
    const QString strReport = m_dir.filePath(QStringLiteral("usage.xml"));
    QFile::remove(strReport);
    // Works on both "--junit PATH" and "--junit=PATH", since the placeholder may sit inside an
    // argument.
    args.replaceInStrings(QStringLiteral("%REPORT%"), strReport);
    CCliRun run(m_dir.path());
    run.Start(args);
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 2);
    QFile file(strReport);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(run.Err()));
    const QString strXml = QString::fromUtf8(file.readAll());
    // The report holds one error whose message begins with the error text. It carries the expected
    // type and never "link".
    QVERIFY2(strXml.contains(QLatin1String("errors=\"1\"")), qPrintable(strXml));
    QVERIFY2(strXml.contains(QLatin1String("<error message=\"") + strError), qPrintable(strXml));
    QVERIFY2(strXml.contains(QStringLiteral("type=\"%1\"").arg(strType)), qPrintable(strXml));
    QVERIFY2(!strXml.contains(QLatin1String("type=\"link\"")), qPrintable(strXml));
    // The content checks run even without xmllint. Only the schema check is skipped.
    const std::optional<QString> strInvalid = JunitSchemaProblem(strReport);
    if (!strInvalid)
        QSKIP("xmllint is missing (Debian: libxml2-utils)");
    QVERIFY2(strInvalid->isEmpty(), qPrintable(*strInvalid));
}

// Each row names a file that is not regular: a named pipe made in the temporary directory, or the
// character device /dev/zero.
void CTestCli::fileThatIsNoRegularFile_data() {
    QTest::addColumn<QString>("strFile"); // "fifo": a named pipe made for the row
    QTest::newRow("named pipe") << "fifo";
    QTest::newRow("/dev/zero") << "/dev/zero";
}

// Refused at once: a pipe would block the open beyond Ctrl+C and any timeout.
void CTestCli::fileThatIsNoRegularFile() {
    QFETCH(QString, strFile);
    if (strFile == QLatin1String("fifo")) {
        strFile = m_dir.filePath(QStringLiteral("pipe"));
        QFile::remove(strFile);
        QVERIFY(::mkfifo(QFile::encodeName(strFile).constData(), 0600) == 0);
    }
    // A real listener is up, so the only thing refused is the file, with exit 2.
    CEchoDevice device;
    const quint16 nPort = device.ListenTcp();
    QVERIFY(nPort != 0);
    CCliRun run(m_dir.path());
    run.Start({"tcp", "--connect", QStringLiteral("127.0.0.1:%1").arg(nPort), "--file", strFile,
               "--json"});
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 2);
    QVERIFY2(run.Err().contains(QLatin1String("it is not a regular file")), qPrintable(run.Err()));
    QCOMPARE(run.Json()["ok"].toBool(), false);
}

// A device that lengthens each echo still gets every byte of the file before the round ends.
void CTestCli::udpEchoThatGrowsStillSendsTheWholeFile() {
    CRowPeer peer;
    QVERIFY2(peer.Start(QStringLiteral("script:udp-grow 3"), {}), qPrintable(peer.ErrorString()));
    CCliRun run(m_dir.path());
    run.Start({"udp", "--peer", QStringLiteral("127.0.0.1:%1").arg(peer.Port()), "--file",
               WriteFile(TestBytes(1460 * 20)), "--json"});
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 1);
    const QJsonObject round = run.Json()["rounds"].toArray().at(0).toObject();
    QCOMPARE(round["sent"].toInteger(), 1460 * 20);
    QCOMPARE(round["echoed"].toInteger(), 1463 * 20);
    QVERIFY(round["verdict"].toString() != QLatin1String("verified"));
}

// A datagram with no echo within the wait is lost however it is answered after its resend:
// --max-loss judges each round, and the run names the round and the datagram's offset.
void CTestCli::udpLossesAreJudged_data() {
    QTest::addColumn<QString>("strScript");
    QTest::addColumn<QStringList>("limit");
    QTest::addColumn<int>("nExit");
    QTest::addColumn<int>("nLost");
    QTest::addColumn<int>("nDuplicated");
    QTest::addColumn<QStringList>("messages");

    const QString strLost = QStringLiteral("round 1: 1 datagram(s) lost (no echo within 200 ms, "
                                           "each sent again), at offset(s) 1460");
    // No --max-loss allows no loss, so one drop fails the round with exit 1.
    QTest::newRow("a drop, none allowed")
        << "echo,drop" << QStringList() << 1 << 1 << 0
        << QStringList{strLost, "round 1 failed --max-loss 0: measured 1, above the limit"};
    QTest::newRow("a drop, one allowed")
        << "echo,drop" << QStringList{"--max-loss", "1"} << 0 << 1 << 0 << QStringList{strLost};
    // One lost of five datagrams is 20%. That meets "20%" and fails "10%", and is printed as
    // 20.00%.
    QTest::newRow("a drop of five, 20% allowed")
        << "echo,drop" << QStringList{"--max-loss", "20%"} << 0 << 1 << 0 << QStringList{strLost};
    QTest::newRow("a drop of five, 10% allowed")
        << "echo,drop" << QStringList{"--max-loss", "10%"} << 1 << 1 << 0
        << QStringList{"round 1 failed --max-loss 10%: measured 20.00%, above the limit"};
    // Answered twice, so the resend's echo and the first one's both come back.
    QTest::newRow("a late echo") << "echo,late:500" << QStringList() << 1 << 1 << -1
                                 << QStringList{strLost};
    QTest::newRow("a duplicate is no loss")
        << "echo,dup" << QStringList() << 0 << 0 << 1 << QStringList();
}

// The round's verdict stays "verified" even when the loss limit fails. The exit and the top-level
// "ok" carry that failure.
void CTestCli::udpLossesAreJudged() {
    QFETCH(QString, strScript);
    QFETCH(QStringList, limit);
    QFETCH(int, nExit);
    QFETCH(int, nLost);
    QFETCH(int, nDuplicated);
    QFETCH(QStringList, messages);
    CRowPeer peer;
    QVERIFY2(peer.Start(QStringLiteral("script:udp-script ") + strScript, {}),
             qPrintable(peer.ErrorString()));
    CCliRun run(m_dir.path());
    run.Start(QStringList{"udp", "--peer", QStringLiteral("127.0.0.1:%1").arg(peer.Port()),
                          "--file", WriteFile(TestBytes(1460 * 5)), "--wait-ms", "200", "--json"} +
              limit);
    QVERIFY(run.Finish());
    QVERIFY2(run.ExitCode() == nExit, qPrintable(run.Err()));
    for (const QString& strMessage : messages)
        QVERIFY2(run.Err().contains(strMessage), qPrintable(run.Err()));
    const QJsonObject json = run.Json();
    // The default of -1 makes a missing field fail the compare against 0.
    const QJsonObject round = json["rounds"].toArray().at(0).toObject();
    QCOMPARE(round["verdict"].toString(), QStringLiteral("verified"));
    QCOMPARE(round["lost_datagrams"].toInteger(-1), nLost);
    QCOMPARE(round["lost_offsets"].toArray().size(), nLost);
    if (nLost > 0)
        QCOMPARE(round["lost_offsets"].toArray().at(0).toInteger(), 1460);
    if (nDuplicated >= 0)
        QCOMPARE(round["duplicate_datagrams"].toInteger(-1), nDuplicated);
    QCOMPARE(json["lost_datagrams"].toInteger(-1), nLost);
    QCOMPARE(json["ok"].toBool(), nExit == 0);
}

// A round whose first datagram is lost sees its first echo only after the resend's wait: the
// wait for stray bytes must not be eight of those, or the run's stall watch takes it for a
// stalled next round.
void CTestCli::udpFirstDatagramLostTimesNoWait() {
    CRowPeer peer;
    QVERIFY2(peer.Start(QStringLiteral("script:udp-script drop,echo,*"), {}),
             qPrintable(peer.ErrorString()));
    CCliRun run(m_dir.path());
    run.Start({"udp", "--peer", QStringLiteral("127.0.0.1:%1").arg(peer.Port()), "--file",
               WriteFile(TestBytes(1460 * 5)), "--wait-ms", "300", "--timeout", "1", "--max-loss",
               "1", "--json"});
    QVERIFY(run.Finish());
    QVERIFY2(run.ExitCode() == 0, qPrintable(run.Err()));
    QVERIFY2(!run.Err().contains(QLatin1String("no echo progress")), qPrintable(run.Err()));
    const QJsonObject round = run.Json()["rounds"].toArray().at(0).toObject();
    QCOMPARE(round["lost_offsets"].toArray(), QJsonArray{0});
}

// The --verbose row expects all three log categories and the phase trace, and the quiet row
// expects none of them.
void CTestCli::verboseLogsEachLayer_data() {
    QTest::addColumn<bool>("bVerbose");
    QTest::newRow("--verbose") << true;
    QTest::newRow("quiet by default") << false;
}

// --verbose is put in front of the command, so it is given as an option before the command.
void CTestCli::verboseLogsEachLayer() {
    QFETCH(bool, bVerbose);
    CEchoDevice device;
    const quint16 nPort = device.ListenTcp();
    QVERIFY(nPort != 0);
    QStringList args{"tcp", "--connect", QStringLiteral("127.0.0.1:%1").arg(nPort), "--file",
                     WriteFile(TestBytes(1000))};
    if (bVerbose)
        args.prepend(QStringLiteral("--verbose"));
    CCliRun run(m_dir.path());
    run.Start(args);
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 0);
    for (const char* pszCategory : {"zentap.cli: ", "zentap.net: ", "zentap.engine: "})
        QVERIFY2(run.Err().contains(QLatin1String(pszCategory)) == bVerbose, qPrintable(run.Err()));
    // Each step of a round is named as the tester enters it, in order.
    const QString strPhases = QStringLiteral(
        "phase: idle -> linked.*phase: linked -> round sending.*phase: round sending -> echo "
        "pending.*phase: echo pending -> linked");
    QVERIFY2(run.Err().contains(QRegularExpression(
                 strPhases, QRegularExpression::DotMatchesEverythingOption)) == bVerbose,
             qPrintable(run.Err()));
}

// A writable store passes. A plain file named .config in the run's directory makes storing fail
// with exit 1.
void CTestCli::calibrateSaysWhetherItStored_data() {
    QTest::addColumn<bool>("bStoreWritable");
    QTest::addColumn<int>("nExit");
    QTest::newRow("settings writable") << true << 0;
    QTest::newRow("settings folder taken by a file") << false << 1;
}

// Stored or not, the user is told which; a stored rate is not measured again unasked.
void CTestCli::calibrateSaysWhetherItStored() {
    QFETCH(bool, bStoreWritable);
    QFETCH(int, nExit);
    QTemporaryDir home;
    if (!bStoreWritable) {
        QFile blocker(home.filePath(QStringLiteral(".config")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    CCliRun run(home.path());
    run.Start({"calibrate"});
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), nExit);
    // Calibrate must never ask "Recalculate?", whether the rate was stored or not.
    QVERIFY2(!run.Err().contains(QLatin1String("Recalculate?")), qPrintable(run.Err()));
    if (!bStoreWritable) {
        QVERIFY2(run.Err().contains(QLatin1String("measured but not stored")),
                 qPrintable(run.Err()));
        return;
    }
    QVERIFY2(run.Out().contains(QLatin1String("ticks per second, stored in")),
             qPrintable(run.Out()));
    // A second run in the same directory finds the stored rate, exits 0 and points to --force
    // instead of measuring again.
    CCliRun again(home.path());
    again.Start({"calibrate"});
    QVERIFY(again.Finish());
    QCOMPARE(again.ExitCode(), 0);
    QVERIFY2(again.Err().contains(QLatin1String("--force measures again")),
             qPrintable(again.Err()));
}

// Each row gives the peer kind, the faults, the arguments with placeholders, the exit status and
// the expected breaches as "limit round". The latency base sends 20 probes with no interval.
void CTestCli::limitsJudgeTheRun_data() {
    QTest::addColumn<QString>("strPeer");
    QTest::addColumn<CEchoFaults>("faults");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("nExit");
    QTest::addColumn<QStringList>("failed"); // "limit round" each, round 0 for the whole test

    const QStringList tcp{"tcp", "--connect", "%PEER%", "--file", "%FILE%"};
    const QStringList latency{"latency", "--peer", "%PEER%", "--count", "20", "--interval-ms", "0"};
    CEchoFaults flip;
    flip.nFlipOffset = 1500; // the second round's byte 500: one mismatching chunk
    // Rates of 0.001 Mb/s are met on loopback, so nothing breaches.
    QTest::newRow("tcp, rates held") << "tcp-device" << CEchoFaults()
                                     << tcp + QStringList{"--rounds",
                                                          "2",
                                                          "--gap-ms",
                                                          "0",
                                                          "--min-echo-mbps",
                                                          "0.001",
                                                          "--min-send-mbps",
                                                          "0.001",
                                                          "--min-round-trip-mbps",
                                                          "0.001"}
                                     << 0 << QStringList();
    // A limit of 1e11 Mb/s is not met, so round 1 breaches it.
    QTest::newRow("tcp, a round trip rate no loopback reaches")
        << "tcp-device" << CEchoFaults() << tcp + QStringList{"--min-round-trip-mbps", "1e11"} << 1
        << QStringList{"min-round-trip-mbps 1"};
    QTest::newRow("tcp, an echo rate no loopback reaches")
        << "tcp-device" << CEchoFaults() << tcp + QStringList{"--min-echo-mbps", "1e11"} << 1
        << QStringList{"min-echo-mbps 1"};
    // With no --max-mismatches, one mismatching chunk in round 2 breaches the default limit.
    QTest::newRow("tcp, a flipped byte against the default of none")
        << "tcp-device" << flip << tcp + QStringList{"--rounds", "2", "--gap-ms", "0"} << 1
        << QStringList{"max-mismatches 2"};
    QTest::newRow("tcp, a flipped byte within --max-mismatches")
        << "tcp-device" << flip
        << tcp + QStringList{"--rounds", "2", "--gap-ms", "0", "--max-mismatches", "1"} << 0
        << QStringList();
    QTest::newRow("udp, socat echoes within the rates")
        << "socat-udp" << CEchoFaults()
        << QStringList{"udp", "--peer", "%PEER%", "--file", "%FILE%", "--min-echo-mbps", "0.001"}
        << 0 << QStringList();
    // A p99 of 0.00001 ms is not met. The breach is judged over the whole test, so it is reported
    // as round 0.
    QTest::newRow("latency, a p99 no echo meets")
        << "udp-device" << CEchoFaults() << latency + QStringList{"--max-rtt-p99-ms", "0.00001"}
        << 1 << QStringList{"max-rtt-p99-ms 0"};
    QTest::newRow("latency, a p99 every echo meets")
        << "udp-device" << CEchoFaults() << latency + QStringList{"--max-rtt-p99-ms", "60000"} << 0
        << QStringList();
    const QStringList ping{"ping", "--peer", "%PEER%", "--count", "2"};
    QTest::newRow("ping, a p99 no reply meets")
        << "udp-device" << CEchoFaults() << ping + QStringList{"--max-rtt-p99-ms", "0.00001"} << 1
        << QStringList{"max-rtt-p99-ms 0"};
    QTest::newRow("ping, a p99 every reply meets")
        << "udp-device" << CEchoFaults() << ping + QStringList{"--max-rtt-p99-ms", "60000"} << 0
        << QStringList();
    CEchoFaults drop;
    // Dropping every second echo loses 10 of 20 probes, which is 50%. That is within 60% and above
    // 5, and the latter is reported for the whole test as round 0.
    drop.nDropEvery = 2;
    QTest::newRow("latency, half lost within --max-loss 60%")
        << "udp-device" << drop << latency + QStringList{"--wait-ms", "200", "--max-loss", "60%"}
        << 0 << QStringList();
    QTest::newRow("latency, half lost above --max-loss 5")
        << "udp-device" << drop << latency + QStringList{"--wait-ms", "200", "--max-loss", "5"} << 1
        << QStringList{"max-loss 0"};
}

// The payload is 1000 bytes, so with flip offset 1500 the second round's byte 500 is wrong. Rows
// with no %FILE% still get a payload that they do not use.
void CTestCli::limitsJudgeTheRun() {
    QFETCH(QString, strPeer);
    QFETCH(CEchoFaults, faults);
    QFETCH(QStringList, args);
    QFETCH(int, nExit);
    QFETCH(QStringList, failed);
    if (strPeer == QLatin1String("socat-udp") && !CSocatPeer::IsInstalled())
        QSKIP("socat is not installed");
    CRowPeer peer;
    QVERIFY2(peer.Start(strPeer, faults), qPrintable(peer.ErrorString()));
    CCliRun run(m_dir.path());
    run.Start(RowArgs(args, peer.Port(), WriteFile(TestBytes(1000))) << QStringLiteral("--json"));
    QVERIFY(run.Finish());
    QVERIFY2(run.ExitCode() == nExit, qPrintable(run.Err()));
    // Each breach in verdict.failed must give its limit, its round, its value and the measured
    // figure, and must be named on stderr as "--<limit> ".
    const QJsonObject verdict = run.Json()["verdict"].toObject();
    QCOMPARE(verdict["ok"].toBool(), nExit == 0);
    QStringList got;
    for (const QJsonValue& value : verdict["failed"].toArray()) {
        const QJsonObject breach = value.toObject();
        got << QStringLiteral("%1 %2").arg(breach["limit"].toString()).arg(breach["round"].toInt());
        QVERIFY(breach.contains(QLatin1String("value")));
        QVERIFY(breach.contains(QLatin1String("measured")));
        // The same breach is named on stderr, with its limit.
        QVERIFY2(run.Err().contains(QStringLiteral("--%1 ").arg(breach["limit"].toString())),
                 qPrintable(run.Err()));
    }
    QCOMPARE(got, failed);
}

// Three rounds, the second with one flipped byte: three test cases, one failure naming the
// limit, and a report the common JUnit schema accepts.
void CTestCli::junitReportValidates() {
    CRowPeer peer;
    CEchoFaults flip;
    flip.nFlipOffset = 1500;
    QVERIFY2(peer.Start(QStringLiteral("tcp-device"), flip), qPrintable(peer.ErrorString()));
    const QString strReport = m_dir.filePath(QStringLiteral("report.xml"));
    CCliRun run(m_dir.path());
    run.Start(RowArgs({"tcp", "--connect", "%PEER%", "--file", "%FILE%", "--rounds", "3",
                       "--gap-ms", "0", "--junit", strReport},
                      peer.Port(), WriteFile(TestBytes(1000))));
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 1);
    QFile file(strReport);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString strXml = QString::fromUtf8(file.readAll());
    // One test case per round, and a suite header that counts 3 tests, 1 failure and 0 errors.
    QCOMPARE(strXml.count(QLatin1String("<testcase ")), 3);
    QCOMPARE(strXml.count(QLatin1String("<failure ")), 1);
    QVERIFY(strXml.contains(QLatin1String("<testsuite name=\"zentap-cli.tcp\" tests=\"3\" "
                                          "failures=\"1\" errors=\"0\"")));
    QVERIFY(strXml.contains(QLatin1String("round 2 failed --max-mismatches 0")));
    // Skipped only when xmllint is missing. All the content checks above have run by then.
    const std::optional<QString> strInvalid = JunitSchemaProblem(strReport);
    if (!strInvalid)
        QSKIP("xmllint is missing (Debian: libxml2-utils)");
    QVERIFY2(strInvalid->isEmpty(), qPrintable(*strInvalid));
}

// A timed series ends by itself after its last round and sums up what it ran.
void CTestCli::timedSeriesSummarises() {
    CRowPeer peer;
    QVERIFY2(peer.Start(QStringLiteral("tcp-device"), {}), qPrintable(peer.ErrorString()));
    CCliRun run(m_dir.path());
    run.Start(RowArgs({"tcp", "--connect", "%PEER%", "--file", "%FILE%", "--duration", "1s",
                       "--gap-ms", "20", "--summary-every", "2", "--max-drift", "100%", "--json"},
                      peer.Port(), WriteFile(TestBytes(100000))));
    QVERIFY(run.Finish());
    QVERIFY2(run.ExitCode() == 0, qPrintable(run.Err()));
    const QJsonObject json = run.Json();
    const qsizetype nRounds = json["rounds"].toArray().size();
    QVERIFY(nRounds >= 1);
    const QJsonObject summary = json["summary"].toObject();
    QCOMPARE(summary["rounds"].toInteger(), qint64(nRounds));
    QCOMPARE(summary["failed_rounds"].toInteger(), 0);
    // Each verified round adds the full 100000 bytes: 7 rounds give 700000.
    QCOMPARE(summary["bytes_verified"].toInteger(), 100000 * qint64(nRounds));
    QVERIFY(summary["round_trip_mbps"].toObject()["median"].toDouble() > 0);
    // The summary line names the final round count, whatever intermediate summaries
    // --summary-every 2 printed.
    QVERIFY2(run.Err().contains(QStringLiteral("--- summary after %1 rounds").arg(nRounds)),
             qPrintable(run.Err()));
}

// A core application with no GUI runs the test object. The moc include is needed because CTestCli
// declares Q_OBJECT in this .cpp file.
QTEST_GUILESS_MAIN(CTestCli)
#include "tst_cli.moc"
