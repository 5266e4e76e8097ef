#pragma once

#include <QtGlobal>
#include <memory>

class CEngine;
class QThread;

// The counter's rate: measured on its own thread, stored in the settings, loaded at start,
// and the spans and rates it turns stamps into.
class CCalibration {
public:
    explicit CCalibration(CEngine& engine);
    // The measuring thread writes into the record: it must end first.
    ~CCalibration();

    void OnCpuTick();
    void LoadCalibration();
    void StoreCalibration();
    bool IsCalibrationStored() const;
    // Runs on the measuring thread: counts the ticks of five seconds.
    void CalibrateThreadProc();
    // Rates from the ticks counted over the five seconds of a measurement.
    void ApplyMeasurement(quint64 nTicksIn5Sec);
    double SecondsBetween(quint64 tickStart, quint64 tickEnd) const;
    double RunningSendRate(quint64 tickNow) const;
    unsigned ProgressPercent() const;

private:
    void OnCalibrationDone();

    CEngine& m_engine;
    std::unique_ptr<QThread> m_pCalibrator;
};
