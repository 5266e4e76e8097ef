#pragma once

#include <QJsonObject>
#include <array>

class QChart;
class QLineSeries;
class QValueAxis;

// A baseline's round trip, echo and send rates per round, drawn faint behind the session's
// on the rate chart, each in the colour of its session twin.
class CBaselineOverlay {
public:
    // twins: the session's round trip, echo and send series, already on the chart.
    CBaselineOverlay(QChart& chart, QValueAxis& x, QValueAxis& y,
                     const std::array<const QLineSeries*, 3>& twins);

    // Draws the rounds of a baseline result; an empty object takes the overlay away.
    void Show(const QJsonObject& baseline);
    bool IsShown() const { return m_bShown; }
    // Faint dashes in the colours the session's lines have now: again after each chart theme.
    void Restyle();
    // Its last round and its highest rate, which the axes must hold too.
    double LastRound() const { return m_dLastRound; }
    double MaxMbps() const { return m_dMaxMbps; }
    const QLineSeries& RoundTripSeries() const { return *m_series[0]; }
    const QLineSeries& EchoSeries() const { return *m_series[1]; }
    const QLineSeries& SendSeries() const { return *m_series[2]; }

private:
    QChart& m_chart;
    std::array<const QLineSeries*, 3> m_twins;
    std::array<QLineSeries*, 3> m_series;
    bool m_bShown = false;
    double m_dLastRound = 0;
    double m_dMaxMbps = 0;
};
