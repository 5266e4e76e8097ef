#pragma once

#include "cli/metrics_options.h"

#include <QString>

class QCommandLineParser;

// How a test run shows itself while it runs and what it leaves behind besides the result:
// a JSON object per event, interval reports inside a round, a CSV table, timed lines, figures
// for Prometheus.
struct CStreamOptions {
    bool bJsonStream = false;
    double dIntervalSec = 0; // 0: no interval reports
    QString strCsv;          // the CSV table goes here, when set
    bool bTimestamps = false;
    CMetricsOptions metrics;

    bool IsLive() const { return bJsonStream || dIntervalSec > 0 || !strCsv.isEmpty(); }
};

// bFileTest: the options that slice rounds (--interval) and tabulate them (--csv) too;
// pszTypes: the stream objects the command writes, as its help lists them.
void AddStreamOptions(
    QCommandLineParser& parser, bool bFileTest,
    const char* pszTypes = "start, interval, round, ping, link, push, summary, end");
// False with a one-line reason in strError.
bool ReadStreamOptions(const QCommandLineParser& parser, CStreamOptions& options,
                       QString& strError);
