#pragma once

#include <cstddef>
#include <sys/socket.h>
#include <sys/types.h>

// Blocks until the kernel has taken all n bytes; false when the connection fails.
inline bool SendAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t nSent = ::send(fd, p, n, MSG_NOSIGNAL);
        if (nSent <= 0)
            return false;
        p += nSent;
        n -= size_t(nSent);
    }
    return true;
}
