#pragma once

#include <QHostAddress>
#include <sys/socket.h>

// A socket address as the system calls take it.
struct SockAddr {
    sockaddr_storage storage{};
    socklen_t len = 0;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// An IPv6 address keeps its scope ("fe80::1%eth0"): a link-local peer is reached through it.
SockAddr ToSockAddr(const QHostAddress& addr, quint16 nPort);
