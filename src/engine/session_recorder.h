#pragma once

#include "engine/latency_probe.h"
#include "engine/rtt_histogram.h"
#include "engine/session_record.h"

#include <QObject>

class CZentapView;

// Keeps a view's session as its typed signals tell it: rounds, ping results, link events.
class CSessionRecorder : public QObject {
    Q_OBJECT
public:
    explicit CSessionRecorder(CZentapView& view, QObject* pParent = nullptr);

    const CSessionRecord& Record() const { return m_record; }
    CSessionRecord& Record() { return m_record; }
    // When the round that just ended began, from its own first send.
    static QDateTime RoundStart(const CZentapView& view);
    // A latency run's summary: its test runs beside the view, which cannot tell of it.
    void AddLatency(const CLatencyCounts& counts, const CRttHistogram& rtt);
    // A latency run starts, and times one request; samples tell no change until the summary,
    // so a fast run does not redraw the panel at every echo.
    void BeginLatency();
    void AddLatencySample(quint64 nSeq, quint64 nRttNs);
    // A size sweep starts, makes a row per size, and ends; the window's sweep tells of it.
    void BeginSweep(const CSweepEntry& sweep);
    void AddSweepRow(const CSweepRow& row);
    void EndSweep(const QString& strEnding);

Q_SIGNALS:
    // The record has a new entry, or its last round changed.
    void Changed();

private:
    CZentapView& m_view;
    CSessionRecord m_record;
};
