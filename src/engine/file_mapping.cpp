#include "engine/file_mapping.h"
#include "engine/engine_log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A file truncated under its mapping raises SIGBUS on the next read past its new end. The
// vanished pages are replaced by zeros instead, so the compare finds them changed and the
// change is told after the round, rather than the program dying.
struct CGuardedRange {
    std::atomic<char*> pStart{nullptr};
    std::atomic<qint64> nSize{0};
    std::atomic<bool> bTruncated{false};
};
constexpr int kMaxRanges = 8;
CGuardedRange g_ranges[kMaxRanges];
struct sigaction g_previousBus;

void OnBusError(int nSignal, siginfo_t* pInfo, void* pContext) {
    char* pAddr = static_cast<char*>(pInfo->si_addr);
    for (CGuardedRange& range : g_ranges) {
        char* pStart = range.pStart.load();
        if (pStart == nullptr || pAddr < pStart || pAddr >= pStart + range.nSize.load())
            continue;
        const long nPage = sysconf(_SC_PAGESIZE);
        char* pPage = pStart + ((pAddr - pStart) & ~qint64(nPage - 1));
        const size_t nRest = size_t(pStart + range.nSize.load() - pPage);
        if (mmap(pPage, nRest, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
            MAP_FAILED)
            break;
        range.bTruncated.store(true);
        return;
    }
    if ((g_previousBus.sa_flags & SA_SIGINFO) != 0 && g_previousBus.sa_sigaction != nullptr) {
        g_previousBus.sa_sigaction(nSignal, pInfo, pContext);
        return;
    }
    if (g_previousBus.sa_handler != SIG_DFL && g_previousBus.sa_handler != SIG_IGN) {
        g_previousBus.sa_handler(nSignal);
        return;
    }
    signal(SIGBUS, SIG_DFL);
    raise(SIGBUS);
}

void InstallBusGuard() {
    static const bool bInstalled = [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGBUS, &action, &g_previousBus) == 0;
    }();
    Q_UNUSED(bInstalled);
}

CGuardedRange* Guard(char* pData, qint64 nSize) {
    InstallBusGuard();
    for (CGuardedRange& range : g_ranges) {
        char* pFree = nullptr;
        if (range.pStart.compare_exchange_strong(pFree, pData)) {
            range.nSize.store(nSize);
            range.bTruncated.store(false);
            return &range;
        }
    }
    return nullptr;
}

CGuardedRange* FindGuard(const char* pData) {
    for (CGuardedRange& range : g_ranges) {
        if (range.pStart.load() == pData)
            return &range;
    }
    return nullptr;
}

bool SameStamp(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

std::unique_ptr<CFileMapping> CFileMapping::Map(int fd, qint64 nSize, int& nError) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || nSize <= 0) {
        nError = nSize <= 0 ? EINVAL : errno;
        return nullptr;
    }
    void* pMap = mmap(nullptr, size_t(nSize), PROT_READ, MAP_SHARED, fd, 0);
    if (pMap == MAP_FAILED) {
        nError = errno;
        return nullptr;
    }
    // Read ahead of the send in large steps; the pages are the page cache's, never copied.
    madvise(pMap, size_t(nSize), MADV_SEQUENTIAL);
    const int fdKept = dup(fd);
    if (fdKept < 0 || Guard(static_cast<char*>(pMap), nSize) == nullptr) {
        nError = fdKept < 0 ? errno : ENOMEM;
        if (fdKept >= 0)
            close(fdKept);
        munmap(pMap, size_t(nSize));
        return nullptr;
    }
    qCDebug(lcEngine) << "mapped" << nSize << "bytes";
    return std::unique_ptr<CFileMapping>(
        new CFileMapping(fdKept, static_cast<char*>(pMap), nSize, st));
}

CFileMapping::CFileMapping(int fd, char* pData, qint64 nSize, const struct stat& st)
    : m_fd(fd), m_pData(pData), m_nSize(nSize), m_stLoaded(st) {
#ifdef MADV_POPULATE_READ
    // Faulted in page by page as the send reaches them, the page tables cost a tenth of a
    // round; made in one sweep beside the tester's thread, a third of that, and the first
    // byte need not wait for it. In slices, so a file let go early is let go at once.
    m_populate = std::thread([this] {
        constexpr qint64 kSlice = 64 * 1024 * 1024;
        for (qint64 n = 0; n < m_nSize && !m_bStopPopulating.load(); n += kSlice)
            madvise(m_pData + n, size_t(std::min(kSlice, m_nSize - n)), MADV_POPULATE_READ);
    });
#endif
}

CFileMapping::~CFileMapping() {
    m_bStopPopulating.store(true);
    if (m_populate.joinable())
        m_populate.join();
    if (CGuardedRange* pRange = FindGuard(m_pData)) {
        pRange->nSize.store(0);
        pRange->pStart.store(nullptr);
    }
    munmap(m_pData, size_t(m_nSize));
    close(m_fd);
}

QByteArray CFileMapping::Bytes() const {
    return QByteArray::fromRawData(m_pData, m_nSize);
}

bool CFileMapping::Changed() const {
    const CGuardedRange* pRange = FindGuard(m_pData);
    if (pRange != nullptr && pRange->bTruncated.load())
        return true;
    struct stat st {};
    if (fstat(m_fd, &st) != 0)
        return true;
    return st.st_size != m_stLoaded.st_size || !SameStamp(st.st_mtim, m_stLoaded.st_mtim);
}

std::optional<qint64> CFileMapping::ShrunkTo() const {
    struct stat st {};
    if (fstat(m_fd, &st) != 0 || st.st_size >= m_nSize)
        return std::nullopt;
    return qint64(st.st_size);
}
