#include "app/results_histogram.h"

#include "app/chart_axis.h"
#include "app/chart_palette.h"
#include "engine/rtt_histogram.h"
#include "engine/session_record.h"

#include <QAreaSeries>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QValueAxis>
#include <algorithm>
#include <bit>

CHistogramChart::CHistogramChart(QWidget* pParent)
    : QChartView(new QChart, pParent), m_pX(new QLogValueAxis), m_pY(new QValueAxis) {
    setRenderHint(QPainter::Antialiasing);
    chart()->setTitle(QStringLiteral("Round trip histogram"));
    chart()->legend()->setAlignment(Qt::AlignBottom);
    m_pX->setTitleText(QStringLiteral("Round trip up to (us)"));
    m_pX->setLabelFormat(QStringLiteral("%g"));
    m_pX->setBase(10);
    m_pY->setTitleText(QStringLiteral("Count"));
    chart()->addAxis(m_pX, Qt::AlignBottom);
    chart()->addAxis(m_pY, Qt::AlignLeft);
    m_pLatency = AddArea(QStringLiteral("Latency run"));
    m_pPing = AddArea(QStringLiteral("Ping replies"));
    m_pPing->setOpacity(0.6);
    Refresh(CSessionRecord(0));
    FollowPalette(*this);
}

const QLineSeries& CHistogramChart::LatencyOutline() const {
    return *m_pLatency->upperSeries();
}

const QLineSeries& CHistogramChart::PingOutline() const {
    return *m_pPing->upperSeries();
}

QAreaSeries* CHistogramChart::AddArea(const QString& strName) {
    // Parented here: an area does not own its lines.
    auto* pArea = new QAreaSeries(new QLineSeries(this));
    pArea->setName(strName);
    chart()->addSeries(pArea);
    pArea->attachAxis(m_pX);
    pArea->attachAxis(m_pY);
    return pArea;
}

double CHistogramChart::Outline(QAreaSeries& bars, const CRttHistogram& rtt) {
    QList<QPointF> points;
    double dMaxCount = 0;
    for (const CRttHistogram::CBin& bin : rtt.Bins(kPerOctave)) {
        // A bucket spans a kPerOctave-th of its power of two. The smallest values are exact;
        // as the log axis has no zero, they get a bar from half their value, zero as one.
        const quint64 nUpperNs = std::max<quint64>(1, bin.nUpperNs);
        const quint64 nWidth = std::max<quint64>(1, std::bit_floor(nUpperNs) / kPerOctave);
        const double dUpperUs = double(nUpperNs) / 1000.0;
        const double dLeftUs = std::max(double(nUpperNs - nWidth) / 1000.0, dUpperUs / 2);
        const double dCount = double(bin.nCount);
        points << QPointF(dLeftUs, 0) << QPointF(dLeftUs, dCount) << QPointF(dUpperUs, dCount)
               << QPointF(dUpperUs, 0);
        dMaxCount = std::max(dMaxCount, dCount);
    }
    bars.upperSeries()->replace(points);
    // An empty area still draws a stroke at the axis' corner.
    bars.setVisible(!points.isEmpty());
    return dMaxCount;
}

void CHistogramChart::Refresh(const CSessionRecord& record) {
    const double dMaxCount =
        std::max(Outline(*m_pLatency, record.LatencyRtt()), Outline(*m_pPing, record.PingRtt()));
    double dLow = 0;
    double dHigh = 0;
    for (const QLineSeries* pOutline : {&LatencyOutline(), &PingOutline()}) {
        if (pOutline->count() == 0)
            continue;
        const double dFirst = pOutline->at(0).x();
        const double dLast = pOutline->at(pOutline->count() - 1).x();
        dLow = dLow == 0 ? dFirst : std::min(dLow, dFirst);
        dHigh = std::max(dHigh, dLast);
    }
    // Empty, the axis shows a decade of its own; else the bars with a little room each side.
    m_pX->setRange(dLow > 0 ? dLow / 1.2 : 1.0, dHigh > 0 ? dHigh * 1.2 : 10.0);
    FitValueAxis(*m_pY, dMaxCount, true);
}
