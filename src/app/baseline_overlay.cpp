/*
 * Draws a baseline result's per-round rates as three extra line series behind the session's lines
 * on the rate chart. The constructor adds the series and re-adds the session's own on top. Show
 * fills them from the baseline's rounds array and records the last round and highest rate for the
 * axes. Restyle derives each line's pen from its session twin and must run again after each theme
 * change.
 */
#include "app/baseline_overlay.h"

#include <QChart>
#include <QJsonArray>
#include <QLegendMarker>
#include <QLineSeries>
#include <QValueAxis>
#include <algorithm>

namespace {
// The rates a round of zentap-cli's result holds, in the order of the series.
constexpr const char* kFields[] = {"round_trip_mbps", "echo_mbps", "send_mbps"};
// The same index in kFields, kNames, m_series and m_twins refers to the same rate.
constexpr const char* kNames[] = {"Baseline round trip Mbps", "Baseline echo Mbps",
                                  "Baseline send Mbps"};
// The alpha, out of 255, given to the twin's colour.
constexpr int kFaintAlpha = 90;
} // namespace

CBaselineOverlay::CBaselineOverlay(QChart& chart, QValueAxis& x, QValueAxis& y,
                                   const std::array<const QLineSeries*, 3>& twins)
    : m_chart(chart), m_twins(twins) {
    // Captured before the overlay's series are added, so only the session's series are moved on
    // top.
    const QList<QAbstractSeries*> session = chart.series();
    for (size_t i = 0; i < m_series.size(); ++i) {
        m_series[i] = new QLineSeries;
        m_series[i]->setName(QLatin1String(kNames[i]));
        chart.addSeries(m_series[i]);
        m_series[i]->attachAxis(&x);
        m_series[i]->attachAxis(&y);
    }
    // Series are drawn in the order they were added: the session's go on again, over these.
    for (QAbstractSeries* pSeries : session) {
        // The axes are read before removal and attached again once the series is re-added.
        const QList<QAbstractAxis*> axes = pSeries->attachedAxes();
        chart.removeSeries(pSeries);
        chart.addSeries(pSeries);
        for (QAbstractAxis* pAxis : axes)
            pSeries->attachAxis(pAxis);
    }
    // Starts empty, with legend entries hidden and pens set.
    Show(QJsonObject());
}

void CBaselineOverlay::Show(const QJsonObject& baseline) {
    const QJsonArray rounds = baseline.value(QLatin1String("rounds")).toArray();
    m_bShown = !baseline.isEmpty();
    m_dLastRound = 0;
    m_dMaxMbps = 0;
    for (size_t i = 0; i < m_series.size(); ++i) {
        QList<QPointF> points;
        for (const QJsonValue& value : rounds) {
            const QJsonObject round = value.toObject();
            const QJsonValue rate = round.value(QLatin1String(kFields[i]));
            const double dRound = round.value(QLatin1String("round")).toDouble();
            // Counted for every round, even one without a rate, so the x axis reaches the
            // baseline's last round.
            m_dLastRound = std::max(m_dLastRound, dRound);
            // A stopped round, or an echo too short to time, has no rate to draw.
            if (!rate.isDouble())
                continue;
            points.append({dRound, rate.toDouble()});
            m_dMaxMbps = std::max(m_dMaxMbps, rate.toDouble());
        }
        m_series[i]->replace(points);
    }
    Restyle();
}

void CBaselineOverlay::Restyle() {
    for (size_t i = 0; i < m_series.size(); ++i) {
        QColor color = m_twins[i]->color();
        color.setAlpha(kFaintAlpha);
        m_series[i]->setPen(QPen(color, 1.5, Qt::DashLine));
        // Legend entries stay hidden while no baseline is shown.
        for (QLegendMarker* pMarker : m_chart.legend()->markers(m_series[i]))
            pMarker->setVisible(m_bShown);
    }
}
