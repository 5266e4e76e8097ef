// Reference echo client: plain blocking sockets, one thread sending and one receiving, so the
// socket component's figures can be held against what the system itself can do.
//   ref_client tcp HOST PORT FILE [--rounds N]
//   ref_client udp HOST PORT FILE [--window K]
// Prints one line: echo_mbps=<float> bytes=<n> seconds=<s> ok=<0|1>
//   ref_client trip HOST PORT FILE [--rounds N]
// N rounds (3 unless told) on one connection, each sent once the last is back and checked and
// no stray byte followed it; the round trips after the first (no connection's start in
// them), median of them:
//   round_trip_mbps=<float> seconds=<s> rounds=<timed> ok=<0|1>
#include "send_all.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Matches the socket component's read size, so both compare out of the same cache level.
constexpr size_t kReadSize = 256 * 1024;
constexpr size_t kDatagramSize = 1460;
constexpr int kDatagramWaitSeconds = 2;
constexpr int kStrayRoundTrips = 8;
constexpr int kMaxStrayWaitMs = 10000;

int Usage() {
    std::fprintf(stderr, "usage: ref_client tcp HOST PORT FILE [--rounds N]\n"
                         "       ref_client udp HOST PORT FILE [--window K]\n"
                         "       ref_client trip HOST PORT FILE [--rounds N]\n");
    return 2;
}

bool ReadFile(const char* pszPath, std::vector<char>& data) {
    std::ifstream in(pszPath, std::ios::binary);
    if (!in)
        return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !data.empty();
}

int Connect(const char* pszHost, const char* pszPort, int nType) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = nType;
    addrinfo* pList = nullptr;
    if (::getaddrinfo(pszHost, pszPort, &hints, &pList) != 0)
        return -1;
    int fd = -1;
    for (addrinfo* p = pList; p != nullptr && fd < 0; p = p->ai_next) {
        fd = ::socket(p->ai_family, p->ai_socktype, p->ai_protocol);
        if (fd >= 0 && ::connect(fd, p->ai_addr, p->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(pList);
    return fd;
}

void Report(long long nBytes, Clock::duration elapsed, bool bOk) {
    const double dSeconds = std::chrono::duration<double>(elapsed).count();
    const double dMbps = dSeconds > 0 ? double(nBytes) * 8.0 / dSeconds / 1048576.0 : 0.0;
    std::printf("echo_mbps=%.2f bytes=%lld seconds=%.6f ok=%d\n", dMbps, nBytes, dSeconds,
                bOk ? 1 : 0);
}

// Receives rounds copies of data and compares each byte; returns the bytes received.
long long ReceiveAndCompare(int fd, const std::vector<char>& data, int nRounds, bool& bOk) {
    std::vector<char> buf(kReadSize);
    const long long nTotal = (long long)data.size() * nRounds;
    long long nReceived = 0;
    size_t nOffset = 0;
    bOk = true;
    while (nReceived < nTotal) {
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) {
            bOk = false;
            break;
        }
        for (size_t nDone = 0; nDone < size_t(n);) {
            const size_t nPart = std::min(size_t(n) - nDone, data.size() - nOffset);
            if (bOk && std::memcmp(buf.data() + nDone, data.data() + nOffset, nPart) != 0)
                bOk = false;
            nDone += nPart;
            nOffset = (nOffset + nPart) % data.size();
        }
        nReceived += n;
    }
    return nReceived;
}

// A TCP link with no delay on small writes, as zentap-cli sets it; -1 (and said why) on failure.
int ConnectTcp(const char* pszHost, const char* pszPort) {
    const int fd = Connect(pszHost, pszPort, SOCK_STREAM);
    if (fd < 0) {
        std::perror("connect");
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

int RunTcp(const char* pszHost, const char* pszPort, const std::vector<char>& data, int nRounds) {
    const int fd = ConnectTcp(pszHost, pszPort);
    if (fd < 0)
        return 2;
    bool bOk = false;
    long long nReceived = 0;
    const Clock::time_point start = Clock::now();
    std::thread receiver([&] { nReceived = ReceiveAndCompare(fd, data, nRounds, bOk); });
    bool bSent = true;
    for (int i = 0; i < nRounds && bSent; ++i)
        bSent = SendAll(fd, data.data(), data.size());
    if (!bSent)
        ::shutdown(fd, SHUT_RDWR); // wakes the receiver
    receiver.join();
    const Clock::duration elapsed = Clock::now() - start;
    ::close(fd);
    Report(nReceived, elapsed, bOk && bSent);
    return bOk && bSent ? 0 : 1;
}

bool NothingTrails(int fd, Clock::duration firstEcho);

// One round from the first byte handed to the kernel to the last byte of its echo checked.
// One thread and poll: what a round of a few KiB costs without a second thread to wake.
bool TimedRound(int fd, const std::vector<char>& data, std::vector<char>& buf,
                Clock::duration& elapsed) {
    const Clock::time_point start = Clock::now();
    std::optional<Clock::duration> firstEcho;
    size_t nSent = 0;
    size_t nChecked = 0;
    while (nChecked < data.size()) {
        if (nSent < data.size()) {
            const ssize_t n =
                ::send(fd, data.data() + nSent, data.size() - nSent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            nSent += size_t(std::max<ssize_t>(n, 0));
        }
        const ssize_t n =
            ::recv(fd, buf.data(), buf.size(), nSent < data.size() ? MSG_DONTWAIT : 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        if (n > 0) {
            if (size_t(n) > nSent - nChecked ||
                std::memcmp(buf.data(), data.data() + nChecked, size_t(n)) != 0)
                return false;
            nChecked += size_t(n);
            if (!firstEcho)
                firstEcho = Clock::now() - start;
            continue;
        }
        // Neither side can move: wait for room to send or an echo to read.
        pollfd p{fd, POLLIN | POLLOUT, 0};
        ::poll(&p, 1, -1);
    }
    elapsed = Clock::now() - start;
    return NothingTrails(fd, *firstEcho);
}

// Bytes past the round's are a fault of the device: they are waited for as zentap-cli waits,
// eight round trips, at least 1 ms, before the next round may start. The round trip is the
// kernel's or the round's first echo's, whichever is shorter.
bool NothingTrails(int fd, Clock::duration firstEcho) {
    tcp_info info{};
    socklen_t nLen = sizeof info;
    const int nEchoUs =
        int(std::chrono::duration_cast<std::chrono::microseconds>(firstEcho).count());
    const int nRttUs = ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &nLen) == 0
                           ? std::min(int(info.tcpi_rtt), nEchoUs)
                           : nEchoUs;
    const int nWaitMs = std::clamp((nRttUs * kStrayRoundTrips + 999) / 1000, 1, kMaxStrayWaitMs);
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, nWaitMs) == 0;
}

int RunTrips(const char* pszHost, const char* pszPort, const std::vector<char>& data, int nRounds) {
    const int fd = ConnectTcp(pszHost, pszPort);
    if (fd < 0)
        return 2;
    std::vector<char> buf(kReadSize);
    std::vector<double> seconds;
    bool bOk = true;
    for (int i = 0; i < nRounds && bOk; ++i) {
        Clock::duration elapsed{};
        bOk = TimedRound(fd, data, buf, elapsed);
        if (bOk && i > 0)
            seconds.push_back(std::chrono::duration<double>(elapsed).count());
    }
    ::close(fd);
    double dMedian = 0;
    if (bOk && !seconds.empty()) {
        std::sort(seconds.begin(), seconds.end());
        const size_t nMid = seconds.size() / 2;
        dMedian = seconds.size() % 2 ? seconds[nMid] : (seconds[nMid - 1] + seconds[nMid]) / 2;
    }
    const double dMbps = dMedian > 0 ? double(data.size()) * 8.0 / dMedian / 1048576.0 : 0.0;
    std::printf("round_trip_mbps=%.2f seconds=%.6f rounds=%zu ok=%d\n", dMbps, dMedian,
                seconds.size(), bOk ? 1 : 0);
    return bOk ? 0 : 1;
}

// Up to nWindow datagrams in flight (1: stop-and-wait); an echo answers the oldest one, as
// an echo that keeps the order does.
int RunUdp(const char* pszHost, const char* pszPort, const std::vector<char>& data, int nWindow) {
    const int fd = Connect(pszHost, pszPort, SOCK_DGRAM);
    if (fd < 0) {
        std::perror("connect");
        return 2;
    }
    const timeval wait{kDatagramWaitSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::vector<char> buf(65536);
    std::deque<size_t> inFlight; // offsets, oldest first
    size_t nNext = 0;
    long long nEchoed = 0;
    bool bOk = true;
    const Clock::time_point start = Clock::now();
    while (bOk && (nNext < data.size() || !inFlight.empty())) {
        for (; bOk && nNext < data.size() && inFlight.size() < size_t(nWindow);
             nNext += kDatagramSize) {
            const size_t nSize = std::min(kDatagramSize, data.size() - nNext);
            bOk = ::send(fd, data.data() + nNext, nSize, 0) == ssize_t(nSize);
            inFlight.push_back(nNext);
        }
        const size_t nOffset = inFlight.front();
        const size_t nSize = std::min(kDatagramSize, data.size() - nOffset);
        inFlight.pop_front();
        const ssize_t nEcho = bOk ? ::recv(fd, buf.data(), buf.size(), 0) : -1;
        bOk = nEcho == ssize_t(nSize) && std::memcmp(buf.data(), data.data() + nOffset, nSize) == 0;
        if (bOk)
            nEchoed += nEcho;
    }
    const Clock::duration elapsed = Clock::now() - start;
    ::close(fd);
    Report(nEchoed, elapsed, bOk);
    return bOk ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5)
        return Usage();
    const std::string strMode = argv[1];
    // --rounds N for tcp, --window K for udp.
    const std::string strCount = strMode == "udp" ? "--window" : "--rounds";
    int nCount = strMode == "trip" ? 3 : 1;
    if (argc == 7 && argv[5] == strCount)
        nCount = std::atoi(argv[6]);
    else if (argc != 5)
        return Usage();
    if (nCount < (strMode == "trip" ? 2 : 1) ||
        (strMode != "tcp" && strMode != "udp" && strMode != "trip"))
        return Usage();
    std::vector<char> data;
    if (!ReadFile(argv[4], data)) {
        std::fprintf(stderr, "ref_client: cannot read %s\n", argv[4]);
        return 2;
    }
    if (strMode == "trip")
        return RunTrips(argv[2], argv[3], data, nCount);
    return strMode == "tcp" ? RunTcp(argv[2], argv[3], data, nCount)
                            : RunUdp(argv[2], argv[3], data, nCount);
}
