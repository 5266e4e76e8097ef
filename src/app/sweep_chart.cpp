/*
 * Draws the record's most recent size sweep on a QChart with a log-scale size axis and a linear
 * Mbps axis. The constructor builds every series once and attaches them to both axes. Refresh then
 * only replaces their points and ranges. Each min-to-max band is a QAreaSeries bounded by two line
 * series parented to the view; those two are never added to the chart.
 */
#include "app/sweep_chart.h"

#include "app/chart_palette.h"
#include "engine/session_record.h"

#include <QAreaSeries>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>

namespace {
// Each median line is drawn in its band's colour darkened by 130, and each band is filled with the
// same colour made translucent.
const QColor kSendColor(32, 159, 223);
const QColor kEchoColor(153, 202, 83);
const QColor kRoundTripColor(120, 60, 160);

// The series must be in the chart before an axis can be attached; sharing the two axes puts every
// series on one scale.
void Attach(QChart& chart, QAbstractSeries* pSeries, QAbstractAxis* pX, QAbstractAxis* pY) {
    chart.addSeries(pSeries);
    pSeries->attachAxis(pX);
    pSeries->attachAxis(pY);
}
} // namespace

CSweepChart::CSweepChart(QWidget* pParent)
    : QChartView(new QChart, pParent), m_pSend(new QLineSeries), m_pEcho(new QLineSeries),
      m_pRoundTrip(new QLineSeries), m_pSendLow(new QLineSeries(this)),
      m_pSendHigh(new QLineSeries(this)), m_pEchoLow(new QLineSeries(this)),
      m_pEchoHigh(new QLineSeries(this)), m_pFailed(new QScatterSeries), m_pX(new QLogValueAxis),
      m_pY(new QValueAxis) {
    setRenderHint(QPainter::Antialiasing);
    chart()->setTitle(QStringLiteral("Send and echo rate against size"));
    chart()->legend()->setAlignment(Qt::AlignBottom);
    m_pX->setBase(10);
    m_pX->setMinorTickCount(8);
    m_pX->setLabelFormat(QStringLiteral("%g"));
    m_pX->setTitleText(QStringLiteral("Size (bytes)"));
    m_pY->setTitleText(QStringLiteral("Mbps"));
    m_pY->setLabelFormat(QStringLiteral("%.1f"));
    chart()->addAxis(m_pX, Qt::AlignBottom);
    chart()->addAxis(m_pY, Qt::AlignLeft);
    // Bands first, so the medians are drawn over them.
    Attach(*chart(),
           AddBand(m_pSendLow, m_pSendHigh, kSendColor, QStringLiteral("Send min to max")), m_pX,
           m_pY);
    Attach(*chart(),
           AddBand(m_pEchoLow, m_pEchoHigh, kEchoColor, QStringLiteral("Echo min to max")), m_pX,
           m_pY);
    m_pSend->setName(QStringLiteral("Send median"));
    m_pEcho->setName(QStringLiteral("Echo median"));
    SetOwnColor(*m_pSend, kSendColor.darker(130));
    SetOwnColor(*m_pEcho, kEchoColor.darker(130));
    m_pRoundTrip->setName(QStringLiteral("Round trip median"));
    SetOwnColor(*m_pRoundTrip, kRoundTripColor);
    m_pFailed->setName(QStringLiteral("Failing size"));
    m_pFailed->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    SetOwnColor(*m_pFailed, Qt::red);
    m_pFailed->setMarkerSize(9);
    for (QLineSeries* pSeries : {m_pSend, m_pEcho, m_pRoundTrip}) {
        pSeries->setPointsVisible(true);
        Attach(*chart(), pSeries, m_pX, m_pY);
    }
    Attach(*chart(), m_pFailed, m_pX, m_pY);
    // The starting ranges hold until a sweep arrives; the log axis begins at 1 because it cannot
    // show zero.
    m_pX->setRange(1, 1e6);
    m_pY->setRange(0, 1);
    FollowPalette(*this);
}

QAreaSeries* CSweepChart::AddBand(QLineSeries* pLow, QLineSeries* pHigh, const QColor& color,
                                  const QString& strName) {
    // QAreaSeries takes its upper edge first, so the high series leads.
    auto* pBand = new QAreaSeries(pHigh, pLow);
    pBand->setName(strName);
    QColor fill = color;
    // An alpha of 70 out of 255 lets the median lines and the other band show through the fill.
    fill.setAlpha(70);
    SetOwnColor(*pBand, fill);
    return pBand;
}

void CSweepChart::Refresh(const CSessionRecord& record) {
    QList<QPointF> send, echo, roundTrip, sendLow, sendHigh, echoLow, echoHigh, failed;
    double dMinSize = 0, dMaxSize = 0, dMaxRate = 0;
    // Only the last sweep is drawn; earlier sweeps in the record are not shown.
    const bool bAny = !record.Sweeps().empty();
    if (bAny) {
        const CSweepEntry& sweep = record.Sweeps().back();
        m_pX->setTitleText(sweep.bTcp ? QStringLiteral("Round size (bytes)")
                                      : QStringLiteral("Datagram size (bytes)"));
        for (const CSweepRow& row : sweep.rows) {
            const double dX = row.nSize;
            send.append({dX, row.dSendMedian});
            sendLow.append({dX, row.dSendMin});
            sendHigh.append({dX, row.dSendMax});
            // A size whose echoes came in too fast to time has no echo point.
            if (row.nEchoTimed > 0) {
                echo.append({dX, row.dEchoMedian});
                echoLow.append({dX, row.dEchoMin});
                echoHigh.append({dX, row.dEchoMax});
            }
            roundTrip.append({dX, row.dRoundTripMedian});
            // A failing size is marked at its round trip median, so the marker sits on that line.
            if (!row.strProblem.isEmpty())
                failed.append({dX, row.dRoundTripMedian});
            // Zero means no size seen yet, so the first row's size starts the minimum.
            dMinSize = dMinSize == 0 ? dX : std::min(dMinSize, dX);
            dMaxSize = std::max(dMaxSize, dX);
            // The Y range covers the highest maximum of any series; an untimed echo's maximum is
            // left out, as its band is.
            dMaxRate = std::max({dMaxRate, row.dSendMax, row.nEchoTimed > 0 ? row.dEchoMax : 0.0,
                                 row.dRoundTripMax});
        }
    }
    // With no sweep every list is empty, and replacing with it clears the chart.
    m_pSend->replace(send);
    m_pEcho->replace(echo);
    m_pRoundTrip->replace(roundTrip);
    m_pSendLow->replace(sendLow);
    m_pSendHigh->replace(sendHigh);
    m_pEchoLow->replace(echoLow);
    m_pEchoHigh->replace(echoHigh);
    m_pFailed->replace(failed);
    // Room each side, so the first and last sizes do not sit on the frame.
    if (dMaxSize > 0)
        m_pX->setRange(dMinSize / 1.5, dMaxSize * 1.5);
    // A highest rate of 940 Mbps gives a Y range of 0 to 1034; with no rates at all the range
    // falls back to 0 to 1.
    m_pY->setRange(0, dMaxRate > 0 ? dMaxRate * 1.1 : 1.0);
}
