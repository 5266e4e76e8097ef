/*
 * Maps the profile functions onto a QSettings store, either the user's own store or an ini file
 * given by path. Every read and write first resolves its entry through FindKey. FindKey reuses a
 * key of the section whose name matches without regard to case, so a write lands on the spelling
 * already stored rather than adding a second key. Writes sync at once and report the store's
 * status. RemoveAll clears the store and, for the user store off Windows, the old store as well.
 */
#include "view/profile.h"

#include <QFileInfo>

namespace {

// Where the window kept its settings before they had a name a Linux user expects.
std::unique_ptr<QSettings> OpenOldStore() {
    // OpenUserStore copies from the store these two names open, and RemoveAll clears it, so both
    // reach the same store.
    return std::make_unique<QSettings>(QStringLiteral("Local AppWizard-Generated Applications"),
                                       QStringLiteral("Zentap"));
}

std::unique_ptr<QSettings> OpenUserStore() {
#ifdef Q_OS_WIN
    return OpenOldStore();
#else
    auto pSettings =
        std::make_unique<QSettings>(QStringLiteral("Zentap"), QStringLiteral("zentap"));
    // An existing user file is used untouched, so later changes in the old store are not copied
    // over it.
    if (QFileInfo::exists(pSettings->fileName()))
        return pSettings;
    const std::unique_ptr<QSettings> pOld = OpenOldStore();
    // allKeys gives full keys, with their groups, so each section is copied with its entries.
    for (const QString& strKey : pOld->allKeys())
        pSettings->setValue(strKey, pOld->value(strKey));
    pSettings->sync();
    return pSettings;
#endif
}

} // namespace

CProfile::CProfile() : m_pSettings(OpenUserStore()), m_bUserStore(true) {}

CProfile::CProfile(const QString& strIniPath)
    : m_pSettings(std::make_unique<QSettings>(strIniPath, QSettings::IniFormat)) {}

QString CProfile::FindKey(const QString& strSection, const QString& strEntry) const {
    // Lists the section's own keys, so an entry stored as UDP_DEST_Port is found when asked for as
    // UDP_DEST_PORT.
    m_pSettings->beginGroup(strSection);
    const QStringList keys = m_pSettings->childKeys();
    m_pSettings->endGroup();
    for (const QString& key : keys) {
        if (key.compare(strEntry, Qt::CaseInsensitive) == 0)
            return strSection + QLatin1Char('/') + key;
    }
    // With no match, the caller's spelling is used, and a write then creates that key.
    return strSection + QLatin1Char('/') + strEntry;
}

QString CProfile::GetProfileString(const QString& strSection, const QString& strEntry,
                                   const QString& strDefault) const {
    const QVariant value = m_pSettings->value(FindKey(strSection, strEntry));
    // A missing key gives an invalid variant, which returns the default.
    if (!value.isValid() || !value.canConvert<QString>())
        return strDefault;
    return value.toString();
}

unsigned CProfile::GetProfileInt(const QString& strSection, const QString& strEntry,
                                 unsigned nDefault) const {
    bool bOk = false;
    // Reading through text lets a number stored as text or as a number both parse, with spaces
    // trimmed. Empty or non-numeric text fails the conversion and returns nDefault.
    const unsigned nValue =
        m_pSettings->value(FindKey(strSection, strEntry)).toString().trimmed().toUInt(&bOk);
    return bOk ? nValue : nDefault;
}

bool CProfile::WriteProfileString(const QString& strSection, const QString& strEntry,
                                  const QString& strValue) {
    m_pSettings->setValue(FindKey(strSection, strEntry), strValue);
    m_pSettings->sync();
    return m_pSettings->status() == QSettings::NoError;
}

bool CProfile::WriteProfileInt(const QString& strSection, const QString& strEntry,
                               unsigned nValue) {
    return WriteProfileString(strSection, strEntry, QString::number(nValue));
}

void CProfile::RemoveAll() {
    m_pSettings->clear();
    m_pSettings->sync();
#ifndef Q_OS_WIN
    if (m_bUserStore) {
        const std::unique_ptr<QSettings> pOld = OpenOldStore();
        pOld->clear();
        pOld->sync();
    }
#endif
}
