/*
 * Feeds the view unusable input and checks how it reacts. The cases are test files that cannot be
 * used for a UDP file test, malformed calibration values in the settings, and settings that cannot
 * be written. Each bad file must produce exactly one explaining box, leave nothing sending,
 * pending or shown, and keep the UDP socket closed, after which a fresh UDP round must run. Each
 * calibration value must leave a positive rate and round figures free of infinities and NaN.
 */
#include "view_rig.h"
#include "view_test_seam.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <sys/stat.h>

namespace {

// What the user chooses as the test file.
enum class Choice { Missing, Folder, Unreadable, Empty, Fifo, DevZero };

// A host whose settings live in a file of the test's choosing.
class CStoreHost : public CScriptedHost {
public:
    explicit CStoreHost(const QString& strIniPath) : m_store(strIniPath) {}
    // The view reads and writes this profile, whose ini file sits at the path the test chose.
    CProfile& GetProfile() override { return m_store; }

private:
    CProfile m_store;
};

// Report arguments 3 to 6 must each be finite and not negative.
bool IsFinite(const QList<QVariant>& report) {
    for (int i : {3, 4, 5, 6}) {
        if (!std::isfinite(report.at(i).toDouble()) || report.at(i).toDouble() < 0)
            return false;
    }
    return true;
}

} // namespace

// Registering Choice lets it serve as a QTest data column.
Q_DECLARE_METATYPE(Choice)

class CTestBadInput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void badFile_data();
    void badFile();
    void badCalibration_data();
    void badCalibration();
    void unwritableStore_data();
    void unwritableStore();
};

void CTestBadInput::badFile_data() {
    QTest::addColumn<Choice>("choice");
    QTest::addColumn<QString>("strBox"); // %1 is the chosen path
    // Whether the view marks a file as loaded: only the empty file counts as loaded, though it is
    // still refused.
    QTest::addColumn<bool>("bLoaded");
    QTest::newRow("file gone before loading")
        << Choice::Missing << QStringLiteral("Cannot open %1: No such file or directory") << false;
    QTest::newRow("folder chosen")
        << Choice::Folder << QStringLiteral("Cannot open %1: it is a folder, not a file") << false;
    QTest::newRow("unreadable file")
        << Choice::Unreadable << QStringLiteral("Cannot open %1: Permission denied") << false;
    // Opening a pipe would block for good; a device has no size to read.
    const QString strNotRegular =
        QStringLiteral("Cannot open %1: it is not a regular file (a pipe, device or socket)");
    QTest::newRow("named pipe") << Choice::Fifo << strNotRegular << false;
    QTest::newRow("/dev/zero") << Choice::DevZero << strNotRegular << false;
    QTest::newRow("empty file") << Choice::Empty
                                << QStringLiteral(
                                       "%1 is empty: a test file needs at least one byte")
                                << true;
}

// A file that cannot be used ends the test before anything is sent, says why, and the
// next test with a good file runs.
void CTestBadInput::badFile() {
    QFETCH(Choice, choice);
    QFETCH(QString, strBox);
    QFETCH(bool, bLoaded);

    CViewRig rig;
    QTemporaryDir dir;
    // The Missing case uses this path as it is, never created.
    QString strPath = dir.filePath(QStringLiteral("chosen.bin"));
    if (choice == Choice::Folder) {
        strPath = dir.path();
    } else if (choice == Choice::Fifo) {
        // Creates a named pipe at the chosen path with owner-only read and write permissions.
        QVERIFY(::mkfifo(QFile::encodeName(strPath).constData(), 0600) == 0);
    } else if (choice == Choice::DevZero) {
        strPath = QStringLiteral("/dev/zero");
    } else if (choice == Choice::Unreadable || choice == Choice::Empty) {
        // Unreadable gets 1000 bytes and Empty gets none.
        QFile file(strPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (choice == Choice::Unreadable)
            file.write(TestBytes(1000));
        file.close();
    }
    if (choice == Choice::Unreadable) {
        // Clears every permission bit. A user who can still read the file, as root can, makes the
        // case meaningless, so it is skipped.
        QVERIFY(QFile::setPermissions(strPath, QFileDevice::Permissions()));
        if (QFileInfo(strPath).isReadable())
            QSKIP("this user reads any file (root)");
    }

    CEchoDevice device;
    const quint16 nPort = StartEcho(device, false);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    // The host answers the peer prompt with the echo port and the file prompt with the chosen
    // path.
    rig.m_host.AnswerPeer(nPort);
    rig.m_host.m_fileAnswers.push_back(strPath);
    rig.m_view.OnCommand(ID_UDP_FILE_TEST);

    // Exactly one box is shown, with the chosen path filled into the expected text.
    QCOMPARE(rig.m_host.BoxTexts(), QStringList{strBox.arg(strPath)});
    QCOMPARE(Seam(rig.m_view).m_bFileLoaded, bLoaded);
    QVERIFY(!Seam(rig.m_view).m_bSending);
    QVERIFY(!Seam(rig.m_view).m_bRoundPending);
    QVERIFY(!rig.m_host.m_bProgressVisible);
    QCOMPARE(Seam(rig.m_view).m_sockUdp.GetState(), CMSWinsockControl::sckClosed);
    // The bad file's box is cleared so the fresh round starts from an empty list.
    rig.m_host.m_boxes.clear();
    rig.CheckFreshUdpRound();
}

void CTestBadInput::badCalibration_data() {
    QTest::addColumn<QString>("strLow");
    QTest::addColumn<QString>("strHigh");
    QTest::addColumn<quint64>("nTicksPerSec"); // what the view takes, 0: its own estimate
    QTest::newRow("low not a number") << QStringLiteral("abc") << QStringLiteral("0") << 0ull;
    QTest::newRow("high not a number")
        << QStringLiteral("3000000000") << QStringLiteral("x1") << 0ull;
    QTest::newRow("zero rate") << QStringLiteral("0") << QStringLiteral("0") << 0ull;
    // 999999 is one short of a million ticks per second, which is below one tick per microsecond,
    // so the view rejects it.
    QTest::newRow("below one tick per microsecond")
        << QStringLiteral("999999") << QStringLiteral("0") << 0ull;
    QTest::newRow("negative") << QStringLiteral("-5") << QStringLiteral("0") << 0ull;
    QTest::newRow("low past 32 bits")
        << QStringLiteral("99999999999") << QStringLiteral("0") << 0ull;
    // A null low string leaves the low key unwritten.
    QTest::newRow("only one key") << QString() << QStringLiteral("1") << 0ull;
    QTest::newRow("all bits set") << QStringLiteral("4294967295") << QStringLiteral("4294967295")
                                  << 0ull;
    // High 1 and low 0 give 1 × 2^32 + 0 = 4294967296 ticks per second, which is the one row the
    // view accepts.
    QTest::newRow("sound, in the high word")
        << QStringLiteral("0") << QStringLiteral("1") << 4294967296ull;
}

// Whatever the settings hold, the figures of a round are finite.
void CTestBadInput::badCalibration() {
    QFETCH(QString, strLow);
    QFETCH(QString, strHigh);
    QFETCH(quint64, nTicksPerSec);

    CViewRig rig;
    // This is the estimate the view made when it was constructed, before it read any settings.
    const quint64 nEstimate = Seam(rig.m_view).m_nTicksPerSec;
    QVERIFY(nEstimate > 0);
    const QString kSection = QStringLiteral("Zentap");
    if (!strLow.isNull())
        rig.m_host.GetProfile().WriteProfileString(kSection, QStringLiteral("CPUTICK_LOW"), strLow);
    rig.m_host.GetProfile().WriteProfileString(kSection, QStringLiteral("CPUTICK_HIGH"), strHigh);
    // Reads the calibration keys just written.
    rig.m_view.OnInitialUpdate();

    // An expected rate of zero means the stored values were refused and the estimate stays.
    QCOMPARE(Seam(rig.m_view).m_nTicksPerSec, nTicksPerSec ? nTicksPerSec : nEstimate);
    QVERIFY(std::isfinite(Seam(rig.m_view).m_dTicksPerUs));
    QVERIFY(Seam(rig.m_view).m_dTicksPerUs >= 1);
    RIG_CHECK(rig.CheckFreshUdpRound());
    QVERIFY(IsFinite(rig.m_reported.last()));
    const QString strLog = rig.m_host.GetLogText();
    // The log must not print infinite or NaN figures in any letter case.
    QVERIFY2(!strLog.contains(QStringLiteral("inf"), Qt::CaseInsensitive) &&
                 !strLog.contains(QStringLiteral("nan"), Qt::CaseInsensitive),
             qPrintable(strLog));
}

void CTestBadInput::unwritableStore_data() {
    QTest::addColumn<bool>("bReadOnlyFolder"); // else the folder's name is taken by a file
    QTest::newRow("folder name taken by a file") << false;
    QTest::newRow("read-only folder") << true;
}

// The calibration command measures, shows its figure and keeps it for the session, even
// when the settings cannot be written; the user learns that it was not stored.
void CTestBadInput::unwritableStore() {
    QFETCH(bool, bReadOnlyFolder);

    QTemporaryDir dir;
    QString strIni;
    if (bReadOnlyFolder) {
        const QString strFolder = dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(strFolder));
        // Owner read and execute only, so no ini file can be created inside the folder.
        QVERIFY(QFile::setPermissions(strFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        if (QFileInfo(strFolder).isWritable())
            QSKIP("this user writes into any folder (root)");
        strIni = strFolder + QStringLiteral("/zentap.ini");
    } else {
        const QString strFile = dir.filePath(QStringLiteral("settings"));
        QFile file(strFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The ini path lies under a regular file, so no folder can be made for it.
        strIni = strFile + QStringLiteral("/zentap.ini");
    }

    CStoreHost host(strIni);
    CZentapView view(host, &host);
    view.OnInitialUpdate();
    QSignalSpy finished(&view, &CZentapView::CalibrationFinished);
    // The calibration command ends by emitting CalibrationFinished, and its first argument false
    // means the figure was not stored.
    view.OnCommand(ID_CPU_TICK);

    QVERIFY(finished.wait(15000));
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    // Two boxes follow: the measured figure first, then the notice that storing it failed.
    QCOMPARE(host.m_boxes.size(), 2);
    QVERIFY2(host.m_boxes[0].strText.startsWith(QStringLiteral("SystemClock=")),
             qPrintable(host.m_boxes[0].strText));
    QCOMPARE(host.m_boxes[1].strText,
             QStringLiteral("Cannot store the calibration in %1: it holds until Zentap closes")
                 .arg(strIni));
    QVERIFY(!Seam(view).m_bCalibrating);
    QVERIFY(Seam(view).m_nTicksPerSec > 0);
    QVERIFY(Seam(view).m_dTicksPerUs >= 1);
    // Restores the owner's write permission so QTemporaryDir can remove the folder.
    if (bReadOnlyFolder)
        QFile::setPermissions(QFileInfo(strIni).path(), QFileDevice::ReadOwner |
                                                            QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner);
}

QTEST_GUILESS_MAIN(CTestBadInput)
#include "tst_bad_input.moc"
