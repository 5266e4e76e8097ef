#pragma once

#include <QtGlobal>

// The processor's time-stamp counter, or the steady clock in nanoseconds where there is none.
quint64 ReadTickCounter();
// Which counter that is, as reports name it: "tsc", "cntvct" or "steady_clock".
const char* TickCounterName();

// Ticks per second of the counter, measured against the steady clock over nMs milliseconds.
quint64 EstimateTicksPerSec(int nMs);

// Mbps (2^20 bits per second) of a byte count over a number of seconds.
double Mbps(quint64 nBytes, double dSeconds);

// Ticks per microsecond as the calibration stores it: the rate in MHz, rounded down.
double TicksPerUs(quint64 nTicksPerSec);
