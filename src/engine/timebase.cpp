#include "engine/timebase.h"

#include <chrono>
#include <limits>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

quint64 ReadTickCounter() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#elif defined(__aarch64__)
    quint64 v;
    asm volatile("mrs %0, cntvct_el0" : "=r"(v));
    return v;
#else
    return quint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count());
#endif
}

quint64 ArrivalTick(quint64 tickRun, qint64 nAgeNs, quint64 tickLatest, quint64 nTicksPerSec) {
    constexpr quint64 kMaxStampLagSec = 60;
    if (nAgeNs < 0 || nTicksPerSec == 0)
        return tickLatest;
    const quint64 nAgeTicks = quint64(double(nAgeNs) * double(nTicksPerSec) / 1e9);
    if (nAgeTicks > tickRun || tickRun - nAgeTicks > tickLatest ||
        tickLatest - (tickRun - nAgeTicks) > kMaxStampLagSec * nTicksPerSec)
        return tickLatest;
    return tickRun - nAgeTicks;
}

const char* TickCounterName() {
#if defined(__x86_64__) || defined(__i386__)
    return "tsc";
#elif defined(__aarch64__)
    return "cntvct";
#else
    return "steady_clock";
#endif
}

namespace {
// The counter and the steady clock at one instant: the counter read between two clock reads,
// the tightest of a few tries, so a preemption between the reads cannot skew the pair. Short
// spans then measure the rate as well as long ones did.
struct CClockPair {
    qint64 nNs;
    quint64 nTick;
};

CClockPair ReadClockPair() {
    const auto nowNs = [] {
        return qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    };
    CClockPair best{0, 0};
    qint64 nBestWidth = std::numeric_limits<qint64>::max();
    for (int i = 0; i < 5; ++i) {
        const qint64 nBefore = nowNs();
        const quint64 nTick = ReadTickCounter();
        const qint64 nAfter = nowNs();
        if (nAfter - nBefore < nBestWidth) {
            nBestWidth = nAfter - nBefore;
            best = {nBefore + nBestWidth / 2, nTick};
        }
    }
    return best;
}
} // namespace

quint64 EstimateTicksPerSec(int nMs) {
    const CClockPair start = ReadClockPair();
    std::this_thread::sleep_for(std::chrono::milliseconds(nMs));
    const CClockPair end = ReadClockPair();
    return quint64(double(end.nTick - start.nTick) * 1e9 / double(end.nNs - start.nNs));
}

double Mbps(quint64 nBytes, double dSeconds) {
    // A round that took no measurable time has no rate, rather than an infinite one.
    if (!(dSeconds > 0))
        return 0;
    const double dBits = double(nBytes) * 8;
    return dBits / dSeconds * 9.5367431640625e-07;
}

double TicksPerUs(quint64 nTicksPerSec) {
    return double(qint32(quint32(nTicksPerSec / 1000000)));
}
