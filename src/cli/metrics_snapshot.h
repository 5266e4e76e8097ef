#pragma once

#include <QByteArray>
#include <QString>

struct CRunPlan;
struct CSessionResult;
struct CLatencyOptions;
struct CLatencyResult;

// The name a run's figures carry: --run-name, a profile's name, or else its command and peer,
// so runs against two devices never share a series.
QString SessionRunName(const CRunPlan& plan);
QString LatencyRunName(const CLatencyOptions& options);

// A run's figures for Prometheus, in its text format, labelled with the command, the peer
// and the run's name. bEnded: the run is over and ok is its verdict; before, ok says whether
// anything failed so far.
QByteArray SessionMetrics(const CSessionResult& result, const QString& strRunName, bool bEnded);
QByteArray LatencyMetrics(const CLatencyResult& result, const QString& strRunName, bool bEnded);
