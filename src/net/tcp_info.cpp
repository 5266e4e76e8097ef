// The kernel's own struct: glibc's netinet/tcp.h stops short of the busy and limited times.
#include "net/tcp_info.h"

#include <ctime>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// Whether the kernel filled field: an older one returns a shorter struct.
template <typename T> bool Given(const tcp_info& info, socklen_t len, const T& field) {
    // The field's byte offset in the struct. A 4-byte field at offset 100 needs len of at least
    // 104.
    const auto nOffset =
        reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&info);
    return size_t(len) >= size_t(nOffset) + sizeof field;
}

// Monotonic microseconds, untouched by wall-clock changes, so two samples' nWhenUs can be
// subtracted.
qint64 SteadyUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

} // namespace

std::optional<CTcpInfoSample> ReadTcpInfo(int fd) {
    tcp_info info{};
    socklen_t len = sizeof info;
    // tcpi_total_retrans is the least the struct must reach; a shorter reply gives no sample at
    // all.
    if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
        !Given(info, len, info.tcpi_total_retrans))
        return std::nullopt;
    CTcpInfoSample s;
    s.nWhenUs = SteadyUs();
    s.nMss = info.tcpi_snd_mss;
    s.bWscale = (info.tcpi_options & TCPI_OPT_WSCALE) != 0;
    // The peer's shift means something only when scaling was negotiated; otherwise it is 0.
    s.nPeerWscale = s.bWscale ? info.tcpi_snd_wscale : 0;
    s.bSack = (info.tcpi_options & TCPI_OPT_SACK) != 0;
    s.bTimestamps = (info.tcpi_options & TCPI_OPT_TIMESTAMPS) != 0;
    s.nTotalRetrans = info.tcpi_total_retrans;
    s.nRttUs = info.tcpi_rtt;
    s.nRttVarUs = info.tcpi_rttvar;
    s.nUnacked = info.tcpi_unacked;
    s.nProbes = info.tcpi_probes;
    s.nLastAckRecvMs = info.tcpi_last_ack_recv;
    // Each later field is checked separately, so an older kernel leaves it empty rather than
    // showing the zero-initialised value.
    if (Given(info, len, info.tcpi_notsent_bytes))
        s.nNotSentBytes = info.tcpi_notsent_bytes;
    // The busy and rwnd times come before sndbuf_limited in the struct, so checking it covers all
    // three.
    if (Given(info, len, info.tcpi_sndbuf_limited)) {
        s.nBusyUs = info.tcpi_busy_time;
        s.nRwndLimitedUs = info.tcpi_rwnd_limited;
        s.nSndbufLimitedUs = info.tcpi_sndbuf_limited;
    }
    if (Given(info, len, info.tcpi_delivery_rate))
        s.nDeliveryRateBps = info.tcpi_delivery_rate;
    if (Given(info, len, info.tcpi_bytes_acked))
        s.nBytesAcked = info.tcpi_bytes_acked;
    if (Given(info, len, info.tcpi_snd_wnd))
        s.nPeerWindow = info.tcpi_snd_wnd;
    return s;
}
