/*
 * Runs the command-line tool end to end against an echo device on loopback, or against a scripted
 * peer, and checks how each option shows up in the exit code, the JSON output, the stderr log and
 * what the device itself received. CDeviceRun bundles the device, the run and the peer string: Run
 * opens the device on the row's transport, aims the command at it and waits for the run to end,
 * and the test then reads the run and the device. Most tests are data driven, with each _data
 * function supplying rows to its test. initTestCase runs first; it checks the temporary home and
 * the binary, and records whether IPv6 loopback exists for ipv6Loopback. Across these tests, exit
 * code 0 is a passing run, 1 a run whose measurement failed, and 2 a usage or link error.
 */
#include "cli_run.h"
#include "echo/echo_device.h"
#include "peer_script.h"

#include <QFile>
#include <QJsonArray>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What a row checks on the device once the run is over.
enum class EDeviceSees { Nothing, LargestDatagram, SourceAddress };

// The device on loopback, TCP or UDP, on the address family of strHost; 0 when that family
// has no loopback here.
quint16 StartDevice(CEchoDevice& device, bool bTcp, const QString& strHost,
                    const CEchoFaults& faults = {}) {
    // Faults are set before the socket opens, so they are already in place when the CLI is
    // started.
    device.SetFaults(faults);
    const QHostAddress addr(strHost);
    return bTcp ? device.ListenTcp(addr) : device.BindUdp(addr);
}

QString Peer(const QString& strHost, quint16 nPort) {
    return strHost.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(strHost).arg(nPort)
                                              : QStringLiteral("%1:%2").arg(strHost).arg(nPort);
}

// The command line of a row: its link option aimed at the device, then the row's own options.
QStringList RowArgs(const QString& strCommand, const QString& strPeer, const QStringList& extra) {
    // Both "tcp" and "tcp-pattern" start with "tcp" and take --connect; every other command,
    // including latency over --tcp, takes --peer.
    const QString strLink = strCommand.startsWith(QLatin1String("tcp"))
                                ? QStringLiteral("--connect")
                                : QStringLiteral("--peer");
    return QStringList{strCommand, strLink, strPeer, QStringLiteral("--json")} + extra;
}

// The device of a row's transport, and zentap-cli run against it to its end.
struct CDeviceRun {
    // Every run gets the suite's temporary directory as its home.
    explicit CDeviceRun(const QString& strHome) : run(strHome) {}
    // False when the device could not open or the run did not end.
    bool Run(const QString& strCommand, const QStringList& extra,
             const QString& strHost = QStringLiteral("127.0.0.1"), const CEchoFaults& faults = {}) {
        // A latency row with --tcp needs a TCP device, even though its command line still uses
        // --peer.
        const bool bTcp =
            strCommand.startsWith(QLatin1String("tcp")) || extra.contains(QLatin1String("--tcp"));
        const quint16 nPort = StartDevice(device, bTcp, strHost, faults);
        // The run is never started when the device could not open; callers wrap Run in QVERIFY.
        if (nPort == 0)
            return false;
        // Kept so a test can compare it with the "peer" the JSON reports.
        strPeer = Peer(strHost, nPort);
        run.Start(RowArgs(strCommand, strPeer, extra));
        // Only whether the run ended is returned; the exit code and output are read from run
        // afterwards.
        return run.Finish();
    }

    // Declared before run, so the device is built first and destroyed last, and the device is
    // still open while the run is torn down.
    CEchoDevice device;
    CCliRun run;
    QString strPeer;
};

} // namespace

// Lets EDeviceSees be a QTest data column.
Q_DECLARE_METATYPE(EDeviceSees)

class CTestCliKnobs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void generatedPayloadsAreVerified_data();
    void generatedPayloadsAreVerified();
    void flippedByteOfAGeneratedPayloadIsFound();
    void settingsReachTheSocket_data();
    void settingsReachTheSocket();
    void latencySendsFromTheBoundAddress_data();
    void latencySendsFromTheBoundAddress();
    void pacingKeepsTheRate_data();
    void pacingKeepsTheRate();
    void ipv6Loopback_data();
    void ipv6Loopback();
    void badKnobsAreUsageErrors_data();
    void badKnobsAreUsageErrors();
    void udpWindowChecksEveryDatagram_data();
    void udpWindowChecksEveryDatagram();
    void sweepGivesARowPerSize_data();
    void sweepGivesARowPerSize();
    void boundaryPresetTriesTheMtuEdges();
    void sweepWithNoPeerIsALinkError();
    void interruptedSweepKeepsItsRows();
    void udpSweepNamesTheLimit_data();
    void udpSweepNamesTheLimit();

private:
    // Home for every run, and the place of the files the tests write such as generated.xml and
    // sweep.csv.
    QTemporaryDir m_dir;
    // Set by initTestCase and read by ipv6Loopback to skip when no IPv6 loopback exists.
    bool m_bIpv6 = false;
};

void CTestCliKnobs::initTestCase() {
    QVERIFY(m_dir.isValid());
    // The binary's path comes from the ZENTAP_CLI_PATH macro; every later test would fail without
    // it.
    QVERIFY(QFile::exists(QStringLiteral(ZENTAP_CLI_PATH)));
    CEchoDevice probe;
    // A UDP bind on ::1 that yields a port means IPv6 loopback works; the probe closes again when
    // the function returns.
    m_bIpv6 = probe.BindUdp(QHostAddress::LocalHostIPv6) != 0;
}

// strPayload is the name the tool reports, which may differ from what was given: "prng:0x2a" is
// reported as "prng:42". nSize follows the binary byte units, so 100K is 102400 and 1M is 1048576.
void CTestCliKnobs::generatedPayloadsAreVerified_data() {
    QTest::addColumn<QString>("strCommand");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("strPayload");
    QTest::addColumn<qint64>("nSize");
    QTest::newRow("tcp, counting")
        << "tcp" << QStringList{"--bytes", "100K"} << "counting" << qint64(102400);
    QTest::newRow("tcp, prng, two rounds")
        << "tcp" << QStringList{"--bytes", "1M", "--payload", "prng:7", "--rounds", "2"} << "prng:7"
        << qint64(1048576);
    QTest::newRow("udp, prng, an odd size")
        << "udp" << QStringList{"--bytes", "10001", "--payload", "prng:0x2a"} << "prng:42"
        << qint64(10001);
    QTest::newRow("udp, one byte")
        << "udp" << QStringList{"--bytes", "1"} << "counting" << qint64(1);
}

void CTestCliKnobs::generatedPayloadsAreVerified() {
    QFETCH(QString, strCommand);
    QFETCH(QStringList, extra);
    QFETCH(QString, strPayload);
    QFETCH(qint64, nSize);
    CDeviceRun row(m_dir.path());
    const QString strJunit = m_dir.filePath(QStringLiteral("generated.xml"));
    // Every row adds --gap-ms 0 and a JUnit report; the rows share one report path, so each row
    // overwrites the last row's file.
    QVERIFY(row.Run(strCommand, extra + QStringList{"--gap-ms", "0", "--junit", strJunit}));
    const CCliRun& run = row.run;
    QCOMPARE(run.ExitCode(), 0);
    QFile junit(strJunit);
    QVERIFY(junit.open(QIODevice::ReadOnly));
    // The JUnit report must name the payload as a property, in the same normalized form as the
    // JSON.
    QVERIFY(junit.readAll().contains(
        QStringLiteral("name=\"payload\" value=\"%1\"").arg(strPayload).toUtf8()));
    const QJsonObject json = run.Json();
    QCOMPARE(json[QStringLiteral("payload")].toString(), strPayload);
    // A generated payload has no source file, so "file" must be absent while "file_size" still
    // gives the generated length.
    QVERIFY(!json.contains(QStringLiteral("file")));
    QCOMPARE(json[QStringLiteral("file_size")].toInteger(), nSize);
    // Each round must verify, so the two-round row checks both rounds.
    for (const QJsonValue round : json[QStringLiteral("rounds")].toArray())
        QCOMPARE(round[QStringLiteral("verdict")].toString(), QStringLiteral("verified"));
}

void CTestCliKnobs::flippedByteOfAGeneratedPayloadIsFound() {
    CEchoFaults faults;
    // Offset 5000 lies inside the 64K payload of 65536 bytes, so the flipped byte is echoed back.
    faults.nFlipOffset = 5000;
    CDeviceRun row(m_dir.path());
    QVERIFY(row.Run(QStringLiteral("tcp"), {"--bytes", "64K", "--payload", "prng:99"},
                    QStringLiteral("127.0.0.1"), faults));
    const CCliRun& run = row.run;
    // A mismatch is a failed measurement, exit 1, not a usage error.
    QCOMPARE(run.ExitCode(), 1);
    const QJsonObject round = run.Json()[QStringLiteral("rounds")].toArray().at(0).toObject();
    QCOMPARE(round[QStringLiteral("verdict")].toString(), QStringLiteral("mismatched"));
    // The first reported mismatch sits at exactly the offset the device flipped.
    QCOMPARE(round[QStringLiteral("mismatches")].toArray().at(0)[QStringLiteral("offset")].toInt(),
             5000);
}

// strSetting is the key under meta.settings, expected the value the tool reports (not always the
// one given), and nSees what the device must also have observed.
void CTestCliKnobs::settingsReachTheSocket_data() {
    QTest::addColumn<QString>("strCommand");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("strSetting");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<EDeviceSees>("nSees");
    const QStringList udp{"--bytes", "20000"};
    const QStringList tcp{"--bytes", "256K"};
    QTest::newRow("udp, datagrams of 512")
        << "udp" << udp + QStringList{"--datagram-size", "512"} << "datagram_size" << QVariant(512)
        << EDeviceSees::LargestDatagram;
    QTest::newRow("udp, datagrams of 9000")
        << "udp" << udp + QStringList{"--datagram-size", "9000"} << "datagram_size"
        << QVariant(9000) << EDeviceSees::LargestDatagram;
    // 200000 bytes at 65507 per datagram makes several full-size datagrams, so the device sees the
    // largest size.
    QTest::newRow("udp, datagrams as large as IPv4 goes")
        << "udp" << QStringList{"--bytes", "200000", "--datagram-size", "65507"} << "datagram_size"
        << QVariant(65507) << EDeviceSees::LargestDatagram;
    QTest::newRow("udp, from 127.0.0.2")
        << "udp" << udp + QStringList{"--bind", "127.0.0.2"} << "bind" << QVariant("127.0.0.2")
        << EDeviceSees::SourceAddress;
    QTest::newRow("tcp, from 127.0.0.3")
        << "tcp" << tcp + QStringList{"--bind", "127.0.0.3"} << "bind" << QVariant("127.0.0.3")
        << EDeviceSees::SourceAddress;
    QTest::newRow("ping, from 127.0.0.4")
        << "ping" << QStringList{"--count", "1", "--bind", "127.0.0.4"} << "bind"
        << QVariant("127.0.0.4") << EDeviceSees::SourceAddress;
    // Nagle's algorithm runs when no-delay is off, hence the row named "Nagle on" passes --nodelay
    // off.
    QTest::newRow("tcp, Nagle on") << "tcp" << tcp + QStringList{"--nodelay", "off"} << "nodelay"
                                   << QVariant("off") << EDeviceSees::Nothing;
    QTest::newRow("tcp, Nagle off") << "tcp" << tcp + QStringList{"--nodelay", "on"} << "nodelay"
                                    << QVariant("on") << EDeviceSees::Nothing;
    // Linux doubles a buffer size for its own bookkeeping, and says so when read back.
    QTest::newRow("tcp, send buffer") << "tcp" << tcp + QStringList{"--sndbuf", "65536"} << "sndbuf"
                                      << QVariant(131072) << EDeviceSees::Nothing;
    QTest::newRow("udp, receive buffer") << "udp" << udp + QStringList{"--rcvbuf", "100000"}
                                         << "rcvbuf" << QVariant(200000) << EDeviceSees::Nothing;
    // DSCP fills the upper six bits of the TOS byte, so DSCP 46 is reported as 46 × 4 = 184.
    QTest::newRow("tcp, DSCP EF") << "tcp" << tcp + QStringList{"--dscp", "46"} << "tos"
                                  << QVariant(184) << EDeviceSees::Nothing;
    // The hex TOS 0x10 is reported in decimal as 16.
    QTest::newRow("udp, TOS byte") << "udp" << udp + QStringList{"--tos", "0x10"} << "tos"
                                   << QVariant(16) << EDeviceSees::Nothing;
    QTest::newRow("tcp, write size") << "tcp" << tcp + QStringList{"--write-size", "1000"}
                                     << "write_size" << QVariant(1000) << EDeviceSees::Nothing;
    // Rates use decimal multipliers, so 1G is 1000000000, unlike --bytes, where 1K is 1024.
    QTest::newRow("tcp, rate") << "tcp" << tcp + QStringList{"--rate", "1G"} << "rate_bps"
                               << QVariant(1000000000) << EDeviceSees::Nothing;
    // Five quick probes keep the latency rows short.
    const QStringList latency{"--count", "5", "--interval-ms", "1"};
    QTest::newRow("latency, from 127.0.0.5")
        << "latency" << latency + QStringList{"--bind", "127.0.0.5"} << "bind"
        << QVariant("127.0.0.5") << EDeviceSees::SourceAddress;
    QTest::newRow("latency over tcp, send buffer")
        << "latency" << latency + QStringList{"--tcp", "--sndbuf", "65536"} << "sndbuf"
        << QVariant(131072) << EDeviceSees::Nothing;
    QTest::newRow("tcp-pattern, from 127.0.0.7")
        << "tcp-pattern" << QStringList{"--bind", "127.0.0.7"} << "bind" << QVariant("127.0.0.7")
        << EDeviceSees::SourceAddress;
    QTest::newRow("tcp-pattern, Nagle on") << "tcp-pattern" << QStringList{"--nodelay", "off"}
                                           << "nodelay" << QVariant("off") << EDeviceSees::Nothing;
    // tcp-pattern sizes its transfer with --size instead of --bytes.
    QTest::newRow("tcp-pattern, receive buffer")
        << "tcp-pattern" << QStringList{"--size", "100000", "--rcvbuf", "100000"} << "rcvbuf"
        << QVariant(200000) << EDeviceSees::Nothing;
    // DSCP 34 shifted into the TOS byte gives 34 × 4 = 136.
    QTest::newRow("tcp-pattern, DSCP AF41") << "tcp-pattern" << QStringList{"--dscp", "34"} << "tos"
                                            << QVariant(136) << EDeviceSees::Nothing;
    QTest::newRow("tcp-pattern, write size")
        << "tcp-pattern" << QStringList{"--size", "5000", "--write-size", "1000"} << "write_size"
        << QVariant(1000) << EDeviceSees::Nothing;
    QTest::newRow("latency, DSCP EF") << "latency" << latency + QStringList{"--dscp", "46"} << "tos"
                                      << QVariant(184) << EDeviceSees::Nothing;
}

void CTestCliKnobs::settingsReachTheSocket() {
    QFETCH(QString, strCommand);
    QFETCH(QStringList, extra);
    QFETCH(QString, strSetting);
    QFETCH(QVariant, expected);
    QFETCH(EDeviceSees, nSees);
    CDeviceRun row(m_dir.path());
    QVERIFY(row.Run(strCommand, extra));
    const CCliRun& run = row.run;
    const CEchoDevice& device = row.device;
    // stderr is printed on failure, since a rejected option explains itself there.
    QVERIFY2(run.ExitCode() == 0, qPrintable(run.Err()));
    const QJsonObject settings =
        run.Json()[QStringLiteral("meta")][QStringLiteral("settings")].toObject();
    // Both sides are compared as strings, so numbers and words match alike: QVariant(512) and a
    // JSON 512 both read "512".
    QCOMPARE(settings[strSetting].toVariant().toString(), expected.toString());
    // The stderr settings line names the setting either first, after "settings: ", or later after
    // a comma.
    QVERIFY2(run.Err().contains(
                 QStringLiteral("settings: %1=%2").arg(strSetting, expected.toString())) ||
                 run.Err().contains(QStringLiteral(", %1=%2").arg(strSetting, expected.toString())),
             qPrintable(run.Err()));
    // Only rows marked for it check the device; for a datagram row, expected is the size the
    // device must have seen as its largest.
    if (nSees == EDeviceSees::LargestDatagram)
        QCOMPARE(device.LargestDatagram(), expected.toInt());
    if (nSees == EDeviceSees::SourceAddress)
        QCOMPARE(device.LastPeerAddress().toString(), expected.toString());
}

void CTestCliKnobs::latencySendsFromTheBoundAddress_data() {
    QTest::addColumn<bool>("bTcp");
    QTest::newRow("udp") << false;
    QTest::newRow("tcp") << true;
}

// Builds its own command line instead of using CDeviceRun, placing --bind before --peer and adding
// --tcp at the end.
void CTestCliKnobs::latencySendsFromTheBoundAddress() {
    QFETCH(bool, bTcp);
    CEchoDevice device;
    const quint16 nPort = StartDevice(device, bTcp, QStringLiteral("127.0.0.1"));
    // A zero port means the device did not open, and the run must not start.
    QVERIFY(nPort != 0);
    QStringList args{"latency", "--count", "5", "--bind", "127.0.0.6", "--peer"};
    args << Peer(QStringLiteral("127.0.0.1"), nPort);
    if (bTcp)
        args << QStringLiteral("--tcp");
    CCliRun run(m_dir.path());
    run.Start(args);
    QVERIFY(run.Finish());
    QVERIFY2(run.ExitCode() == 0, qPrintable(run.Err()));
    QCOMPARE(device.LastPeerAddress().toString(), QStringLiteral("127.0.0.6"));
}

void CTestCliKnobs::pacingKeepsTheRate_data() {
    QTest::addColumn<QString>("strCommand");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<double>("dBitsPerSec");
    // Each row sends enough bytes for the rate to be measured over a span of time rather than a
    // burst.
    QTest::newRow("tcp, 20 Mbit/s")
        << "tcp" << QStringList{"--bytes", "1M", "--rate", "20M"} << 20e6;
    QTest::newRow("tcp, 40 Mbit/s, small writes")
        << "tcp" << QStringList{"--bytes", "2M", "--rate", "40M", "--write-size", "8K"} << 40e6;
    QTest::newRow("udp, 8 Mbit/s")
        << "udp" << QStringList{"--bytes", "512K", "--rate", "8M"} << 8e6;
}

// The one rate figure of this suite: pacing that misses its rate is a wrong figure, not a slow
// one. Rates far below what loopback carries keep it true on a loaded machine.
void CTestCliKnobs::pacingKeepsTheRate() {
    QFETCH(QString, strCommand);
    QFETCH(QStringList, extra);
    QFETCH(double, dBitsPerSec);
    CDeviceRun row(m_dir.path());
    QVERIFY(row.Run(strCommand, extra));
    const CCliRun& run = row.run;
    QCOMPARE(run.ExitCode(), 0);
    const QJsonObject round = run.Json()[QStringLiteral("rounds")].toArray().at(0).toObject();
    // The figures count 2^20 bits to the megabit.
    const double dSent = round[QStringLiteral("send_mbps")].toDouble() * 1048576;
    // A 10% band either side: for 20M the figure must lie between 18e6 and 22e6 bit/s, and a
    // send_mbps of 19.07 gives about 20.0e6.
    QVERIFY2(dSent > 0.9 * dBitsPerSec && dSent < 1.1 * dBitsPerSec,
             qPrintable(QStringLiteral("sent at %1 bit/s").arg(dSent)));
}

void CTestCliKnobs::ipv6Loopback_data() {
    QTest::addColumn<QString>("strCommand");
    QTest::addColumn<QStringList>("extra");
    // The TCP row also binds ::1, so a bind of the IPv6 family is accepted.
    QTest::newRow("tcp") << "tcp" << QStringList{"--bytes", "1M", "--bind", "::1"};
    QTest::newRow("udp") << "udp" << QStringList{"--bytes", "100K"};
    QTest::newRow("udp, datagrams as large as IPv6 goes")
        << "udp" << QStringList{"--bytes", "200000", "--datagram-size", "65527"};
    QTest::newRow("ping") << "ping" << QStringList{"--count", "2"};
}

void CTestCliKnobs::ipv6Loopback() {
    // Skipping happens before any row data is fetched, so every row is skipped alike.
    if (!m_bIpv6)
        QSKIP("this machine has no IPv6 loopback (::1)");
    QFETCH(QString, strCommand);
    QFETCH(QStringList, extra);
    CDeviceRun row(m_dir.path());
    QVERIFY(row.Run(strCommand, extra, QStringLiteral("::1")));
    const CCliRun& run = row.run;
    const CEchoDevice& device = row.device;
    QVERIFY2(run.ExitCode() == 0, qPrintable(run.Err()));
    // The reported peer must be the bracketed form that Peer built, e.g. "[::1]:port".
    QCOMPARE(run.Json()[QStringLiteral("peer")].toString(), row.strPeer);
    QCOMPARE(device.LastPeerAddress(), QHostAddress(QHostAddress::LocalHostIPv6));
    // Only the largest-datagram row checks that a full 65527-byte datagram reached the device.
    if (extra.contains(QLatin1String("65527")))
        QCOMPARE(device.LargestDatagram(), 65527);
}

// Each row pairs a command line with a piece of the expected stderr message; short pieces such as
// "--bytes: expected" leave the rest of the wording free.
void CTestCliKnobs::badKnobsAreUsageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("strError");
    // Base command lines that are complete except for the option under test.
    const QStringList udp{"udp", "--peer", "127.0.0.1:9"};
    const QStringList tcp{"tcp", "--connect", "127.0.0.1:9"};
    QTest::newRow("payload without bytes")
        << udp + QStringList{"--file", "x", "--payload", "counting"}
        << "--payload goes with --bytes";
    QTest::newRow("file and bytes") << tcp + QStringList{"--file", "x", "--bytes", "1K"}
                                    << "--file and --bytes exclude each other";
    QTest::newRow("no byte") << tcp + QStringList{"--bytes", "0"} << "--bytes: expected";
    QTest::newRow("more than a test carries")
        << tcp + QStringList{"--bytes", "4G"} << "--bytes: expected a whole number from 1 to";
    QTest::newRow("unknown payload") << tcp + QStringList{"--bytes", "1K", "--payload", "zeros"}
                                     << "--payload: expected counting or prng:SEED";
    QTest::newRow("seed not a number")
        << tcp + QStringList{"--bytes", "1K", "--payload", "prng:x"} << "prng:SEED";
    QTest::newRow("IPv4 datagram too large")
        << udp + QStringList{"--bytes", "1K", "--datagram-size", "65510"}
        << "an IPv4 datagram carries at most 65507";
    QTest::newRow("datagram of nothing")
        << udp + QStringList{"--bytes", "1K", "--datagram-size", "0"} << "--datagram-size:";
    QTest::newRow("tos and dscp") << tcp + QStringList{"--bytes", "1K", "--tos", "1", "--dscp", "1"}
                                  << "--tos and --dscp exclude each other";
    QTest::newRow("dscp beyond six bits")
        << tcp + QStringList{"--bytes", "1K", "--dscp", "64"} << "--dscp: expected";
    QTest::newRow("nodelay yes") << tcp + QStringList{"--bytes", "1K", "--nodelay", "yes"}
                                 << "--nodelay: expected on or off";
    QTest::newRow("rate with a bad unit")
        << tcp + QStringList{"--bytes", "1K", "--rate", "5X"} << "--rate: expected";
    QTest::newRow("bind not an address")
        << tcp + QStringList{"--bytes", "1K", "--bind", "eth0"} << "--bind: expected an IP address";
    QTest::newRow("bind of the other family")
        << udp + QStringList{"--bytes", "1K", "--bind", "::1"} << "different address families";
    // --datagram-size belongs to udp only, so tcp rejects it as an unknown option.
    QTest::newRow("datagram size is for udp")
        << tcp + QStringList{"--bytes", "1K", "--datagram-size", "100"}
        << "Unknown option 'datagram-size'";
    QTest::newRow("wait of none") << udp + QStringList{"--bytes", "1K", "--wait-ms", "0"}
                                  << "--wait-ms: expected";
    QTest::newRow("window of none")
        << udp + QStringList{"--bytes", "1K", "--window", "0"} << "--window: expected";
    const QStringList pattern{"tcp-pattern", "--connect", "127.0.0.1:9"};
    // tcp-pattern has no generated payload, so --bytes is unknown to it.
    QTest::newRow("a pattern has no payload to generate")
        << pattern + QStringList{"--bytes", "1K"} << "Unknown option 'bytes'";
    QTest::newRow("a pattern's segment below the minimum")
        << pattern + QStringList{"--mss", "40"} << "--mss: expected";
    QTest::newRow("a pattern bound to the other family")
        << pattern + QStringList{"--bind", "::1"} << "different address families";
    // sweep takes its mode as the next word, before the options.
    const QStringList sweepUdp{"sweep", "udp", "--peer", "127.0.0.1:9"};
    QTest::newRow("sweep without its mode")
        << QStringList{"sweep", "--peer", "127.0.0.1:9", "--sizes", "1"}
        << "sweep takes tcp or udp";
    QTest::newRow("sweep of icmp")
        << QStringList{"sweep", "icmp", "--peer", "127.0.0.1:9", "--sizes", "1"}
        << "sweep takes tcp or udp";
    QTest::newRow("sweep with no sizes") << sweepUdp << "give one of --sizes LIST";
    QTest::newRow("sweep with two forms of sizes")
        << sweepUdp + QStringList{"--sizes", "1", "--preset", "boundaries"} << "give one of";
    QTest::newRow("sweep with an unknown preset")
        << sweepUdp + QStringList{"--preset", "mtu"} << "--preset: expected boundaries";
    QTest::newRow("udp sweep beyond a datagram")
        << sweepUdp + QStringList{"--sizes", "100,65508"} << "--sizes: expected a whole number";
    QTest::newRow("sweep range downwards")
        << sweepUdp + QStringList{"--from", "100", "--to", "50", "--step", "1"}
        << "is below --from";
    QTest::newRow("sweep range without a step")
        << sweepUdp + QStringList{"--from", "1", "--to", "50"} << "go together";
    QTest::newRow("udp sweep with a TCP knob")
        << sweepUdp + QStringList{"--sizes", "1", "--nodelay", "on"}
        << "--nodelay does not go with sweep udp";
    // An empty string after --csv is passed as its own argument, so the option has a value that
    // names no file.
    QTest::newRow("sweep csv without a name")
        << sweepUdp + QStringList{"--sizes", "1", "--json", "--csv", ""}
        << "--csv: expected a file name";
}

void CTestCliKnobs::badKnobsAreUsageErrors() {
    QFETCH(QStringList, args);
    QFETCH(QString, strError);
    CCliRun run(m_dir.path());
    run.Start(args);
    QVERIFY(run.Finish());
    // Every row here must end as a usage error with exit code 2.
    QCOMPARE(run.ExitCode(), 2);
    QVERIFY2(run.Err().contains(strError), qPrintable(run.Err()));
}

// Lets CEchoFaults be a QTest data column.
Q_DECLARE_METATYPE(CEchoFaults)

void CTestCliKnobs::udpWindowChecksEveryDatagram_data() {
    QTest::addColumn<CEchoFaults>("faults");
    QTest::addColumn<int>("nExit");
    QTest::addColumn<QString>("strVerdict");
    QTest::addColumn<QString>("strLog");
    // Each object starts from default faults, and only its one field is set below, so "none" is a
    // device with no faults.
    CEchoFaults none, dropping, holding, duplicating, flipping, silent;
    dropping.nDropEvery = 7;
    holding.nHoldEvery = 3;
    duplicating.nDuplicateEvery = 50;
    flipping.nFlipDatagramByte = 3;
    silent.bSilent = true;
    // An empty strLog is contained in any stderr, so these rows check nothing in the log.
    QTest::newRow("a clean device") << none << 0 << "verified"
                                    << "";
    // Every byte comes back, but a lost datagram fails the run unless --max-loss allows it.
    QTest::newRow("every 7th datagram dropped, every one recovered")
        << dropping << 1 << "verified"
        << "round 1 failed --max-loss 0: measured";
    QTest::newRow("echoes out of order") << holding << 0 << "verified"
                                         << "";
    // Known as a repeat of its datagram: counted, no byte more of the round's echo.
    QTest::newRow("a repeated echo") << duplicating << 0 << "verified"
                                     << "(1460 bytes) echoed again";
    QTest::newRow("a wrong byte in every echo") << flipping << 1 << "mismatched"
                                                << "";
    // Sending again is no progress: a device that never answers still ends the round.
    QTest::newRow("a device that never echoes")
        << silent << 1 << "incomplete"
        << "Datagram at offset 0 (1460 bytes) lost: sent again";
}

void CTestCliKnobs::udpWindowChecksEveryDatagram() {
    QFETCH(CEchoFaults, faults);
    QFETCH(int, nExit);
    QFETCH(QString, strVerdict);
    QFETCH(QString, strLog);
    CDeviceRun row(m_dir.path());
    // 146000 bytes is exactly 100 datagrams of 1460, at most 8 in flight, each given 200 ms before
    // it is sent again; --timeout 2 bounds the round on a silent device.
    QVERIFY(row.Run(QStringLiteral("udp"),
                    {"--bytes", "146000", "--payload", "prng:11", "--window", "8", "--wait-ms",
                     "200", "--timeout", "2"},
                    QStringLiteral("127.0.0.1"), faults));
    const CCliRun& run = row.run;
    // The exit code depends on the fault: 1 for loss, mismatch or an incomplete round, 0
    // otherwise.
    QVERIFY2(run.ExitCode() == nExit, qPrintable(run.Err()));
    const QJsonObject round = run.Json()[QStringLiteral("rounds")].toArray().at(0).toObject();
    QCOMPARE(round[QStringLiteral("verdict")].toString(), strVerdict);
    QVERIFY2(run.Err().contains(strLog), qPrintable(run.Err()));
    // The window given must be reported back as the setting.
    QCOMPARE(
        run.Json()[QStringLiteral("meta")][QStringLiteral("settings")][QStringLiteral("window")]
            .toInt(),
        8);
    // Every datagram the device dropped went again; one that is never answered goes again
    // every wait until the round is given up.
    const qint64 nResent = round[QStringLiteral("resent_datagrams")].toInteger(-1);
    // With a drop period, the resends must equal the datagrams the device received (resends
    // included), integer-divided by that period. A silent device must see at least the 8 datagrams
    // of one window sent again, and any other fault none.
    if (faults.nDropEvery > 0)
        QCOMPARE(nResent, qint64(row.device.DatagramsReceived() / faults.nDropEvery));
    else if (faults.bSilent)
        QVERIFY2(nResent >= 8, qPrintable(QString::number(nResent)));
    else
        QCOMPARE(nResent, qint64(0));
    // With one round, the run-wide count must equal the round's.
    QCOMPARE(run.Json()[QStringLiteral("resent_datagrams")].toInteger(-1), nResent);
    if (strVerdict == QLatin1String("mismatched")) {
        // Each datagram's fourth byte, at the offset of the datagram it belongs to.
        const QJsonArray misses = round[QStringLiteral("mismatches")].toArray();
        // All 100 datagrams carry one wrong byte each, so 100 mismatches.
        QCOMPARE(round[QStringLiteral("mismatch_count")].toInt(), 100);
        for (const QJsonValue miss : misses)
            QCOMPARE(miss[QStringLiteral("offset")].toInt() % 1460, 3);
    }
}

// Two modes times three forms make six rows; the list and the range each give ten sizes, the range
// being 1000 to 1900 in steps of 100.
void CTestCliKnobs::sweepGivesARowPerSize_data() {
    QTest::addColumn<QString>("strMode");
    QTest::addColumn<QString>("strForm");
    QTest::addColumn<QStringList>("sizes");
    const QStringList list{"--sizes", "1,2,63,64,65,1000,1448,1460,4K,100000"};
    const QStringList range{"--from", "1000", "--to", "1900", "--step", "100"};
    for (const char* pszForm : {"table", "csv", "json"}) {
        // addRow formats the row name, so each form gets its own name.
        QTest::addRow("tcp, a list, %s", pszForm) << "tcp" << pszForm << list;
        QTest::addRow("udp, a range, %s", pszForm) << "udp" << pszForm << range;
    }
}

void CTestCliKnobs::sweepGivesARowPerSize() {
    QFETCH(QString, strMode);
    QFETCH(QString, strForm);
    QFETCH(QStringList, sizes);
    CEchoDevice device;
    // The device's transport follows the sweep mode.
    const quint16 nPort =
        StartDevice(device, strMode == QLatin1String("tcp"), QStringLiteral("127.0.0.1"));
    QVERIFY(nPort != 0);
    // Two rounds per size, so each row below must report 2 verified.
    QStringList args{"sweep",    strMode, "--peer",    Peer(QStringLiteral("127.0.0.1"), nPort),
                     "--rounds", "2",     "--payload", "prng:3"};
    // The CSV goes to a file, as every --csv does; stdout keeps its table.
    const QString strCsv = m_dir.filePath(QStringLiteral("sweep.csv"));
    if (strForm == QLatin1String("json"))
        args << QStringLiteral("--json");
    if (strForm == QLatin1String("csv"))
        args << QStringLiteral("--csv") << strCsv;
    CCliRun run(m_dir.path());
    // The size options come last, after the form option.
    run.Start(args + sizes);
    QVERIFY(run.Finish());
    QVERIFY2(run.ExitCode() == 0, qPrintable(run.Err()));
    if (strForm == QLatin1String("json")) {
        // JSON rows are checked one by one, and the test ends there without reading the table.
        const QJsonArray rows = run.Json()[QStringLiteral("rows")].toArray();
        QCOMPARE(rows.size(), 10);
        for (const QJsonValue row : rows) {
            QCOMPARE(row[QStringLiteral("verified")].toInt(), 2);
            QVERIFY(row[QStringLiteral("round_trip_mbps")][QStringLiteral("median")].toDouble() >
                    0);
            // A size whose echoes all came in at once has no echo figure, and says why.
            QVERIFY(row[QStringLiteral("echo_mbps")].isNull()
                        ? !row[QStringLiteral("echo_untimed")].toString().isEmpty()
                        : row[QStringLiteral("echo_mbps")][QStringLiteral("median")].toDouble() >
                              0);
        }
        // The tenth row is the last size: 100000 from the list or 1900 from the range.
        QCOMPARE(rows.at(9)[QStringLiteral("size")].toInt(), strMode == "tcp" ? 100000 : 1900);
        return;
    }
    QFile csv(strCsv);
    if (strForm == QLatin1String("csv"))
        QVERIFY(csv.open(QIODevice::ReadOnly | QIODevice::Text));
    // The CSV form reads the file; the table form leaves the file unopened, so stdout is read
    // instead.
    const QStringList lines = (csv.isOpen() ? QString::fromUtf8(csv.readAll()) : run.Out())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 11); // a header and ten rows
    const QString strLast = lines.back();
    QVERIFY2(strLast.contains(strMode == "tcp" ? "100000" : "1900"), qPrintable(strLast));
    if (strForm == QLatin1String("csv")) {
        // The CSV header starts with these columns, and each row has 15 fields.
        QVERIFY(lines.front().startsWith(QLatin1String("size,round_bytes,rounds,verified,")));
        QCOMPARE(strLast.split(QLatin1Char(',')).size(), 15);
    }
}

// Runs the boundaries preset once over UDP and checks the sizes it chose.
void CTestCliKnobs::boundaryPresetTriesTheMtuEdges() {
    CEchoDevice device;
    const quint16 nPort = StartDevice(device, false, QStringLiteral("127.0.0.1"));
    QVERIFY(nPort != 0);
    CCliRun run(m_dir.path());
    run.Start({"sweep", "udp", "--peer", Peer(QStringLiteral("127.0.0.1"), nPort), "--preset",
               "boundaries", "--rounds", "1", "--json"});
    QVERIFY(run.Finish());
    QVERIFY2(run.ExitCode() == 0, qPrintable(run.Err()));
    QList<int> sizes;
    for (const QJsonValue row : run.Json()[QStringLiteral("rows")].toArray())
        sizes << row[QStringLiteral("size")].toInt();
    // Each edge is tried with its neighbours one below and one above where listed.
    for (const int nEdge : {63, 64, 65, 1471, 1472, 1473, 32769, 65506, 65507})
        QVERIFY2(sizes.contains(nEdge), qPrintable(QString::number(nEdge)));
    // The sizes come in ascending order.
    QVERIFY(std::is_sorted(sizes.begin(), sizes.end()));
    // The largest preset size must have reached the device whole.
    QCOMPARE(device.LargestDatagram(), 65507);
}

void CTestCliKnobs::sweepWithNoPeerIsALinkError() {
    // Listening and then closing gets a port with no listener, so the connect is refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 nPort = closed.serverPort();
    closed.close();
    CCliRun run(m_dir.path());
    run.Start({"sweep", "tcp", "--peer", Peer(QStringLiteral("127.0.0.1"), nPort), "--sizes",
               "10,20,30", "--json"});
    QVERIFY(run.Finish());
    // A refused connection is a link error, exit 2, not a failed measurement.
    QCOMPARE(run.ExitCode(), 2);
    const QJsonObject json = run.Json();
    QVERIFY(json[QStringLiteral("error")].toString().contains(QLatin1String("cannot connect")));
    QCOMPARE(json[QStringLiteral("rows")].toArray().size(), 1); // it stops at the first size
    // ok must be false when the sweep stops on a link error.
    QCOMPARE(json[QStringLiteral("ok")].toBool(), false);
}

// Ctrl+C while a size is in flight: the sizes done keep their rows, the run is no success.
void CTestCliKnobs::interruptedSweepKeepsItsRows() {
    CEchoDevice device;
    // A TCP device, since the sweep below is tcp.
    const quint16 nPort = StartDevice(device, true, QStringLiteral("127.0.0.1"));
    QVERIFY(nPort != 0);
    CCliRun run(m_dir.path());
    // Paced, so the third size is still running when the signal comes.
    run.Start({"sweep", "tcp", "--peer", Peer(QStringLiteral("127.0.0.1"), nPort), "--sizes",
               "1K,2K,1M,4M", "--rounds", "1", "--rate", "8M", "--json"});
    // The stderr line naming size 1048576, the third size 1M, shows that size has started; the
    // wait is bounded by kRunLimitMs.
    QVERIFY(QTest::qWaitFor([&run] { return run.Err().contains(QLatin1String("size 1048576")); },
                            kRunLimitMs));
    // The interrupt comes first, and Finish then collects the run's end and output.
    run.Interrupt();
    QVERIFY(run.Finish());
    // An interrupted sweep is a failed run, exit 1, not a usage error.
    QCOMPARE(run.ExitCode(), 1);
    const QJsonObject json = run.Json();
    QCOMPARE(json[QStringLiteral("interrupted")].toBool(), true);
    // Not ok, and says why: the sizes it never reached.
    QCOMPARE(json[QStringLiteral("ok")].toBool(true), false);
    QCOMPARE(json[QStringLiteral("incomplete")].toString(),
             QStringLiteral("interrupted: 3 of 4 sizes measured"));
    const QJsonArray rows = json[QStringLiteral("rows")].toArray();
    // Three rows: the two finished sizes and the one cut off.
    QCOMPARE(rows.size(), 3);
    // The first size finished its single round.
    QCOMPARE(rows.at(0)[QStringLiteral("verified")].toInt(), 1);
    // The cut-off size keeps its row, which names a problem.
    QVERIFY(!rows.at(2)[QStringLiteral("problem")].toString().isEmpty());
}

void CTestCliKnobs::udpSweepNamesTheLimit_data() {
    QTest::addColumn<QString>("strPeer"); // what the device does past 2000 bytes
    QTest::addColumn<bool>("bJson");
    QTest::addColumn<QString>("strSkipped"); // why the largest size was skipped
    // Each peer behaviour is run once with the table and once with JSON, four rows in all.
    for (const bool bJson : {false, true}) {
        QTest::addRow("dropped, %s", bJson ? "json" : "table")
            << "drop" << bJson << "a single datagram of 9000 bytes got no echo in";
        QTest::addRow("cut, %s", bJson ? "json" : "table")
            << "cut" << bJson << "datagrams of 9000 bytes come back truncated to 2000 bytes";
    }
}

void CTestCliKnobs::udpSweepNamesTheLimit() {
    QFETCH(QString, strPeer);
    QFETCH(bool, bJson);
    QFETCH(QString, strSkipped);
    // The scripted peer echoes UDP datagrams up to 2000 bytes and either drops or truncates
    // anything larger, as the row says.
    CPeerScript peer;
    const quint16 nPort =
        peer.Start(QStringLiteral(ZENTAP_PEER_SCRIPT),
                   {QStringLiteral("udp-limit"), QStringLiteral("2000"), strPeer});
    // A zero port means the script did not start, and its error is shown.
    QVERIFY2(nPort != 0, qPrintable(peer.ErrorString()));
    CCliRun run(m_dir.path());
    QStringList args{"sweep",     "udp",
                     "--peer",    Peer(QStringLiteral("127.0.0.1"), nPort),
                     "--sizes",   "1000,2000,3000,9000",
                     "--rounds",  "1",
                     "--timeout", "2"};
    if (bJson)
        args << QStringLiteral("--json");
    run.Start(args);
    QVERIFY(run.Finish());
    // Sizes the device cannot echo are a fault of the run, not a link error.
    QCOMPARE(run.ExitCode(), 1);
    const QString strLimit = QStringLiteral("the device echoes datagrams of up to 2000 bytes");
    QVERIFY2(run.Err().contains(strLimit), qPrintable(run.Err()));
    if (!bJson) {
        // The table output ends with the limit line, and the skipped size states its reason.
        QVERIFY2(run.Out().endsWith(strLimit + QLatin1Char('\n')), qPrintable(run.Out()));
        QVERIFY2(run.Out().contains(QStringLiteral("skipped: ") + strSkipped),
                 qPrintable(run.Out()));
        return;
    }
    const QJsonObject json = run.Json();
    QCOMPARE(json[QStringLiteral("largest_echoed_datagram")].toInt(), 2000);
    QCOMPARE(json[QStringLiteral("limit")].toString(), strLimit);
    // The truncation size is only reported when the peer cuts; a dropping peer reports 0.
    QCOMPARE(json[QStringLiteral("truncates_to")].toInt(), strPeer == "cut" ? 2000 : 0);
    const QJsonArray rows = json[QStringLiteral("rows")].toArray();
    // Four sizes give four rows, skipped ones included.
    QCOMPARE(rows.size(), 4);
    // 2000 bytes is at the limit, so its round still verifies.
    QCOMPARE(rows.at(1)[QStringLiteral("verified")].toInt(), 1);
    // The first size past the limit ran its round; the next one only a single datagram.
    QCOMPARE(rows.at(2)[QStringLiteral("verified")].toInt(), 0);
    QCOMPARE(rows.at(2)[QStringLiteral("problem")].toString(),
             strPeer == "cut" ? "datagrams of 3000 bytes come back truncated to 2000 bytes"
                              : "no datagram of 3000 bytes was echoed");
    // The 3000-byte size ran, so it has a problem rather than a skip reason.
    QVERIFY(!rows.at(2)[QStringLiteral("skipped")].isString());
    QVERIFY2(rows.at(3)[QStringLiteral("skipped")].toString().startsWith(strSkipped),
             qPrintable(rows.at(3)[QStringLiteral("skipped")].toString()));
}

// QTEST_MAIN builds the application and runs every private slot of the class, initTestCase first.
QTEST_MAIN(CTestCliKnobs)
#include "tst_cli_knobs.moc"
