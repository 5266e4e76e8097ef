/*
 * Builds the results' rate and round-trip charts from a CSessionRecord. Each constructor creates
 * its series and axes once and attaches every series to both axes. Each Refresh rebuilds the
 * series' points from the record with replace, then refits the axes to the last x and the largest
 * y. CRatesChart also hands its round-trip, echo and send series to a CBaselineOverlay, whose own
 * extent can widen its axes.
 */
#include "app/results_charts.h"

#include "app/baseline_overlay.h"
#include "app/chart_axis.h"
#include "app/chart_palette.h"
#include "engine/session_record.h"

#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

// The axis is parented to the chart and added at the given edge; series are attached to it
// afterwards with Attach.
QValueAxis* AddAxis(QChart& chart, Qt::Alignment alignment, const QString& strTitle) {
    auto* pAxis = new QValueAxis(&chart);
    pAxis->setTitleText(strTitle);
    chart.addAxis(pAxis, alignment);
    return pAxis;
}

// The series must be in the chart before attachAxis, and both axes must already be added with
// AddAxis.
void Attach(QChart& chart, QXYSeries* pSeries, QValueAxis* pX, QValueAxis* pY) {
    chart.addSeries(pSeries);
    pSeries->attachAxis(pX);
    pSeries->attachAxis(pY);
}

// Axes that hold every point.
void FitAxes(QValueAxis& x, QValueAxis& y, double dLastX, double dMaxY) {
    FitCountAxis(x, dLastX);
    FitValueAxis(y, dMaxY);
}

// The legend sits at the bottom; the returned chart is handed to QChartView, which takes ownership
// of it.
QChart* NewChart(const QString& strTitle) {
    auto* pChart = new QChart;
    pChart->setTitle(strTitle);
    pChart->legend()->setAlignment(Qt::AlignBottom);
    return pChart;
}

} // namespace

CRatesChart::CRatesChart(QWidget* pParent)
    : QChartView(NewChart(QStringLiteral("Send and echo rate per round")), pParent),
      m_pSend(new QLineSeries), m_pEcho(new QLineSeries), m_pRoundTrip(new QLineSeries),
      m_pFailed(new QScatterSeries) {
    setRenderHint(QPainter::Antialiasing);
    m_pSend->setName(QStringLiteral("Send Mbps"));
    m_pEcho->setName(QStringLiteral("Echo Mbps"));
    m_pRoundTrip->setName(QStringLiteral("Round trip Mbps"));
    m_pRoundTrip->setPointsVisible(true);
    m_pFailed->setName(QStringLiteral("Failing round"));
    m_pSend->setPointsVisible(true);
    m_pEcho->setPointsVisible(true);
    m_pFailed->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    SetOwnColor(*m_pFailed, Qt::red);
    m_pFailed->setMarkerSize(9);
    m_pX = AddAxis(*chart(), Qt::AlignBottom, QStringLiteral("Round"));
    m_pY = AddAxis(*chart(), Qt::AlignLeft, QStringLiteral("Mbps"));
    for (QXYSeries* pSeries :
         {static_cast<QXYSeries*>(m_pSend), static_cast<QXYSeries*>(m_pEcho),
          static_cast<QXYSeries*>(m_pRoundTrip), static_cast<QXYSeries*>(m_pFailed)})
        Attach(*chart(), pSeries, m_pX, m_pY);
    // Built only after the series and axes exist, since it takes the chart, both axes and three of
    // the series.
    m_pBaseline = std::make_unique<CBaselineOverlay>(
        *chart(), *m_pX, *m_pY, std::array<const QLineSeries*, 3>{m_pRoundTrip, m_pEcho, m_pSend});
    // The axes start empty until the first Refresh: 0 for the last round and 0 for the top rate.
    FitAxes(*m_pX, *m_pY, 0, 0);
    // A palette change also restyles the baseline overlay.
    FollowPalette(*this, [this] { m_pBaseline->Restyle(); });
}

CRatesChart::~CRatesChart() = default;

void CRatesChart::Refresh(const CSessionRecord& record) {
    QList<QPointF> send;
    QList<QPointF> echo;
    QList<QPointF> roundTrip;
    QList<QPointF> failed;
    // Starting at 0, an empty record or one of stopped rounds only fits the axis as if the top
    // rate were 0.
    double dMax = 0;
    for (const CRoundEntry& round : record.Rounds()) {
        // A stopped round has no rate: it shows only as a failing round, on the axis. An echo
        // too short to time has no point of its own.
        const double dX = round.nRound;
        if (round.IsFinished()) {
            send.append({dX, round.dSendMbps});
            if (round.IsEchoTimed())
                echo.append({dX, round.dRecvMbps});
            roundTrip.append({dX, round.dRoundTripMbps});
            // An untimed echo counts as 0 here, so its stored dRecvMbps never stretches the axis.
            dMax = std::max({dMax, round.dSendMbps, round.IsEchoTimed() ? round.dRecvMbps : 0.0,
                             round.dRoundTripMbps});
        }
        // A failing round that finished sits at its round-trip rate; a stopped one sits at 0, e.g.
        // a stopped round 3 gives the point (3, 0).
        if (round.IsFailed())
            failed.append({dX, round.IsFinished() ? round.dRoundTripMbps : 0.0});
    }
    m_pSend->replace(send);
    m_pEcho->replace(echo);
    m_pRoundTrip->replace(roundTrip);
    m_pFailed->replace(failed);
    // The last round's number is taken as the x extent; the baseline can reach further, e.g. a
    // session at round 5 with a baseline at round 8 fits the x axis to 8.
    const double dLast = record.Rounds().empty() ? 0 : record.Rounds().back().nRound;
    FitAxes(*m_pX, *m_pY, std::max(dLast, m_pBaseline->LastRound()),
            std::max(dMax, m_pBaseline->MaxMbps()));
}

CRttChart::CRttChart(ESource nSource, QWidget* pParent)
    : QChartView(NewChart(nSource == ESource::Ping ? QStringLiteral("Ping round trip")
                                                   : QStringLiteral("Latency run round trip")),
                 pParent),
      m_nSource(nSource), m_pRtt(new QLineSeries) {
    setRenderHint(QPainter::Antialiasing);
    m_pRtt->setName(QStringLiteral("Round trip (us)"));
    // Only ping rounds get point markers; the latency line has none.
    m_pRtt->setPointsVisible(nSource == ESource::Ping);
    m_pX = AddAxis(*chart(), Qt::AlignBottom,
                   nSource == ESource::Ping ? QStringLiteral("Ping round")
                                            : QStringLiteral("Request"));
    m_pY = AddAxis(*chart(), Qt::AlignLeft, QStringLiteral("us"));
    Attach(*chart(), m_pRtt, m_pX, m_pY);
    FitAxes(*m_pX, *m_pY, 0, 0);
    FollowPalette(*this);
}

void CRttChart::Refresh(const CSessionRecord& record) {
    QList<QPointF> rtt;
    // A lost ping or a NaN round trip adds no point; x is the ping's own round, so later points
    // keep their place.
    if (m_nSource == ESource::Ping) {
        for (const CPingEntry& ping : record.Pings())
            if (!ping.bLost && !std::isnan(ping.dRttUs))
                rtt.append({double(ping.nRound), ping.dRttUs});
    } else {
        for (const CLatencySample& sample : record.LatencySamples())
            rtt.append({double(sample.nSeq), sample.dRttUs});
    }
    double dMax = 0;
    for (const QPointF& point : rtt)
        dMax = std::max(dMax, point.y());
    m_pRtt->replace(rtt);
    // The x extent is the last point's x, so points are taken as coming in ascending order; an
    // empty series fits both axes to 0.
    FitAxes(*m_pX, *m_pY, rtt.isEmpty() ? 0 : rtt.last().x(), dMax);
}
