#pragma once

#include <QByteArray>
#include <atomic>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>

// A test file mapped read-only instead of read into a buffer: the first byte can leave as soon
// as the file is opened, and the page cache holds the only copy. The mapping lives as long as
// this object; Bytes() views it without owning it.
class CFileMapping {
public:
    // Maps the whole of an open, regular, non-empty file; null with errno's reason on failure.
    static std::unique_ptr<CFileMapping> Map(int fd, qint64 nSize, int& nError);
    ~CFileMapping();
    CFileMapping(const CFileMapping&) = delete;
    CFileMapping& operator=(const CFileMapping&) = delete;

    QByteArray Bytes() const;
    // True when the file was written, truncated or grown since it was mapped: bytes sent and
    // bytes compared may then differ from what was loaded.
    bool Changed() const;
    // The file's size on disk when it is now shorter than what was mapped: the bytes past it
    // can be neither sent nor compared.
    std::optional<qint64> ShrunkTo() const;

private:
    CFileMapping(int fd, char* pData, qint64 nSize, const struct stat& st);

    int m_fd;
    char* m_pData;
    qint64 m_nSize;
    struct stat m_stLoaded;
    std::atomic<bool> m_bStopPopulating{false};
    std::thread m_populate; // makes the page tables ahead of the first round's send
};
