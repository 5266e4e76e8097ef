/*
 * Runs the command-line tool's probe command as a child process against loopback peers, then
 * checks its exit code, its JSON on stdout and its messages on stderr. Each test starts a peer
 * first: the threaded echo device, a peer script, or a bare UDP socket. It then hands that peer's
 * address to a CCliRun, calls Start and Finish, and reads the results. Runs where something
 * answers expect exit code 0 and a findings object for each side. Refused, silent or closed peers
 * and bad arguments expect exit code 2 and a reason on stderr. Every run shares one temporary home
 * directory, which initTestCase checks once.
 */
#include "cli_run.h"
#include "echo/threaded_echo_device.h"
#include "free_port.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString Loopback(quint16 nPort) {
    return QStringLiteral("127.0.0.1:%1").arg(nPort);
}

// Every finding of a side has its text of how it was found.
bool EachFindingSaysHow(const QJsonObject& side) {
    const QJsonObject how = side[QStringLiteral("how")].toObject();
    // These keys describe the side rather than report a finding, so they need no entry in how.
    const QStringList notFindings{"how", "peer", "answered", "error"};
    for (auto it = side.begin(); it != side.end(); ++it) {
        // Any other key whose how text is missing or empty fails the whole side.
        if (!notFindings.contains(it.key()) && how[it.key()].toString().isEmpty())
            return false;
    }
    // A side with no how entries at all fails even when it holds no findings, so an empty side
    // object never passes.
    return !how.isEmpty();
}

} // namespace

// Qt Test runs the private slots in declaration order, and each _data slot supplies the rows for
// the slot of the same name without the suffix.
class CTestCliProbe : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void probesTheEchoDevice();
    void udpPeculiaritiesAreFound_data();
    void udpPeculiaritiesAreFound();
    void nothingAnsweringExits2_data();
    void nothingAnsweringExits2();
    void interruptKeepsTheFindingsSoFar();
    void badArgumentsAreUsageErrors_data();
    void badArgumentsAreUsageErrors();

private:
    // Home directory passed to every run; it is removed when the test object is destroyed.
    QTemporaryDir m_home;
};

void CTestCliProbe::initTestCase() {
    QVERIFY(m_home.isValid());
    // A failing initTestCase stops every later test, so a missing tool binary is reported once
    // rather than as a failure in each test.
    QVERIFY(QFile::exists(QStringLiteral(ZENTAP_CLI_PATH)));
}

void CTestCliProbe::probesTheEchoDevice() {
    CThreadedEchoDevice device;
    // The device serves TCP and UDP echo on its own thread; if it fails to start, its error text
    // becomes the failure message.
    QVERIFY2(device.Start(), qPrintable(device.ErrorString()));
    CCliRun run(m_home.path());
    run.Start({"probe", "--peer", Loopback(device.TcpPort()), "--udp-peer",
               Loopback(device.UdpPort()), "--json"});
    QVERIFY(run.Finish());
    QVERIFY2(run.ExitCode() == 0, qPrintable(run.Err()));
    const QJsonObject json = run.Json();
    QCOMPARE(json[QStringLiteral("ok")].toBool(), true);
    const QJsonObject probe = json[QStringLiteral("probe")].toObject();
    // The duration is only logged, not checked, because timing varies from machine to machine.
    qInfo("probe of the echo device: %lld ms",
          qint64(probe[QStringLiteral("duration_ms")].toDouble()));
    const QJsonObject tcp = probe[QStringLiteral("tcp")].toObject();
    const QJsonObject udp = probe[QStringLiteral("udp")].toObject();
    // Both sides must explain every finding before the values themselves are compared.
    QVERIFY(EachFindingSaysHow(tcp));
    QVERIFY(EachFindingSaysHow(udp));
    // Loopback's MSS is far above Ethernet's; Linux offers SACK and timestamps to itself.
    QVERIFY(tcp[QStringLiteral("mss")].toInt() > 1460);
    QCOMPARE(tcp[QStringLiteral("sack")].toBool(), true);
    QVERIFY(tcp[QStringLiteral("rtt_us")].toInt() > 0);
    QVERIFY(tcp[QStringLiteral("window_min")].toInt() > 0);
    QVERIFY(tcp[QStringLiteral("window_max")].toInt() >= tcp[QStringLiteral("window_min")].toInt());
    // 65507 is the largest UDP payload over IPv4 (65535 minus the 20-byte IP header and the 8-byte
    // UDP header), so the device echoed every size up to that limit.
    QCOMPARE(udp[QStringLiteral("largest_echoed_datagram")].toInt(), 65507);
    // isNull holds only for an explicit JSON null; a missing key is undefined and would fail here.
    QVERIFY(udp[QStringLiteral("truncates_to")].isNull());
    QCOMPARE(udp[QStringLiteral("merges")].toBool(), false);
    QCOMPARE(udp[QStringLiteral("answers_from_other_address")].toBool(), false);
    // At least two datagrams sent back to back all came back.
    QVERIFY(udp[QStringLiteral("burst_without_loss")].toInt() >= 2);
}

void CTestCliProbe::udpPeculiaritiesAreFound_data() {
    QTest::addColumn<QStringList>("peerArgs");
    QTest::addColumn<int>("nLargest");
    QTest::addColumn<int>("nTruncatesTo"); // -1: none
    QTest::addColumn<bool>("bMerges");
    QTest::addColumn<bool>("bOtherAddress");
    // In this row the largest datagram echoed is the cut size itself, 1000, so both columns carry
    // 1000.
    QTest::newRow("cuts every datagram to 1000 bytes")
        << QStringList{"udp-script", "trunc:1000,*"} << 1000 << 1000 << false << false;
    QTest::newRow("joins datagrams that arrive together")
        << QStringList{"udp-merge"} << 65507 << -1 << true << false;
    QTest::newRow("answers from another port")
        << QStringList{"udp-other-port"} << 65507 << -1 << false << true;
}

void CTestCliProbe::udpPeculiaritiesAreFound() {
    QFETCH(QStringList, peerArgs);
    QFETCH(int, nLargest);
    QFETCH(int, nTruncatesTo);
    QFETCH(bool, bMerges);
    QFETCH(bool, bOtherAddress);
    CPeerScript peer;
    // Start returns the script's UDP port, or 0 if the script could not start.
    const quint16 nPort = peer.Start(QStringLiteral(ZENTAP_PEER_SCRIPT), peerArgs);
    QVERIFY2(nPort != 0, qPrintable(peer.ErrorString()));
    // No TCP echo there: the UDP side alone characterizes the device.
    CCliRun run(m_home.path());
    run.Start(
        {"probe", "--peer", Loopback(FreeLoopbackPort()), "--udp-peer", Loopback(nPort), "--json"});
    QVERIFY(run.Finish());
    QVERIFY2(run.ExitCode() == 0, qPrintable(run.Err()));
    const QJsonObject probe = run.Json()[QStringLiteral("probe")].toObject();
    QCOMPARE(probe[QStringLiteral("tcp")][QStringLiteral("answered")].toBool(), false);
    const QJsonObject udp = probe[QStringLiteral("udp")].toObject();
    QVERIFY(EachFindingSaysHow(udp));
    QCOMPARE(udp[QStringLiteral("largest_echoed_datagram")].toInt(), nLargest);
    // toInt(-1) maps a null or missing truncates_to to -1, which matches the row's "none" marker.
    QCOMPARE(udp[QStringLiteral("truncates_to")].toInt(-1), nTruncatesTo);
    QCOMPARE(udp[QStringLiteral("merges")].toBool(), bMerges);
    QCOMPARE(udp[QStringLiteral("answers_from_other_address")].toBool(), bOtherAddress);
}

void CTestCliProbe::nothingAnsweringExits2_data() {
    QTest::addColumn<QString>("strUdp"); // "": none; "silent": bound, never answers; "closed"
    QTest::addColumn<QString>("strTimeout");
    QTest::addColumn<QString>("strWhy");
    // A --timeout of 600 in this row and the closed-port row means that passing proves the run
    // ended for another reason, not because the timeout ran out.
    QTest::newRow("tcp refused") << ""
                                 << "600"
                                 << "nothing answered: TCP 127.0.0.1:";
    // A bound UDP port that never answers: the first datagram waits out --timeout.
    QTest::newRow("tcp refused, udp silent")
        << "silent"
        << "1"
        << "nothing answered a datagram of 16 bytes within 1 s";
    // The port unreachable ends it at once, long before --timeout (or the run's own limit).
    QTest::newRow("tcp refused, udp port closed") << "closed"
                                                  << "600"
                                                  << "(ICMP port unreachable)";
}

void CTestCliProbe::nothingAnsweringExits2() {
    QFETCH(QString, strUdp);
    QFETCH(QString, strTimeout);
    QFETCH(QString, strWhy);
    // Bound to an ephemeral loopback port and never read, so datagrams sent to it get no reply; it
    // is bound in every row but passed only in the "silent" row.
    QUdpSocket silent;
    QVERIFY(silent.bind(QHostAddress::LocalHost, 0));
    QStringList args{"probe", "--peer", Loopback(FreeLoopbackPort()), "--timeout", strTimeout};
    if (strUdp == QLatin1String("silent"))
        args << "--udp-peer" << Loopback(silent.localPort());
    else if (strUdp == QLatin1String("closed"))
        args << "--udp-peer" << Loopback(FreeLoopbackPort(false));
    CCliRun run(m_home.path());
    run.Start(args);
    QVERIFY(run.Finish());
    // Nothing answering gives the same exit code, 2, as a usage error.
    QCOMPARE(run.ExitCode(), 2);
    QVERIFY2(run.Err().contains(strWhy), qPrintable(run.Err()));
    // The TCP side is refused in every row, so its reason must appear next to any UDP reason.
    QVERIFY2(run.Err().contains(QLatin1String("Connection refused")), qPrintable(run.Err()));
}

void CTestCliProbe::interruptKeepsTheFindingsSoFar() {
    // Takes the connection and never echoes: the probe waits on its first round trip.
    CPeerScript peer;
    // The script listens on the returned port; 0 means it failed to start.
    const quint16 nPort =
        peer.Start(QStringLiteral(ZENTAP_PEER_SCRIPT), QStringList{"echo-then-swallow", "0"});
    QVERIFY2(nPort != 0, qPrintable(peer.ErrorString()));
    CCliRun run(m_home.path());
    run.Start({"probe", "--peer", Loopback(nPort), "--timeout", "600", "--json"});
    // Waits until stderr reports round trips, meaning the connection is up and the probe is stuck
    // in its first exchange; the wait is bounded by kRunLimitMs.
    QVERIFY(QTest::qWaitFor([&run] { return run.Err().contains(QLatin1String("round trips")); },
                            kRunLimitMs));
    run.Interrupt();
    QVERIFY(run.Finish());
    // An interrupted probe still exits 0 and prints the JSON it has, marked as cancelled.
    QCOMPARE(run.ExitCode(), 0);
    const QJsonObject probe = run.Json()[QStringLiteral("probe")].toObject();
    QCOMPARE(probe[QStringLiteral("cancelled")].toBool(), true);
    QCOMPARE(probe[QStringLiteral("tcp")][QStringLiteral("answered")].toBool(), true);
    // The MSS learned when connecting is kept, while rtt_us, which was never measured, is left out
    // rather than reported as zero.
    QVERIFY(probe[QStringLiteral("tcp")][QStringLiteral("mss")].toInt() > 0);
    QVERIFY(!probe[QStringLiteral("tcp")].toObject().contains(QStringLiteral("rtt_us")));
    QVERIFY2(run.Err().contains(QLatin1String("interrupted")), qPrintable(run.Err()));
}

void CTestCliProbe::badArgumentsAreUsageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("strMessage");
    QTest::newRow("no peer") << QStringList{"probe"} << "--peer HOST:PORT is required";
    QTest::newRow("udp peer without port")
        << QStringList{"probe", "--peer", "127.0.0.1:7", "--udp-peer", "127.0.0.1"}
        << "--udp-peer: expected HOST:PORT";
    // Only the option name is checked, so any wording of the range error passes.
    QTest::newRow("timeout 0") << QStringList{"probe", "--peer", "127.0.0.1:7", "--timeout", "0"}
                               << "--timeout";
    // --rounds belongs to another command, and probe must refuse it rather than ignore it.
    QTest::newRow("an option of another command")
        << QStringList{"probe", "--peer", "127.0.0.1:7", "--rounds", "3"} << "rounds";
}

void CTestCliProbe::badArgumentsAreUsageErrors() {
    QFETCH(QStringList, args);
    QFETCH(QString, strMessage);
    CCliRun run(m_home.path());
    run.Start(args);
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 2);
    QVERIFY2(run.Err().contains(strMessage), qPrintable(run.Err()));
    // A usage error prints nothing to stdout, not even partial JSON.
    QVERIFY(run.Out().isEmpty());
}

QTEST_GUILESS_MAIN(CTestCliProbe)
#include "tst_cli_probe.moc"
