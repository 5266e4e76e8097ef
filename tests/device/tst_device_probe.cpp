#include "cli_run.h"
#include "inetd_echo.h"
#include "lwip_device.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// zentap-cli probe against real small stacks: lwIP on a TAP and Debian's inetd echo, each in a
// namespace of its own (root only; each test skips with its reason elsewhere); and the tester's
// own rounds and sweep against that inetd.
class CTestDeviceProbe : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void probeFindsLwipsStack();
    void probeFindsInetdsTruncation();
    void roundsAndSweepAgainstInetd();

private:
    // The probe's JSON document of a run to its end inside a namespace; wrap gives the line.
    template <typename Wrap>
    QJsonObject Probe(const QStringList& args, Wrap wrap, const char* pszWhat);

    QTemporaryDir m_home;
};

void CTestDeviceProbe::initTestCase() {
    QVERIFY(m_home.isValid());
}

template <typename Wrap>
QJsonObject CTestDeviceProbe::Probe(const QStringList& args, Wrap wrap, const char* pszWhat) {
    CCliRun run(m_home.path());
    run.StartWrapped(QStringList{"probe"} + args + QStringList{"--json"}, wrap);
    if (!run.Finish() || run.ExitCode() != 0) {
        qWarning("probe of %s: exit %d, %s", pszWhat, run.ExitCode(), qPrintable(run.Err()));
        return QJsonObject();
    }
    const QJsonObject probe = run.Json()[QStringLiteral("probe")].toObject();
    // Printed, not asserted: a loaded machine stretches it.
    qInfo("probe of %s took %lld ms", pszWhat,
          qint64(probe[QStringLiteral("duration_ms")].toDouble()));
    return probe;
}

void CTestDeviceProbe::probeFindsLwipsStack() {
    const QString strWhy = CLwipDevice::Unavailable(QStringLiteral(ZENTAP_LWIP_ECHO));
    if (!strWhy.isEmpty())
        QSKIP(qPrintable(strWhy));
    CLwipDevice device;
    QVERIFY2(device.Start(QStringLiteral(ZENTAP_LWIP_SCRIPT), QStringLiteral(ZENTAP_LWIP_ECHO),
                          QStringLiteral("pr")),
             qPrintable(device.Error()));
    const QJsonObject probe = Probe(
        {"--peer", CLwipDevice::Peer(), "--udp-peer", CLwipDevice::Peer()},
        [&device](const QString& strProgram, const QStringList& args) {
            return device.WrapCommand(strProgram, args);
        },
        "lwIP");
    QVERIFY(!probe.isEmpty());
    const QJsonObject tcp = probe[QStringLiteral("tcp")].toObject();
    QCOMPARE(tcp[QStringLiteral("mss")].toInt(), 1460);
    QCOMPARE(tcp[QStringLiteral("sack")].toBool(), false);
    QCOMPARE(tcp[QStringLiteral("timestamps")].toBool(), false);
    QCOMPARE(tcp[QStringLiteral("peer_window_scale")].toInt(), 1);
    // lwIP's window is at most 64 KiB, scaled by one.
    QVERIFY(tcp[QStringLiteral("window_max")].toInt() <= 65535 * 2);
    const QJsonObject udp = probe[QStringLiteral("udp")].toObject();
    // lwIP reassembles at most 10 fragments: 10 x 1480 bytes of IP payload over a 1500-byte
    // MTU, less the 8-byte UDP header. One byte more is 11 fragments and never echoed.
    QCOMPARE(udp[QStringLiteral("largest_echoed_datagram")].toInt(), 10 * 1480 - 8);
    QVERIFY(udp[QStringLiteral("truncates_to")].isNull());
    QCOMPARE(udp[QStringLiteral("merges")].toBool(), false);
    QCOMPARE(udp[QStringLiteral("answers_from_other_address")].toBool(), false);
}

void CTestDeviceProbe::probeFindsInetdsTruncation() {
    const QString strWhy = CInetdEcho::Unavailable();
    if (!strWhy.isEmpty())
        QSKIP(qPrintable(strWhy));
    CInetdEcho inetd;
    QVERIFY2(inetd.Start(QStringLiteral("in")), qPrintable(inetd.Error()));
    const QJsonObject probe = Probe(
        {"--peer", "127.0.0.1:7", "--udp-peer", "127.0.0.1:7"},
        [&inetd](const QString& strProgram, const QStringList& args) {
            return inetd.WrapCommand(strProgram, args);
        },
        "inetd");
    QVERIFY(!probe.isEmpty());
    const QJsonObject udp = probe[QStringLiteral("udp")].toObject();
    // inetutils echoes what one read of its 8 KiB buffer holds.
    QCOMPARE(udp[QStringLiteral("truncates_to")].toInt(), 8192);
    QCOMPARE(udp[QStringLiteral("largest_echoed_datagram")].toInt(), 8192);
    QCOMPARE(udp[QStringLiteral("answers_from_other_address")].toBool(), false);
}

// A TCP round carries the kernel's view of the link to inetd, and a UDP sweep names its 8192-byte
// cut as a cut, not as wrong bytes, and the largest datagram it echoes whole.
void CTestDeviceProbe::roundsAndSweepAgainstInetd() {
    const QString strWhy = CInetdEcho::Unavailable();
    if (!strWhy.isEmpty())
        QSKIP(qPrintable(strWhy));
    CInetdEcho inetd;
    QVERIFY2(inetd.Start(QStringLiteral("ir")), qPrintable(inetd.Error()));
    const auto wrap = [&inetd](const QString& strProgram, const QStringList& args) {
        return inetd.WrapCommand(strProgram, args);
    };
    const QString strFile = m_home.filePath(QStringLiteral("inetd.bin"));
    QFile file(strFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(QByteArray(65536, 'z')) == 65536);
    file.close();

    CCliRun tcp(m_home.path());
    tcp.StartWrapped(
        {"tcp", "--connect", "127.0.0.1:7", "--file", strFile, "--rounds", "2", "--json"}, wrap);
    QVERIFY2(tcp.Finish() && tcp.ExitCode() == 0, qPrintable(tcp.Err()));
    const QJsonArray rounds = tcp.Json()[QStringLiteral("rounds")].toArray();
    QCOMPARE(rounds.size(), 2);
    for (const QJsonValue& round : rounds) {
        const QJsonObject info = round[QStringLiteral("tcp_info")].toObject();
        // Linux on both ends of the namespace's loopback: its MSS, SACK and timestamps.
        QVERIFY(info[QStringLiteral("mss")].toInt() > 1460);
        QCOMPARE(info[QStringLiteral("sack")].toBool(), true);
        QCOMPARE(info[QStringLiteral("timestamps")].toBool(), true);
    }

    CCliRun sweep(m_home.path());
    sweep.StartWrapped({"sweep", "udp", "--peer", "127.0.0.1:7", "--sizes", "4096,8192,8193,16384",
                        "--rounds", "1", "--timeout", "2", "--json"},
                       wrap);
    QVERIFY(sweep.Finish());
    QCOMPARE(sweep.ExitCode(), 1);
    const QJsonObject json = sweep.Json();
    QCOMPARE(json[QStringLiteral("truncates_to")].toInt(), 8192);
    QCOMPARE(json[QStringLiteral("limit")].toString(),
             QStringLiteral("the device echoes datagrams of up to 8192 bytes"));
    for (const QJsonValue& row : json[QStringLiteral("rows")].toArray()) {
        const int nSize = row[QStringLiteral("size")].toInt();
        const QString strProblem = row[QStringLiteral("problem")].toString();
        if (nSize <= 8192)
            QVERIFY2(strProblem.isEmpty(), qPrintable(strProblem));
        else
            QVERIFY2(strProblem.contains(QLatin1String("truncated to 8192 bytes")),
                     qPrintable(strProblem));
    }
}

QTEST_GUILESS_MAIN(CTestDeviceProbe)
#include "tst_device_probe.moc"
