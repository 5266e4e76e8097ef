/*
 * Turns SIGINT and SIGTERM into Interrupted on the event loop. The handler writes one byte to a
 * nonblocking socket pair, and a notifier on the read end calls OnReadable. OnReadable drains
 * every pending byte, so signals that queue up before the loop runs emit only once.
 */
#include "cli/signal_watch.h"

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_nSignalPipe[2] = {-1, -1};

extern "C" void OnSignal(int) {
    const char by = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_nSignalPipe[1], &by, 1);
}

void Handle(int nSignal, void (*pfn)(int)) {
    struct sigaction action = {};
    action.sa_handler = pfn;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(nSignal, &action, nullptr);
}
} // namespace

CSignalWatch::CSignalWatch(QObject* pParent) : QObject(pParent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_nSignalPipe) != 0)
        return;
    m_pNotifier = std::make_unique<QSocketNotifier>(g_nSignalPipe[0], QSocketNotifier::Read);
    connect(m_pNotifier.get(), &QSocketNotifier::activated, this, &CSignalWatch::OnReadable);
    Handle(SIGINT, OnSignal);
    Handle(SIGTERM, OnSignal);
}

CSignalWatch::~CSignalWatch() {
    if (!m_pNotifier)
        return;
    // Default handling comes back before the descriptors close, so a late signal cannot write to a
    // closed or reused descriptor.
    Handle(SIGINT, SIG_DFL);
    Handle(SIGTERM, SIG_DFL);
    m_pNotifier.reset();
    ::close(g_nSignalPipe[0]);
    ::close(g_nSignalPipe[1]);
    g_nSignalPipe[0] = g_nSignalPipe[1] = -1;
}

void CSignalWatch::OnReadable() {
    char buf[16];
    while (::read(g_nSignalPipe[0], buf, sizeof buf) > 0) {
    }
    Q_EMIT Interrupted();
}
