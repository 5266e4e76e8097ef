/*
 * Maps many files at once with CFileMapping, then shortens on disk every file except the last.
 * Reading each mapping must give the bytes that survived followed by zeros, and the mapping must
 * report the change and the new size. The last file is never cut and must read whole with no
 * change reported, so a cut under one mapping must not mark another. One row releases every other
 * mapping before the cuts to check that the rest are still covered.
 */
#include "engine/file_mapping.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>
#include <vector>

namespace {

struct CMapped {
    std::unique_ptr<CFileMapping> pMap;
    QString strPath;
    char cFill;
};

} // namespace

class CTestFileMapping : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyMappingSurvivesItsFileCut_data();
    void everyMappingSurvivesItsFileCut();
};

void CTestFileMapping::everyMappingSurvivesItsFileCut_data() {
    // Cuts are placed relative to the page size: inside the second page (nPage + 100), on a
    // boundary (2 * nPage) and inside the first page (nPage / 2).
    const qint64 nPage = sysconf(_SC_PAGESIZE);
    QTest::addColumn<int>("nMappings");
    QTest::addColumn<qint64>("nCut");
    QTest::addColumn<bool>("bReleaseEveryOther");
    // More mappings at once than any fixed table would have held.
    QTest::newRow("nine, cut to nothing") << 9 << qint64(0) << false;
    QTest::newRow("nine, cut mid-page") << 9 << nPage + 100 << false;
    QTest::newRow("forty, cut at a page boundary") << 40 << 2 * nPage << false;
    // Ranges let go from the middle of the list leave the others guarded.
    QTest::newRow("forty, every other let go first") << 40 << nPage / 2 << true;
}

void CTestFileMapping::everyMappingSurvivesItsFileCut() {
    QFETCH(int, nMappings);
    QFETCH(qint64, nCut);
    QFETCH(bool, bReleaseEveryOther);
    // Four pages per file, so every row's cut falls inside the file.
    const qint64 nSize = 4 * sysconf(_SC_PAGESIZE);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::vector<CMapped> mapped;
    for (int i = 0; i < nMappings; ++i) {
        const QString strPath = dir.filePath(QStringLiteral("f%1.bin").arg(i));
        // Fill letters cycle through A to Z, so with forty files mapping 26 again holds 'A'.
        const char cFill = char('A' + i % 26);
        QFile file(strPath);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(QByteArray(nSize, cFill)), nSize);
        QVERIFY(file.flush());
        int nError = 0;
        std::unique_ptr<CFileMapping> pMap = CFileMapping::Map(file.handle(), nSize, nError);
        QVERIFY2(pMap != nullptr, qPrintable(QStringLiteral("mapping %1: %2").arg(i).arg(nError)));
        mapped.push_back({std::move(pMap), strPath, cFill});
    }
    if (bReleaseEveryOther) {
        // Releases indices 0, 2, 4 and so on; with forty mappings the last, index 39, is odd and
        // stays.
        for (size_t i = 0; i < mapped.size(); i += 2)
            mapped[i].pMap.reset();
    }
    // The last one keeps its file whole: a fault in the others must not mark it.
    for (size_t i = 0; i + 1 < mapped.size(); ++i) {
        if (mapped[i].pMap)
            QVERIFY(QFile(mapped[i].strPath).resize(nCut));
    }

    for (size_t i = 0; i < mapped.size(); ++i) {
        const CMapped& m = mapped[i];
        if (!m.pMap)
            continue;
        const QByteArray bytes = m.pMap->Bytes();
        // For example, with nine files cut to nPage + 100, mappings 0 to 7 read nPage + 100 fill
        // bytes followed by 3 * nPage - 100 zeros.
        const bool bCut = i + 1 < mapped.size();
        const qint64 nKept = bCut ? nCut : nSize;
        // Reading past the cut raises SIGBUS: the guard hands zeros instead.
        QCOMPARE(bytes.left(nKept), QByteArray(nKept, m.cFill));
        QCOMPARE(bytes.mid(nKept), QByteArray(nSize - nKept, '\0'));
        QCOMPARE(m.pMap->Changed(), bCut);
        QCOMPARE(m.pMap->ShrunkTo(), bCut ? std::optional<qint64>(nCut) : std::nullopt);
    }
}

QTEST_GUILESS_MAIN(CTestFileMapping)
#include "tst_file_mapping.moc"
