/*
 * Tests CProfile's settings store: its path under the XDG config folder, the one-time copy of
 * values from an older QSettings store under other organisation and application names, and
 * RemoveAll clearing both stores. Each case writes the old store through OldStore inside its own
 * block, so that QSettings object is destroyed and written to disk before a CProfile opens. The
 * copy happens only when no new store exists yet; later writes to the old store are never read.
 */
#include "view/profile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kSection = QStringLiteral("Zentap");

// On Linux, QSettings keeps this pair in its own conf file under the same config folder, so init
// clears it along with the new store.
QSettings OldStore() {
    return QSettings(QStringLiteral("Local AppWizard-Generated Applications"),
                     QStringLiteral("Zentap"));
}

} // namespace

// The user's store: its Linux name, and the one-time copy of the old store.
class CRunProfile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void storeHasItsLinuxName();
    void oldStoreCarriesOver_data();
    void oldStoreCarriesOver();
    void oldStoreIsReadOnce();
    void existingStoreIgnoresOldOne();
    void removeAllForgetsOldStoreToo();

private:
    // The new store's expected file under the scratch XDG_CONFIG_HOME.
    QString NewStorePath() const { return m_dir.filePath(QStringLiteral("Zentap/zentap.conf")); }
    QTemporaryDir m_dir;
};

// QSettings finds the user's config folder once per process, so the whole suite points it at
// one scratch folder before the first store opens, and each case empties that folder.
void CRunProfile::initTestCase() {
    QVERIFY(m_dir.isValid());
    // The variable must be set before the first QSettings is made, because the folder is looked up
    // only once.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
}

void CRunProfile::init() {
    // Only directories are removed, since both stores live in subfolders named after their
    // organisations.
    for (const QString& strName : QDir(m_dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        QVERIFY(QDir(m_dir.filePath(strName)).removeRecursively());
}

void CRunProfile::storeHasItsLinuxName() {
    CProfile profile;
    QVERIFY(profile.WriteProfileInt(kSection, QStringLiteral("TCP_DEST_Port"), 5000));
    QCOMPARE(profile.Settings().fileName(), NewStorePath());
    QVERIFY(QFileInfo::exists(NewStorePath()));
}

void CRunProfile::oldStoreCarriesOver_data() {
    QTest::addColumn<QString>("strEntry");
    QTest::addColumn<QString>("strValue");
    QTest::newRow("peer") << "TCP_DEST_IP"
                          << "192.168.0.2";
    QTest::newRow("port") << "UDP_DEST_Port"
                          << "3000";
    QTest::newRow("calibration") << "CPUTICK_LOW"
                                 << "2400123456";
}

void CRunProfile::oldStoreCarriesOver() {
    QFETCH(QString, strEntry);
    QFETCH(QString, strValue);
    {
        // The block ends before CProfile is made, so the old value is on disk when the profile
        // looks for it.
        QSettings old = OldStore();
        old.setValue(kSection + QLatin1Char('/') + strEntry, strValue);
    }
    CProfile profile;
    QCOMPARE(profile.GetProfileString(kSection, strEntry), strValue);
    QVERIFY(QFileInfo::exists(NewStorePath()));
}

void CRunProfile::oldStoreIsReadOnce() {
    {
        QSettings old = OldStore();
        old.setValue(QStringLiteral("Zentap/TCP_DEST_IP"), QStringLiteral("192.168.0.2"));
    }
    CProfile first;
    // Writing through the first profile makes the new store exist, which closes off any later
    // copy.
    QVERIFY(first.WriteProfileString(kSection, QStringLiteral("TCP_DEST_IP"),
                                     QStringLiteral("10.0.0.7")));
    {
        QSettings old = OldStore();
        old.setValue(QStringLiteral("Zentap/UDP_DEST_IP"), QStringLiteral("192.168.0.3"));
    }
    CProfile second;
    QCOMPARE(second.GetProfileString(kSection, QStringLiteral("TCP_DEST_IP")),
             QStringLiteral("10.0.0.7"));
    // A key added to the old store after the new store exists is never copied, so the read gives
    // an empty QString.
    QCOMPARE(second.GetProfileString(kSection, QStringLiteral("UDP_DEST_IP")), QString());
}

void CRunProfile::existingStoreIgnoresOldOne() {
    {
        CProfile profile;
        QVERIFY(profile.WriteProfileInt(kSection, QStringLiteral("TCP_DEST_Port"), 5000));
    }
    {
        QSettings old = OldStore();
        old.setValue(QStringLiteral("Zentap/TCP_DEST_Port"), 7);
    }
    CProfile profile;
    // The default 0 is not returned, and 5000 rather than 7 shows that the old store was ignored.
    QCOMPARE(profile.GetProfileInt(kSection, QStringLiteral("TCP_DEST_Port"), 0), 5000u);
}

void CRunProfile::removeAllForgetsOldStoreToo() {
    {
        QSettings old = OldStore();
        old.setValue(QStringLiteral("Zentap/TCP_DEST_IP"), QStringLiteral("192.168.0.2"));
    }
    {
        CProfile profile;
        QCOMPARE(profile.GetProfileString(kSection, QStringLiteral("TCP_DEST_IP")),
                 QStringLiteral("192.168.0.2"));
        // RemoveAll runs on a profile that has already copied the old store's values.
        profile.RemoveAll();
    }
    CProfile profile;
    QVERIFY(profile.Settings().allKeys().isEmpty());
    // The old store is emptied too, so a later profile finds nothing to copy back.
    QVERIFY(OldStore().allKeys().isEmpty());
}

QTEST_GUILESS_MAIN(CRunProfile)
#include "tst_profile.moc"
