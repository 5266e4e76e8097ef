#include "engine/file_mapping.h"
#include "engine/engine_log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The guard the handler serves; set once, before the handler is installed.
std::atomic<CBusGuard*> g_pBusGuard{nullptr};

bool SameStamp(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

CBusGuard& CBusGuard::Instance() {
    static CBusGuard guard;
    return guard;
}

CBusGuard::CBusGuard() {
    g_pBusGuard.store(this);
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGBUS, &action, &m_previous) != 0)
        qCWarning(lcEngine) << "no SIGBUS guard: a test file cut short will end the program";
}

CBusGuard::~CBusGuard() {
    sigaction(SIGBUS, &m_previous, nullptr);
}

void CBusGuard::Add(CRange& range) {
    const std::lock_guard lock(m_writers);
    range.bTruncated.store(false);
    range.pNext.store(m_pHead.load());
    m_pHead.store(&range);
}

void CBusGuard::Remove(CRange& range) {
    {
        const std::lock_guard lock(m_writers);
        std::atomic<CRange*>* pLink = &m_pHead;
        while (pLink->load() != &range)
            pLink = &pLink->load()->pNext;
        // A handler on this node goes on through its next, which stays as it was.
        pLink->store(range.pNext.load());
    }
    // The node is the mapping's own memory: it may go once no handler can still be on it.
    while (m_nWalkers.load() != 0)
        std::this_thread::yield();
}

bool CBusGuard::Repair(char* pAddr) {
    for (CRange* pRange = m_pHead.load(); pRange != nullptr; pRange = pRange->pNext.load()) {
        char* pStart = pRange->pStart;
        if (pAddr < pStart || pAddr >= pStart + pRange->nSize)
            continue;
        const long nPage = sysconf(_SC_PAGESIZE);
        char* pPage = pStart + ((pAddr - pStart) & ~qint64(nPage - 1));
        const size_t nRest = size_t(pStart + pRange->nSize - pPage);
        if (mmap(pPage, nRest, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
            MAP_FAILED)
            return false;
        pRange->bTruncated.store(true);
        return true;
    }
    return false;
}

void CBusGuard::OnBusError(int nSignal, siginfo_t* pInfo, void* pContext) {
    CBusGuard& guard = *g_pBusGuard.load();
    guard.m_nWalkers.fetch_add(1);
    const bool bRepaired = guard.Repair(static_cast<char*>(pInfo->si_addr));
    guard.m_nWalkers.fetch_sub(1);
    if (bRepaired)
        return;
    const struct sigaction& previous = guard.m_previous;
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(nSignal, pInfo, pContext);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(nSignal);
        return;
    }
    signal(SIGBUS, SIG_DFL);
    raise(SIGBUS);
}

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
    if (fdKept < 0) {
        nError = errno;
        munmap(pMap, size_t(nSize));
        return nullptr;
    }
    qCDebug(lcEngine) << "mapped" << nSize << "bytes";
    return std::unique_ptr<CFileMapping>(
        new CFileMapping(fdKept, static_cast<char*>(pMap), nSize, st));
}

CFileMapping::CFileMapping(int fd, char* pData, qint64 nSize, const struct stat& st)
    : m_fd(fd), m_pData(pData), m_nSize(nSize), m_stLoaded(st) {
    m_range.pStart = pData;
    m_range.nSize = nSize;
    CBusGuard::Instance().Add(m_range);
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
    CBusGuard::Instance().Remove(m_range);
    munmap(m_pData, size_t(m_nSize));
    close(m_fd);
}

QByteArray CFileMapping::Bytes() const {
    return QByteArray::fromRawData(m_pData, m_nSize);
}

bool CFileMapping::Changed() const {
    if (m_range.bTruncated.load())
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
