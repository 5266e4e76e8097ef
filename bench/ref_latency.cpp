// Reference UDP round-trip client and echo: plain blocking sendto/recvfrom, one request at a
// time, so the latency test's figures can be held against what the system itself can do.
//   ref_latency ping HOST PORT COUNT [SIZE]   prints p50_us=<f> p99_us=<f> count=<n> ok=<0|1>
//   ref_latency echo [PORT]                   prints "UDP echo bound to 127.0.0.1:<port>"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A reply not back within 1 s makes recvfrom fail, so that request counts as failed and the next
// one is sent.
constexpr int kWaitSeconds = 1;
// 65507 is the largest UDP payload over IPv4: 65535 less the 20-byte IP header and the 8-byte UDP
// header.
constexpr size_t kMaxDatagram = 65507;

int Usage() {
    std::fprintf(stderr, "usage: ref_latency ping HOST PORT COUNT [SIZE]\n"
                         "       ref_latency echo [PORT]\n");
    return 2;
}

sockaddr_in Address(const char* pszHost, int nPort) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(nPort));
    ::inet_pton(AF_INET, pszHost, &sa.sin_addr);
    return sa;
}

// The nearest-rank percentile, as the latency test reports it.
double Percentile(const std::vector<double>& sorted, double dPercent) {
    const auto nRank =
        std::max<size_t>(1, size_t(std::ceil(dPercent / 100 * double(sorted.size()))));
    return sorted[nRank - 1];
}

int Ping(const char* pszHost, int nPort, int nCount, size_t nSize) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in peer = Address(pszHost, nPort);
    const timeval wait{kWaitSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // At least sizeof(int) bytes so the sequence number always fits: SIZE 2 still sends 4 bytes.
    std::vector<char> request(std::max<size_t>(nSize, sizeof(int)));
    std::vector<char> reply(kMaxDatagram);
    std::vector<double> rtts;
    rtts.reserve(size_t(nCount));
    bool bOk = true;
    for (int i = 0; i < nCount; ++i) {
        // A sequence number and counting bytes: an echo is checked whole, as Zentap checks it.
        std::memcpy(request.data(), &i, sizeof i);
        // The fill depends on i, so a late reply to an earlier request fails the compare and is
        // not timed.
        for (size_t k = sizeof i; k < request.size(); ++k)
            request[k] = char(i + int(k));
        const Clock::time_point t0 = Clock::now();
        ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&peer),
                 sizeof peer);
        const ssize_t n = ::recvfrom(fd, reply.data(), reply.size(), 0, nullptr, nullptr);
        const Clock::time_point t1 = Clock::now();
        // A timeout (n is -1), a short reply or changed bytes drops this sample and marks the run
        // failed, but the rest still run.
        if (n != ssize_t(request.size()) ||
            std::memcmp(reply.data(), request.data(), request.size()) != 0) {
            bOk = false;
            continue;
        }
        rtts.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    ::close(fd);
    // With no sample there is no percentile to take, so zeros are printed.
    if (rtts.empty()) {
        std::printf("p50_us=0 p99_us=0 count=0 ok=0\n");
        return 1;
    }
    std::sort(rtts.begin(), rtts.end());
    std::printf("p50_us=%.3f p99_us=%.3f count=%zu ok=%d\n", Percentile(rtts, 50),
                Percentile(rtts, 99), rtts.size(), bOk ? 1 : 0);
    // Percentiles are printed from the good samples even when some requests failed; the exit code
    // still reports the failure.
    return bOk ? 0 : 1;
}

int Echo(int nPort) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Binds loopback only; port 0 lets the system pick one, which getsockname then reads back for
    // the printed line.
    sockaddr_in sa = Address("127.0.0.1", nPort);
    socklen_t len = sizeof sa;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), len) != 0) {
        std::perror("bind");
        return 2;
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    std::printf("UDP echo bound to 127.0.0.1:%d\n", ntohs(sa.sin_port));
    // Flushed at once so a parent reading the pipe learns the port before any request is sent.
    std::fflush(stdout);
    std::vector<char> buf(kMaxDatagram);
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n =
            ::recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        // Each datagram goes back to its sender unchanged; send errors are ignored and the loop
        // never ends.
        if (n >= 0)
            ::sendto(fd, buf.data(), size_t(n), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    }
}

} // namespace

int main(int argc, char** argv) {
    // SIZE defaults to 64 bytes; numbers are read with atoi, so non-numeric text becomes 0.
    if (argc >= 5 && std::strcmp(argv[1], "ping") == 0)
        return Ping(argv[2], std::atoi(argv[3]), std::atoi(argv[4]),
                    argc > 5 ? size_t(std::atoi(argv[5])) : 64);
    if (argc >= 2 && std::strcmp(argv[1], "echo") == 0)
        return Echo(argc > 2 ? std::atoi(argv[2]) : 0);
    return Usage();
}
