#include "engine/calibration.h"
#include "engine/engine.h"
#include "engine/timebase.h"

#include <QThread>

namespace {
const QString kSection = QStringLiteral("Zentap");
const QString kLow = QStringLiteral("CPUTICK_LOW");
const QString kHigh = QStringLiteral("CPUTICK_HIGH");
constexpr int kCalibrationMs = 5000;
} // namespace

CCalibration::CCalibration(CEngine& engine) : m_engine(engine) {}

CCalibration::~CCalibration() {
    if (m_pCalibrator)
        m_pCalibrator->wait();
}

double CCalibration::SecondsBetween(quint64 tickStart, quint64 tickEnd) const {
    // The counter may wrap between two stamps, but stamps out of order would make centuries
    // of a negative span: that is no duration.
    const quint64 nTicks = tickEnd - tickStart;
    if (nTicks > (quint64(1) << 63))
        return 0;
    return double(nTicks) / 1e6 / m_engine.m_dTicksPerUs;
}

double CCalibration::RunningSendRate(quint64 tickNow) const {
    return Mbps(m_engine.m_nSent, SecondsBetween(m_engine.m_tickSendStart, tickNow));
}

unsigned CCalibration::ProgressPercent() const {
    if (m_engine.m_nFileSize == 0)
        return 100;
    return unsigned(quint64(m_engine.m_nSent) * 100 / quint64(m_engine.m_nFileSize));
}

void CCalibration::LoadCalibration() {
    CProfile& profile = m_engine.m_host.GetProfile();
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
            m_engine.m_nTicksPerSec = nTicks;
            m_engine.m_dTicksPerUs = TicksPerUs(nTicks);
        }
    }
    // A round in flight keeps its own stamps, whatever the user reloads meanwhile.
    if (!m_engine.m_bRoundPending)
        m_engine.m_tickSendStart = m_engine.m_tickSendEnd = m_engine.m_tickRecvStart =
            m_engine.m_tickRecvEnd = 0;
}

bool CCalibration::IsCalibrationStored() const {
    CProfile& profile = m_engine.m_host.GetProfile();
    return !profile.GetProfileString(kSection, kLow).isEmpty() &&
           !profile.GetProfileString(kSection, kHigh).isEmpty();
}

void CCalibration::StoreCalibration() {
    const QString strLow = QString::number(quint32(m_engine.m_nTicksPerSec & 0xFFFFFFFFu));
    const QString strHigh = QString::number(quint32(m_engine.m_nTicksPerSec >> 32));
    CProfile& profile = m_engine.m_host.GetProfile();
    const bool bLowStored = profile.WriteProfileString(kSection, kLow, strLow);
    const bool bStored = profile.WriteProfileString(kSection, kHigh, strHigh) && bLowStored;
    m_engine.m_host.MessageBox(QStringLiteral("SystemClock=") + strHigh + strLow);
    // The figure still serves this session; the user must know the next one will not have it.
    if (!bStored)
        m_engine.m_host.MessageBox(
            QStringLiteral("Cannot store the calibration in %1: it holds until "
                           "Zentap closes")
                .arg(profile.Settings().fileName()));
    Q_EMIT m_engine.m_view.CalibrationFinished(bStored);
}

void CCalibration::ApplyMeasurement(quint64 nTicksIn5Sec) {
    m_engine.m_nTicksPerSec = nTicksIn5Sec / 5;
    m_engine.m_dTicksPerUs = double(qint32(quint32(nTicksIn5Sec / 5000000)));
}

void CCalibration::CalibrateThreadProc() {
    // Only this thread writes the two stamps while it runs; the engine reads them once it ended.
    m_engine.m_tickCalStart = ReadTickCounter();
    QThread::msleep(kCalibrationMs);
    m_engine.m_tickCalEnd = ReadTickCounter();
}

void CCalibration::OnCpuTick() {
    if (IsCalibrationStored() &&
        m_engine.m_host.MessageBox(QStringLiteral("Calculated CPU Tick already, Recalculate?"),
                                   MB_YESNO) != IDYES)
        return;
    // The five seconds run on their own thread, so the window and every link stay served.
    m_engine.m_bCalibrating = true;
    m_pCalibrator.reset(QThread::create([this] { CalibrateThreadProc(); }));
    QObject::connect(m_pCalibrator.get(), &QThread::finished, &m_engine.m_view,
                     [this] { m_engine.m_dispatcher.RunEvent([this] { OnCalibrationDone(); }); });
    m_pCalibrator->start(QThread::TimeCriticalPriority);
}

void CCalibration::OnCalibrationDone() {
    m_pCalibrator->wait();
    m_engine.m_bCalibrating = false;
    ApplyMeasurement(m_engine.m_tickCalEnd - m_engine.m_tickCalStart);
    StoreCalibration();
}
