/*
 * Tells whether a UDP peer is the tester's own socket. The ports must match first. Then the
 * address must equal a specific bind address, or, for a wildcard bind, be loopback, a wildcard, or
 * any address of this machine's interfaces.
 */
#include "net/own_socket.h"

#include <QNetworkInterface>

#include <algorithm>

namespace {

// Whether a datagram to addr on our own port lands on our own socket.
bool ReachesOwnSocket(const QHostAddress& addr, const QHostAddress& bindAddr) {
    const bool bWildcard = bindAddr.isNull() || bindAddr.isEqual(QHostAddress::AnyIPv4) ||
                           bindAddr.isEqual(QHostAddress::AnyIPv6);
    // TolerantConversion makes an IPv4-mapped IPv6 form equal its plain IPv4 address.
    if (!bWildcard)
        return addr.isEqual(bindAddr, QHostAddress::TolerantConversion);
    if (addr.isLoopback() || addr.isEqual(QHostAddress::AnyIPv4) ||
        addr.isEqual(QHostAddress::AnyIPv6))
        return true;
    // Interfaces are listed afresh on each call, so an address added since start is still matched.
    const QList<QHostAddress> local = QNetworkInterface::allAddresses();
    return std::any_of(local.begin(), local.end(),
                       [&addr](const QHostAddress& own) { return own.isEqual(addr); });
}

} // namespace

bool IsOwnSocket(const QHostAddress& peerAddr, int nPeerPort, int nLocalPort,
                 const QHostAddress& bindAddr) {
    // A port of 0 or below means no bound port, and differing ports can never reach this socket.
    if (nLocalPort <= 0 || nLocalPort != nPeerPort || peerAddr.isNull())
        return false;
    return ReachesOwnSocket(peerAddr, bindAddr);
}
