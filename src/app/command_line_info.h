#pragma once

#include <QStringList>

// What the command line asks for: a new document, a document file to open, or the removal
// of the application's settings; and whether the built-in echo device is to be started.
struct CCommandLineInfo {
    enum EShellCommand { FileNew, FileOpen, AppUnregister };

    EShellCommand m_nShellCommand = FileNew;
    QString m_strFileName;
    bool m_bDemo = false;
};

// Reads the arguments after the program name. A switch starts with a slash or a hyphen;
// "Unregister" and "Unregserver" compare without regard to case; other switches are
// ignored. The first other argument names the document file.
CCommandLineInfo ParseCommandLine(const QStringList& args);
