#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdio>

// The console the command line writes to: log lines (stdout, or stderr when stdout carries
// JSON), one-line messages on stderr, and a live progress line when stderr is a terminal.
class CConsoleOutput {
public:
    CConsoleOutput();

    void SetLogToStderr(bool bOn) { m_pLog = bOn ? stderr : stdout; }
    // Starts each log line and message with the UTC time.
    void SetTimestamps(bool bOn) { m_bTimestamps = bOn; }
    void Log(const QString& strLine);
    void Message(const QString& strText);
    // Whether strText is the message written last, so a failure already told adds no line.
    bool IsLastMessage(const QString& strText) const { return strText == m_strLastMessage; }
    // Writes to stdout whatever the log goes to (the JSON document, the echo's ports).
    void Result(const QString& strText);

    // The reason stdout lost what was written to it (a full disk, a closed pipe), if it did.
    static QString StdoutError();

    void SetProgress(int nPercent, const QString& strRate);
    void HideProgress();

private:
    void Write(FILE* pFile, const QString& strText);
    QString Stamp() const;

    FILE* m_pLog = stdout;
    bool m_bTerminal = false;
    bool m_bTimestamps = false;
    bool m_bProgressShown = false;
    QElapsedTimer m_lastProgress;
    QString m_strLastMessage;
};
