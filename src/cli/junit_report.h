#pragma once

#include <QString>

struct CSessionResult;
struct CLatencyResult;

// JUnit XML, the report CI servers read: one testsuite per run, one testcase per file round
// (or one for a pattern, ping or latency test), a failure for each that failed and an error
// when the run could not be made.
QByteArray JunitReport(const CSessionResult& result);
QByteArray JunitReport(const CLatencyResult& result);
// The report of a command line refused before any test ran: one error, so CI shows a failure
// rather than no report.
QByteArray JunitUsageReport(const QString& strMode, const QString& strError);
