#include "echo/echo_delay_line.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QSocketNotifier>

#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace {

// The timer is armed this much before an action is due, and the rest is spun: a thread
// woken from idle by a timer comes 100 us to a few ms late on a loaded or virtual machine,
// which would add to every delay. The lead follows the lateness seen lately, within bounds.
constexpr qint64 kMinLeadNs = 20000;
constexpr qint64 kMaxLeadNs = 1000000;

qint64 NowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

CEchoDelayLine::CEchoDelayLine(QObject* pParent) : QObject(pParent) {
    m_nFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_nFd < 0)
        return;
    m_pNotifier = std::make_unique<QSocketNotifier>(m_nFd, QSocketNotifier::Read);
    connect(m_pNotifier.get(), &QSocketNotifier::activated, this, &CEchoDelayLine::OnExpired);
}

CEchoDelayLine::~CEchoDelayLine() {
    m_pNotifier.reset();
    if (m_nFd >= 0)
        ::close(m_nFd);
}

void CEchoDelayLine::Queue(qint64 nDelayUs, qint64 nJitterUs, bool bKeepOrder,
                           std::function<void()> fn) {
    qint64 nUs = nDelayUs;
    if (nJitterUs > 0)
        nUs += QRandomGenerator::global()->bounded(2 * nJitterUs + 1) - nJitterUs;
    qint64 nDueNs = NowNs() + std::max<qint64>(0, nUs) * 1000;
    if (bKeepOrder)
        nDueNs = std::max(nDueNs, m_nLastDueNs);
    m_nLastDueNs = std::max(m_nLastDueNs, nDueNs);
    // Without a timer descriptor the delay is lost, never the echo.
    if (m_nFd < 0) {
        fn();
        return;
    }
    m_due.emplace(nDueNs, std::move(fn));
    Arm();
}

void CEchoDelayLine::Clear() {
    m_due.clear();
    Arm();
}

bool CEchoDelayLine::InputWaiting() const {
    pollfd input{m_nInputFd, POLLIN, 0};
    return m_nInputFd >= 0 && ::poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0;
}

void CEchoDelayLine::Arm() {
    if (m_nFd < 0)
        return;
    itimerspec due{};
    if (!m_due.empty()) {
        // Never before now, so the lateness measured at expiry is the wake-up's alone.
        m_nArmedNs = std::max(m_due.begin()->first - m_nLeadNs, NowNs());
        due.it_value.tv_sec = time_t(m_nArmedNs / 1000000000);
        due.it_value.tv_nsec = long(m_nArmedNs % 1000000000);
    }
    ::timerfd_settime(m_nFd, TFD_TIMER_ABSTIME, &due, nullptr);
}

void CEchoDelayLine::OnExpired() {
    quint64 nExpirations = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_nFd, &nExpirations, sizeof nExpirations);
    qint64 nNowNs = NowNs();
    // Lateness past the armed time widens the lead at once; an early wake narrows it slowly.
    // A wake after giving way to input is as late as that input took, not the timer.
    if (!m_bGaveWay)
        m_nLeadNs = std::clamp(std::max(2 * (nNowNs - m_nArmedNs), m_nLeadNs - m_nLeadNs / 16),
                               kMinLeadNs, kMaxLeadNs);
    m_bGaveWay = false;
    if (!m_due.empty() && m_due.begin()->first - nNowNs <= kMaxLeadNs) {
        while (nNowNs < m_due.begin()->first && !InputWaiting())
            nNowNs = NowNs();
        m_bGaveWay = nNowNs < m_due.begin()->first;
    }
    QPointer<CEchoDelayLine> guard(this);
    while (guard && !m_due.empty() && m_due.begin()->first <= nNowNs) {
        auto fn = std::move(m_due.begin()->second);
        m_due.erase(m_due.begin());
        fn(); // may queue more, clear the line or end its owner
    }
    if (guard)
        Arm();
}
