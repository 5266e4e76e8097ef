#include "timebase.h"
#include "zentap_view.h"

#include <QThread>
#include <chrono>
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

quint64 EstimateTicksPerSec(int nMs) {
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    const quint64 tick0 = ReadTickCounter();
    std::this_thread::sleep_for(std::chrono::milliseconds(nMs));
    const quint64 tick1 = ReadTickCounter();
    const double dSec = std::chrono::duration<double>(Clock::now() - t0).count();
    return quint64(double(tick1 - tick0) / dSec);
}

double Mbps(quint32 nBytes, double dSeconds) {
    const double dBits = double(quint32(nBytes * 8u));
    return dBits / dSeconds * 9.5367431640625e-07;
}

double TicksPerUs(quint64 nTicksPerSec) {
    return double(qint32(quint32(nTicksPerSec / 1000000)));
}

double CZentapView::SecondsBetween(quint64 tickStart, quint64 tickEnd) const {
    return double(tickEnd - tickStart) / 1e6 / m_dTicksPerUs;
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
    m_tickSendStart = m_tickSendEnd = m_tickRecvStart = m_tickRecvEnd = 0;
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
}

void CZentapView::ApplyMeasurement(quint64 nTicksIn5Sec) {
    m_nTicksPerSec = nTicksIn5Sec / 5;
    m_dTicksPerUs = double(qint32(quint32(nTicksIn5Sec / 5000000)));
}

void CZentapView::CalibrateThreadProc() {
    m_bCalibrating = true;
    m_tickCalStart = ReadTickCounter();
    QThread::msleep(kCalibrationMs);
    m_tickCalEnd = ReadTickCounter();
    ApplyMeasurement(m_tickCalEnd - m_tickCalStart);
    m_bCalibrating = false;
}

void CZentapView::OnCpuTick() {
    CProfile& profile = m_host.GetProfile();
    if (!profile.GetProfileString(kSection, kLow).isEmpty() &&
        !profile.GetProfileString(kSection, kHigh).isEmpty() &&
        m_host.MessageBox(QStringLiteral("Calculated CPU Tick already, Recalculate?"), MB_YESNO) !=
            IDYES)
        return;
    QThread* pWorker = QThread::create([this] { CalibrateThreadProc(); });
    pWorker->start(QThread::TimeCriticalPriority);
    pWorker->wait();
    delete pWorker;
    StoreCalibration();
}
