/*
 * Builds the sockaddr_in or sockaddr_in6 and its length from a QHostAddress and port, for the
 * system calls that bind, connect and send.
 */
#include "net/sock_addr.h"

#include <arpa/inet.h>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>

namespace {

unsigned ScopeIndex(const QString& strScope) {
    bool bNumber = false;
    const unsigned nIndex = strScope.toUInt(&bNumber);
    // A numeric scope such as "3" is the index itself; a name is looked up, and if_nametoindex
    // gives 0 for an unknown one.
    return bNumber ? nIndex : ::if_nametoindex(strScope.toLocal8Bit().constData());
}

} // namespace

SockAddr ToSockAddr(const QHostAddress& addr, quint16 nPort) {
    SockAddr sa;
    // Any address that is not IPv6, a null one included, takes the IPv4 branch.
    if (addr.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* p = reinterpret_cast<sockaddr_in6*>(&sa.storage);
        p->sin6_family = AF_INET6;
        p->sin6_port = htons(nPort);
        Q_IPV6ADDR raw = addr.toIPv6Address();
        // The 16 bytes are already in network order, so they are copied as they are.
        std::memcpy(&p->sin6_addr, &raw, sizeof raw);
        if (!addr.scopeId().isEmpty())
            p->sin6_scope_id = ScopeIndex(addr.scopeId());
        sa.len = sizeof(sockaddr_in6);
    } else {
        auto* p = reinterpret_cast<sockaddr_in*>(&sa.storage);
        p->sin_family = AF_INET;
        p->sin_port = htons(nPort);
        // toIPv4Address gives host byte order, so htonl is needed here.
        p->sin_addr.s_addr = htonl(addr.toIPv4Address());
        sa.len = sizeof(sockaddr_in);
    }
    return sa;
}
