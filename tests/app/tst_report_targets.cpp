#include "app/main_frame.h"
#include "app/results_panel.h"
#include "app/zentap_app.h"
#include "cli_run.h"
#include "echo_steps.h"
#include "view/run_profile.h"

#include <QDir>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

// Every report Zentap writes, aimed at every kind of place a user can name: what was there
// is still there afterwards (a pipe stays a pipe, a device a device), and the exit status,
// the JSON and the message agree on whether the report was kept.

namespace {

enum class ETarget { File, MissingDir, Directory, NullDevice, Fifo, UnreadFifo, FullDevice };
enum class EWriter {
    Junit,      // tcp --junit
    Csv,        // tcp --csv
    Samples,    // latency --samples
    JsonStream, // tcp --json-stream, stdout sent to the target
    SweepCsv,   // sweep tcp --csv
    ExportCsv,  // the results panel's exports
    ExportJson,
    ExportPng,
    ExportSvg,
    Profile // File > Save Profile's writer
};

bool IsCli(EWriter nWriter) {
    return nWriter <= EWriter::SweepCsv;
}

// The file type bits of what is at strPath; 0 when nothing is.
mode_t TypeAt(const QString& strPath) {
    struct stat st {};
    return ::lstat(QFile::encodeName(strPath).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// The last JSON object of a stream.
QJsonObject LastLine(const QByteArray& stream) {
    const QList<QByteArray> lines = stream.trimmed().split('\n');
    return QJsonDocument::fromJson(lines.last()).object();
}

// The reading end of a FIFO target, drained on a thread of its own, since a chart is more
// than a pipe holds and the window writes it on the test's own thread.
class CFifoDrain {
public:
    explicit CFifoDrain(int nFd) : m_thread([this, nFd] { Run(nFd); }) {}
    ~CFifoDrain() {
        m_bStop = true;
        m_thread.join();
    }
    // True once a writer has written and closed its end.
    bool Done() const { return m_bDone; }
    QByteArray Data() {
        std::lock_guard lock(m_mutex);
        return m_data;
    }

private:
    void Run(int nFd) {
        char buffer[65536];
        while (!m_bStop && !m_bDone) {
            const ssize_t n = ::read(nFd, buffer, sizeof buffer);
            if (n > 0) {
                std::lock_guard lock(m_mutex);
                m_data.append(buffer, n);
                continue;
            }
            // No writer yet (0), or one that has not written yet (EAGAIN).
            std::lock_guard lock(m_mutex);
            if (n == 0 && !m_data.isEmpty())
                m_bDone = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::mutex m_mutex;
    QByteArray m_data;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bDone{false};
    std::thread m_thread;
};

} // namespace

Q_DECLARE_METATYPE(ETarget)
Q_DECLARE_METATYPE(EWriter)

class TestReportTargets : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void reportKeepsItsTargetAndTellsTheTruth_data();
    void reportKeepsItsTargetAndTellsTheTruth();

private:
    // Makes the target; false (with the test skipped) where this machine cannot.
    bool MakeTarget(ETarget nTarget, const QString& strPath);
    // Runs the writer at strPath: the exit status (or, in the window, 0 or 2 for its error
    // text), the JSON it printed, and its messages.
    int Write(EWriter nWriter, const QString& strPath, QJsonObject& json, QString& strMessages);

    std::unique_ptr<QTemporaryDir> m_pHome; // the command line's settings, the payload
    std::unique_ptr<QTemporaryDir> m_pDir;  // the targets of one case
    std::unique_ptr<CZentapApp> m_pApp;
    QString m_strPayload;
    CEchoDevice m_tcp;
    CEchoDevice m_udp;
    quint16 m_nTcpPort = 0;
    quint16 m_nUdpPort = 0;
    int m_nFifo = -1; // the test's end of a FIFO target, open before the writer's
    std::unique_ptr<CFifoDrain> m_pDrain;
};

void TestReportTargets::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    m_pHome = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pHome->isValid());
    m_strPayload = m_pHome->filePath(QStringLiteral("payload.bin"));
    QFile payload(m_strPayload);
    QVERIFY(payload.open(QIODevice::WriteOnly));
    QCOMPARE(payload.write(TestBytes(20000)), qint64(20000));
    payload.close();
    m_nTcpPort = StartEcho(m_tcp, true);
    m_nUdpPort = StartEcho(m_udp, false);
    QVERIFY(m_nTcpPort != 0 && m_nUdpPort != 0);
    m_pApp = std::make_unique<CZentapApp>(m_pHome->filePath(QStringLiteral("zentap.ini")));
    QVERIFY(m_pApp->InitInstance({}));
}

void TestReportTargets::cleanupTestCase() {
    m_pApp.reset();
}

void TestReportTargets::init() {
    m_pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pDir->isValid());
}

void TestReportTargets::cleanup() {
    m_pDrain.reset();
    if (m_nFifo >= 0)
        ::close(m_nFifo);
    m_nFifo = -1;
    m_pDir.reset();
}

bool TestReportTargets::MakeTarget(ETarget nTarget, const QString& strPath) {
    const QByteArray path = QFile::encodeName(strPath);
    switch (nTarget) {
    case ETarget::File: {
        QFile file(strPath);
        return file.open(QIODevice::WriteOnly) && file.write("what was there\n") == 15;
    }
    case ETarget::MissingDir:
        return true;
    case ETarget::Directory:
        return QDir().mkdir(strPath);
    case ETarget::NullDevice:
    case ETarget::FullDevice:
        // Copies of /dev/null's and /dev/full's numbers, so /dev itself is never at stake.
        if (::mknod(path.constData(), S_IFCHR | 0666,
                    nTarget == ETarget::NullDevice ? makedev(1, 3) : makedev(1, 7)) != 0) {
            qWarning("mknod: %s", std::strerror(errno));
            return false;
        }
        return true;
    case ETarget::UnreadFifo:
        return ::mkfifo(path.constData(), 0600) == 0;
    case ETarget::Fifo:
        if (::mkfifo(path.constData(), 0600) != 0)
            return false;
        // The reader is there first, as a CI pipe's would be.
        m_nFifo = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
        if (m_nFifo < 0)
            return false;
        m_pDrain = std::make_unique<CFifoDrain>(m_nFifo);
        return true;
    }
    return false;
}

int TestReportTargets::Write(EWriter nWriter, const QString& strPath, QJsonObject& json,
                             QString& strMessages) {
    const QString strTcp = QStringLiteral("127.0.0.1:%1").arg(m_nTcpPort);
    const QStringList tcp{"tcp",      "--connect", strTcp,     "--file", m_strPayload,
                          "--rounds", "2",         "--gap-ms", "0"};
    if (IsCli(nWriter)) {
        QStringList args;
        switch (nWriter) {
        case EWriter::Junit:
            args = tcp + QStringList{"--json", "--junit", strPath};
            break;
        case EWriter::Csv:
            args = tcp + QStringList{"--json", "--csv", strPath};
            break;
        case EWriter::Samples:
            args = {"latency", "--peer", QStringLiteral("127.0.0.1:%1").arg(m_nUdpPort),
                    "--count", "20",     "--interval-ms",
                    "0",       "--json", "--samples",
                    strPath};
            break;
        case EWriter::JsonStream:
            args = tcp + QStringList{"--json-stream"};
            break;
        default:
            args = {"sweep",    "tcp", "--peer", strTcp,  "--sizes", "100,1000",
                    "--rounds", "1",   "--json", "--csv", strPath};
            break;
        }
        CCliRun run(m_pHome->path());
        if (nWriter == EWriter::JsonStream)
            run.SetStdoutFile(strPath);
        run.Start(args);
        if (!run.Finish())
            return -1;
        json = run.Json();
        strMessages = run.Err();
        return run.ExitCode();
    }
    CResultsPanel& panel = m_pApp->GetMainFrame()->GetResultsPanel();
    switch (nWriter) {
    case EWriter::ExportCsv:
        strMessages = panel.ExportCsv(strPath);
        break;
    case EWriter::ExportJson:
        strMessages = panel.ExportJson(strPath);
        break;
    case EWriter::ExportPng:
    case EWriter::ExportSvg:
        strMessages = panel.ExportChart(strPath);
        break;
    default: {
        CRunProfile profile;
        profile.strCommand = QStringLiteral("tcp");
        profile.Set(QStringLiteral("connect"), strTcp);
        profile.Set(QStringLiteral("file"), m_strPayload);
        strMessages = WriteTestProfile(strPath, profile);
        break;
    }
    }
    return strMessages.isEmpty() ? 0 : 2;
}

void TestReportTargets::reportKeepsItsTargetAndTellsTheTruth_data() {
    QTest::addColumn<EWriter>("nWriter");
    QTest::addColumn<ETarget>("nTarget");
    const QList<QPair<const char*, EWriter>> writers{
        {"tcp --junit", EWriter::Junit},         {"tcp --csv", EWriter::Csv},
        {"latency --samples", EWriter::Samples}, {"tcp --json-stream", EWriter::JsonStream},
        {"sweep --csv", EWriter::SweepCsv},      {"export csv", EWriter::ExportCsv},
        {"export json", EWriter::ExportJson},    {"export png", EWriter::ExportPng},
        {"export svg", EWriter::ExportSvg},      {"save profile", EWriter::Profile}};
    const QList<QPair<const char*, ETarget>> targets{{"regular file", ETarget::File},
                                                     {"missing directory", ETarget::MissingDir},
                                                     {"directory", ETarget::Directory},
                                                     {"null device", ETarget::NullDevice},
                                                     {"FIFO", ETarget::Fifo},
                                                     {"FIFO nobody reads", ETarget::UnreadFifo},
                                                     {"full device", ETarget::FullDevice}};
    for (const auto& [pszWriter, nWriter] : writers) {
        for (const auto& [pszTarget, nTarget] : targets) {
            // The shell, not Zentap, opens a stdout: it has no directory case of its own, and
            // it waits for a FIFO's reader.
            if (nWriter == EWriter::JsonStream &&
                (nTarget == ETarget::MissingDir || nTarget == ETarget::Directory ||
                 nTarget == ETarget::UnreadFifo))
                continue;
            QTest::addRow("%s, %s", pszWriter, pszTarget) << nWriter << nTarget;
        }
    }
}

void TestReportTargets::reportKeepsItsTargetAndTellsTheTruth() {
    QFETCH(EWriter, nWriter);
    QFETCH(ETarget, nTarget);
    // The chart's format is named by its suffix, whatever kind of place the name is.
    const QString strName = nWriter == EWriter::ExportSvg   ? QStringLiteral("report.svg")
                            : nWriter == EWriter::ExportPng ? QStringLiteral("report.png")
                                                            : QStringLiteral("report");
    const QString strPath = nTarget == ETarget::MissingDir
                                ? m_pDir->filePath(QStringLiteral("missing/") + strName)
                                : m_pDir->filePath(strName);
    if (!MakeTarget(nTarget, strPath))
        QSKIP("this machine cannot make the target (mknod needs root)");
    const mode_t nTypeBefore = TypeAt(strPath);

    QJsonObject json;
    QString strMessages;
    const int nExit = Write(nWriter, strPath, json, strMessages);
    const bool bKept =
        nTarget == ETarget::File || nTarget == ETarget::NullDevice || nTarget == ETarget::Fifo;
    QVERIFY2(nExit == (bKept ? 0 : 2), qPrintable(strMessages));

    // What was there is what is there: never renamed over, never created in its place.
    QCOMPARE(TypeAt(strPath), nTypeBefore);
    if (nTarget == ETarget::File) {
        QFile file(strPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray report = file.readAll();
        QVERIFY(!report.isEmpty() && !report.startsWith("what was there"));
        if (nWriter == EWriter::JsonStream)
            json = LastLine(report);
    }
    if (nTarget == ETarget::Fifo) {
        QTRY_VERIFY2(m_pDrain->Done(), "the FIFO's reader got nothing");
        if (nWriter == EWriter::JsonStream)
            json = LastLine(m_pDrain->Data());
    }
    QCOMPARE(QDir(m_pDir->path())
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             nTarget == ETarget::MissingDir ? QStringList() : QStringList{strName});
    if (!IsCli(nWriter))
        return;
    if (nWriter == EWriter::JsonStream) {
        if (!bKept) {
            QVERIFY2(strMessages.contains(QLatin1String("cannot write to stdout")),
                     qPrintable(strMessages));
            return;
        }
        if (json.isEmpty())
            return; // the null device kept nothing to read back
        QCOMPARE(json["type"].toString(), QStringLiteral("end"));
        QCOMPARE(json["exit_status"].toInt(), nExit);
    }
    // The JSON says what the exit status says, with the reason.
    QVERIFY2(!json.isEmpty(), qPrintable(strMessages));
    QCOMPARE(json["ok"].toBool(), bKept);
    if (!bKept) {
        const QString strError = json["error"].toString();
        QVERIFY2(strError.startsWith(QLatin1String("cannot write --")), qPrintable(strError));
        QVERIFY2(strMessages.contains(strError.section(QLatin1Char(':'), 0, 0)),
                 qPrintable(strMessages));
    }
    // A place that could never take the report is refused before any round runs.
    if (nWriter != EWriter::Samples && nWriter != EWriter::SweepCsv &&
        (nTarget == ETarget::MissingDir || nTarget == ETarget::Directory))
        QCOMPARE(json["rounds"].toArray().size(), 0);
    if (nWriter == EWriter::SweepCsv &&
        (nTarget == ETarget::MissingDir || nTarget == ETarget::Directory))
        QCOMPARE(json["rows"].toArray().size(), 0);
}

QTEST_MAIN(TestReportTargets)
#include "tst_report_targets.moc"
