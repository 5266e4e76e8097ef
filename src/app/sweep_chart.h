#pragma once

#include <QChartView>

class CSessionRecord;
class QAreaSeries;
class QLineSeries;
class QLogValueAxis;
class QScatterSeries;
class QValueAxis;

// The last size sweep: median send and echo Mbps against the size on a log axis, each with a
// band from its min to its max, the median round trip Mbps, and a marker on every size whose
// rounds did not all verify.
class CSweepChart : public QChartView {
    Q_OBJECT
public:
    explicit CSweepChart(QWidget* pParent = nullptr);
    void Refresh(const CSessionRecord& record);

    const QLineSeries& SendSeries() const { return *m_pSend; }
    const QLineSeries& EchoSeries() const { return *m_pEcho; }
    const QLineSeries& RoundTripSeries() const { return *m_pRoundTrip; }
    // The bands' edges: min and max per size.
    const QLineSeries& SendLow() const { return *m_pSendLow; }
    const QLineSeries& SendHigh() const { return *m_pSendHigh; }
    const QLineSeries& EchoLow() const { return *m_pEchoLow; }
    const QLineSeries& EchoHigh() const { return *m_pEchoHigh; }
    const QScatterSeries& FailedSeries() const { return *m_pFailed; }

private:
    QAreaSeries* AddBand(QLineSeries* pLow, QLineSeries* pHigh, const QColor& color,
                         const QString& strName);

    QLineSeries* m_pSend;
    QLineSeries* m_pEcho;
    QLineSeries* m_pRoundTrip;
    QLineSeries* m_pSendLow;
    QLineSeries* m_pSendHigh;
    QLineSeries* m_pEchoLow;
    QLineSeries* m_pEchoHigh;
    QScatterSeries* m_pFailed;
    QLogValueAxis* m_pX;
    QValueAxis* m_pY;
};
