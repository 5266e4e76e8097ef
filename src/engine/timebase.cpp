#include "engine/timebase.h"
#include "engine/zentap_view.h"

#include <QThread>
#include <chrono>
#include <limits>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace {
const QString kSection = QStringLiteral("Zentap");
const QString kLow = QStringLiteral("CPUTICK_LOW");
const QString kHigh = QStringLiteral("CPUTICK_HIGH");
constexpr int kCalibrationMs = 5000;
} // namespace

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

double CZentapView::SecondsBetween(quint64 tickStart, quint64 tickEnd) const {
    // The counter may wrap between two stamps, but stamps out of order would make centuries
    // of a negative span: that is no duration.
    const quint64 nTicks = tickEnd - tickStart;
    if (nTicks > (quint64(1) << 63))
        return 0;
    return double(nTicks) / 1e6 / m_dTicksPerUs;
}

double CZentapView::RunningSendRate(quint64 tickNow) const {
    return Mbps(m_nSent, SecondsBetween(m_tickSendStart, tickNow));
}

unsigned CZentapView::ProgressPercent() const {
    if (m_nFileSize == 0)
        return 100;
    return unsigned(quint64(m_nSent) * 100 / quint64(m_nFileSize));
}

void CZentapView::LoadCalibration() {
    CProfile& profile = m_host.GetProfile();
    const QString strHigh = profile.GetProfileString(kSection, kHigh);
    const QString strLow = profile.GetProfileString(kSection, kLow);
    if (!strHigh.isEmpty() && !strLow.isEmpty()) {
        bool bHighOk = false;
        bool bLowOk = false;
        const quint64 nHigh = strHigh.trimmed().toUInt(&bHighOk);
        const quint64 nLow = strLow.trimmed().toUInt(&bLowOk);
        const quint64 nTicks = (nHigh << 32) + nLow;
        // A value that is no number, or too slow to time anything, keeps the estimate.
        if (bHighOk && bLowOk && TicksPerUs(nTicks) >= 1) {
            m_nTicksPerSec = nTicks;
            m_dTicksPerUs = TicksPerUs(nTicks);
        }
    }
    // A round in flight keeps its own stamps, whatever the user reloads meanwhile.
    if (!m_bRoundPending)
        m_tickSendStart = m_tickSendEnd = m_tickRecvStart = m_tickRecvEnd = 0;
}

bool CZentapView::IsCalibrationStored() const {
    CProfile& profile = m_host.GetProfile();
    return !profile.GetProfileString(kSection, kLow).isEmpty() &&
           !profile.GetProfileString(kSection, kHigh).isEmpty();
}

void CZentapView::StoreCalibration() {
    const QString strLow = QString::number(quint32(m_nTicksPerSec & 0xFFFFFFFFu));
    const QString strHigh = QString::number(quint32(m_nTicksPerSec >> 32));
    CProfile& profile = m_host.GetProfile();
    const bool bLowStored = profile.WriteProfileString(kSection, kLow, strLow);
    const bool bStored = profile.WriteProfileString(kSection, kHigh, strHigh) && bLowStored;
    m_host.MessageBox(QStringLiteral("SystemClock=") + strHigh + strLow);
    // The figure still serves this session; the user must know the next one will not have it.
    if (!bStored)
        m_host.MessageBox(QStringLiteral("Cannot store the calibration in %1: it holds until "
                                         "Zentap closes")
                              .arg(profile.Settings().fileName()));
    Q_EMIT CalibrationFinished(bStored);
}

void CZentapView::ApplyMeasurement(quint64 nTicksIn5Sec) {
    m_nTicksPerSec = nTicksIn5Sec / 5;
    m_dTicksPerUs = double(qint32(quint32(nTicksIn5Sec / 5000000)));
}

void CZentapView::CalibrateThreadProc() {
    // Only this thread writes the two stamps while it runs; the view reads them once it ended.
    m_tickCalStart = ReadTickCounter();
    QThread::msleep(kCalibrationMs);
    m_tickCalEnd = ReadTickCounter();
}

void CZentapView::OnCpuTick() {
    if (IsCalibrationStored() &&
        m_host.MessageBox(QStringLiteral("Calculated CPU Tick already, Recalculate?"), MB_YESNO) !=
            IDYES)
        return;
    // The five seconds run on their own thread, so the window and every link stay served.
    m_bCalibrating = true;
    m_pCalibrator.reset(QThread::create([this] { CalibrateThreadProc(); }));
    connect(m_pCalibrator.get(), &QThread::finished, this,
            [this] { RunEvent([this] { OnCalibrationDone(); }); });
    m_pCalibrator->start(QThread::TimeCriticalPriority);
}

void CZentapView::OnCalibrationDone() {
    m_pCalibrator->wait();
    m_bCalibrating = false;
    ApplyMeasurement(m_tickCalEnd - m_tickCalStart);
    StoreCalibration();
}
