#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// One finished run of an outside program.
struct CToolRun {
    bool bFinished = false;
    int nExitCode = -1;
    QString strOut;
    QString strErr;
};

// Runs a program to its end. The tools run here take well under a second; the limit only
// keeps a hung one from holding the suite until CTest's timeout.
inline CToolRun RunTool(const QString& strProgram, const QStringList& args,
                        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(strProgram, args);
    CToolRun run;
    run.bFinished = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit;
    run.nExitCode = process.exitCode();
    run.strOut = QString::fromUtf8(process.readAllStandardOutput());
    run.strErr = QString::fromUtf8(process.readAllStandardError());
    return run;
}

inline bool HasTool(const QString& strName) {
    return !QStandardPaths::findExecutable(strName).isEmpty();
}
