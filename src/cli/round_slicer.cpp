/*
 * Cuts a round into timed intervals. On each timer tick the probe function reads the counts, and
 * Slice turns them into an interval: totals, what moved since the previous slice, and rates over
 * the elapsed span. End stops the timer and adds a last slice for whatever moved after the
 * previous one. m_nRound being 0 means no round is being sliced.
 */
#include "cli/round_slicer.h"

#include "engine/timebase.h"

#include <algorithm>
#include <cmath>

CRoundSlicer::CRoundSlicer(double dIntervalSec, std::function<CRoundCounts()> probe,
                           QObject* pParent)
    : QObject(pParent), m_probe(std::move(probe)) {
    m_timer.setTimerType(Qt::PreciseTimer);
    // The interval is rounded to whole milliseconds and is never below 1, so 0.0004 s becomes 1
    // ms.
    m_timer.setInterval(std::max(1, int(std::lround(dIntervalSec * 1000.0))));
    connect(&m_timer, &QTimer::timeout, this, [this] { Slice(m_probe()); });
}

void CRoundSlicer::Begin(int nRound, quint64 nFileSize) {
    m_nRound = nRound;
    m_nFileSize = nFileSize;
    m_dLastSec = 0;
    m_last = {};
    m_bAnySlice = false;
    m_clock.start();
    m_timer.start();
}

void CRoundSlicer::End(const CRoundCounts& final) {
    if (!IsSlicing())
        return;
    // A call to End outside a round returns above; after the last slice, m_nRound goes back to 0.
    m_timer.stop();
    // A round shorter than one interval is one interval; otherwise only a rest is told.
    if (!m_bAnySlice || final.nSent != m_last.nSent || final.nEchoed != m_last.nEchoed)
        Slice(final);
    m_nRound = 0;
}

void CRoundSlicer::Slice(const CRoundCounts& now) {
    const double dNowSec = double(m_clock.nsecsElapsed()) / 1e9;
    const double dSpan = dNowSec - m_dLastSec;
    CRoundInterval interval;
    interval.nRound = m_nRound;
    interval.ended = QDateTime::currentDateTimeUtc();
    interval.dFromSec = m_dLastSec;
    interval.dToSec = dNowSec;
    interval.nSent = now.nSent;
    interval.nEchoed = now.nEchoed;
    // Echoed bytes past the file size are not counted, and wrong bytes are taken off without going
    // below zero: 1000 echoed from an 800-byte file with 50 wrong gives 750 verified.
    const quint64 nInFile = std::min(now.nEchoed, m_nFileSize);
    interval.nVerified = nInFile - std::min(nInFile, now.nWrongBytes);
    // Counts never run back, but a link reset may zero the view's: such a slice moved nothing.
    interval.nSentInSlice = now.nSent - std::min(now.nSent, m_last.nSent);
    // When the counts drop, for example to zero after a link reset, the difference is clamped to 0
    // instead of wrapping around.
    interval.nEchoedInSlice = now.nEchoed - std::min(now.nEchoed, m_last.nEchoed);
    interval.dSendMbps = Mbps(interval.nSentInSlice, dSpan);
    interval.dEchoMbps = Mbps(interval.nEchoedInSlice, dSpan);
    interval.nMismatches = now.nMismatches;
    m_last = now;
    m_dLastSec = dNowSec;
    m_bAnySlice = true;
    Q_EMIT Sliced(interval);
}
