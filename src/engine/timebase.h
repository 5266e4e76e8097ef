#pragma once

#include <QtGlobal>

// The processor's time-stamp counter, or the steady clock in nanoseconds where there is none.
quint64 ReadTickCounter();
// Which counter that is, as reports name it: "tsc", "cntvct" or "steady_clock".
const char* TickCounterName();

// The counter's tick at which a datagram arrived, from the kernel's stamp of it nAgeNs old when
// the counter read tickRun. tickLatest, the handler's own tick, stands in for a missing stamp
// and for one after it or a minute before it (a real-time clock that jumped).
quint64 ArrivalTick(quint64 tickRun, qint64 nAgeNs, quint64 tickLatest, quint64 nTicksPerSec);

// Ticks per second of the counter, measured against the steady clock over nMs milliseconds.
quint64 EstimateTicksPerSec(int nMs);

// Mbps (2^20 bits per second) of a byte count over a number of seconds.
double Mbps(quint64 nBytes, double dSeconds);

// Ticks per microsecond as the calibration stores it: the rate in MHz, rounded down.
double TicksPerUs(quint64 nTicksPerSec);
