/*
 * Drives a size sweep as a chain of event-loop steps: RunNext picks the next size, StartSize hands
 * it to the runner, SizeEnded turns the runner's record into a row, and AddRow queues RunNext
 * again until Finish. Over UDP, a single datagram on its own socket classifies a size as echoed
 * whole, cut or unanswered. This happens before a size runs or after one went wrong, and EndProbe
 * routes the verdict back into that chain. Finish may first bisect between the largest size echoed
 * whole and the smallest unechoed one.
 */
#include "engine/sweep_driver.h"

#include "engine/session_record.h"
#include "engine/sweep_plan.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <algorithm>

namespace {

// The probe's wait: long enough for the slowest round the device echoed whole, twice over,
// yet short beside the rounds' own wait.
constexpr int kMinProbeWaitMs = 100;
constexpr int kMaxProbeWaitMs = 2000;

// Bytes echoed over all rounds, finished or not; 0 is what marks a size as unechoed.
quint64 EchoedOf(const CSessionRecord& record) {
    quint64 nEchoed = 0;
    for (const CRoundEntry& round : record.Rounds())
        nEchoed += round.nEchoed;
    return nEchoed;
}

// The payload counts 0 to 250 and starts over, so any prefix of it equals the payload of that
// shorter length; OnProbeReply relies on this to tell a cut echo.
QByteArray ProbeBytes(quint32 nSize) {
    QByteArray bytes(qsizetype(nSize), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

} // namespace

CSweepDriver::CSweepDriver(CSweepSizeRunner& runner, QObject* pParent)
    : QObject(pParent), m_runner(runner) {
    m_noEcho.setSingleShot(true);
    m_probeWait.setSingleShot(true);
    connect(&m_noEcho, &QTimer::timeout, this, &CSweepDriver::OnNoEchoWait);
    connect(&m_probeWait, &QTimer::timeout, this, [this] { EndProbe(EProbe::None, 0); });
}

CSweepDriver::~CSweepDriver() = default;

void CSweepDriver::StartSweep(const CSweepPlan& plan) {
    m_plan = plan;
    m_bRunning = true;
    m_bStopAsked = m_bSizeRunning = m_bLimitFound = false;
    m_nNext = 0;
    m_rows.clear();
    m_strError.clear();
    m_nLargestWhole = m_nTruncatedTo = m_nSmallestUnechoed = 0;
    m_bNarrowing = false;
    m_dLongestRoundSec = 0;
    RunNext();
}

void CSweepDriver::RunNext() {
    if (!m_bRunning)
        return;
    // A stop, a failed link or the last size all end here; only the last can still lead Finish to
    // bisect.
    if (m_bStopAsked || !m_strError.isEmpty() || m_nNext >= m_plan.sizes.size()) {
        Finish();
        return;
    }
    const quint32 nSize = m_plan.sizes[m_nNext];
    // With 1472 the largest size echoed whole, 1473 is probed before its rounds while 1000 runs
    // them directly.
    if (!m_plan.bTcp && m_bLimitFound && nSize > m_nLargestWhole) {
        m_bProbeAfterRounds = false;
        Probe(nSize);
        return;
    }
    StartSize();
}

void CSweepDriver::StartSize() {
    const quint32 nSize = m_plan.sizes[m_nNext];
    m_bSizeRunning = true;
    m_bCutForNoEcho = false;
    // A size that cannot start gets a row from an empty record with the reason, and the error
    // makes the queued RunNext finish.
    if (const QString strWhy = m_runner.RunSize(nSize); !strWhy.isEmpty()) {
        m_bSizeRunning = false;
        m_strError = strWhy;
        CSweepRow row = SweepRowOf(nSize, SweepRoundBytes(m_plan.bTcp, nSize),
                                   CSessionRecord(CSessionRecord::kUnbounded));
        row.strProblem = strWhy;
        AddRow(row);
        return;
    }
    if (!m_plan.bTcp && m_plan.nNoEchoWaitMs > 0)
        m_noEcho.start(m_plan.nNoEchoWaitMs);
    Q_EMIT SizeStarted(nSize, m_nNext, m_plan.sizes.size());
}

void CSweepDriver::OnNoEchoWait() {
    // Cutting makes the runner's SizeEnded see no byte echoed, so the size is marked unechoed.
    if (!m_bSizeRunning || m_runner.EchoedInSize() > 0)
        return;
    m_bCutForNoEcho = true;
    m_runner.StopSize(true);
}

void CSweepDriver::Stop(bool bNow) {
    if (!m_bRunning)
        return;
    m_bStopAsked = true;
    // No size runs while a probe is out, so dropping it suffices; the held row is added, or
    // RunNext sees the stop and finishes.
    if (m_pProbe) {
        // A probe decides nothing the user still waits for: the size that ran keeps its row.
        DropProbe();
        if (m_bProbeAfterRounds)
            AddRow(m_pending);
        else
            RunNext();
        return;
    }
    if (m_bSizeRunning)
        m_runner.StopSize(bNow);
}

void CSweepDriver::SizeEnded(const CSessionRecord& record, const QString& strProblem,
                             const QString& strError) {
    if (!m_bSizeRunning)
        return;
    m_bSizeRunning = false;
    m_noEcho.stop();
    const quint32 nSize = m_plan.sizes[m_nNext];
    CSweepRow row = SweepRowOf(nSize, SweepRoundBytes(m_plan.bTcp, nSize), record);
    for (const CRoundEntry& round : record.Rounds())
        if (IsEchoVerified(round))
            m_dLongestRoundSec = std::max(m_dLongestRoundSec, round.dRoundTripSec);
    if (!m_plan.bTcp && row.nVerified > 0)
        m_nLargestWhole = std::max(m_nLargestWhole, nSize);
    // Nothing at all came back, and not for a Stop: the datagram is past what the device takes.
    const bool bNoEcho = !m_plan.bTcp && strError.isEmpty() && !m_bStopAsked &&
                         EchoedOf(record) == 0 && m_runner.EchoedInSize() == 0;
    // One problem text per row, the first that applies, from link error down to unverified rounds.
    if (!strError.isEmpty())
        row.strProblem = m_strError = strError;
    else if (bNoEcho)
        row.strProblem = NoEchoText(nSize);
    else if (!strProblem.isEmpty())
        row.strProblem = strProblem;
    else if (row.nRounds < int(m_plan.nRounds))
        row.strProblem =
            QStringLiteral("stopped after %1 of %2 rounds").arg(row.nRounds).arg(m_plan.nRounds);
    else if (row.nVerified < row.nRounds)
        row.strProblem = VerifiedOfText(row.nVerified, record.RoundCount());
    if (bNoEcho)
        NoteUnechoed(nSize);
    if (!bNoEcho && !m_plan.bTcp && strError.isEmpty() && !m_bStopAsked &&
        !row.strProblem.isEmpty()) {
        // Echoes that went wrong may be a device cutting datagrams: one datagram tells.
        m_pending = row;
        // Tells EndProbe the verdict belongs to m_pending, to amend and add it, not to run or skip
        // the size.
        m_bProbeAfterRounds = true;
        Probe(nSize);
        return;
    }
    AddRow(row);
}

void CSweepDriver::Probe(quint32 nSize) {
    m_nProbeSize = nSize;
    m_pProbe = std::make_unique<QUdpSocket>();
    QUdpSocket* pSocket = m_pProbe.get();
    connect(pSocket, &QUdpSocket::readyRead, this, &CSweepDriver::OnProbeReply);
    // Refused or unreachable: no echo, as far as the sweep can tell.
    connect(pSocket, &QUdpSocket::errorOccurred, this, [this] { EndProbe(EProbe::None, 0); });
    // The UDP socket writes once connected; the wait started above, so the lookup counts against
    // it.
    connect(pSocket, &QUdpSocket::connected, this,
            [this, pSocket] { pSocket->write(ProbeBytes(m_nProbeSize)); });
    m_probeWait.start(ProbeWaitMs());
    pSocket->connectToHost(m_plan.strUdpHost, m_plan.nUdpPort);
}

void CSweepDriver::OnProbeReply() {
    if (!m_pProbe)
        return;
    const QByteArray echo = m_pProbe->receiveDatagram().data();
    const quint32 nEchoed = quint32(echo.size());
    // A shorter echo matching the payload's start is a cut: 1500 sent and its first 1472 back
    // gives Truncated with 1472. An empty echo is None, any other Whole.
    if (nEchoed < m_nProbeSize && echo == ProbeBytes(nEchoed))
        EndProbe(EProbe::Truncated, nEchoed);
    else
        EndProbe(nEchoed == 0 ? EProbe::None : EProbe::Whole, nEchoed);
}

void CSweepDriver::DropProbe() {
    m_probeWait.stop();
    if (!m_pProbe)
        return;
    // Its own signal may be the caller: it goes once the loop is back.
    m_pProbe->disconnect(this);
    // With m_pProbe cleared, a later timeout, error or reply for this probe finds nothing and does
    // nothing.
    m_pProbe.release()->deleteLater();
}

void CSweepDriver::EndProbe(EProbe nResult, quint32 nEchoed) {
    if (!m_pProbe || !m_bRunning)
        return;
    DropProbe();
    const quint32 nSize = m_nProbeSize;
    if (nResult == EProbe::Truncated) {
        m_bLimitFound = true;
        // Only the first cut length is kept, and a known cut ends bisection.
        if (m_nTruncatedTo == 0)
            m_nTruncatedTo = nEchoed;
    }
    // A bisection probe moves one bound; Finish then probes the next midpoint or ends.
    if (m_bNarrowing) {
        if (nResult == EProbe::Whole)
            m_nLargestWhole = std::max(m_nLargestWhole, nSize);
        else if (nResult == EProbe::None)
            NoteUnechoed(nSize);
        Finish();
        return;
    }
    if (m_bProbeAfterRounds) {
        if (nResult == EProbe::Truncated)
            m_pending.strProblem = TruncatedText(nSize, nEchoed);
        AddRow(m_pending);
        return;
    }
    // Probed before its rounds, a size runs them only when echoed whole; otherwise it gets a
    // skipped row and the sweep moves on.
    if (nResult == EProbe::Whole) {
        m_nLargestWhole = std::max(m_nLargestWhole, nSize);
        StartSize();
        return;
    }
    if (nResult == EProbe::None)
        NoteUnechoed(nSize);
    CSweepRow row;
    row.nSize = nSize;
    row.nRoundBytes = SweepRoundBytes(false, nSize);
    row.strSkipped = nResult == EProbe::Truncated
                         ? TruncatedText(nSize, nEchoed)
                         : QStringLiteral("a single datagram of %1 bytes got no echo in %2 ms")
                               .arg(nSize)
                               .arg(ProbeWaitMs());
    row.strProblem = QStringLiteral("skipped: ") + row.strSkipped;
    AddRow(row);
}

void CSweepDriver::NoteUnechoed(quint32 nSize) {
    m_bLimitFound = true;
    if (m_nSmallestUnechoed == 0 || nSize < m_nSmallestUnechoed)
        m_nSmallestUnechoed = nSize;
}

int CSweepDriver::ProbeWaitMs() const {
    // 0.3 s as the longest verified round gives 600 ms; 0.01 s gives 20, raised to 100, as does no
    // verified round at all.
    return std::clamp(int(2000 * m_dLongestRoundSec), kMinProbeWaitMs, kMaxProbeWaitMs);
}

QString CSweepDriver::NoEchoText(quint32 nSize) const {
    return QStringLiteral("no datagram of %1 bytes was echoed").arg(nSize);
}

QString CSweepDriver::TruncatedText(quint32 nSize, quint32 nEchoed) const {
    return QStringLiteral("datagrams of %1 bytes come back truncated to %2 bytes")
        .arg(nSize)
        .arg(nEchoed);
}

QString CSweepDriver::LimitText() const {
    if (!m_bLimitFound)
        return QString();
    if (m_nLargestWhole == 0)
        return QStringLiteral("the device echoed none of the datagrams tried whole");
    return QStringLiteral("the device echoes datagrams of up to %1 bytes").arg(m_nLargestWhole);
}

void CSweepDriver::AddRow(CSweepRow row) {
    m_rows.push_back(row);
    ++m_nNext;
    Q_EMIT RowAdded(m_rows.back());
    // Queued so the next step starts after the current handler, perhaps the probe socket's own
    // signal, has returned.
    QMetaObject::invokeMethod(this, &CSweepDriver::RunNext, Qt::QueuedConnection);
}

bool CSweepDriver::NarrowLimit() {
    // Only over UDP, when no echo rather than a cut set the limit, and the bounds are two or more
    // apart. With 1472 whole and 2048 unechoed, the probe goes to 1472 + 576 / 2 = 1760, repeating
    // until they are adjacent.
    m_bNarrowing = !m_plan.bTcp && m_bLimitFound && !m_bStopAsked && m_strError.isEmpty() &&
                   m_nTruncatedTo == 0 && m_nSmallestUnechoed > m_nLargestWhole + 1;
    if (m_bNarrowing) {
        m_bProbeAfterRounds = false;
        Probe(m_nLargestWhole + (m_nSmallestUnechoed - m_nLargestWhole) / 2);
    }
    return m_bNarrowing;
}

void CSweepDriver::Finish() {
    // An outstanding bisection probe keeps the sweep running; its EndProbe calls Finish again.
    if (!m_bRunning || NarrowLimit())
        return;
    m_bRunning = m_bSizeRunning = false;
    m_noEcho.stop();
    DropProbe();
    // m_nNext counts the rows added; when every size ran, the ending stays empty.
    const qsizetype nDone = m_nNext;
    const qsizetype nSizes = m_plan.sizes.size();
    QString strEnding;
    if (!m_strError.isEmpty())
        strEnding =
            QStringLiteral("ended after %1 of %2 sizes: %3").arg(nDone).arg(nSizes).arg(m_strError);
    else if (nDone < nSizes)
        strEnding = QStringLiteral("stopped after %1 of %2 sizes").arg(nDone).arg(nSizes);
    Q_EMIT Finished(strEnding);
}
