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
    // Buckets per power of two as drawn: a bar stays visible over a few decades at a panel's
    // width, and still parts a mode from its tail.
    static constexpr int kPerOctave = 4;

    explicit CHistogramChart(QWidget* pParent = nullptr);
    void Refresh(const CSessionRecord& record);

    // Four points per bar: up at its lower bound, across at its count, down at its upper.
    const QLineSeries& LatencyOutline() const;
    const QLineSeries& PingOutline() const;

private:
    QAreaSeries* AddArea(const QString& strName);
    // Draws the bars, hidden when there are none; returns the highest count.
    static double Outline(QAreaSeries& bars, const CRttHistogram& rtt);

    QAreaSeries* m_pLatency;
    QAreaSeries* m_pPing;
    QLogValueAxis* m_pX;
    QValueAxis* m_pY;
};
