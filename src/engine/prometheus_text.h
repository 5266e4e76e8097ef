#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <initializer_list>

// A snapshot in the Prometheus text exposition format (version 0.0.4), as node_exporter's
// textfile collector and a Pushgateway read it: each family once, with its HELP and TYPE
// lines, and every sample carrying the snapshot's labels.
class CPrometheusText {
public:
    using CLabels = QList<QPair<QString, QString>>;
    // One quantile of a summary: {0.99, value}.
    using CQuantile = QPair<double, double>;

    explicit CPrometheusText(const CLabels& labels);

    // A name ends in its base unit, and a counter's in _total; the help is one line.
    void AddCounter(const char* pszName, const char* pszHelp, double dValue);
    void AddGauge(const char* pszName, const char* pszHelp, double dValue);
    void AddSummary(const char* pszName, const char* pszHelp,
                    std::initializer_list<CQuantile> quantiles, double dSum, quint64 nCount);

    const QByteArray& Text() const { return m_text; }

private:
    void AddHead(const char* pszName, const char* pszHelp, const char* pszType);
    void AddSample(const QByteArray& name, const QByteArray& extraLabel, double dValue);

    QByteArray m_labels; // the snapshot's labels, formatted once: a="1",b="2"
    QByteArray m_text;
};
