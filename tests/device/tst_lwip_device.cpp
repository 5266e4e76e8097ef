#include "cli_run.h"
#include "lwip_device.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class CTestLwipDevice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void roundsVerify_data();
    void roundsVerify();
    void stallNamesItsCause_data();
    void stallNamesItsCause();
    void udpSweepNamesTheLimit();

private:
    // zentap-cli run inside the namespace of a device started with deviceArgs, to its end.
    bool RunAgainst(CLwipDevice& device, CCliRun& run, const QString& strTag,
                    const QStringList& deviceArgs, const QStringList& cliArgs);

    QTemporaryDir m_home;
};

void CTestLwipDevice::initTestCase() {
    const QString strWhy = CLwipDevice::Unavailable(QStringLiteral(ZENTAP_LWIP_ECHO));
    if (!strWhy.isEmpty())
        QSKIP(qPrintable(strWhy));
    QVERIFY(m_home.isValid());
}

bool CTestLwipDevice::RunAgainst(CLwipDevice& device, CCliRun& run, const QString& strTag,
                                 const QStringList& deviceArgs, const QStringList& cliArgs) {
    if (!device.Start(QStringLiteral(ZENTAP_LWIP_SCRIPT), QStringLiteral(ZENTAP_LWIP_ECHO), strTag,
                      deviceArgs)) {
        qWarning("lwIP device did not start: %s", qPrintable(device.Error()));
        return false;
    }
    run.StartWrapped(cliArgs, [&device](const QString& strProgram, const QStringList& args) {
        return device.WrapCommand(strProgram, args);
    });
    return run.Finish();
}

void CTestLwipDevice::roundsVerify_data() {
    QTest::addColumn<QStringList>("deviceArgs");
    QTest::addColumn<QStringList>("cliArgs");
    QTest::addColumn<int>("nRounds");
    // The least share of the round the device's window held the sender; -1: not looked at.
    QTest::addColumn<int>("nWindowHeldPct");
    const QString strPeer = CLwipDevice::Peer();
    const QStringList tcp{QStringLiteral("tcp"), QStringLiteral("--connect"), strPeer};
    const QStringList udp{QStringLiteral("udp"), QStringLiteral("--peer"), strPeer};
    const QStringList quick{QStringLiteral("--gap-ms"), QStringLiteral("0"),
                            QStringLiteral("--json")};
    QTest::newRow("tcp, short rounds")
        << QStringList() << tcp + QStringList{"--bytes", "1K", "--rounds", "3"} + quick << 3 << -1;
    // Far beyond lwIP's 64 KiB window: the device must read and echo as the round goes.
    QTest::newRow("tcp, 1 MiB rounds")
        << QStringList() << tcp + QStringList{"--bytes", "1M", "--rounds", "2"} + quick << 2 << -1;
    // Reads of 512 bytes, 2 ms apart: the window fills and the round waits on the device.
    QTest::newRow("tcp, slow reader") << QStringList{"--read-bytes", "512", "--read-pause-ms", "2"}
                                      << tcp + QStringList{"--bytes", "128K"} + quick << 1 << 50;
    QTest::newRow("udp, stop and wait")
        << QStringList() << udp + QStringList{"--bytes", "64K", "--rounds", "2"} + quick << 2 << -1;
    // Six fragments each: lwIP reassembles them.
    QTest::newRow("udp, fragmented datagrams")
        << QStringList()
        << udp + QStringList{"--bytes", "64K", "--datagram-size", "8192", "--window", "4"} + quick
        << 1 << -1;
}

void CTestLwipDevice::roundsVerify() {
    QFETCH(QStringList, deviceArgs);
    QFETCH(QStringList, cliArgs);
    QFETCH(int, nRounds);
    QFETCH(int, nWindowHeldPct);
    CLwipDevice device;
    CCliRun run(m_home.path());
    QVERIFY(RunAgainst(device, run, QStringLiteral("rv"), deviceArgs, cliArgs));
    QVERIFY2(run.ExitCode() == 0, qPrintable(run.Err()));
    const QJsonArray rounds = run.Json()[QStringLiteral("rounds")].toArray();
    QCOMPARE(rounds.size(), nRounds);
    const bool bTcp = cliArgs.constFirst() == QLatin1String("tcp");
    for (const QJsonValue& round : rounds) {
        QCOMPARE(round[QStringLiteral("verdict")].toString(), QStringLiteral("verified"));
        // What lwIP negotiates, as the kernel saw it.
        const QJsonObject info = round[QStringLiteral("tcp_info")].toObject();
        QCOMPARE(info.isEmpty(), !bTcp);
        if (!bTcp)
            continue;
        QCOMPARE(info[QStringLiteral("mss")].toInt(), 1460);
        QCOMPARE(info[QStringLiteral("sack")].toBool(), false);
        QCOMPARE(info[QStringLiteral("timestamps")].toBool(), false);
        QCOMPARE(info[QStringLiteral("window_scaling")].toBool(), true);
        QCOMPARE(info[QStringLiteral("peer_window_scale")].toInt(), 1);
        if (nWindowHeldPct >= 0)
            QVERIFY2(info[QStringLiteral("rwnd_limited_percent")].toDouble() >= nWindowHeldPct,
                     qPrintable(run.Out()));
    }
}

void CTestLwipDevice::stallNamesItsCause_data() {
    QTest::addColumn<QStringList>("deviceArgs");
    QTest::addColumn<QString>("strCause"); // a pattern
    // One read, then a pause far past the timeout: the window closes and stays closed.
    QTest::newRow("a device that stops reading")
        << QStringList{"--read-bytes", "1024", "--read-pause-ms", "600000"}
        << "as the device advertised a zero window for \\d+ s: it stopped reading; the round is "
           "incomplete";
    // The stack locks up as the connection is made, its window open: no acknowledgement comes
    // back, however often the kernel resends.
    QTest::newRow("a device whose stack hangs")
        << QStringList{"--hang-after", "0"} << "as nothing was acknowledged for \\d+ s;";
}

void CTestLwipDevice::stallNamesItsCause() {
    QFETCH(QStringList, deviceArgs);
    QFETCH(QString, strCause);
    CLwipDevice device;
    CCliRun run(m_home.path());
    const QStringList cliArgs{"tcp", "--connect", CLwipDevice::Peer(), "--bytes", "1M", "--timeout",
                              "2",   "--json"};
    QVERIFY(RunAgainst(device, run, QStringLiteral("st"), deviceArgs, cliArgs));
    QCOMPARE(run.ExitCode(), 1);
    QVERIFY2(run.Err().contains(QRegularExpression(strCause)), qPrintable(run.Err()));
    // The stalled round's reading comes with it, also without --verbose.
    QVERIFY2(run.Err().contains(QLatin1String("round 1: the device's receive window held")) ||
                 run.Err().contains(QLatin1String("round 1: the round was too short")),
             qPrintable(run.Err()));
    const QJsonArray rounds = run.Json()[QStringLiteral("rounds")].toArray();
    QCOMPARE(rounds.size(), 1);
    QCOMPARE(rounds[0][QStringLiteral("verdict")].toString(), QStringLiteral("incomplete"));
    QVERIFY(rounds[0][QStringLiteral("tcp_info")].isObject());
    // The JSON keeps the cause the message told.
    const QString strKept = rounds[0][QStringLiteral("stall_cause")].toString();
    QVERIFY2(QStringLiteral("as %1; the round is incomplete")
                 .arg(strKept)
                 .contains(QRegularExpression(strCause)),
             qPrintable(strKept));
}

// lwIP reassembles at most ten fragments: from 16383 bytes up nothing comes back. The first such
// size waits out its --timeout; the larger ones are tried with one datagram each and skipped,
// and single datagrams between 8193 and 16383 find the limit to the byte.
void CTestLwipDevice::udpSweepNamesTheLimit() {
    CLwipDevice device;
    CCliRun run(m_home.path());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(RunAgainst(device, run, QStringLiteral("sw"), QStringList(),
                       {"sweep", "udp", "--peer", CLwipDevice::Peer(), "--preset", "boundaries",
                        "--rounds", "1", "--timeout", "2", "--json"}));
    qInfo("sweep udp --preset boundaries against lwIP: %.1f s", double(clock.elapsed()) / 1000);
    QCOMPARE(run.ExitCode(), 1);
    const QJsonObject json = run.Json();
    QCOMPARE(json[QStringLiteral("largest_echoed_datagram")].toInt(), 10 * 1480 - 8);
    QCOMPARE(json[QStringLiteral("limit")].toString(),
             QStringLiteral("the device echoes datagrams of up to 14792 bytes"));
    QVERIFY2(run.Err().contains(QLatin1String("the device echoes datagrams of up to 14792 bytes")),
             qPrintable(run.Err()));
    for (const QJsonValue& row : json[QStringLiteral("rows")].toArray()) {
        const int nSize = row[QStringLiteral("size")].toInt();
        QCOMPARE(row[QStringLiteral("verified")].toInt(), nSize <= 8193 ? 1 : 0);
        // Only the first size past the limit ran its round.
        QCOMPARE(row[QStringLiteral("skipped")].isString(), nSize > 16383);
    }
}

QTEST_GUILESS_MAIN(CTestLwipDevice)
#include "tst_lwip_device.moc"
