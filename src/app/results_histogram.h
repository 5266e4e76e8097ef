#pragma once

#include <QChartView>

class CRttHistogram;
class CSessionRecord;
class QAreaSeries;
class QLineSeries;
class QLogValueAxis;
class QValueAxis;

// How the round trips of the last latency run and of the ping replies spread: a bar per
// non-empty bucket, over the buckets' bounds on a log axis.
class CHistogramChart : public QChartView {
    Q_OBJECT
public:
    // Buckets per power of two as drawn: a bar stays visible at a panel's width.
    static constexpr int kPerOctave = 16;

    explicit CHistogramChart(QWidget* pParent = nullptr);
    void Refresh(const CSessionRecord& record);

    // Four points per bar: up at its lower bound, across at its count, down at its upper.
    const QLineSeries& LatencyOutline() const { return *m_pLatency; }
    const QLineSeries& PingOutline() const { return *m_pPing; }

private:
    QAreaSeries* AddArea(QLineSeries* pOutline, const QString& strName);
    double Outline(QLineSeries& outline, const CRttHistogram& rtt) const;

    QLineSeries* m_pLatency;
    QLineSeries* m_pPing;
    QLogValueAxis* m_pX;
    QValueAxis* m_pY;
};
