#pragma once

#include <QByteArray>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <signal.h>
#include <sys/stat.h>
#include <thread>

// A file truncated under its mapping raises SIGBUS on the next read past its new end. The
// guard replaces the vanished pages by zeros instead, so the compare finds them changed and the
// change is told after the round, rather than the program dying. Each mapping owns its range;
// the handler walks them without a lock, so their number has no limit.
class CBusGuard {
public:
    struct CRange {
        char* pStart = nullptr;
        qint64 nSize = 0;
        std::atomic<bool> bTruncated{false};
        std::atomic<CRange*> pNext{nullptr};
    };

    // The process's one guard: a signal has one handler for the whole process.
    static CBusGuard& Instance();
    void Add(CRange& range);
    // Once it returns, no handler reads the range any more.
    void Remove(CRange& range);

private:
    CBusGuard();
    ~CBusGuard();
    static void OnBusError(int nSignal, siginfo_t* pInfo, void* pContext);
    bool Repair(char* pAddr);

    std::atomic<CRange*> m_pHead{nullptr};
    std::atomic<int> m_nWalkers{0}; // handlers walking the list right now
    std::mutex m_writers;           // Add and Remove, never the handler
    struct sigaction m_previous {};
};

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
    CBusGuard::CRange m_range;
    std::atomic<bool> m_bStopPopulating{false};
    std::thread m_populate; // makes the page tables ahead of the first round's send
};
