/*
 * Runs the tool's run command on profile files written into a temporary folder, against an
 * in-process echo device started once. initTestCase opens that device's TCP and UDP ports and
 * writes a 3000-byte payload.bin, which the profiles refer to. Each row writes profile.json
 * through WriteProfile, with %TCP% and %UDP% replaced by the real ports. It then checks one of two
 * outcomes. Good rows must give exit code 0, a JSON document and report files beside the profile.
 * Bad rows must give exit code 2, a prefixed line on stderr, and a usage entry in any JUnit report
 * the profile names. m_dir is shared by every row, so each row overwrites profile.json.
 */
#include "cli_run.h"
#include "echo_steps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

// zentap-cli run PROFILE.json [overrides]: a saved setup runs as written, the options typed
// after it win over its own, and a bad file is refused naming what is wrong.
class CTestCliProfile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void profileRuns_data();
    void profileRuns();
    void badProfileSaysWhy_data();
    void badProfileSaysWhy();
    void badProfileReportsToItsJunit_data();
    void badProfileReportsToItsJunit();

private:
    // Returns the profile's path, or an empty string if the file could not be opened or fully
    // written.
    QString WriteProfile(const QByteArray& text);
    QTemporaryDir m_dir;
    CEchoDevice m_device;
    // The ports stay 0 until initTestCase, and the device serves every row for the life of the
    // test object.
    quint16 m_nTcpPort = 0;
    quint16 m_nUdpPort = 0;
};

void CTestCliProfile::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_nTcpPort = m_device.ListenTcp();
    m_nUdpPort = m_device.BindUdp();
    QVERIFY2(m_nTcpPort != 0 && m_nUdpPort != 0, qPrintable(m_device.ErrorString()));
    QFile payload(m_dir.filePath(QStringLiteral("payload.bin")));
    QVERIFY(payload.open(QIODevice::WriteOnly));
    // A profile's relative "file": "payload.bin" resolves to this file beside the profile.
    QVERIFY(payload.write(TestBytes(3000)) == 3000);
}

QString CTestCliProfile::WriteProfile(const QByteArray& text) {
    const QString strPath = m_dir.filePath(QStringLiteral("profile.json"));
    QFile file(strPath);
    // Truncate is needed because every row reuses the same path; a shorter profile would otherwise
    // keep the previous row's tail and fail to parse.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return QString();
    return strPath;
}

void CTestCliProfile::profileRuns_data() {
    QTest::addColumn<QByteArray>("profile"); // %TCP% and %UDP% stand for the device's ports
    QTest::addColumn<QStringList>("overrides");
    QTest::addColumn<QString>("strCommand");
    // Above 0 means an exact count of rounds, -1 means at least one (runs bounded by duration),
    // and 0 means the count is not checked.
    QTest::addColumn<int>("nRounds");
    QTest::addColumn<QStringList>("written"); // reports the run leaves beside the profile
    // Base TCP profile shared by the first three rows; only the typed overrides differ between
    // them.
    const QByteArray tcp = R"({"command": "tcp", "connect": "127.0.0.1:%TCP%",
                               "file": "payload.bin", "rounds": 2, "gap-ms": 0,
                               "min-echo-mbps": 0.001, "reconnect": true})";
    QTest::newRow("tcp, as written") << tcp << QStringList() << "tcp" << 2 << QStringList();
    QTest::newRow("tcp, --rounds wins")
        << tcp << QStringList{"--rounds", "3"} << "tcp" << 3 << QStringList();
    // Typed options take the place of the keys they exclude.
    QTest::newRow("tcp, --duration wins over rounds")
        << tcp << QStringList{"--duration", "1s"} << "tcp" << -1 << QStringList();
    QTest::newRow("udp, a switch turned off")
        << QByteArray(R"({"command": "udp", "peer": "127.0.0.1:%UDP%", "file": "payload.bin",
                         "infinite": false})")
        << QStringList() << "udp" << 1 << QStringList();
    // Every number here is given as text; profileRuns checks that the hex base is read as 0x41.
    QTest::newRow("ping, numbers as text")
        << QByteArray(R"({"command": "ping", "peer": "127.0.0.1:%UDP%", "count": "2",
                         "base": "0x41", "max-loss": "50%", "json-stream": false,
                         "timestamps": true})")
        << QStringList() << "ping" << 0 << QStringList();
    QTest::newRow("tcp, a generated payload, reports beside the profile")
        << QByteArray(R"({"command": "tcp", "connect": "127.0.0.1:%TCP%", "bytes": "5K",
                         "payload": "prng:7", "rounds": 2, "gap-ms": 0, "interval": 0.5,
                         "csv": "rounds.csv", "junit": "report.xml"})")
        << QStringList() << "tcp" << 2 << QStringList{"rounds.csv", "report.xml"};
    // The typed --file replaces the profile's bytes key, so the JSON must name the typed payload
    // path.
    QTest::newRow("tcp, --file wins over bytes")
        << QByteArray(R"({"command": "tcp", "connect": "127.0.0.1:%TCP%", "bytes": 5000})")
        << QStringList{"--file", m_dir.filePath(QStringLiteral("payload.bin"))} << "tcp" << 1
        << QStringList();
    QTest::newRow("latency") << QByteArray(
                                    R"({"command": "latency", "peer": "127.0.0.1:%UDP%", "count": 5,
                         "interval-ms": 0, "samples": "samples.csv", "junit": "latency.xml"})")
                             << QStringList() << "latency" << 0
                             << QStringList{"samples.csv", "latency.xml"};
    QTest::newRow("sweep tcp")
        << QByteArray(R"({"command": "sweep tcp", "peer": "127.0.0.1:%TCP%", "sizes": "100,1000",
                         "rounds": 1, "csv": "sweep.csv"})")
        << QStringList() << "sweep tcp" << 0 << QStringList{"sweep.csv"};
}

void CTestCliProfile::profileRuns() {
    QFETCH(QByteArray, profile);
    QFETCH(QStringList, overrides);
    QFETCH(QString, strCommand);
    QFETCH(int, nRounds);
    QFETCH(QStringList, written);
    // QByteArray::replace works in place and returns the same array, so both placeholders are
    // replaced in the fetched copy.
    profile.replace("%TCP%", QByteArray::number(m_nTcpPort))
        .replace("%UDP%", QByteArray::number(m_nUdpPort));
    const QString strProfile = WriteProfile(profile);
    // Reports left over from an earlier row are removed first, so the size check below proves this
    // run wrote them.
    for (const QString& strName : written)
        QFile::remove(m_dir.filePath(strName));
    CCliRun run(m_dir.path());
    // From another folder: the file is found beside the profile.
    run.Start(QStringList{"run", strProfile, "--json"} + overrides);
    QVERIFY(run.Finish());
    QVERIFY2(run.ExitCode() == 0, qPrintable(run.Err()));
    const QJsonObject json = run.Json();
    QCOMPARE(json["command"].toString(), strCommand);
    if (nRounds > 0)
        QCOMPARE(json["rounds"].toArray().size(), nRounds);
    if (nRounds < 0)
        QVERIFY(json["rounds"].toArray().size() >= 1);
    // The reported file is the absolute path beside the profile, whether the profile named it
    // relatively or --file typed it.
    if (profile.contains("payload.bin") || overrides.contains(QLatin1String("--file")))
        QCOMPARE(json["file"].toString(), m_dir.filePath(QStringLiteral("payload.bin")));
    if (strCommand == QLatin1String("ping"))
        QCOMPARE(json["base"].toInt(), 0x41);
    // Every document names what its verdict was held to, a sweep's too.
    QVERIFY2(json["meta"]["limits"].toObject().contains(QLatin1String("max-mismatches")),
             qPrintable(QJsonDocument(json["meta"].toObject()).toJson()));
    // Relative report paths are the profile's, as its file is, wherever the run starts.
    for (const QString& strName : written)
        QVERIFY2(QFileInfo(m_dir.filePath(strName)).size() > 0, qPrintable(strName));
}

void CTestCliProfile::badProfileSaysWhy_data() {
    QTest::addColumn<QByteArray>("profile"); // empty: no file at all; %FIFO% or %DEVICE%
    QTest::addColumn<QStringList>("overrides");
    QTest::addColumn<QString>("strLine");
    // Empty profile: strProfile stays the path that was just removed, so the file does not exist.
    QTest::newRow("no such file") << QByteArray() << QStringList() << "cannot read it";
    // Read, either would never end.
    QTest::newRow("a FIFO") << QByteArray("%FIFO%") << QStringList()
                            << "cannot read it: it is not a regular file";
    QTest::newRow("a device") << QByteArray("%DEVICE%") << QStringList()
                              << "profile /dev/zero: cannot read it: it is not a regular file";
    // 2 << 20 is 2097152 spaces followed by "{}", which is valid JSON but twice the 1048576-byte
    // limit, so only the size can be the reason for refusal.
    QTest::newRow("larger than a MiB")
        << QByteArray(2 << 20, ' ') + "{}" << QStringList() << "larger than 1048576 bytes";
    QTest::newRow("a limit of nan")
        << QByteArray(R"({"command": "tcp", "connect": "127.0.0.1:1", "file": "payload.bin",
                         "min-echo-mbps": "nan"})")
        << QStringList() << "--min-echo-mbps: expected";
    // A relative baseline resolves against the profile's folder, so the message carries the
    // absolute path inside m_dir.
    QTest::newRow("a baseline that is not there, looked for beside the profile")
        << QByteArray(R"({"command": "tcp", "connect": "127.0.0.1:1", "file": "payload.bin",
                         "baseline": "build-41.json", "max-regression": "5%"})")
        << QStringList()
        << QStringLiteral("--baseline %1: no such file").arg(m_dir.filePath("build-41.json"));
    QTest::newRow("a key of a sweep in a latency test")
        << QByteArray(R"({"command": "latency", "peer": "127.0.0.1:1", "sizes": "1"})")
        << QStringList() << "for latency (known: ";
    QTest::newRow("not JSON") << QByteArray("{\"command\": \"tcp\",") << QStringList()
                              << "not JSON";
    QTest::newRow("not an object")
        << QByteArray("[1, 2]") << QStringList() << "expected a JSON object";
    // A missing command is reported with the list of commands it could be.
    QTest::newRow("no command") << QByteArray(R"({"file": "payload.bin"})") << QStringList()
                                << "key \"command\": expected one of tcp, udp, tcp-pattern, ping";
    QTest::newRow("unknown key") << QByteArray(R"({"command": "tcp", "round": 2})") << QStringList()
                                 << "for tcp (known: ";
    QTest::newRow("a key of another command")
        << QByteArray(R"({"command": "udp", "connect": "127.0.0.1:1"})") << QStringList()
        << "unknown key \"connect\" for udp";
    QTest::newRow("a switch that is no switch")
        << QByteArray(R"({"command": "tcp", "reconnect": "yes"})") << QStringList()
        << "key \"reconnect\": expected true or false";
    // An error in a value from the file names the file, profile.json, right after the program's
    // prefix.
    QTest::newRow("a value out of range")
        << QByteArray(R"({"command": "tcp", "connect": "127.0.0.1:1", "file": "payload.bin",
                         "rounds": 0})")
        << QStringList() << "profile.json: --rounds: expected";
    // A typed value that is wrong is the typist's, not the file's.
    QTest::newRow("an override out of range")
        << QByteArray(R"({"command": "tcp", "connect": "127.0.0.1:1", "file": "payload.bin"})")
        << QStringList{"--rounds", "0"} << "zentap-cli: --rounds: expected";
    QTest::newRow("an option of another command")
        << QByteArray(R"({"command": "tcp", "connect": "127.0.0.1:1", "file": "payload.bin"})")
        << QStringList{"--count", "3"} << "Unknown option 'count'";
}

void CTestCliProfile::badProfileSaysWhy() {
    QFETCH(QByteArray, profile);
    QFETCH(QStringList, overrides);
    QFETCH(QString, strLine);
    const QString strPath = m_dir.filePath(QStringLiteral("profile.json"));
    // Removes the previous row's profile so the missing-file row finds nothing and mkfifo does not
    // fail because the path already exists.
    QFile::remove(strPath);
    QString strProfile = strPath;
    // mkfifo returning 0 means the FIFO was created at the profile path with owner-only read and
    // write.
    if (profile == "%FIFO%")
        QCOMPARE(::mkfifo(QFile::encodeName(strPath).constData(), 0600), 0);
    else if (profile == "%DEVICE%")
        strProfile = QStringLiteral("/dev/zero");
    else if (!profile.isEmpty())
        strProfile = WriteProfile(profile);
    CCliRun run(m_dir.path());
    run.Start(QStringList{"run", strProfile} + overrides);
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 2);
    QVERIFY2(run.Err().contains(strLine), qPrintable(run.Err()));
    // Every message, whether it comes from the file or from a typed override, starts with the
    // program's own prefix.
    QVERIFY2(run.Err().startsWith(QLatin1String("zentap-cli: ")), qPrintable(run.Err()));
}

void CTestCliProfile::badProfileReportsToItsJunit_data() {
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<QStringList>("overrides");
    QTest::addColumn<QString>(
        "strReport"); // where the report goes, beside the profile; empty: none
    QTest::addColumn<QString>("strError");
    QTest::newRow("an unknown key")
        << QByteArray(R"({"command": "tcp", "round": 2, "junit": "named.xml"})") << QStringList()
        << "named.xml"
        << "for tcp (known: ";
    QTest::newRow("a value out of range")
        << QByteArray(R"({"command": "tcp", "connect": "127.0.0.1:1", "file": "payload.bin",
                         "rounds": 0, "junit": "named.xml"})")
        << QStringList() << "named.xml"
        << "--rounds: expected";
    QTest::newRow("a key of another command")
        << QByteArray(R"({"command": "latency", "peer": "127.0.0.1:1", "sizes": "1",
                         "junit": "named.xml"})")
        << QStringList() << "named.xml"
        << "for latency (known: ";
    // %DIR% is replaced with the row's own folder, so the typed report lands beside the profile
    // while named.xml must not appear.
    QTest::newRow("a typed --junit wins")
        << QByteArray(R"({"command": "tcp", "round": 2, "junit": "named.xml"})")
        << QStringList{"--junit", "%DIR%/typed.xml"} << "typed.xml"
        << "unknown key";
    // A file that is no JSON object names no report that could be trusted.
    QTest::newRow("not JSON") << QByteArray(R"({"command": "tcp", "junit": "named.xml",)")
                              << QStringList() << QString() << "not JSON";
    // A junit value of 7 is not text, so no report is written even though the other key error is
    // still reported.
    QTest::newRow("a junit that is no text")
        << QByteArray(R"({"command": "tcp", "round": 2, "junit": 7})") << QStringList() << QString()
        << "unknown key";
}

// CI reads the report the profile names even when the profile itself is what is wrong.
void CTestCliProfile::badProfileReportsToItsJunit() {
    QFETCH(QByteArray, profile);
    QFETCH(QStringList, overrides);
    QFETCH(QString, strReport);
    QFETCH(QString, strError);
    // A folder of its own, so whatever report the run writes is seen.
    QTemporaryDir beside;
    QVERIFY(beside.isValid());
    const QDir dir(beside.path());
    const QString strProfile = dir.filePath(QStringLiteral("profile.json"));
    QFile file(strProfile);
    // Written directly rather than through WriteProfile, which always targets m_dir.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(profile) == profile.size());
    file.close();
    // Each row gets a new temporary folder, so the path is only known here.
    overrides.replaceInStrings(QStringLiteral("%DIR%"), dir.path());
    // Run from the test's folder: a relative junit is the profile's, as its file is.
    CCliRun run(m_dir.path());
    run.Start(QStringList{"run", strProfile} + overrides);
    QVERIFY(run.Finish());
    QCOMPARE(run.ExitCode(), 2);
    QStringList expected{QStringLiteral("profile.json")};
    if (!strReport.isEmpty())
        expected << strReport;
    expected.sort();
    // The sorted file listing proves that exactly the expected report was written and no other.
    QCOMPARE(dir.entryList(QDir::Files, QDir::Name), expected);
    if (strReport.isEmpty())
        return;
    QFile report(dir.filePath(strReport));
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QString strXml = QString::fromUtf8(report.readAll());
    // The report marks the failure as a usage error and carries the same reason that stderr gives.
    QVERIFY2(strXml.contains(QLatin1String("type=\"usage\"")), qPrintable(strXml));
    QVERIFY2(strXml.contains(strError), qPrintable(strXml));
}

QTEST_GUILESS_MAIN(CTestCliProfile)
#include "tst_cli_profile.moc"
