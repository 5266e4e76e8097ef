// Reference echo server: blocking POSIX sockets, one thread per connection, each a plain
// read-then-write loop. The built-in echo device is held against what this simple server does.
//   ref_echo_server [--port P] [--bind ADDR]
// Prints "listening on <port>" once it accepts connections, then serves until killed.
#include "send_all.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// The same read size as the built-in device's read buffer, so neither wins by batching.
constexpr size_t kBufferSize = 1024 * 1024;

int Usage() {
    std::fprintf(stderr, "usage: ref_echo_server [--port P] [--bind ADDR]\n");
    return 2;
}

void Serve(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<char> buf(kBufferSize);
    for (;;) {
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0 || !SendAll(fd, buf.data(), size_t(n)))
            break;
    }
    ::close(fd);
}

int Listen(const char* pszBind, int nPort) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(nPort));
    if (::inet_pton(AF_INET, pszBind, &addr.sin_addr) != 1)
        return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0)
        return -1;
    return fd;
}

int BoundPort(int fd) {
    sockaddr_in addr{};
    socklen_t nLen = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &nLen);
    return ntohs(addr.sin_port);
}

} // namespace

int main(int argc, char** argv) {
    const char* pszBind = "127.0.0.1";
    int nPort = 0;
    for (int i = 1; i < argc; i += 2) {
        const std::string strOption = argv[i];
        if (i + 1 >= argc)
            return Usage();
        if (strOption == "--port")
            nPort = std::atoi(argv[i + 1]);
        else if (strOption == "--bind")
            pszBind = argv[i + 1];
        else
            return Usage();
    }
    const int fdListen = Listen(pszBind, nPort);
    if (fdListen < 0) {
        std::perror("ref_echo_server: listen");
        return 2;
    }
    std::printf("listening on %d\n", BoundPort(fdListen));
    std::fflush(stdout);
    for (;;) {
        const int fd = ::accept(fdListen, nullptr, nullptr);
        if (fd >= 0)
            std::thread(Serve, fd).detach();
    }
}
