/*
 * Installs the built project once into a temporary directory with cmake --install under the prefix
 * /usr, then checks the staged tree as a package build would see it. Every other slot reads files
 * below that directory through Installed, so initTestCase must succeed first; QtTest runs no
 * further tests when it fails. External checkers such as desktop-file-validate, appstreamcli and
 * man run through RunTool when HasTool finds them, and their tests are skipped otherwise. The
 * data-driven slots take their paths, icon sizes and man pages from the matching _data functions.
 */
#include "tool_run.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// Compared against the metainfo release tag, the rendered man page and the window binary's
// --version output.
const QString kVersion = QStringLiteral(ZENTAP_PROJECT_VERSION);
const QString kMetainfo = QStringLiteral("share/metainfo/") + QStringLiteral(ZENTAP_APP_ID) +
                          QStringLiteral(".metainfo.xml");

// The width and height a PNG file states in its header; an empty size when it is no PNG.
QSize PngSize(const QString& strPath) {
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A PNG starts with an 8-byte signature, then the first chunk's 4-byte length and its 4-byte
    // type at offset 12, which must be IHDR; width and height follow as big-endian 32-bit values
    // at offsets 16 and 20, so 24 bytes cover both.
    const QByteArray head = file.read(24);
    if (head.size() < 24 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return {};
    // For a 48x48 icon, bytes 16 to 19 read 00 00 00 30, giving width 48.
    return QSize(int(qFromBigEndian<quint32>(head.constData() + 16)),
                 int(qFromBigEndian<quint32>(head.constData() + 20)));
}

} // namespace

class CTestInstall : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void installedFile_data();
    void installedFile();
    void iconSize_data();
    void iconSize();
    void desktopEntryValidates();
    void metainfoValidates();
    void metainfoNamesInstalledFiles();
    void manPageRenders_data();
    void manPageRenders();
    void windowPrintsVersionWithoutDisplay();

private:
    // DESTDIR is the temporary directory and the prefix is /usr, so "bin/zentap" maps to
    // <tmp>/usr/bin/zentap.
    QString Installed(const QString& strRelative) const {
        return m_dir.filePath(QStringLiteral("usr/") + strRelative);
    }
    // Holds the staged install for the whole run; QTemporaryDir removes it on destruction by
    // default.
    QTemporaryDir m_dir;
};

// One install into a scratch DESTDIR, as a package build does it.
void CTestInstall::initTestCase() {
    QVERIFY(m_dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // cmake --install places every prefixed path under DESTDIR, so nothing is written to the real
    // /usr.
    env.insert(QStringLiteral("DESTDIR"), m_dir.path());
    const CToolRun run = RunTool(QStringLiteral(ZENTAP_CMAKE),
                                 {QStringLiteral("--install"), QStringLiteral(ZENTAP_BUILD_DIR),
                                  QStringLiteral("--prefix"), QStringLiteral("/usr")},
                                 env);
    // On failure the install's stderr becomes the test message.
    QVERIFY2(run.bFinished && run.nExitCode == 0, qPrintable(run.strErr));
}

void CTestInstall::installedFile_data() {
    QTest::addColumn<QString>("strPath");
    // Compared exactly, so data files fail if they carry an executable bit, not only binaries that
    // lack one.
    QTest::addColumn<bool>("bExecutable");
    QTest::newRow("window") << "bin/zentap" << true;
    QTest::newRow("command line") << "bin/zentap-cli" << true;
    QTest::newRow("desktop entry") << "share/applications/zentap.desktop" << false;
    QTest::newRow("metainfo") << kMetainfo << false;
    QTest::newRow("scalable icon") << "share/icons/hicolor/scalable/apps/zentap.svg" << false;
    QTest::newRow("zentap(1)") << "share/man/man1/zentap.1.gz" << false;
    QTest::newRow("zentap-cli(1)") << "share/man/man1/zentap-cli.1.gz" << false;
    QTest::newRow("completion") << "share/bash-completion/completions/zentap-cli" << false;
    QTest::newRow("copyright") << "share/doc/zentap/copyright" << false;
    QTest::newRow("changelog") << "share/doc/zentap/changelog.gz" << false;
    QTest::newRow("Grafana dashboard")
        << "share/doc/zentap/examples/zentap-dashboard.json" << false;
}

void CTestInstall::installedFile() {
    QFETCH(QString, strPath);
    QFETCH(bool, bExecutable);
    const QFileInfo info(Installed(strPath));
    QVERIFY2(info.isFile(), qPrintable(info.filePath()));
    // Catches files that were installed but are empty.
    QVERIFY(info.size() > 0);
    QCOMPARE(info.isExecutable(), bExecutable);
}

void CTestInstall::iconSize_data() {
    QTest::addColumn<int>("nSize");
    // One row per hicolor size, named for example "48x48".
    for (const int nSize : {16, 24, 32, 48, 64, 128, 256})
        QTest::addRow("%dx%d", nSize, nSize) << nSize;
}

void CTestInstall::iconSize() {
    QFETCH(int, nSize);
    const QString strPath =
        Installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/zentap.png").arg(nSize));
    // PngSize returns an empty size for a missing or non-PNG file, so those cases fail this
    // comparison too.
    QCOMPARE(PngSize(strPath), QSize(nSize, nSize));
}

void CTestInstall::desktopEntryValidates() {
    if (!HasTool(QStringLiteral("desktop-file-validate")))
        QSKIP("desktop-file-validate is missing (Debian package desktop-file-utils)");
    const CToolRun run = RunTool(QStringLiteral("desktop-file-validate"),
                                 {Installed(QStringLiteral("share/applications/zentap.desktop"))});
    QVERIFY(run.bFinished);
    // Hints are advice; errors and warnings are not.
    const QString strReport = run.strOut + run.strErr;
    // A zero exit code alone is not enough; lines marked as errors or warnings also fail, while
    // hints pass.
    QVERIFY2(run.nExitCode == 0 && !strReport.contains(QLatin1String(": error:")) &&
                 !strReport.contains(QLatin1String(": warning:")),
             qPrintable(strReport));
}

void CTestInstall::metainfoValidates() {
    if (!HasTool(QStringLiteral("appstreamcli")))
        QSKIP("appstreamcli is missing (Debian package appstream)");
    const CToolRun run =
        RunTool(QStringLiteral("appstreamcli"),
                {QStringLiteral("validate"), QStringLiteral("--no-net"), Installed(kMetainfo)});
    QVERIFY(run.bFinished);
    QVERIFY2(run.nExitCode == 0, qPrintable(run.strOut + run.strErr));
}

void CTestInstall::metainfoNamesInstalledFiles() {
    QFile file(Installed(kMetainfo));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString strText = QString::fromUtf8(file.readAll());
    const QStringList expected = {
        QStringLiteral("<launchable type=\"desktop-id\">zentap.desktop</launchable>"),
        QStringLiteral("<icon type=\"stock\">zentap</icon>"),
        QStringLiteral("<binary>zentap</binary>"),
        QStringLiteral("<binary>zentap-cli</binary>"),
        QStringLiteral("<release version=\"%1\"").arg(kVersion),
        QStringLiteral("<screenshot type=\"default\">"),
    };
    // Each missing fragment is reported by itself.
    for (const QString& strPart : expected)
        QVERIFY2(strText.contains(strPart), qPrintable(strPart));
    // The desktop id and binary that the metainfo names must also exist in the staged tree.
    QVERIFY(QFileInfo::exists(Installed(QStringLiteral("share/applications/zentap.desktop"))));
    QVERIFY(QFileInfo::exists(Installed(QStringLiteral("bin/zentap-cli"))));
}

void CTestInstall::manPageRenders_data() {
    QTest::addColumn<QString>("strPage");
    QTest::newRow("zentap(1)") << "zentap.1.gz";
    QTest::newRow("zentap-cli(1)") << "zentap-cli.1.gz";
}

void CTestInstall::manPageRenders() {
    QFETCH(QString, strPage);
    if (!HasTool(QStringLiteral("man")))
        QSKIP("man is missing (Debian package man-db)");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A fixed locale and page width keep the rendered text predictable, so section headings come
    // out as plain lines.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    const CToolRun run = RunTool(QStringLiteral("man"),
                                 {QStringLiteral("--warnings"), QStringLiteral("-l"),
                                  Installed(QStringLiteral("share/man/man1/") + strPage)},
                                 env);
    QVERIFY(run.bFinished);
    // groff reports its warnings on stderr and still succeeds: an empty stderr is the check.
    QVERIFY2(run.nExitCode == 0 && run.strErr.isEmpty(), qPrintable(run.strErr));
    for (const QString& strSection : {QStringLiteral("NAME"), QStringLiteral("SYNOPSIS"),
                                      QStringLiteral("EXIT STATUS"), QStringLiteral("EXAMPLES")})
        QVERIFY2(run.strOut.contains(QLatin1Char('\n') + strSection + QLatin1Char('\n')),
                 qPrintable(strSection));
    QVERIFY(run.strOut.contains(QStringLiteral("Zentap ") + kVersion));
}

void CTestInstall::windowPrintsVersionWithoutDisplay() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no display variables, --version must print and exit before the window binary tries to
    // open a display.
    for (const char* pszName : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(pszName));
    const CToolRun run =
        RunTool(Installed(QStringLiteral("bin/zentap")), {QStringLiteral("--version")}, env);
    QVERIFY(run.bFinished);
    QCOMPARE(run.nExitCode, 0);
    // Exact match, including the single trailing newline.
    QCOMPARE(run.strOut, QStringLiteral("zentap %1\n").arg(kVersion));
}

// Runs the tests under QCoreApplication, so the test process itself needs no display.
QTEST_GUILESS_MAIN(CTestInstall)
#include "tst_install.moc"
