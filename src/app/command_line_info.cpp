#include "command_line_info.h"

CCommandLineInfo ParseCommandLine(const QStringList& args) {
    CCommandLineInfo info;
    for (const QString& strArg : args) {
        if (strArg == QLatin1String("--demo")) {
            info.m_bDemo = true;
        } else if (strArg.startsWith(QLatin1Char('/')) || strArg.startsWith(QLatin1Char('-'))) {
            const QString strSwitch = strArg.mid(1);
            if (strSwitch.compare(QLatin1String("Unregister"), Qt::CaseInsensitive) == 0 ||
                strSwitch.compare(QLatin1String("Unregserver"), Qt::CaseInsensitive) == 0)
                info.m_nShellCommand = CCommandLineInfo::AppUnregister;
        } else if (info.m_strFileName.isEmpty()) {
            info.m_strFileName = strArg;
            if (info.m_nShellCommand == CCommandLineInfo::FileNew)
                info.m_nShellCommand = CCommandLineInfo::FileOpen;
        }
    }
    return info;
}
