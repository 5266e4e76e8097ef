#pragma once

#include <QStringList>

// What the command line asks for: a new document, a document file to open, or the removal
// of the application's settings; whether the built-in echo device is to be started; and
// whether only the version is asked for.
struct CCommandLineInfo {
    enum EShellCommand { FileNew, FileOpen, AppUnregister };

    EShellCommand m_nShellCommand = FileNew;
    QString m_strFileName;
    bool m_bDemo = false;
    bool m_bVersion = false;
};

// Reads the arguments after the program name. "Unregister" and "Unregserver" after a slash
// or a hyphen compare without regard to case; other hyphen switches are ignored. A slash
// otherwise starts a path here: the first argument that is no switch names the document.
CCommandLineInfo ParseCommandLine(const QStringList& args);
