#include "profile.h"

CProfile::CProfile()
    : m_pSettings(std::make_unique<QSettings>(
          QStringLiteral("Local AppWizard-Generated Applications"), QStringLiteral("Zentap"))) {}

CProfile::CProfile(const QString& strIniPath)
    : m_pSettings(std::make_unique<QSettings>(strIniPath, QSettings::IniFormat)) {}

QString CProfile::FindKey(const QString& strSection, const QString& strEntry) const {
    m_pSettings->beginGroup(strSection);
    const QStringList keys = m_pSettings->childKeys();
    m_pSettings->endGroup();
    for (const QString& key : keys) {
        if (key.compare(strEntry, Qt::CaseInsensitive) == 0)
            return strSection + QLatin1Char('/') + key;
    }
    return strSection + QLatin1Char('/') + strEntry;
}

QString CProfile::GetProfileString(const QString& strSection, const QString& strEntry,
                                   const QString& strDefault) const {
    const QVariant value = m_pSettings->value(FindKey(strSection, strEntry));
    if (!value.isValid() || !value.canConvert<QString>())
        return strDefault;
    return value.toString();
}

unsigned CProfile::GetProfileInt(const QString& strSection, const QString& strEntry,
                                 unsigned nDefault) const {
    bool bOk = false;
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
}
