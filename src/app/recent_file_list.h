#pragma once

#include <QStringList>

class CProfile;

// The paths of the four documents opened or saved last, newest first, kept in the settings
// section "Recent File List" as "File1" to "File4".
class CRecentFileList {
public:
    explicit CRecentFileList(CProfile& profile) : m_profile(profile) {}

    void Add(const QString& strPath);
    QStringList GetPaths() const;

private:
    CProfile& m_profile;
};
