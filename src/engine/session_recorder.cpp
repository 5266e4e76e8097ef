/*
 * Turns a view's signals into entries of one CSessionRecord, and each handler emits Changed once
 * its entry is added, so anything watching the record redraws from one place. Latency runs and
 * size sweeps come from their owners through the public methods instead. A latency run goes
 * BeginLatency, then its samples, then AddLatency. A sweep goes BeginSweep, then its rows, then
 * EndSweep.
 */
#include "engine/session_recorder.h"

#include "engine/timebase.h"
#include "engine/zentap_view.h"

CSessionRecorder::CSessionRecorder(CZentapView& view, QObject* pParent)
    : QObject(pParent), m_view(view) {
    // Events are stamped in UTC when the handler runs, not when the view saw them.
    const auto now = [] { return QDateTime::currentDateTimeUtc(); };
    connect(&view, &CZentapView::RoundFinished, this, [this](const CRoundOutcome& outcome) {
        m_record.AddRound(outcome, RoundStart(m_view));
        Q_EMIT Changed();
    });
    // Only the running total is kept; the other two arguments are dropped.
    connect(&view, &CZentapView::RoundOverrun, this, [this](int, quint64, quint64 nInAll) {
        m_record.TakeOverrun(nInAll);
        Q_EMIT Changed();
    });
    connect(&view, &CZentapView::PingReplied, this,
            [this, now](int nRound, EPingReply nReply, const QString&, double dRttUs) {
                m_record.AddPing({nRound, now(), false, nReply, dRttUs});
                Q_EMIT Changed();
            });
    connect(&view, &CZentapView::PingLost, this, [this, now](int nRound, int, const QString&) {
        m_record.AddPing({nRound, now(), true, EPingReply::Ok, 0});
        Q_EMIT Changed();
    });
    connect(&view, &CZentapView::LinkUp, this, [this, now](const QString& strPeer) {
        m_record.AddLink(
            {CLinkEntry::Up, false, now(), strPeer, m_view.State().m_sockTcp.AppliedSettings()});
        Q_EMIT Changed();
    });
    connect(&view, &CZentapView::LinkFailed, this,
            [this, now](bool bUdp, ELinkFailure, const QString& strReason) {
                m_record.AddLink({CLinkEntry::Failed, bUdp, now(), strReason, {}});
                Q_EMIT Changed();
            });
    connect(&view, &CZentapView::LinkClosed, this, [this, now](bool bUdp) {
        m_record.AddLink({CLinkEntry::Closed, bUdp, now(), QString(), {}});
        Q_EMIT Changed();
    });
}

// Steps back from the current UTC time by the tick gap: a send stamp 0.25 s old gives now minus
// 250 ms, with fractions of a millisecond dropped. A stamp of 0 means no send was seen, and now is
// used.
QDateTime CSessionRecorder::RoundStart(const CZentapView& view) {
    // The record still holds the round's first send stamp when the round is told ended.
    if (view.State().m_tickSendStart == 0)
        return QDateTime::currentDateTimeUtc();
    const double dAgo = view.SecondsBetween(view.State().m_tickSendStart, ReadTickCounter());
    return QDateTime::currentDateTimeUtc().addMSecs(-qint64(dAgo * 1000.0));
}

void CSessionRecorder::AddLatency(const CLatencyCounts& counts, const CRttHistogram& rtt) {
    // The histogram is in nanoseconds and the record in microseconds: 1500 ns becomes 1.5.
    const auto us = [](double dNs) { return dNs / 1000.0; };
    m_record.AddLatency({QDateTime::currentDateTimeUtc(), counts.nSent, counts.nReceived,
                         counts.nLost, us(double(rtt.MinNs())), us(rtt.MeanNs()),
                         us(double(rtt.PercentileNs(50))), us(double(rtt.PercentileNs(99))),
                         us(double(rtt.MaxNs()))});
    Q_EMIT Changed();
}

void CSessionRecorder::BeginLatency() {
    m_record.BeginLatencyRun();
    Q_EMIT Changed();
}

void CSessionRecorder::AddLatencySample(quint64 nSeq, quint64 nRttNs) {
    m_record.AddLatencySample(nSeq, nRttNs);
}

void CSessionRecorder::BeginSweep(const CSweepEntry& sweep) {
    m_record.BeginSweep(sweep);
    Q_EMIT Changed();
}

void CSessionRecorder::AddSweepRow(const CSweepRow& row) {
    m_record.AddSweepRow(row);
    Q_EMIT Changed();
}

void CSessionRecorder::EndSweep(const QString& strEnding) {
    m_record.EndSweep(strEnding);
    Q_EMIT Changed();
}
