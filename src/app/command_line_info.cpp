/*
 * Reads the arguments in one pass and tests each in turn: the two exact switches, then the
 * unregister names, then any other hyphen switch, and last the document name if none is named yet.
 * Unregistering wins in either order: a later unregister switch overrides FileOpen, and a file
 * after it leaves AppUnregister standing.
 */
#include "app/command_line_info.h"

namespace {
bool IsUnregisterSwitch(const QString& strArg) {
    // Only the first sign is dropped, so "--Unregister" leaves "-Unregister", does not match, and
    // is ignored as a hyphen switch.
    const QString strName = strArg.mid(1);
    return strName.compare(QLatin1String("Unregister"), Qt::CaseInsensitive) == 0 ||
           strName.compare(QLatin1String("Unregserver"), Qt::CaseInsensitive) == 0;
}
} // namespace

CCommandLineInfo ParseCommandLine(const QStringList& args) {
    CCommandLineInfo info;
    for (const QString& strArg : args) {
        const bool bSlash = strArg.startsWith(QLatin1Char('/'));
        if (strArg == QLatin1String("--demo")) {
            info.m_bDemo = true;
        } else if (strArg == QLatin1String("--version")) {
            info.m_bVersion = true;
        } else if ((bSlash || strArg.startsWith(QLatin1Char('-'))) && IsUnregisterSwitch(strArg)) {
            info.m_nShellCommand = CCommandLineInfo::AppUnregister;
        } else if (strArg.startsWith(QLatin1Char('-'))) {
            continue;
        } else if (info.m_strFileName.isEmpty()) {
            info.m_strFileName = strArg;
            if (info.m_nShellCommand == CCommandLineInfo::FileNew)
                info.m_nShellCommand = CCommandLineInfo::FileOpen;
        }
    }
    return info;
}
