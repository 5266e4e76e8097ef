#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

class QSaveFile;

// A report the user named (a JUnit or CSV file, an export, a profile). A regular file, or a
// new one, is replaced atomically; a FIFO or a device is written in place and never renamed
// over, so a pipe made for CI or /dev/null stays what it was.
class CReportFile {
public:
    explicit CReportFile(QString strPath);
    ~CReportFile();
    CReportFile(const CReportFile&) = delete;
    CReportFile& operator=(const CReportFile&) = delete;

    // Why nothing could be written there (a directory, a missing folder, no right to write);
    // empty when it can, checked before a long run rather than after it.
    static QString Check(const QString& strPath);

    // False with Error() when it cannot be opened.
    bool Open();
    bool IsOpen() const;
    // False with Error() once a write failed; later writes are dropped.
    bool Write(const QByteArray& bytes);
    // Commits a regular file, closes a node; the first error of all, or empty.
    QString Close();
    const QString& Error() const { return m_strError; }

private:
    bool Fail(const QString& strWhy);

    QString m_strPath;
    std::unique_ptr<QSaveFile> m_pSave; // a regular file, renamed into place by Close
    int m_nFd = -1;                     // a FIFO or a device, written in place
    QString m_strError;
};

// The whole report at once: empty, or why it could not be written.
QString WriteReportFile(const QString& strPath, const QByteArray& bytes);
