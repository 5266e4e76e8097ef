/*
 * Runs the CLI against a local echo device and checks the Prometheus figures it emits.
 * ParseSamples turns a metrics file into values keyed by name, plus the label strings and TYPE
 * family names, and the tests compare these with the run's JSON report. promtool checks the file's
 * format when it is installed, and a Pushgateway started on a loopback port is read back through
 * its HTTP API. RunAgainstEcho starts a fresh echo device for each run and fills in %PEER% before
 * the CLI starts. Other tests check that the file is replaced whole during a run, that a profile
 * names its run, that bad options stop the run with exit 2, and that the shipped dashboard queries
 * only families the commands write.
 */
#include "cli_run.h"
#include "echo_steps.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <optional>
#include <sys/stat.h>

// A run's figures for Prometheus: the metrics file as promtool and the run's JSON see it, and
// the same figures pushed to Debian's Pushgateway and read back from it.

namespace {

// Zentap's Mbps are of 2^20 bit/s; the figures are bytes per second.
constexpr double kBytesPerSecPerMbps = 1048576.0 / 8;

// The samples of a metrics file: "name" or "name{quantile=\"0.5\"}" to its value, and the
// labels every sample carries.
struct CSamples {
    // A later sample with the same key overwrites an earlier one, so each key holds the last value
    // written under it.
    QHash<QString, double> values;
    QSet<QString> labelSets; // each sample's labels but its quantile, as written
    QStringList families;    // the TYPE lines' names, in order
};

CSamples ParseSamples(const QString& strText) {
    static const QRegularExpression reSample(
        QStringLiteral("^([a-z_]+)\\{(.*?)(?:,(quantile=\"[^\"]+\"))?\\} (\\S+)$"));
    CSamples samples;
    for (const QString& strLine : strText.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Field 2 of "# TYPE zentap_ok gauge" split on spaces is zentap_ok. The line then falls
        // through to the regex, which cannot match a line that starts with '#'.
        if (strLine.startsWith(QLatin1String("# TYPE ")))
            samples.families << strLine.section(QLatin1Char(' '), 2, 2);
        const QRegularExpressionMatch match = reSample.match(strLine);
        if (!match.hasMatch())
            continue;
        const QString strQuantile = match.captured(3);
        const QString strKey =
            strQuantile.isEmpty() ? match.captured(1) : match.captured(1) + '{' + strQuantile + '}';
        samples.values[strKey] =
            match.captured(4) == QLatin1String("NaN") ? qQNaN() : match.captured(4).toDouble();
        // Label sets are kept as raw text, so the same labels written in another order count as a
        // second set.
        samples.labelSets.insert(match.captured(2));
    }
    return samples;
}

// An unreadable or missing file gives an empty string, which parses to no samples, so later
// lookups return their defaults rather than failing here.
QString ReadText(const QString& strPath) {
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Equal to a relative 1e-9: a rate is the JSON's Mbps scaled, so only its last digit may move.
bool Near(double dActual, double dExpected) {
    // The tolerance scales with the expected value. An expected value of 1e6 allows a difference
    // of 1e-3. The 1e-12 floor means an expected zero needs |actual| ≤ 1e-21, which in practice
    // means exactly zero.
    return std::abs(dActual - dExpected) <= 1e-9 * std::max(std::abs(dExpected), 1e-12);
}

// Both values are printed to 17 significant digits, enough to show a difference in a double's last
// digit.
#define QVERIFY_NEAR(actual, expected)                                                             \
    QVERIFY2(Near(actual, expected), qPrintable(QStringLiteral("%1 is %2, expected %3")            \
                                                    .arg(QLatin1String(#actual))                   \
                                                    .arg(actual, 0, 'g', 17)                       \
                                                    .arg(expected, 0, 'g', 17)))

// The median as the record takes it: halfway between the middle two of an even count.
double Median(QList<double> values) {
    // The list is taken by value, so sorting leaves the caller's list untouched. For example,
    // [3,1,4,2] sorts to 1,2,3,4, nMid is 2, and the result is (2+3)/2 = 2.5.
    std::sort(values.begin(), values.end());
    const qsizetype nMid = values.size() / 2;
    return values.size() % 2 != 0 ? values[nMid] : (values[nMid - 1] + values[nMid]) / 2;
}

struct CHttpAnswer {
    int nStatus = 0;
    QByteArray body;
};

// The spy is attached before any event loop runs, so the asynchronous finished signal cannot be
// missed. If 10 s pass without an answer, the status attribute is invalid and nStatus reads 0,
// which callers treat as not ready. deleteLater frees the reply on a later event loop pass.
CHttpAnswer HttpGet(QNetworkAccessManager& net, const QUrl& url) {
    QNetworkReply* pReply = net.get(QNetworkRequest(url));
    QSignalSpy finished(pReply, &QNetworkReply::finished);
    finished.wait(10000);
    CHttpAnswer answer{pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                       pReply->readAll()};
    pReply->deleteLater();
    return answer;
}

// Debian's Pushgateway on a free loopback port, for as long as the test holds it.
class CPushGateway {
public:
    // An empty result means the program is not on PATH, and pushedFiguresReadBack skips in that
    // case.
    static QString Program() {
        return QStandardPaths::findExecutable(QStringLiteral("prometheus-pushgateway"));
    }
    // The gateway gets 5 s to stop on SIGTERM before it is killed, so no gateway process outlives
    // the test.
    ~CPushGateway() {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    // Merged channels let Log show stdout and stderr together when Start fails. The result is
    // false if no free port was found, the process did not start, readiness never came within
    // kRunLimitMs, or the process exited. The wait ends early when the process quits, so a crashed
    // gateway does not wait out the limit. The final state check tells that case apart from a real
    // answer of 200 on /-/ready.
    bool Start() {
        m_nPort = FreeLoopbackPort();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(Program(),
                        {QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(m_nPort)});
        return m_nPort != 0 && m_process.waitForStarted() &&
               QTest::qWaitFor(
                   [this] {
                       return m_process.state() != QProcess::Running ||
                              HttpGet(m_net, Url(QStringLiteral("/-/ready"))).nStatus == 200;
                   },
                   kRunLimitMs) &&
               m_process.state() == QProcess::Running;
    }
    QString Address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_nPort); }
    QUrl Url(const QString& strPath) const { return QUrl(Address() + strPath); }
    // Reads whatever output is buffered, so a second call shows only what arrived since the first.
    QString Log() { return QString::fromUtf8(m_process.readAll()); }
    // The group pushed as this instance, from the gateway's API.
    QJsonObject Group(const QString& strInstance) {
        // The API's data array holds one entry per pushed group. The first entry whose instance
        // label equals strInstance is returned; if none does, the result is an empty object, which
        // callers check with isEmpty.
        const CHttpAnswer answer = HttpGet(m_net, Url(QStringLiteral("/api/v1/metrics")));
        for (const QJsonValue& group : QJsonDocument::fromJson(answer.body)["data"].toArray())
            if (group["labels"]["instance"].toString() == strInstance)
                return group.toObject();
        return {};
    }

private:
    QProcess m_process;
    QNetworkAccessManager m_net;
    quint16 m_nPort = 0;
};

// One sample's value in a group the gateway gives back, and its labels.
double GroupValue(const QJsonObject& group, const QString& strName) {
    return group[strName]["metrics"][0]["value"].toString().toDouble();
}

QJsonObject GroupLabels(const QJsonObject& group, const QString& strName) {
    return group[strName]["metrics"][0]["labels"].toObject();
}

// promtool's verdict on a metrics file: nothing when promtool is missing, else its complaints.
std::optional<QString> PromtoolProblem(const QString& strPath) {
    // There are three outcomes: nullopt when promtool is not found, an empty string when the check
    // passes, and promtool's output with a note when it fails or hangs. The file reaches promtool
    // through stdin.
    const QString strPromtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (strPromtool.isEmpty())
        return std::nullopt;
    QProcess promtool;
    promtool.setStandardInputFile(strPath);
    promtool.start(strPromtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    if (!promtool.waitForFinished(kRunLimitMs))
        return QStringLiteral("promtool did not end");
    const QString strSaid = QString::fromUtf8(promtool.readAll());
    return promtool.exitCode() == 0 ? QString() : strSaid + QStringLiteral(" (promtool failed)");
}

} // namespace

// Registering CEchoFaults as a metatype lets it serve as a QTest data column and be fetched with
// QFETCH.
Q_DECLARE_METATYPE(CEchoFaults)

class CTestCliMetrics : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void metricsFileAgreesWithTheJson_data();
    void metricsFileAgreesWithTheJson();
    void metricsFileIsReplacedWhole();
    void profileNamesTheRun();
    void pushedFiguresReadBack_data();
    void pushedFiguresReadBack();
    void unreachableGatewayIsToldOnce();
    void refusedBeforeTheRun_data();
    void refusedBeforeTheRun();
    void dashboardAsksForFiguresZentapWrites();

private:
    QString WriteFile(qsizetype nSize);
    // Runs a command against a fresh echo device; %PEER% in args is its address.
    bool RunAgainstEcho(CCliRun& run, QStringList args, const CEchoFaults& faults = {});

    // Holds every payload, metrics file, profile and FIFO the tests make, and is removed together
    // with the test object.
    QTemporaryDir m_dir;
};

void CTestCliMetrics::initTestCase() {
    QVERIFY(m_dir.isValid());
}

// The file name carries only the size, so two calls with the same size rewrite one path. On
// failure the empty path is returned and goes to the CLI as the --file argument.
QString CTestCliMetrics::WriteFile(qsizetype nSize) {
    const QString strPath = m_dir.filePath(QStringLiteral("payload-%1.bin").arg(nSize));
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(TestBytes(nSize)) != nSize)
        return QString();
    return strPath;
}

// A TCP echo is used when the command starts with "tcp" (tcp and tcp-pattern) or when --tcp is
// given; otherwise the echo is UDP. The device is local and is destroyed only after Finish
// returns, so it outlasts the run. False means that either the echo failed to start or Finish
// reported failure; callers check the exit code themselves.
bool CTestCliMetrics::RunAgainstEcho(CCliRun& run, QStringList args, const CEchoFaults& faults) {
    const QString strCommand = args.value(0);
    const bool bTcp = strCommand.startsWith(QLatin1String("tcp")) || args.contains("--tcp");
    CEchoDevice device;
    const quint16 nPort = StartEcho(device, bTcp, faults);
    if (nPort == 0)
        return false;
    args.replaceInStrings(QStringLiteral("%PEER%"), QStringLiteral("127.0.0.1:%1").arg(nPort));
    run.Start(args);
    return run.Finish();
}

void CTestCliMetrics::metricsFileAgreesWithTheJson_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<CEchoFaults>("faults");
    QTest::addColumn<int>("nExit");
    // Three rounds of 20000 bytes each, with no gap between them.
    const QString strFile = WriteFile(20000);
    const QStringList rounds{"--file", strFile, "--rounds", "3", "--gap-ms", "0"};
    QTest::newRow("tcp") << QStringList{"tcp", "--connect", "%PEER%"} + rounds << CEchoFaults()
                         << 0;
    CEchoFaults flip;
    // With 20000-byte rounds, 30000 falls in the second round's span of 20000 to 39999, as the
    // row's name expects.
    flip.nFlipOffset = 30000;
    QTest::newRow("tcp, the second round mismatched")
        << QStringList{"tcp", "--connect", "%PEER%"} + rounds << flip << 1;
    CEchoFaults drop;
    drop.nCloseAfter = 25000;
    QTest::newRow("tcp, an outage ridden out")
        << QStringList{"tcp", "--connect", "%PEER%", "--reconnect"} + rounds << drop << 1;
    QTest::newRow("udp") << QStringList{"udp", "--peer", "%PEER%"} + rounds << CEchoFaults() << 0;
    CEchoFaults lossy;
    lossy.nDropEvery = 5;
    // The 50 ms wait gives the UDP run a deadline for each lost datagram, and the expected exit is
    // 1.
    QTest::newRow("udp, every fifth datagram dropped")
        << QStringList{"udp", "--peer", "%PEER%", "--wait-ms", "50"} + rounds << lossy << 1;
    QTest::newRow("tcp-pattern") << QStringList{"tcp-pattern", "--connect", "%PEER%", "--size",
                                                "5000"}
                                 << CEchoFaults() << 0;
    QTest::newRow("ping") << QStringList{"ping", "--peer", "%PEER%", "--count", "3"}
                          << CEchoFaults() << 0;
    QTest::newRow("latency") << QStringList{"latency", "--peer",        "%PEER%", "--count",
                                            "200",     "--interval-ms", "0"}
                             << CEchoFaults() << 0;
    QTest::newRow("latency over TCP") << QStringList{"latency", "--tcp", "--peer",        "%PEER%",
                                                     "--count", "200",   "--interval-ms", "0"}
                                      << CEchoFaults() << 0;
}

// Each row shares one metrics path, so the old file is removed first; otherwise a run that writes
// nothing could pass on the previous row's file.
void CTestCliMetrics::metricsFileAgreesWithTheJson() {
    QFETCH(QStringList, args);
    QFETCH(CEchoFaults, faults);
    QFETCH(int, nExit);
    const QString strMetrics = m_dir.filePath(QStringLiteral("agree.prom"));
    QFile::remove(strMetrics);
    CCliRun run(m_dir.path());
    QVERIFY(
        RunAgainstEcho(run, args + QStringList{"--metrics-file", strMetrics, "--json"}, faults));
    QVERIFY2(run.ExitCode() == nExit, qPrintable(run.Err()));
    const QJsonObject json = run.Json();
    const QString strText = ReadText(strMetrics);
    const CSamples samples = ParseSamples(strText);
    const auto value = [&samples](const char* pszKey) {
        // A missing key reads as -1, so an absent sample cannot pass for a zero count.
        return samples.values.value(QLatin1String(pszKey), -1);
    };

    // Every sample names the run alike; its name is the command and the peer by default.
    const QString strCommand = json["command"].toString();
    const QString strPeer = json["meta"]["peer"].toString();
    QCOMPARE(samples.labelSets,
             QSet<QString>{QStringLiteral("command=\"%1\",peer=\"%2\",run_name=\"%1 %2\"")
                               .arg(strCommand, strPeer)});
    QCOMPARE(value("zentap_ok"), json["ok"].toBool() ? 1.0 : 0.0);
    QCOMPARE(value("zentap_running"), 0.0);
    if (strCommand == QLatin1String("tcp") || strCommand == QLatin1String("udp")) {
        const QJsonArray rounds = json["rounds"].toArray();
        QCOMPARE(value("zentap_rounds_total"), json["rounds_run"].toDouble());
        double dFailed = 0;
        double dVerified = 0;
        double dOutageSec = 0;
        double dOutages = 0;
        QList<double> send;
        QList<double> trip;
        for (const QJsonValue& round : rounds) {
            dFailed += round["failed"].toBool() ? 1 : 0;
            if (round["verdict"].toString() == QLatin1String("verified"))
                dVerified += round["echoed"].toDouble();
            // Incomplete rounds count toward failures and outages but add nothing to the medians.
            if (round["verdict"].toString() != QLatin1String("incomplete")) {
                send << round["send_mbps"].toDouble();
                trip << round["round_trip_mbps"].toDouble();
            }
            if (round["outage"].isObject()) {
                ++dOutages;
                dOutageSec += round["outage"]["seconds"].toDouble();
            }
        }
        QCOMPARE(value("zentap_rounds_failed_total"), dFailed);
        QCOMPARE(value("zentap_verified_bytes_total"), dVerified);
        QCOMPARE(value("zentap_outages_total"), dOutages);
        QVERIFY_NEAR(value("zentap_outage_seconds_total"), dOutageSec);
        // A median of 8 Mbps becomes 8 × 131072 = 1048576 bytes per second.
        QVERIFY_NEAR(value("zentap_median_send_bytes_per_second"),
                     Median(send) * kBytesPerSecPerMbps);
        QVERIFY_NEAR(value("zentap_median_round_trip_bytes_per_second"),
                     Median(trip) * kBytesPerSecPerMbps);
        const QJsonObject last = rounds.last().toObject();
        QVERIFY_NEAR(value("zentap_last_send_bytes_per_second"),
                     last["send_mbps"].toDouble() * kBytesPerSecPerMbps);
        QVERIFY_NEAR(value("zentap_last_round_trip_seconds"),
                     last["round_trip_seconds"].toDouble());
        // An echo too short to time has no rate, and no sample either.
        if (last["echo_mbps"].isNull())
            QVERIFY(!samples.values.contains("zentap_last_echo_bytes_per_second"));
        else
            QVERIFY_NEAR(value("zentap_last_echo_bytes_per_second"),
                         last["echo_mbps"].toDouble() * kBytesPerSecPerMbps);
        // The losses family must appear for udp and must be absent for tcp.
        QCOMPARE(samples.values.contains("zentap_losses_total"), strCommand == "udp");
        if (strCommand == QLatin1String("udp")) {
            QCOMPARE(value("zentap_losses_total"), json["lost_datagrams"].toDouble());
            QCOMPARE(value("zentap_resent_datagrams_total"), json["resent_datagrams"].toDouble());
        }
    } else if (strCommand == QLatin1String("tcp-pattern")) {
        QCOMPARE(value("zentap_verified_bytes_total"), json["received"].toDouble());
    } else {
        const bool bPing = strCommand == QLatin1String("ping");
        // ping reports its counts at the top level of the JSON, and latency reports them under
        // "latency".
        const QJsonObject counts = bPing ? json : json["latency"].toObject();
        const QJsonObject rtt = counts["rtt_us"].toObject();
        if (bPing) {
            // A ping request either got a reply or was lost, so requests are rounds plus losses.
            QCOMPARE(value("zentap_requests_total"),
                     counts["rounds"].toDouble() + counts["losses"].toDouble());
            QCOMPARE(value("zentap_replies_total"), counts["rounds"].toDouble());
            QCOMPARE(value("zentap_losses_total"), counts["losses"].toDouble());
        } else {
            QCOMPARE(value("zentap_requests_total"), counts["sent"].toDouble());
            QCOMPARE(value("zentap_replies_total"), counts["received"].toDouble());
            QCOMPARE(value("zentap_losses_total"), counts["lost"].toDouble());
            QCOMPARE(value("zentap_reordered_replies_total"), counts["reordered"].toDouble());
        }
        // The summary's count must equal the replies. The JSON's microseconds become seconds, so a
        // p50 of 1200 µs expects 0.0012, and the sum is rebuilt as mean × count.
        QCOMPARE(value("zentap_rtt_seconds_count"), value("zentap_replies_total"));
        QVERIFY_NEAR(value("zentap_rtt_seconds{quantile=\"0.5\"}"), rtt["p50"].toDouble() / 1e6);
        QVERIFY_NEAR(value("zentap_rtt_seconds{quantile=\"0.99\"}"), rtt["p99"].toDouble() / 1e6);
        QVERIFY_NEAR(value("zentap_rtt_seconds{quantile=\"0.999\"}"), rtt["p999"].toDouble() / 1e6);
        QVERIFY_NEAR(value("zentap_rtt_seconds_sum"),
                     rtt["mean"].toDouble() / 1e6 * value("zentap_rtt_seconds_count"));
    }
    // promtool runs last, so the content checks above run even on a host where the row then skips.
    const std::optional<QString> strProblem = PromtoolProblem(strMetrics);
    if (!strProblem)
        QSKIP("promtool is missing (Debian: prometheus)");
    QVERIFY2(strProblem->isEmpty(), qPrintable(*strProblem + QLatin1Char('\n') + strText));
}

// The textfile collector reads whenever it likes: each read is a whole snapshot, never a
// file cut short while it is written.
void CTestCliMetrics::metricsFileIsReplacedWhole() {
    const QString strMetrics = m_dir.filePath(QStringLiteral("whole.prom"));
    QFile::remove(strMetrics);
    CEchoDevice device;
    const quint16 nPort = StartEcho(device, true);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    CCliRun run(m_dir.path());
    // An endless run that rewrites the file every 0.1 s, with a 20 ms gap between 50000-byte
    // rounds.
    run.Start({"tcp", "--connect", QStringLiteral("127.0.0.1:%1").arg(nPort), "--file",
               WriteFile(50000), "--infinite", "--gap-ms", "20", "--metrics-file", strMetrics,
               "--metrics-interval", "0.1"});
    QSet<double> roundsSeen;
    QElapsedTimer clock;
    clock.start();
    // Snapshots that show ever more rounds, each read as often as the loop can.
    while (roundsSeen.size() < 5 && clock.elapsed() < kRunLimitMs) {
        // Lets pending events be handled while the loop polls the file.
        QCoreApplication::processEvents();
        QFile file(strMetrics);
        if (!file.open(QIODevice::ReadOnly))
            continue; // not made yet: once made, it is only ever replaced
        const QString strText = QString::fromUtf8(file.readAll());
        const CSamples samples = ParseSamples(strText);
        // A file cut off while being written would lack the leading HELP line, the closing newline
        // or the outage family, which comes late in the file, so each read checks all three.
        QVERIFY2(strText.startsWith(QLatin1String("# HELP zentap_ok ")) &&
                     strText.endsWith(QLatin1Char('\n')),
                 qPrintable(strText));
        QVERIFY2(samples.values.contains(QStringLiteral("zentap_outage_seconds_total")),
                 qPrintable(strText));
        QCOMPARE(samples.values.value("zentap_running"), 1.0);
        // The loop ends once five distinct round counts have been seen, which proves the file was
        // rewritten at least that many times during the run.
        roundsSeen.insert(samples.values.value("zentap_rounds_total"));
    }
    QVERIFY2(roundsSeen.size() >= 5, qPrintable(run.Err()));
    // After the interrupt, the last file must show the run stopped and no fewer rounds than any
    // snapshot seen before.
    run.Interrupt();
    QVERIFY(run.Finish());
    const CSamples last = ParseSamples(ReadText(strMetrics));
    QCOMPARE(last.values.value("zentap_running"), 0.0);
    QVERIFY(last.values.value("zentap_rounds_total") >=
            *std::max_element(roundsSeen.begin(), roundsSeen.end()));
}

// A lab's profile per board: its file name names the figures, its metrics file lies beside it.
void CTestCliMetrics::profileNamesTheRun() {
    CEchoDevice device;
    const quint16 nPort = StartEcho(device, true);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    const QString strProfile = m_dir.filePath(QStringLiteral("board-7.json"));
    QFile file(strProfile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The profile names only a relative metrics file and gives no rounds, so one round is
    // expected.
    file.write(QJsonDocument(QJsonObject{{"command", "tcp"},
                                         {"connect", QStringLiteral("127.0.0.1:%1").arg(nPort)},
                                         {"file", WriteFile(1000)},
                                         {"metrics-file", "board-7.prom"}})
                   .toJson());
    file.close();
    const QString strMetrics = m_dir.filePath(QStringLiteral("board-7.prom"));
    QFile::remove(strMetrics);
    CCliRun run(m_dir.path());
    run.Start({"run", strProfile});
    QVERIFY(run.Finish());
    QVERIFY2(run.ExitCode() == 0, qPrintable(run.Err()));
    const CSamples samples = ParseSamples(ReadText(strMetrics));
    // run_name comes from the profile's base name rather than from the default of command and
    // peer.
    QCOMPARE(
        samples.labelSets,
        QSet<QString>{QStringLiteral("command=\"tcp\",peer=\"127.0.0.1:%1\",run_name=\"board-7\"")
                          .arg(nPort)});
    QCOMPARE(samples.values.value("zentap_rounds_total"), 1.0);
}

void CTestCliMetrics::pushedFiguresReadBack_data() {
    QTest::addColumn<CEchoFaults>("faults");
    QTest::addColumn<int>("nExit");
    QTest::newRow("every round verified") << CEchoFaults() << 0;
    CEchoFaults flip;
    // Offset 100 lies in the first 20000-byte round.
    flip.nFlipOffset = 100;
    QTest::newRow("the first round mismatched") << flip << 1;
}

void CTestCliMetrics::pushedFiguresReadBack() {
    QFETCH(CEchoFaults, faults);
    QFETCH(int, nExit);
    if (CPushGateway::Program().isEmpty())
        QSKIP("prometheus-pushgateway is missing (Debian: prometheus-pushgateway)");
    CPushGateway gateway;
    QVERIFY2(gateway.Start(), qPrintable(gateway.Log()));
    // A name no URL path could carry as it is.
    const QString strRunName = QStringLiteral("lab 3/board 7");
    CCliRun run(m_dir.path());
    QVERIFY(RunAgainstEcho(run,
                           {"tcp", "--connect", "%PEER%", "--file", WriteFile(20000), "--rounds",
                            "3", "--gap-ms", "0", "--push-gateway", gateway.Address(), "--run-name",
                            strRunName, "--json"},
                           faults));
    QVERIFY2(run.ExitCode() == nExit, qPrintable(run.Err()));
    // A push error must not appear even though the row with the mismatch fails the run.
    QVERIFY2(!run.Err().contains(QLatin1String("cannot push")), qPrintable(run.Err()));
    const QJsonObject json = run.Json();
    double dVerified = 0;
    for (const QJsonValue& round : json["rounds"].toArray())
        if (round["verdict"].toString() == QLatin1String("verified"))
            dVerified += round["echoed"].toDouble();

    // The run name, slash and space included, must come back as the group's instance label.
    const QJsonObject group = gateway.Group(strRunName);
    QVERIFY2(!group.isEmpty(), qPrintable(gateway.Log()));
    QCOMPARE(group["labels"]["job"].toString(), QStringLiteral("zentap"));
    QCOMPARE(GroupValue(group, "zentap_rounds_total"), 3.0);
    // Exactly one failed round is expected when the echo flips a byte.
    QCOMPARE(GroupValue(group, "zentap_rounds_failed_total"), nExit == 0 ? 0.0 : 1.0);
    QCOMPARE(GroupValue(group, "zentap_verified_bytes_total"), dVerified);
    QCOMPARE(GroupValue(group, "zentap_ok"), json["ok"].toBool() ? 1.0 : 0.0);
    QCOMPARE(GroupValue(group, "zentap_running"), 0.0);
    const QJsonObject labels = GroupLabels(group, "zentap_ok");
    QCOMPARE(labels["command"].toString(), QStringLiteral("tcp"));
    QCOMPARE(labels["peer"].toString(), json["peer"].toString());
    QCOMPARE(labels["run_name"].toString(), strRunName);
    // The gateway took every push whole.
    QCOMPARE(GroupValue(group, "push_failure_time_seconds"), 0.0);
}

// A gateway that is down costs the run nothing but one message, and one stream object.
void CTestCliMetrics::unreachableGatewayIsToldOnce() {
    // A port that was just free has no listener, so each push attempt is refused.
    const QString strGateway = QStringLiteral("http://127.0.0.1:%1").arg(FreeLoopbackPort());
    CCliRun run(m_dir.path());
    QVERIFY(RunAgainstEcho(run, {"tcp", "--connect", "%PEER%", "--file", WriteFile(20000),
                                 "--rounds", "4", "--gap-ms", "200", "--push-gateway", strGateway,
                                 "--metrics-interval", "0.1", "--json-stream"}));
    QVERIFY2(run.ExitCode() == 0, qPrintable(run.Err()));
    // Four rounds with 200 ms gaps and a 0.1 s interval try many pushes, yet the message must
    // appear only once.
    QCOMPARE(run.Err().count(QStringLiteral("cannot push metrics to ") + strGateway), 1);
    QList<QJsonObject> pushes;
    QJsonObject end;
    // The stream carries one JSON object per line; end keeps the last object parsed, which must be
    // the end object.
    for (const QString& strLine : run.Out().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonObject object = QJsonDocument::fromJson(strLine.toUtf8()).object();
        if (object["type"].toString() == QLatin1String("push"))
            pushes << object;
        end = object;
    }
    QCOMPARE(pushes.size(), 1);
    QCOMPARE(pushes[0]["url"].toString(), strGateway);
    QVERIFY(!pushes[0]["error"].toString().isEmpty());
    QCOMPARE(end["type"].toString(), QStringLiteral("end"));
    QCOMPARE(end["ok"].toBool(), true);
}

void CTestCliMetrics::refusedBeforeTheRun_data() {
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("strMessage");
    QTest::newRow("no such directory")
        << QStringList{"--metrics-file", "/nonexistent-zentap/m.prom"}
        << "cannot write --metrics-file /nonexistent-zentap/m.prom: no such directory";
    QTest::newRow("a directory") << QStringList{"--metrics-file", "%DIR%"}
                                 << "cannot write --metrics-file %DIR%: it is a directory";
    QTest::newRow("a FIFO nobody reads")
        << QStringList{"--metrics-file", "%FIFO%"}
        << "cannot write --metrics-file %FIFO%: no process reads the FIFO";
    QTest::newRow("an empty file name")
        << QStringList{"--metrics-file", ""} << "--metrics-file: expected a file name";
    QTest::newRow("a gateway of no web scheme")
        << QStringList{"--push-gateway", "ftp://127.0.0.1:9091"}
        << "--push-gateway: expected an http:// or https:// URL";
    QTest::newRow("a gateway with no host")
        << QStringList{"--push-gateway", "127.0.0.1:9091"}
        << "--push-gateway: expected an http:// or https:// URL";
    // The accepted range is 0.1 to 86400 seconds, so 0 is refused.
    QTest::newRow("an interval of nothing")
        << QStringList{"--metrics-file", "%DIR%/m.prom", "--metrics-interval", "0"}
        << "--metrics-interval: expected seconds from 0.1 to 86400, got \"0\"";
    // An interval or run name without a metrics file or gateway to use it is refused.
    QTest::newRow("an interval with nowhere to go")
        << QStringList{"--metrics-interval", "5"} << "--metrics-interval goes with";
    QTest::newRow("a run name with nowhere to go")
        << QStringList{"--run-name", "b7"} << "--run-name goes with";
}

// Like every report, a metrics file that cannot be written stops the run before it begins.
void CTestCliMetrics::refusedBeforeTheRun() {
    QFETCH(QStringList, extra);
    QFETCH(QString, strMessage);
    const QString strFifo = m_dir.filePath(QStringLiteral("metrics.fifo"));
    QFile::remove(strFifo);
    // mkfifo fails if the path exists, hence the remove above. Nothing opens the FIFO for reading,
    // which the CLI must detect and refuse.
    QCOMPARE(::mkfifo(QFile::encodeName(strFifo).constData(), 0600), 0);
    strMessage.replace(QLatin1String("%DIR%"), m_dir.path())
        .replace(QLatin1String("%FIFO%"), strFifo);
    extra.replaceInStrings(QStringLiteral("%DIR%"), m_dir.path());
    extra.replaceInStrings(QStringLiteral("%FIFO%"), strFifo);
    // Both a throughput command and a latency command must refuse, so the check has to come before
    // either kind starts work.
    for (const QString& strCommand : {QStringLiteral("tcp"), QStringLiteral("latency")}) {
        QStringList args =
            strCommand == QLatin1String("tcp")
                ? QStringList{"tcp", "--connect", "%PEER%", "--file", WriteFile(1000)}
                : QStringList{"latency", "--peer", "%PEER%", "--count", "5"};
        CCliRun run(m_dir.path());
        QVERIFY(RunAgainstEcho(run, args + extra + QStringList{"--json"}));
        // Exit 2 marks a refusal, apart from exit 1 for a run that failed.
        QCOMPARE(run.ExitCode(), 2);
        QVERIFY2(run.Err().contains(strMessage), qPrintable(run.Err()));
        QCOMPARE(run.Json()["ok"].toBool(), false);
        // Neither checked word may appear in stderr alongside the refusal.
        QVERIFY2(!run.Err().contains(QLatin1String("Varnix")) &&
                     !run.Err().contains(QLatin1String("received")),
                 qPrintable(run.Err()));
    }
}

// The dashboard that ships for these figures: JSON Grafana reads, a row per device, and no
// query for a figure zentap-cli does not write.
void CTestCliMetrics::dashboardAsksForFiguresZentapWrites() {
    // The dashboard's path comes from the ZENTAP_DASHBOARD macro.
    QFile file(QStringLiteral(ZENTAP_DASHBOARD));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonObject dashboard = QJsonDocument::fromJson(file.readAll(), &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QStringList variables;
    for (const QJsonValue& variable : dashboard["templating"]["list"].toArray())
        variables << variable["name"].toString();
    QVERIFY2(variables.contains(QLatin1String("peer")), qPrintable(variables.join(' ')));
    QSet<QString> asked;
    bool bRepeatsByPeer = false;
    // Every zentap_ name in each query counts. The _sum and _count endings are stripped so that
    // summary parts map to their family, for example zentap_rtt_seconds_sum becomes
    // zentap_rtt_seconds.
    static const QRegularExpression reName(QStringLiteral("\\bzentap_[a-z_]+"));
    for (const QJsonValue& panel : dashboard["panels"].toArray()) {
        bRepeatsByPeer |= panel["repeat"].toString() == QLatin1String("peer");
        for (const QJsonValue& target : panel["targets"].toArray())
            for (auto it = reName.globalMatch(target["expr"].toString()); it.hasNext();)
                asked.insert(it.next().captured().remove(QRegularExpression("_(sum|count)$")));
    }
    QVERIFY(bRepeatsByPeer);
    QVERIFY(!asked.isEmpty());

    // What the commands write, between them.
    QSet<QString> written;
    const QString strMetrics = m_dir.filePath(QStringLiteral("dashboard.prom"));
    // Between them, udp, ping and latency write the loss, reply, reordering and rtt families. Each
    // run rewrites the same file, which is read right after that run.
    const QList<QStringList> commands{
        {"udp", "--peer", "%PEER%", "--file", WriteFile(20000), "--rounds", "2", "--gap-ms", "0"},
        {"ping", "--peer", "%PEER%", "--count", "2"},
        {"latency", "--peer", "%PEER%", "--count", "20", "--interval-ms", "0"}};
    for (const QStringList& args : commands) {
        CCliRun run(m_dir.path());
        QVERIFY(RunAgainstEcho(run, args + QStringList{"--metrics-file", strMetrics}));
        QVERIFY2(run.ExitCode() == 0, qPrintable(run.Err()));
        const QStringList families = ParseSamples(ReadText(strMetrics)).families;
        written.unite(QSet<QString>(families.begin(), families.end()));
    }
    // Any name a query asks for that appears in no TYPE line is listed in the failure message.
    const QSet<QString> unknown = asked - written;
    QVERIFY2(unknown.isEmpty(), qPrintable(QStringList(unknown.begin(), unknown.end()).join(' ')));
}

// Supplies main with a QCoreApplication, whose event loop the network replies and process waits
// rely on.
QTEST_GUILESS_MAIN(CTestCliMetrics)
#include "tst_cli_metrics.moc"
