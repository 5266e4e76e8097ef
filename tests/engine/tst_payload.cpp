/*
 * Tests the payload helpers and the view's loading of payload files. FillPattern writes a byte
 * pattern that wraps at 256, and CompareEcho finds the first echoed byte that differs from the
 * payload. The view tests build a CScriptedHost, queue its answers to the file, peer and count
 * prompts, drive a CZentapView through OnCommand, and read its private state through Seam. Tests
 * that send a file link a CEchoDevice first and wait on a report signal. The two-GiB case reads
 * /proc/self/status, so it needs Linux.
 */
#include "echo/echo_device.h"
#include "engine/payload.h"
#include "engine/zentap_view.h"
#include "scripted_host.h"
#include "view_rig.h"
#include "view_test_seam.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

namespace {

using CProbes = QMap<int, int>; // index -> byte

// QSignalSpy::wait returns false after this many milliseconds with no signal, which fails the
// surrounding QVERIFY.
constexpr int kRoundWaitMs = 20000;

// Each int is narrowed to char, so values up to 255 keep their low byte.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray data;
    for (int v : values)
        data.append(char(v));
    return data;
}

// The four ways a chosen path can fail to load: nothing there, a directory, a path whose parent is
// a regular file, and a file its owner may not read.
enum class BadFile { Missing, Folder, BelowAFile, NoReadPermission };

// A path that cannot be loaded, made in the host's folder.
QString MakeBadPath(CScriptedHost& host, BadFile nKind) {
    // Writing a real file first gives a folder that exists for Missing and Folder, and a regular
    // file for BelowAFile and NoReadPermission to build on.
    const QString strFile = host.WriteFile(QStringLiteral("plain.bin"), "abc");
    const QString strDir = QFileInfo(strFile).absolutePath();
    switch (nKind) {
    case BadFile::Missing:
        return strDir + QStringLiteral("/no such file.bin");
    case BadFile::Folder:
        QDir(strDir).mkdir(QStringLiteral("a folder"));
        return strDir + QStringLiteral("/a folder");
    case BadFile::BelowAFile:
        // A regular file cannot hold entries, so opening this path fails even though its parent
        // exists.
        return strFile + QStringLiteral("/inner.bin");
    case BadFile::NoReadPermission:
        // Leaves only the owner's write bit, so nobody may read the file; root ignores this, which
        // is why the test skips that row for root.
        QFile(strFile).setPermissions(QFileDevice::WriteOwner);
        return strFile;
    }
    // Reached only for a value outside the enum; an empty path is returned.
    return {};
}

// The resident memory of this process that no file backs: where a copy of a file would be.
qint64 AnonymousKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    // -1 marks the counter as unreadable; if both readings are -1, the caller's difference is 0.
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The line reads like "RssAnon:   5120 kB": mid(8) drops the label, trimmed removes the
        // padding, and the first space-separated field, 5120, is the figure in KiB.
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').value(0).toLongLong();
    }
    // The file had no RssAnon line.
    return -1;
}

} // namespace

// Registering BadFile with the meta-type system lets addColumn and QFETCH carry it.
Q_DECLARE_METATYPE(BadFile)

class CTestPayload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void fillPattern_data();
    void fillPattern();
    void compareEcho_data();
    void compareEcho();
    void cancelledDialogUnloadsAndTheNextTestAsksAgain();
    void unloadableFileIsReportedByName_data();
    void unloadableFileIsReportedByName();
    void emptyFileLoadsButNoTestRunsIt_data();
    void emptyFileLoadsButNoTestRunsIt();
    void fileBeyondTwoGiBLoadsWithoutACopy();
};

void CTestPayload::initTestCase() {
    // In test mode, QStandardPaths returns test-specific writable locations, so files the host
    // writes stay out of the user's real folders.
    QStandardPaths::setTestModeEnabled(true);
}

// Probes check chosen indexes, each holding (base + index) mod 256. From 250, index 5 is 255,
// index 6 wraps to 0, index 261 is 511 mod 256 = 255, and index 299 is 549 mod 256 = 37 = 0x25.
void CTestPayload::fillPattern_data() {
    QTest::addColumn<quint32>("nSize");
    QTest::addColumn<int>("nBase");
    QTest::addColumn<CProbes>("probes");
    QTest::newRow("300 from 250 wraps")
        << 300u << 250
        << CProbes{{0, 250}, {5, 255}, {6, 0}, {7, 1}, {261, 255}, {262, 0}, {299, 0x25}};
    QTest::newRow("size 1 is the base") << 1u << 0x41 << CProbes{{0, 0x41}};
    CProbes everyValue;
    for (int i = 0; i < 256; ++i)
        everyValue.insert(i, i);
    QTest::newRow("256 from 0 holds every value once") << 256u << 0 << everyValue;
}

void CTestPayload::fillPattern() {
    QFETCH(quint32, nSize);
    QFETCH(int, nBase);
    QFETCH(CProbes, probes);
    // One guard byte past the end shows nothing is written beyond the size.
    QByteArray buffer(qsizetype(nSize) + 1, char(0x5A));
    // The base is passed as a single byte, so it must lie in 0..255.
    FillPattern(buffer.data(), nSize, std::uint8_t(nBase));
    for (auto it = probes.cbegin(); it != probes.cend(); ++it)
        QCOMPARE(int(std::uint8_t(buffer.at(it.key()))), it.value());
    QCOMPARE(buffer.back(), char(0x5A));
}

// CompareEcho gives the index in received of the first byte that differs from payload[nOffset +
// index], or -1. Bytes past the payload's end are never compared. For example, at offset 6 only
// {7, 8} remain, so in {7, 9, 99, 99} index 1 is bad and the 99s are ignored.
void CTestPayload::compareEcho_data() {
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<quint32>("nOffset");
    QTest::addColumn<qsizetype>("nFirstBad");
    const QByteArray payload = Bytes({1, 2, 3, 4, 5, 6, 7, 8});
    QTest::newRow("all match") << Bytes({3, 4, 5}) << payload << 2u << qsizetype(-1);
    QTest::newRow("first difference only")
        << Bytes({3, 4, 9, 6, 9}) << payload << 2u << qsizetype(2);
    QTest::newRow("first byte differs") << Bytes({0, 2}) << payload << 0u << qsizetype(0);
    QTest::newRow("last payload byte differs")
        << Bytes({7, 9, 99, 99}) << payload << 6u << qsizetype(1);
    QTest::newRow("nothing past the payload's end")
        << Bytes({7, 8, 99, 99}) << payload << 6u << qsizetype(-1);
    QTest::newRow("received shorter than the rest") << Bytes({1}) << payload << 0u << qsizetype(-1);
    QTest::newRow("offset at the end") << Bytes({1, 2}) << payload << 8u << qsizetype(-1);
    // 4000000000 fits in quint32 but not in a signed 32-bit int, so a signed sum would wrap.
    QTest::newRow("offset beyond the payload")
        << Bytes({1, 2}) << payload << 4000000000u << qsizetype(-1);
    QTest::newRow("nothing received") << QByteArray() << payload << 3u << qsizetype(-1);
    QTest::newRow("empty payload") << Bytes({1}) << QByteArray() << 0u << qsizetype(-1);
}

void CTestPayload::compareEcho() {
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, payload);
    QFETCH(quint32, nOffset);
    QFETCH(qsizetype, nFirstBad);
    QCOMPARE(CompareEcho(received, payload, nOffset), nFirstBad);
}

// A second open that gets no answer drops the loaded file without a message box. A later file test
// that finds nothing loaded asks for a file again, which is the third ask, and sends that file.
void CTestPayload::cancelledDialogUnloadsAndTheNextTestAsksAgain() {
    CScriptedHost host;
    CZentapView view(host, &host);
    host.AnswerFile(TestBytes(500));
    view.OnCommand(ID_FILE_OPEN);
    QVERIFY(Seam(view).m_bFileLoaded);
    QCOMPARE(Seam(view).m_nFileSize, 500u);

    view.OnCommand(ID_FILE_OPEN); // no answer queued: cancelled

    QCOMPARE(host.m_nFileAsked, 2);
    QVERIFY(!Seam(view).m_bFileLoaded);
    QVERIFY(Seam(view).m_hFileData.isEmpty());
    QVERIFY(host.m_boxes.isEmpty());

    CEchoDevice device;
    QVERIFY(LinkToDevice(view, host, device, false));
    const QByteArray second = TestBytes(700, 3);
    host.AnswerFile(second);
    // Reported carries each round's figures, and the spy records every emission for the checks
    // below.
    CRoundReports reports(view);
    QSignalSpy reported(&reports, &CRoundReports::Reported);
    view.OnCommand(ID_TCP_FILE_TEST);
    // The file prompt runs inside OnCommand, before any waiting, so the count is already 3.
    QCOMPARE(host.m_nFileAsked, 3);
    QVERIFY(reported.wait(kRoundWaitMs));
    QCOMPARE(Seam(view).m_hFileData, second);
    // The report's third argument is 700, the second file's size and not the first file's 500.
    QCOMPARE(reported.at(0).at(2).toUInt(), 700u);
    // The device echoed exactly 700 bytes, so only the second file went over the link.
    QCOMPARE(device.TcpBytesEchoed(), 700);
}

void CTestPayload::unloadableFileIsReportedByName_data() {
    QTest::addColumn<BadFile>("nKind");
    QTest::newRow("missing") << BadFile::Missing;
    QTest::newRow("folder") << BadFile::Folder;
    QTest::newRow("path below a file") << BadFile::BelowAFile;
    QTest::newRow("no read permission") << BadFile::NoReadPermission;
}

void CTestPayload::unloadableFileIsReportedByName() {
    QFETCH(BadFile, nKind);
    if (nKind == BadFile::NoReadPermission && ::geteuid() == 0)
        QSKIP("This user reads files whatever their permissions.");
    CScriptedHost host;
    CZentapView view(host, &host);
    // A good file is loaded first, so the test shows that a failed load also drops what was loaded
    // before.
    host.AnswerFile(TestBytes(100));
    view.OnCommand(ID_FILE_OPEN);
    QVERIFY(Seam(view).m_bFileLoaded);
    const QString strBad = MakeBadPath(host, nKind);
    // The bad path is queued as the dialog's answer as it stands.
    host.m_fileAnswers.push_back(strBad);

    view.OnCommand(ID_FILE_OPEN);

    QCOMPARE(host.m_boxes.size(), 1);
    // The box must name the path. QVERIFY2 prints the box text if it does not.
    QVERIFY2(host.m_boxes.at(0).strText.contains(strBad), qPrintable(host.m_boxes.at(0).strText));
    QVERIFY(!Seam(view).m_bFileLoaded);
    QVERIFY(Seam(view).m_hFileData.isEmpty());
}

// Each command that sends the loaded file: three over TCP and two over UDP.
void CTestPayload::emptyFileLoadsButNoTestRunsIt_data() {
    QTest::addColumn<unsigned>("nCommand");
    QTest::addColumn<bool>("bTcp");
    QTest::newRow("TCP file test") << unsigned(ID_TCP_FILE_TEST) << true;
    QTest::newRow("TCP repeat test") << unsigned(ID_TCP_REPEAT_TEST) << true;
    QTest::newRow("infinite test over TCP") << unsigned(ID_INFINITE_TEST) << true;
    QTest::newRow("UDP file test") << unsigned(ID_UDP_FILE_TEST) << false;
    QTest::newRow("UDP repeat test") << unsigned(ID_UDP_REPEAT_TEST) << false;
}

void CTestPayload::emptyFileLoadsButNoTestRunsIt() {
    QFETCH(unsigned, nCommand);
    QFETCH(bool, bTcp);
    CScriptedHost host;
    CZentapView view(host, &host);
    CEchoDevice device;
    // An empty file loads without any box, but each test command then refuses it.
    const QString strEmpty = host.WriteFile(QStringLiteral("empty.bin"), QByteArray());
    host.m_fileAnswers.push_back(strEmpty);
    view.OnCommand(ID_FILE_OPEN);
    QVERIFY(Seam(view).m_bFileLoaded);
    QCOMPARE(Seam(view).m_nFileSize, 0u);
    QVERIFY(host.m_boxes.isEmpty());
    if (bTcp) {
        QVERIFY(LinkToDevice(view, host, device, false));
    } else {
        // BindUdp returns the device's port, or 0 on failure. AnswerPeer queues that port for the
        // view's peer prompt.
        const quint16 nUdpPort = device.BindUdp();
        QVERIFY(nUdpPort != 0);
        host.AnswerPeer(nUdpPort);
    }
    // Boxes from linking are cleared, so only the box the command shows is counted.
    host.m_boxes.clear();
    // A count of 3 is queued in case the command asks for one. The checks below still require that
    // no round starts.
    host.m_countAnswers.push_back({3});

    view.OnCommand(nCommand);

    QCOMPARE(host.m_boxes.size(), 1);
    QVERIFY2(host.m_boxes.at(0).strText.contains(strEmpty), qPrintable(host.m_boxes.at(0).strText));
    // The empty file stays loaded, so the command does not ask for another.
    QCOMPARE(host.m_nFileAsked, 1);
    QVERIFY(!Seam(view).m_bSending);
    QVERIFY(!Seam(view).m_bRoundPending);
    QVERIFY(!Seam(view).m_bInfinite);
    QCOMPARE(Seam(view).m_nRepeatLeft, 0);
    // Neither side of the device received anything, so the refusal comes before any send.
    QCOMPARE(device.DatagramsReceived(), 0);
    QCOMPARE(device.TcpBytesEchoed(), 0);
}

void CTestPayload::fileBeyondTwoGiBLoadsWithoutACopy() {
    // Sparse: no disk, and no memory unless the load copies it. Past 2^31, where a signed
    // 32-bit size would break.
    const qint64 nSize = (qint64(1) << 31) + 4097;
    CScriptedHost host;
    const QString strPath = host.WriteFile(QStringLiteral("sparse.bin"), QByteArray());
    QFile file(strPath);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Growing the empty file by resize leaves a hole that the filesystem need not store.
    QVERIFY(file.resize(nSize));
    QVERIFY(file.seek(nSize - 3));
    // The last three bytes hold "end", so the test can check that the mapped tail is real file
    // content.
    QCOMPARE(file.write("end"), 3);
    file.close();
    CZentapView view(host, &host);
    // The baseline is read before the load, with the file already closed.
    const qint64 nAnonBefore = AnonymousKiB();
    host.m_fileAnswers.push_back(strPath);

    view.OnCommand(ID_FILE_OPEN);

    QVERIFY(host.m_boxes.isEmpty());
    QVERIFY(Seam(view).m_bFileLoaded);
    // m_nFileSize is a quint32, which holds 2147487745 without loss.
    QCOMPARE(Seam(view).m_nFileSize, quint32(nSize));
    QCOMPARE(Seam(view).m_hFileData.size(), nSize);
    // The length 4 is needed because the literal begins with a NUL; that byte is part of the hole
    // before "end".
    QCOMPARE(Seam(view).m_hFileData.right(4), QByteArray("\0end", 4));
    QCOMPARE(Seam(view).m_hFileData.at(0), '\0');
    // The pages are the page cache's; a copy would have taken two GiB of the process's own.
    QVERIFY2(AnonymousKiB() - nAnonBefore < 64 * 1024,
             qPrintable(QStringLiteral("%1 KiB more").arg(AnonymousKiB() - nAnonBefore)));
}

QTEST_GUILESS_MAIN(CTestPayload)
#include "tst_payload.moc"
