#pragma once

#include <QChartView>
#include <memory>

class CBaselineOverlay;
class CSessionRecord;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

// Send and echo Mbps per round, with a marker on the echo of every failing round.
class CRatesChart : public QChartView {
    Q_OBJECT
public:
    explicit CRatesChart(QWidget* pParent = nullptr);
    ~CRatesChart() override;
    void Refresh(const CSessionRecord& record);
    // A saved run's rates, drawn faint behind the session's.
    CBaselineOverlay& Baseline() { return *m_pBaseline; }

    const QLineSeries& SendSeries() const { return *m_pSend; }
    const QLineSeries& EchoSeries() const { return *m_pEcho; }
    const QLineSeries& RoundTripSeries() const { return *m_pRoundTrip; }
    const QScatterSeries& MismatchSeries() const { return *m_pFailed; }

private:
    QLineSeries* m_pSend;
    QLineSeries* m_pEcho;
    QLineSeries* m_pRoundTrip;
    QScatterSeries* m_pFailed;
    QValueAxis* m_pX;
    QValueAxis* m_pY;
    std::unique_ptr<CBaselineOverlay> m_pBaseline;
};

// The round trip of every ping reply over the ping's rounds, losses being gaps; or of every
// timed request of the last latency run over its sequence numbers.
class CRttChart : public QChartView {
    Q_OBJECT
public:
    enum class ESource { Ping, Latency };
    explicit CRttChart(ESource nSource = ESource::Ping, QWidget* pParent = nullptr);
    void Refresh(const CSessionRecord& record);

    const QLineSeries& RttSeries() const { return *m_pRtt; }

private:
    ESource m_nSource;
    QLineSeries* m_pRtt;
    QValueAxis* m_pX;
    QValueAxis* m_pY;
};
