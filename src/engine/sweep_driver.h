#pragma once

#include "engine/sweep_row.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

class CSessionRecord;
class QUdpSocket;

// What a sweep runs: its sizes in order, the rounds of each, and for UDP the peer a single
// datagram is sent to once the device's largest datagram is in question.
struct CSweepPlan {
    bool bTcp = true;
    QList<quint32> sizes;
    quint32 nRounds = 3;
    QString strUdpHost;
    quint16 nUdpPort = 0;
    // A UDP size with no byte echoed in this long is cut: the datagram is past the device's
    // limit. 0 leaves the wait to whoever runs the rounds.
    int nNoEchoWaitMs = 10000;
};

// Runs one size's rounds on a link of the face's own; it tells the driver the size's end
// through CSweepDriver::SizeEnded, from the event loop.
class CSweepSizeRunner {
public:
    virtual ~CSweepSizeRunner() = default;
    // Starts the plan's rounds at nSize; why it could not, empty when they run.
    virtual QString RunSize(quint32 nSize) = 0;
    // bNow: the round in flight too, not only the rounds after it.
    virtual void StopSize(bool bNow) = 0;
    // Bytes echoed at the size in flight so far.
    virtual quint64 EchoedInSize() const = 0;
};

// The one size sweep of every face: runs each size's rounds through the face's runner, makes
// each size's row and says what went wrong in it, words how the sweep ended, and over UDP
// finds the largest datagram the device echoes: once a size gets no echo at all, each larger
// size is tried with a single datagram first and skipped when that is not echoed whole.
class CSweepDriver : public QObject {
    Q_OBJECT
public:
    explicit CSweepDriver(CSweepSizeRunner& runner, QObject* pParent = nullptr);
    ~CSweepDriver() override;

    void StartSweep(const CSweepPlan& plan);
    // The first Stop lets the round in flight end and runs no further size; bNow ends that
    // round too.
    void Stop(bool bNow);
    // The runner's word that the size in flight has ended: its rounds as recorded, what went
    // wrong with them in its own words (may be empty), and why the sweep cannot go on (the
    // link failed), when it cannot.
    void SizeEnded(const CSessionRecord& record, const QString& strProblem,
                   const QString& strError);

    bool IsRunning() const { return m_bRunning; }
    bool IsStopping() const { return m_bStopAsked; }
    const CSweepPlan& Plan() const { return m_plan; }
    // The size in flight or next to run, counted from 0.
    qsizetype SizeIndex() const { return m_nNext; }
    const std::vector<CSweepRow>& Rows() const { return m_rows; }
    // Why the sweep could not go on; empty when nothing failed.
    const QString& Error() const { return m_strError; }
    // Over UDP once a size went unechoed or came back cut: the largest size echoed whole
    // (0 when none was) and the length the device cut larger ones to (0 when it did not).
    bool LimitFound() const { return m_bLimitFound; }
    quint32 LargestEchoed() const { return m_nLargestWhole; }
    quint32 TruncatesTo() const { return m_nTruncatedTo; }
    // "the device echoes datagrams of up to N bytes", once the limit is found; empty before.
    QString LimitText() const;

Q_SIGNALS:
    void SizeStarted(quint32 nSize, qsizetype nIndex, qsizetype nCount);
    void RowAdded(const CSweepRow& row);
    // strEnding: why it ended before its last size; empty when it ran them all.
    void Finished(const QString& strEnding);

private:
    enum class EProbe { Whole, Truncated, None };

    void RunNext();
    void StartSize();
    void OnNoEchoWait();
    void Probe(quint32 nSize);
    void OnProbeReply();
    void EndProbe(EProbe nResult, quint32 nEchoed);
    void DropProbe();
    void AddRow(CSweepRow row);
    // A size that got no echo at all: the limit lies below it.
    void NoteUnechoed(quint32 nSize);
    int ProbeWaitMs() const;
    QString NoEchoText(quint32 nSize) const;
    QString TruncatedText(quint32 nSize, quint32 nEchoed) const;
    void Finish();
    // Single datagrams halve the gap between the largest size echoed whole and the smallest
    // that got nothing, so the limit is named to the byte; true while a probe is out.
    bool NarrowLimit();

    CSweepSizeRunner& m_runner;
    CSweepPlan m_plan;
    bool m_bRunning = false;
    bool m_bStopAsked = false;
    bool m_bSizeRunning = false;
    bool m_bCutForNoEcho = false; // the size in flight was cut: nothing came back in its wait
    qsizetype m_nNext = 0;
    std::vector<CSweepRow> m_rows;
    QString m_strError;
    bool m_bLimitFound = false;
    quint32 m_nLargestWhole = 0;
    quint32 m_nTruncatedTo = 0;
    quint32 m_nSmallestUnechoed = 0; // 0: none yet
    bool m_bNarrowing = false;
    double m_dLongestRoundSec = 0; // of the rounds echoed whole: what a probe's wait is made of
    QTimer m_noEcho;
    // A single datagram sent to learn what the device does at a size.
    std::unique_ptr<QUdpSocket> m_pProbe;
    QTimer m_probeWait;
    quint32 m_nProbeSize = 0;
    bool m_bProbeAfterRounds = false; // classifying a size that ran, not one about to
    CSweepRow m_pending;              // the row of a size that ran, held for its probe
};
