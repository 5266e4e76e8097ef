#pragma once

#include <QString>

struct CSessionResult;
struct CLatencyResult;

// JUnit XML, the report CI servers read: one testsuite per run, one testcase per file round
// (or one for a pattern, ping or latency test), a failure for each that failed and an error
// when the run could not be made.
QByteArray JunitReport(const CSessionResult& result);
QByteArray JunitReport(const CLatencyResult& result);

// Writes the report to strPath; an empty string, or why it could not be written.
QString WriteJunitReport(const QString& strPath, const QByteArray& xml);
