#include "engine/series.h"
#include "engine/engine.h"

#include <algorithm>

namespace {
constexpr int kRoundPauseMs = 1000;
const QString kStopResetLine = QStringLiteral("TCP link closed, so the rest of that echo cannot "
                                              "reach the next test: connect again");
} // namespace

CSeries::CSeries(CEngine& engine) : m_engine(engine) {
    m_timerGap.setSingleShot(true);
    QObject::connect(&m_timerGap, &QTimer::timeout, &m_engine.m_view,
                     [this] { m_engine.m_dispatcher.RunEvent([this] { OnGapElapsed(); }); });
}

void CSeries::RunRepeatTest() {
    if (m_engine.m_bPatternTest)
        m_engine.m_host.SetLogText(QString());
    m_engine.m_bPatternTest = false;
    if (!m_engine.m_bTcpMode && !m_engine.m_udp.EnsureUdpPeer())
        return;
    if (!m_engine.m_payload.EnsureFileReady())
        return;
    CTestCountDlgData dlg;
    if (!m_engine.m_router.AskTestCount(dlg) || dlg.nCount == 0)
        return;
    const qint32 nCount = qint32(std::min(dlg.nCount, 65536u));
    if (m_engine.m_bRoundPending) {
        // The echo of the last round still runs on this link: its end starts the series.
        m_engine.m_nRepeatLeft = nCount;
        DeferTest(m_engine.m_bTcpMode ? ID_TCP_REPEAT_TEST : ID_UDP_REPEAT_TEST);
        return;
    }
    m_engine.m_nRepeatLeft = nCount - 1;
    m_engine.m_round.StartRound();
}

void CSeries::OnTcpRepeatTest() {
    m_engine.m_udp.ResetUdpLink();
    m_engine.m_bTcpMode = true;
    RunRepeatTest();
}

void CSeries::OnUdpRepeatTest() {
    const bool bPingRunning = m_engine.m_rules.IsPingRunning();
    m_engine.m_tcp.ResetTcpLink();
    m_engine.m_bTcpMode = false;
    if (bPingRunning)
        m_engine.m_udp.ResetUdpLink();
    RunRepeatTest();
}

void CSeries::OnInfiniteTest() {
    if (m_engine.m_bTcpMode) {
        if (!m_engine.m_bConnected) {
            m_engine.m_router.FailCommand(ECommandFailure::NotLinked,
                                          QStringLiteral("Not Connected"));
            return;
        }
    } else {
        if (m_engine.m_rules.IsPingRunning())
            m_engine.m_udp.ResetUdpLink();
        if (!m_engine.m_udp.EnsureUdpPeer())
            return;
    }
    if (!m_engine.m_payload.EnsureFileReady())
        return;
    m_engine.m_bInfinite = true;
    if (m_engine.m_bRoundPending)
        DeferTest(ID_INFINITE_TEST);
    else
        m_engine.m_round.StartRound();
}

void CSeries::DeferTest(unsigned nID) {
    const QString strWhy = QStringLiteral("The echo of the last round is still arriving: the "
                                          "test starts when it ends (Stop ends it now)");
    m_engine.AppendLog(strWhy);
    Q_EMIT m_engine.m_view.TestDeferred(nID, strWhy);
}

void CSeries::OnStopTest() {
    // Stop ends a series as it always did; pressed with no series left, it ends the echo
    // that is still owed, so a device that drops bytes cannot hold the tool for good.
    if (m_engine.m_rules.IsSeriesArmed()) {
        m_engine.m_bInfinite = false;
        m_engine.m_nRepeatLeft = 0;
        m_timerGap.stop();
        return;
    }
    if (m_engine.m_bRoundPending)
        StopRoundInFlight();
    else if (m_engine.m_rules.IsTcpPatternOwed())
        StopPatternInFlight();
    else if (m_engine.m_rules.IsPingRunning())
        m_engine.m_ping.StopPing();
}

void CSeries::StopRoundInFlight() {
    const bool bTcp = m_engine.m_bRoundTcp;
    const QString strLine = m_engine.m_round.AbandonRound();
    if (bTcp)
        ResetAfterStop();
    m_engine.AppendLog(strLine);
    if (bTcp)
        m_engine.AppendLog(kStopResetLine);
}

void CSeries::StopPatternInFlight() {
    const QString strLine = QStringLiteral("[Stopped: %1 of %2 pattern bytes echoed; the test is "
                                           "incomplete]")
                                .arg(m_engine.m_nTcpPatternRecv)
                                .arg(m_engine.m_nTcpPatternSize);
    Q_EMIT m_engine.m_view.PatternFinished(m_engine.m_nTcpPatternRecv, m_engine.m_mismatches);
    ResetAfterStop();
    m_engine.AppendLog(strLine);
    m_engine.AppendLog(kStopResetLine);
}

void CSeries::ResetAfterStop() {
    // The rest of that echo may still come, and would be compared at the wrong offset of the
    // next test: the link is closed instead.
    m_engine.m_tcp.ResetTcpLink();
}

void CSeries::ContinueSeries() {
    // The gap runs on a timer: the window stays live, Stop takes effect at once, and bytes
    // arriving meanwhile are counted against the round that just ended.
    // Never shorter than the wait for stray bytes, so they are not taken for the next echo.
    if (m_engine.m_rules.IsSeriesArmed())
        m_timerGap.start(std::max(m_nRoundGapMs < 0 ? kRoundPauseMs : m_nRoundGapMs,
                                  m_engine.m_round.StrayWaitMs()));
}

void CSeries::OnGapElapsed() {
    // A round already in flight (a test chosen during the gap) continues the series itself.
    if (m_engine.m_bRoundPending || !m_engine.m_rules.IsSeriesArmed())
        return;
    if (!m_engine.m_bFileLoaded || m_engine.m_nFileSize == 0) {
        m_engine.m_nRepeatLeft = 0;
        m_engine.m_bInfinite = false;
        return;
    }
    StartRoundReported();
    if (m_engine.m_nRepeatLeft > 0)
        --m_engine.m_nRepeatLeft;
}

void CSeries::StartRoundReported() {
    try {
        m_engine.m_round.StartRound();
    } catch (const CException& e) {
        m_engine.m_host.MessageBox(e.GetErrorMessage());
    }
}
