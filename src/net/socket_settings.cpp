/*
 * Applies optional CSocketSettings to a raw descriptor and reads them back. ApplyBeforeConnect
 * runs on a fresh socket before connect or listen: it sets buffers, the mark, and the MSS for
 * streams, then binds if a source address is set. ApplyToStream runs on a connected or accepted
 * stream, setting Nagle and then the buffers and mark again. A refused option throws a
 * CSocketException with errno and a message naming the option and value. ReadBackSettings reports
 * only what was asked for.
 */
#include "net/socket_settings.h"
#include "net/exception.h"
#include "net/sock_addr.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

void SetInt(int fd, int nLevel, int nOption, int nValue, const char* pszName) {
    if (::setsockopt(fd, nLevel, nOption, &nValue, sizeof nValue) == 0)
        return;
    // errno is saved before the message is built, since the string calls may change it.
    const int nError = errno;
    throw CSocketException(nError, QStringLiteral("cannot set %1 to %2: %3")
                                       .arg(QLatin1String(pszName))
                                       .arg(nValue)
                                       .arg(QString::fromLocal8Bit(std::strerror(nError))));
}

// A failed read gives an empty value, so the read-back leaves that entry out rather than report 0.
std::optional<int> GetInt(int fd, int nLevel, int nOption) {
    int nValue = 0;
    socklen_t len = sizeof nValue;
    if (::getsockopt(fd, nLevel, nOption, &nValue, &len) != 0)
        return std::nullopt;
    return nValue;
}

int FamilyOf(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    // If getsockname fails, AF_INET is assumed, so the mark then goes through IP_TOS.
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) == 0 ? ss.ss_family : AF_INET;
}

void SetBuffersAndMark(int fd, int nFamily, const CSocketSettings& s) {
    if (s.nSndBuf)
        SetInt(fd, SOL_SOCKET, SO_SNDBUF, *s.nSndBuf, "SO_SNDBUF");
    if (s.nRcvBuf)
        SetInt(fd, SOL_SOCKET, SO_RCVBUF, *s.nRcvBuf, "SO_RCVBUF");
    if (s.nTos) {
        // An IPv6 socket takes the traffic class instead of IP_TOS.
        if (nFamily == AF_INET6)
            SetInt(fd, IPPROTO_IPV6, IPV6_TCLASS, *s.nTos, "IPV6_TCLASS");
        else
            SetInt(fd, IPPROTO_IP, IP_TOS, *s.nTos, "IP_TOS");
    }
}

void BindSource(int fd, int nFamily, quint16 nLocalPort, const QHostAddress& addr) {
    const bool bV6 = addr.protocol() == QAbstractSocket::IPv6Protocol;
    // An IPv4 bind address on an IPv6 socket, or the reverse, throws EAFNOSUPPORT before bind is
    // tried.
    if ((nFamily == AF_INET6) != bV6)
        throw CSocketException(
            EAFNOSUPPORT, QStringLiteral("cannot bind to %1: the other end is an IPv%2 address")
                              .arg(addr.toString())
                              .arg(nFamily == AF_INET6 ? 6 : 4));
    // With nLocalPort 0 the kernel chooses the port.
    const SockAddr sa = ToSockAddr(addr, nLocalPort);
    if (::bind(fd, sa.get(), sa.len) == 0)
        return;
    const int nError = errno;
    throw CSocketException(nError, QStringLiteral("cannot bind to %1: %2")
                                       .arg(addr.toString())
                                       .arg(QString::fromLocal8Bit(std::strerror(nError))));
}

} // namespace

void ApplyBeforeConnect(int fd, int nFamily, bool bStream, quint16 nLocalPort,
                        const CSocketSettings& settings) {
    SetBuffersAndMark(fd, nFamily, settings);
    // TCP_MAXSEG applies only to streams; datagram sockets skip it.
    if (bStream && settings.nMss)
        SetInt(fd, IPPROTO_TCP, TCP_MAXSEG, *settings.nMss, "TCP_MAXSEG");
    // The bind comes after the options above. A null address leaves binding to the caller or to
    // connect.
    if (!settings.bindAddr.isNull())
        BindSource(fd, nFamily, nLocalPort, settings.bindAddr);
}

void ApplyToStream(int fd, const CSocketSettings& settings) {
    // Nagle is always set: an unset bNoDelay means 1, that is, Nagle off.
    SetInt(fd, IPPROTO_TCP, TCP_NODELAY, settings.bNoDelay.value_or(true) ? 1 : 0, "TCP_NODELAY");
    // The family is read from the socket itself, since this runs without one being passed.
    SetBuffersAndMark(fd, FamilyOf(fd), settings);
}

QList<CSettingReadBack> ReadBackSettings(int fd, bool bStream, const CSocketSettings& s) {
    QList<CSettingReadBack> list;
    // A descriptor of -1 gives an empty list.
    if (fd < 0)
        return list;
    const int nFamily = FamilyOf(fd);
    const auto add = [&list](const char* pszName, std::optional<int> nValue) {
        if (nValue)
            list.append({QLatin1String(pszName), *nValue});
    };
    // The bound address is reported, as text from getsockname, only when a bind address was asked
    // for.
    if (!s.bindAddr.isNull()) {
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) == 0)
            list.append({QStringLiteral("bind"),
                         QHostAddress(reinterpret_cast<const sockaddr*>(&ss)).toString()});
    }
    // Reported only for streams and only when bNoDelay was set; a failed read shows "off".
    if (bStream && s.bNoDelay)
        list.append(
            {QStringLiteral("nodelay"), GetInt(fd, IPPROTO_TCP, TCP_NODELAY).value_or(0) != 0
                                            ? QStringLiteral("on")
                                            : QStringLiteral("off")});
    if (s.nSndBuf)
        add("sndbuf", GetInt(fd, SOL_SOCKET, SO_SNDBUF));
    if (s.nRcvBuf)
        add("rcvbuf", GetInt(fd, SOL_SOCKET, SO_RCVBUF));
    if (s.nTos)
        add("tos", nFamily == AF_INET6 ? GetInt(fd, IPPROTO_IPV6, IPV6_TCLASS)
                                       : GetInt(fd, IPPROTO_IP, IP_TOS));
    if (bStream && s.nMss)
        add("mss", GetInt(fd, IPPROTO_TCP, TCP_MAXSEG));
    // write_size and rate_bps are not kernel options: they are echoed from the settings as given.
    if (bStream && s.nWriteSize > 0)
        list.append({QStringLiteral("write_size"), s.nWriteSize});
    if (s.nRateBps > 0)
        list.append({QStringLiteral("rate_bps"), s.nRateBps});
    return list;
}
