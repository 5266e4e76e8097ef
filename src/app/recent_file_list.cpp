/*
 * Keeps the most recently opened or saved paths in a profile section, newest first. Add reads the
 * stored entries, moves the new absolute path to the front and writes back at most four; GetPaths
 * reads them and skips empty entries.
 */
#include "app/recent_file_list.h"

#include "view/profile.h"

#include <QFileInfo>

namespace {
constexpr int g_nSize = 4;

QString EntryName(int nIndex) {
    return QStringLiteral("File%1").arg(nIndex + 1);
}
} // namespace

void CRecentFileList::Add(const QString& strPath) {
    const QString strFullPath = QFileInfo(strPath).absoluteFilePath();
    QStringList paths = GetPaths();
    // A path already in the list moves to the front rather than appearing twice.
    paths.removeAll(strFullPath);
    paths.prepend(strFullPath);
    for (int i = 0; i < g_nSize && i < paths.size(); ++i)
        m_profile.WriteProfileString(m_strSection, EntryName(i), paths.at(i));
}

QStringList CRecentFileList::GetPaths() const {
    QStringList paths;
    for (int i = 0; i < g_nSize; ++i) {
        const QString strPath = m_profile.GetProfileString(m_strSection, EntryName(i));
        if (!strPath.isEmpty())
            paths.append(strPath);
    }
    return paths;
}
