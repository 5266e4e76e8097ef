#pragma once

#include "cli/latency_options.h"
#include "engine/json_meta.h"

#include "engine/latency_summary.h"
#include "engine/limits.h"
#include "engine/rtt_histogram.h"

#include <QDateTime>
#include <QJsonObject>
#include <QStringList>

// What one latency run found, judged, summed up for people and written as JSON.
struct CLatencyResult {
    CLatencyOptions options;
    CLatencyCounts counts;
    CRttHistogram histogram;
    QString strIncomplete;       // why the run did not do all it set out to, if it did not
    QString strError;            // why it could not run at all
    bool bReportRefused = false; // strError is a report that could not be written, found before
    QString strOutputError; // a report asked for (--samples, --junit) that could not be written
    bool bInterrupted = false;
    QDateTime started;        // when the run began, for the reports
    double dElapsedSec = 0;   // how long it ran
    quint64 nTicksPerSec = 0; // the timing counter's rate the round trips were timed by
    QJsonObject settings;     // the socket settings asked for, as read back
    std::vector<CLimitBreach> runBreaches; // judged against the baseline

    bool IsOk() const;
    // Why it could not run, or lost a report it was asked for; empty when neither.
    QString Error() const;
    // Why it did not do all it set out to: what it was told, or that no echo came back.
    QString Incomplete() const;
    // 0 every request answered right, 1 a loss, a corrupted echo or an incomplete run,
    // 2 no run possible or a report lost.
    int ExitCode() const;
    QJsonObject ToJson() const;
    // What the run was, for the head of its JSON; it ends dElapsedSec after it started.
    CJsonMeta Meta() const;
    // The closing lines, in the manner of ping and sockperf.
    QStringList Summary() const;
};

// Round-trip figures in microseconds: min, mean, stddev, p50, p90, p99, p99.9, max.
QJsonObject RttJson(const CRttHistogram& h);
