/*
 * Writes log lines, messages and results to stdio, and draws a progress line on stderr when stderr
 * is a terminal. Every Write first erases the progress line, so text never lands on the same line
 * after it. The first failed write to stdout is remembered for the whole process and reported by
 * StdoutError.
 */
#include "cli/console_output.h"

#include <QDateTime>
#include <QtGlobal>

#include <cerrno>
#include <unistd.h>

namespace {
// Shared by every CConsoleOutput; later failures never overwrite the first one.
int g_nStdoutErrno = 0; // the first failed write to stdout
// Often enough to look live, rarely enough that a fast send is not slowed by the terminal.
constexpr qint64 kProgressEveryMs = 100;
} // namespace

CConsoleOutput::CConsoleOutput() : m_bTerminal(::isatty(STDERR_FILENO) == 1) {}

void CConsoleOutput::Write(FILE* pFile, const QString& strText) {
    HideProgress();
    // errno is cleared first so that a failure which sets no errno is recorded as EIO.
    errno = 0;
    const bool bOk =
        std::fputs(strText.toLocal8Bit().constData(), pFile) >= 0 && std::fflush(pFile) == 0;
    if (!bOk && pFile == stdout && g_nStdoutErrno == 0)
        g_nStdoutErrno = errno != 0 ? errno : EIO;
}

QString CConsoleOutput::StdoutError() {
    return g_nStdoutErrno == 0 ? QString() : qt_error_string(g_nStdoutErrno);
}

QString CConsoleOutput::Stamp() const {
    if (!m_bTimestamps)
        return QString();
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + QLatin1Char(' ');
}

void CConsoleOutput::Log(const QString& strLine) {
    Write(m_pLog, Stamp() + strLine + QLatin1Char('\n'));
}

void CConsoleOutput::Message(const QString& strText) {
    m_strLastMessage = strText;
    Write(stderr, Stamp() + QStringLiteral("zentap-cli: ") + strText + QLatin1Char('\n'));
}

void CConsoleOutput::Result(const QString& strText) {
    Write(stdout, strText);
}

void CConsoleOutput::SetProgress(int nPercent, const QString& strRate) {
    if (!m_bTerminal)
        return;
    // Repaints are limited to one every 100 ms, but the first draw and any draw at 100% always go
    // through.
    if (m_bProgressShown && nPercent < 100 && m_lastProgress.isValid() &&
        m_lastProgress.elapsed() < kProgressEveryMs)
        return;
    m_lastProgress.start();
    // "\r" goes back to the start of the line and "\033[K" clears the rest of it; the percent is
    // right-aligned in three characters, for example " 42% ...".
    const QString strLine = QStringLiteral("\r%1% %2\033[K").arg(nPercent, 3).arg(strRate);
    std::fputs(strLine.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    m_bProgressShown = true;
}

void CConsoleOutput::HideProgress() {
    if (!m_bProgressShown)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_bProgressShown = false;
}
