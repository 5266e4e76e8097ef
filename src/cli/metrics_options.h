#pragma once

#include <QString>
#include <QUrl>

class QCommandLineParser;

// Where a run's figures go for Prometheus while it runs: a file for node_exporter's textfile
// collector, a Pushgateway, or both, each written when the run starts, every interval and
// when it ends.
struct CMetricsOptions {
    QString strFile;
    QUrl gateway;
    double dIntervalSec = 10;
    QString strRunName; // the run's label and the gateway's instance; empty: command and peer

    bool IsWanted() const { return !strFile.isEmpty() || !gateway.isEmpty(); }
};

void AddMetricsOptions(QCommandLineParser& parser);
// False with a one-line reason in strError.
bool ReadMetricsOptions(const QCommandLineParser& parser, CMetricsOptions& options,
                        QString& strError);
