#pragma once

class QValueAxis;

// Axes a reader can read off: ticks on round values (0, 5000, 10000), counts on whole numbers.

// A count from 1 (rounds, requests, pings) up to dLast: whole numbers only, every tick on one.
void FitCountAxis(QValueAxis& axis, double dLast);

// From 0 to a little above dMax, ticked every 1, 2 or 5 times a power of ten; bWhole keeps the
// steps whole (a count of things).
void FitValueAxis(QValueAxis& axis, double dMax, bool bWhole = false);
