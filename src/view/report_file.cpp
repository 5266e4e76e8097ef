#include "view/report_file.h"

#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ErrnoText(int nErrno) {
    return QString::fromLocal8Bit(std::strerror(nErrno));
}

bool IsNode(const struct stat& st) {
    return S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
}

// One write to a FIFO or device. A reader that went away would end the process by SIGPIPE:
// it is held back so the write fails with EPIPE instead, and a report says so.
ssize_t WriteNode(int nFd, const char* pData, size_t nSize) {
    sigset_t pipe;
    sigset_t old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    ssize_t n = 0;
    do {
        n = ::write(nFd, pData, nSize);
    } while (n < 0 && errno == EINTR);
    const int nErrno = errno;
    if (n < 0 && nErrno == EPIPE && !sigismember(&old, SIGPIPE)) {
        const timespec zero{};
        sigtimedwait(&pipe, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = nErrno;
    return n;
}

} // namespace

CReportFile::CReportFile(QString strPath) : m_strPath(std::move(strPath)) {}

CReportFile::~CReportFile() {
    if (m_nFd >= 0)
        ::close(m_nFd);
}

QString CReportFile::Check(const QString& strPath) {
    if (strPath.isEmpty())
        return QStringLiteral("no file name");
    const QByteArray path = QFile::encodeName(strPath);
    struct stat st {};
    if (::stat(path.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return QStringLiteral("it is a directory");
        if (!S_ISREG(st.st_mode) && !IsNode(st))
            return QStringLiteral("it is not a file, a FIFO or a device");
        if (::access(path.constData(), W_OK) != 0)
            return ErrnoText(errno);
        return QString();
    }
    if (errno != ENOENT)
        return ErrnoText(errno);
    const QString strDir = QFileInfo(strPath).absolutePath();
    const QFileInfo dir(strDir);
    if (!dir.exists())
        return QStringLiteral("no such directory: %1").arg(strDir);
    if (!dir.isDir())
        return QStringLiteral("%1 is not a directory").arg(strDir);
    if (::access(QFile::encodeName(strDir).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("cannot create a file in %1: %2").arg(strDir, ErrnoText(errno));
    return QString();
}

bool CReportFile::Open() {
    if (const QString strWhy = Check(m_strPath); !strWhy.isEmpty())
        return Fail(strWhy);
    const QByteArray path = QFile::encodeName(m_strPath);
    struct stat st {};
    if (::stat(path.constData(), &st) == 0 && IsNode(st)) {
        // Opening a FIFO nobody reads would wait for ever: it is refused instead.
        m_nFd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (m_nFd < 0)
            return Fail(errno == ENXIO ? QStringLiteral("no process reads the FIFO")
                                       : ErrnoText(errno));
        ::fcntl(m_nFd, F_SETFL, ::fcntl(m_nFd, F_GETFL) & ~O_NONBLOCK);
        return true;
    }
    m_pSave = std::make_unique<QSaveFile>(m_strPath);
    // A writable file in a folder that takes no new files is still written, in place.
    m_pSave->setDirectWriteFallback(true);
    if (!m_pSave->open(QIODevice::WriteOnly)) {
        const QString strWhy = m_pSave->errorString();
        m_pSave.reset();
        return Fail(strWhy);
    }
    return true;
}

bool CReportFile::IsOpen() const {
    return m_nFd >= 0 || m_pSave != nullptr;
}

bool CReportFile::Write(const QByteArray& bytes) {
    if (!m_strError.isEmpty())
        return false;
    if (m_pSave) {
        // Flushed at once, so a full disk is known at the row that met it.
        if (m_pSave->write(bytes) != bytes.size() || !m_pSave->flush())
            return Fail(m_pSave->errorString());
        return true;
    }
    for (qsizetype nDone = 0; nDone < bytes.size();) {
        const ssize_t n = WriteNode(m_nFd, bytes.constData() + nDone, size_t(bytes.size() - nDone));
        if (n < 0)
            return Fail(ErrnoText(errno));
        nDone += n;
    }
    return true;
}

QString CReportFile::Close() {
    if (m_pSave) {
        // A report that lost a write is never committed over what was there.
        if (m_strError.isEmpty() && !m_pSave->commit())
            Fail(m_pSave->errorString());
        m_pSave.reset();
    }
    if (m_nFd >= 0) {
        if (::close(m_nFd) != 0)
            Fail(ErrnoText(errno));
        m_nFd = -1;
    }
    return m_strError;
}

bool CReportFile::Fail(const QString& strWhy) {
    if (m_strError.isEmpty())
        m_strError = strWhy;
    return false;
}

QString WriteReportFile(const QString& strPath, const QByteArray& bytes) {
    CReportFile file(strPath);
    if (file.Open())
        file.Write(bytes);
    return file.Close();
}
