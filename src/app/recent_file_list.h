#pragma once

#include <QString>
#include <QStringList>

class CProfile;

inline const QString g_strRecentDocuments = QStringLiteral("Recent File List");
inline const QString g_strRecentTestFiles = QStringLiteral("Recent Test Files");
inline const QString g_strRecentProfiles = QStringLiteral("Recent Profiles");

// The paths of the four files opened or saved last, newest first, kept in a settings section
// ("Recent File List" for documents) as "File1" to "File4".
class CRecentFileList {
public:
    explicit CRecentFileList(CProfile& profile, const QString& strSection = g_strRecentDocuments)
        : m_profile(profile), m_strSection(strSection) {}

    void Add(const QString& strPath);
    QStringList GetPaths() const;

private:
    CProfile& m_profile;
    QString m_strSection;
};
