#pragma once

#include "engine/latency_probe.h"
#include "engine/latency_summary.h"

#include <QObject>
#include <QTimer>
#include <memory>

class CZentapView;
class CWidgetHost;
class QWidget;

// The window's latency test: asks its parameters, runs the engine's test on a socket of its
// own beside the view's links, and writes the summary into the log. One test runs at a time,
// so while it runs the view's tests wait, and Stop ends it.
class CLatencyCommand : public QObject {
    Q_OBJECT
public:
    CLatencyCommand(QWidget& owner, CZentapView& view, CWidgetHost& host,
                    QObject* pParent = nullptr);
    ~CLatencyCommand() override;

    // Asks the parameters and starts, or says why it cannot (Refused).
    void OnLatencyTest();
    // Ends the run: requests in flight count as lost, the summary follows.
    void Stop();
    bool IsRunning() const { return m_pTest != nullptr; }
    // Whether the running test holds back the view's command nID (greyed until it ends).
    bool Holds(unsigned nID) const;
    // Why a latency test cannot start now; empty when it can.
    QString WhyUnavailable(bool bTcp) const;
    const CLatencyProbe* Test() const { return m_pTest.get(); }
    // How the next test's socket is set up.
    void SetSocketSettings(const CSocketSettings& settings) { m_sockets = settings; }

Q_SIGNALS:
    void Refused(const QString& strReason);
    // A run starts, and one of its requests was timed.
    void Started();
    void Sampled(quint64 nSeq, quint64 nRttNs);
    // The run ended with these counts and round trips; bLinked is false when it never ran.
    void Finished(const CLatencyCounts& counts, const CRttHistogram& rtt, bool bLinked);
    void StateChanged();

private:
    void OnLinked();
    void OnFailed(const QString& strReason);
    void Finish();
    void LogSecond();

    QWidget& m_owner;
    CZentapView& m_view;
    CWidgetHost& m_host;
    std::unique_ptr<CLatencyProbe> m_pTest;
    QString m_strPeer;
    bool m_bLinked = false;
    CSocketSettings m_sockets;
    // A line a second in the log, as the command line prints it: a dead peer shows at once.
    QTimer m_secondTimer;
    CLatencySecond m_second;
};
