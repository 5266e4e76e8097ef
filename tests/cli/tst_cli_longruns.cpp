#include "cli_run.h"
#include "echo_steps.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Long runs of zentap-cli against devices that drop the link or trail bytes: --reconnect and
// the counting of late echoes.

namespace {

constexpr qsizetype kFileSize = 65536;

// One of the fixtures' misbehaving peers; stopped with the test.
class CScriptPeer {
public:
    ~CScriptPeer() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    quint16 Start(const QStringList& args) {
        return StartPeerScript(m_process, QStringLiteral(ZENTAP_PEER_SCRIPT), args);
    }

private:
    QProcess m_process;
};

QStringList Verdicts(const QJsonObject& json) {
    QStringList verdicts;
    for (const QJsonValue& round : json["rounds"].toArray())
        verdicts << round.toObject()["verdict"].toString();
    return verdicts;
}

QList<int> OutageRounds(const QJsonObject& json) {
    QList<int> rounds;
    for (const QJsonValue& value : json["rounds"].toArray()) {
        const QJsonObject round = value.toObject();
        if (round.contains(QLatin1String("outage")))
            rounds << round["round"].toInt();
    }
    return rounds;
}

quint16 ListeningPort(const CCliRun& run) {
    static const QRegularExpression listening(QStringLiteral("listening on port (\\d+)"));
    const QRegularExpressionMatch match = listening.match(run.Err());
    return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
}

} // namespace

Q_DECLARE_METATYPE(CEchoFaults)

class CTestCliLongRuns : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void reconnectRidesOutTheOutage_data();
    void reconnectRidesOutTheOutage();
    void outageThatOutlastsTheRun_data();
    void outageThatOutlastsTheRun();
    void lateBytesFailTheRound();
    void fileChangedDuringTheSeries_data();
    void fileChangedDuringTheSeries();

private:
    QString WriteFile();
    QTemporaryDir m_dir;
};

void CTestCliLongRuns::initTestCase() {
    QVERIFY(m_dir.isValid());
}

QString CTestCliLongRuns::WriteFile() {
    const QString strPath = m_dir.filePath(QStringLiteral("payload.bin"));
    QFile file(strPath);
    const QByteArray data = TestBytes(kFileSize);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return QString();
    return strPath;
}

// The echo device drops every link at nCloseAfter bytes: each outage is one failed round, and
// the run goes on with the next on a new link, connecting or listening.
void CTestCliLongRuns::reconnectRidesOutTheOutage_data() {
    QTest::addColumn<bool>("bListen");
    QTest::addColumn<qint64>("nCloseAfter");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QStringList>("verdicts");
    QTest::addColumn<QList<int>>("outages");
    const QStringList rounds4{"--rounds", "4", "--gap-ms", "0"};
    QTest::newRow("connecting, dropped mid-round")
        << false << qint64(kFileSize + 5000) << rounds4
        << QStringList{"verified", "incomplete", "verified", "incomplete"} << QList<int>{2, 4};
    QTest::newRow("listening, dropped mid-round")
        << true << qint64(kFileSize + 5000) << rounds4
        << QStringList{"verified", "incomplete", "verified", "incomplete"} << QList<int>{2, 4};
    // Closed right after the whole echo: the link is found down in the pause, and the round
    // that would have run counts as lost.
    QTest::newRow("connecting, dropped between rounds")
        << false << qint64(kFileSize) << QStringList{"--rounds", "3", "--gap-ms", "300"}
        << QStringList{"verified", "incomplete", "verified"} << QList<int>{2};
}

void CTestCliLongRuns::reconnectRidesOutTheOutage() {
    QFETCH(bool, bListen);
    QFETCH(qint64, nCloseAfter);
    QFETCH(QStringList, extra);
    QFETCH(QStringList, verdicts);
    QFETCH(QList<int>, outages);
    CEchoFaults faults;
    faults.nCloseAfter = nCloseAfter;
    CEchoDevice device;
    const QString strReport = m_dir.filePath(QStringLiteral("outages.xml"));
    QStringList args{"tcp", "--file",  WriteFile(), "--reconnect", "--summary-every",
                     "100", "--junit", strReport,   "--json"};
    if (bListen) {
        device.SetFaults(faults);
        args << "--listen"
             << "0";
    } else {
        const quint16 nPort = StartEcho(device, true, faults);
        QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
        args << "--connect" << QStringLiteral("127.0.0.1:%1").arg(nPort);
    }
    CCliRun run(m_dir.path());
    run.Start(args + extra);
    if (bListen) {
        QTRY_VERIFY_WITH_TIMEOUT(ListeningPort(run) != 0, kRunLimitMs);
        const quint16 nPort = ListeningPort(run);
        // The device dials in again while its link is down, as a rebooted board would.
        bool bLinked = false;
        QTimer redial;
        connect(&device, &CEchoDevice::TcpConnected, &redial, [&bLinked] { bLinked = true; });
        connect(&device, &CEchoDevice::TcpDisconnected, &redial, [&bLinked] { bLinked = false; });
        connect(&redial, &QTimer::timeout, &redial, [&] {
            if (!bLinked)
                device.ConnectTcp(QStringLiteral("127.0.0.1"), nPort);
        });
        redial.start(250);
        device.ConnectTcp(QStringLiteral("127.0.0.1"), nPort);
        QVERIFY(run.Finish());
    }
    QVERIFY(run.Finish());
    QVERIFY2(run.ExitCode() == 1, qPrintable(run.Err()));
    const QJsonObject json = run.Json();
    QCOMPARE(Verdicts(json), verdicts);
    QCOMPARE(OutageRounds(json), outages);
    for (const QJsonValue& value : json["rounds"].toArray()) {
        const QJsonObject outage = value.toObject()["outage"].toObject();
        if (!outage.isEmpty() && value.toObject()["round"].toInt() < verdicts.size())
            QVERIFY(outage["seconds"].toDouble(-1) >= 0);
    }
    const QJsonObject summary = json["summary"].toObject();
    QCOMPARE(summary["rounds"].toInt(), verdicts.size());
    QCOMPARE(summary["failed_rounds"].toInt(), outages.size());
    QCOMPARE(run.Err().count(QLatin1String("went down")), outages.size());
    // The log numbers every reported round as the JSON does, across each new link, and a link
    // that was up and dropped is no failed connect.
    const QStringList reported =
        run.Err()
            .split(QLatin1Char('\n'))
            .filter(QRegularExpression(QStringLiteral("\\[\\d+\\] Varnix Send")));
    QCOMPARE(reported.size(), verdicts.count(QStringLiteral("verified")));
    for (const QJsonValue& value : json["rounds"].toArray()) {
        const QJsonObject round = value.toObject();
        if (round["verdict"].toString() == QLatin1String("verified"))
            QVERIFY2(
                run.Err().contains(QStringLiteral("[%1] Varnix Send").arg(round["round"].toInt())),
                qPrintable(run.Err()));
    }
    QVERIFY2(!run.Err().contains(QLatin1String("Connect Fail")), qPrintable(run.Err()));
    // Every outage but one that took the last round is ridden out.
    const int nBack =
        outages.last() == verdicts.size() ? int(outages.size()) - 1 : int(outages.size());
    QCOMPARE(run.Err().count(QLatin1String("is back after")), nBack);
    // Each outage is a failed test case of its own, with its length.
    QFile report(strReport);
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QString strXml = QString::fromUtf8(report.readAll());
    QCOMPARE(strXml.count(QLatin1String("<failure ")), outages.size());
    QCOMPARE(strXml.count(QLatin1String("message=\"link outage")), outages.size());
}

// A device that never comes back: the run ends when its time is up or at Ctrl+C, with the
// rounds so far and the outage still open.
void CTestCliLongRuns::outageThatOutlastsTheRun_data() {
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<bool>("bInterrupt");
    QTest::addColumn<QString>("strLine");
    QTest::newRow("connecting, --duration ends it")
        << QStringList{"--duration", "2s", "--gap-ms", "0"} << false
        << "--duration has passed while the link to 127.0.0.1:";
    QTest::newRow("connecting, Ctrl+C ends it")
        << QStringList{"--infinite", "--gap-ms", "0"} << true
        << "interrupted while the link to 127.0.0.1:";
    QTest::newRow("listening, Ctrl+C ends it")
        << QStringList{"--listen", "0", "--infinite", "--gap-ms", "0"} << true
        << "interrupted while the link to the device was down";
}

void CTestCliLongRuns::outageThatOutlastsTheRun() {
    QFETCH(QStringList, extra);
    QFETCH(bool, bInterrupt);
    QFETCH(QString, strLine);
    const bool bListen = extra.contains(QLatin1String("--listen"));
    // Connecting: a peer that echoes one round and a half, then refuses every connect.
    CScriptPeer peer;
    CEchoDevice device;
    QStringList args{"tcp", "--file", WriteFile(), "--reconnect", "--json"};
    if (!bListen) {
        const quint16 nPort = peer.Start({"close-once", QString::number(kFileSize + 5000)});
        QVERIFY(nPort != 0);
        args << "--connect" << QStringLiteral("127.0.0.1:%1").arg(nPort);
    }
    CCliRun run(m_dir.path());
    run.Start(args + extra);
    if (bListen) {
        CEchoFaults faults;
        faults.nCloseAfter = kFileSize + 5000;
        device.SetFaults(faults);
        QTRY_VERIFY_WITH_TIMEOUT(ListeningPort(run) != 0, kRunLimitMs);
        device.ConnectTcp(QStringLiteral("127.0.0.1"), ListeningPort(run));
    }
    if (bInterrupt) {
        QTRY_VERIFY_WITH_TIMEOUT(run.Err().contains(QLatin1String("went down")), kRunLimitMs);
        // Some tries fail meanwhile: the signal lands in the outage, not in its first moment.
        QTest::qWait(500);
        run.Interrupt();
    }
    QVERIFY(run.Finish());
    QVERIFY2(run.ExitCode() == 1, qPrintable(run.Err()));
    QVERIFY2(run.Err().contains(strLine), qPrintable(run.Err()));
    const QJsonObject json = run.Json();
    QCOMPARE(json["interrupted"].toBool(), bInterrupt);
    QCOMPARE(Verdicts(json), (QStringList{"verified", "incomplete"}));
    const QJsonObject outage = json["rounds"].toArray()[1].toObject()["outage"].toObject();
    // Still down when the run ended: how long it lasts is not known.
    QVERIFY(outage.contains(QLatin1String("seconds")) && outage["seconds"].isNull());
    QVERIFY(!outage["reason"].toString().isEmpty());
    // The break is told once, as a link that went down; the tries that fail after it say
    // nothing the outage lines do not.
    QVERIFY2(!run.Err().contains(QLatin1String("Connect Fail")), qPrintable(run.Err()));
}

// Bytes that trail a verified round turn it too long: a failed round in the summary as in
// the verdict, even when a summary counted it verified before they came.
void CTestCliLongRuns::lateBytesFailTheRound() {
    CScriptPeer peer;
    const quint16 nPort = peer.Start({"trail", "7"});
    QVERIFY(nPort != 0);
    CCliRun run(m_dir.path());
    run.Start({"tcp", "--connect", QStringLiteral("127.0.0.1:%1").arg(nPort), "--file", WriteFile(),
               "--rounds", "2", "--gap-ms", "1000", "--summary-every", "1", "--json"});
    QVERIFY(run.Finish());
    QVERIFY2(run.ExitCode() == 1, qPrintable(run.Err()));
    QVERIFY2(run.Err().contains(QLatin1String("round 1: 7 more bytes came back after its echo")),
             qPrintable(run.Err()));
    const QJsonObject json = run.Json();
    const QStringList verdicts = Verdicts(json);
    QCOMPARE(verdicts.value(0), QStringLiteral("too long"));
    const qsizetype nFailed = verdicts.size() - verdicts.count(QStringLiteral("verified"));
    const QJsonObject summary = json["summary"].toObject();
    QCOMPARE(summary["failed_rounds"].toInteger(), qint64(nFailed));
    QCOMPARE(summary["bytes_verified"].toInteger(), kFileSize * (verdicts.size() - nFailed));
    QVERIFY(summary.contains(QLatin1String("first_failure")));
    QCOMPARE(json["verdict"].toObject()["ok"].toBool(), false);
}

// The test file changes on disk while a series runs. Rewritten, each round over it fails with
// the reason in the JSON, the CSV and the verdict. Cut short, the series ends with a message
// about the file: the device is not blamed, and with --reconnect nothing reconnects.
void CTestCliLongRuns::fileChangedDuringTheSeries_data() {
    QTest::addColumn<bool>("bTcp");
    QTest::addColumn<bool>("bCut");
    QTest::newRow("tcp, rewritten") << true << false;
    QTest::newRow("tcp, cut short") << true << true;
    QTest::newRow("udp, rewritten") << false << false;
    QTest::newRow("udp, cut short") << false << true;
}

void CTestCliLongRuns::fileChangedDuringTheSeries() {
    QFETCH(bool, bTcp);
    QFETCH(bool, bCut);
    CEchoDevice device;
    const quint16 nPort = StartEcho(device, bTcp);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    const QString strFile = WriteFile();
    const QString strCsv = m_dir.filePath(QStringLiteral("changed.csv"));
    const QString strPeer = QStringLiteral("127.0.0.1:%1").arg(nPort);
    QStringList args{bTcp ? "tcp" : "udp",
                     bTcp ? "--connect" : "--peer",
                     strPeer,
                     "--file",
                     strFile,
                     "--rounds",
                     "2",
                     "--gap-ms",
                     "1000",
                     "--csv",
                     strCsv,
                     "--json"};
    if (bTcp)
        args << "--reconnect";
    CCliRun run(m_dir.path());
    run.Start(args);
    // The file changes in the pause after round 1.
    QTRY_VERIFY_WITH_TIMEOUT(run.Err().contains(QLatin1String("[1] Varnix Send")), kRunLimitMs);
    QFile file(strFile);
    QVERIFY(file.open(QIODevice::ReadWrite));
    if (bCut)
        QVERIFY(file.resize(kFileSize / 2));
    else
        QCOMPARE(file.write(TestBytes(kFileSize, 1)), kFileSize);
    file.close();
    QVERIFY(run.Finish());
    QVERIFY2(run.ExitCode() == 1, qPrintable(run.Err()));
    const QJsonObject json = run.Json();
    const QJsonArray rounds = json["rounds"].toArray();
    QVERIFY(!rounds.isEmpty());
    QCOMPARE(rounds[0].toObject()["failed"].toBool(), false);
    QCOMPARE(json["ok"].toBool(true), false);
    if (bCut) {
        QCOMPARE(rounds.size(), 1);
        QVERIFY2(json["incomplete"].toString().contains(QLatin1String("shorter than")),
                 qPrintable(json["incomplete"].toString()));
        for (const char* pszBlame : {"Bad address", "went down", "dropped", "Connect Fail"})
            QVERIFY2(!run.Err().contains(QLatin1String(pszBlame)), qPrintable(run.Err()));
        return;
    }
    QCOMPARE(rounds.size(), 2);
    const QJsonObject changed = rounds[1].toObject();
    QCOMPARE(changed["failed"].toBool(), true);
    QVERIFY2(changed["failure"].toString().contains(QLatin1String("changed on disk")),
             qPrintable(changed["failure"].toString()));
    const QJsonArray failed = json["verdict"].toObject()["failed"].toArray();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed[0].toObject()["round"].toInt(), 2);
    QCOMPARE(failed[0].toObject()["reason"].toString(), changed["failure"].toString());
    QFile csv(strCsv);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList rows = QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'));
    const qsizetype nFailure =
        rows.value(0).split(QLatin1Char(',')).indexOf(QLatin1String("failure"));
    QVERIFY2(nFailure >= 0, qPrintable(rows.value(0)));
    QCOMPARE(rows.value(1).split(QLatin1Char(',')).value(nFailure), QString());
    QCOMPARE(rows.value(2).split(QLatin1Char(',')).value(nFailure), changed["failure"].toString());
}

QTEST_GUILESS_MAIN(CTestCliLongRuns)
#include "tst_cli_longruns.moc"
