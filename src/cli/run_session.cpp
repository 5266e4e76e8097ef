/*
 * Runs one test of a CRunPlan through a CZentapView and turns the view's signals into a CRunResult
 * and console lines. Start applies the socket settings, loads the payload for file tests and makes
 * the link: TCP connects or listens, while UDP kinds go straight to the test. m_nStage moves from
 * Idle through Linking to Testing, possibly Reconnecting, and finally Done. A stall watch, a
 * settle timer and a reconnect pacer drive the ending. Every end goes through Fail, EndIncomplete
 * or Finish, which ignore any call once the stage is Done and emit Finished queued.
 */
#include "cli/run_session.h"
#include "cli/cli_log.h"
#include "engine/session_json.h"
#include "engine/session_recorder.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// How long bytes may still trail the last echo before the verdict is given: many round trips
// of the link, yet short beside a round of a large file.
constexpr int kSettleMs = 50;
// Floor for RoundSettleMs: a view stray wait of 0 still gives a 5 ms wait before the last verdict.
constexpr int kMinSettleMs = 5;
// The rounds the drift compares at each end of a series without --summary-every.
constexpr quint32 kDefaultDriftWindow = 10;
// A healthy ping logs a line a second and an outage a loss line every two: a shorter watch
// would end a ping that is still reporting.
constexpr int kMinPingStallSec = 5;
} // namespace

// The drift summary compares windows of nSummaryEvery rounds, or 10 when no --summary-every was
// given. Nothing starts here: the signals are only wired until Start is called.
CRunSession::CRunSession(const CRunPlan& plan, CConsoleOutput& out, CProfile& profile,
                         QObject* pParent)
    : QObject(pParent), m_plan(plan), m_out(out), m_host(out, profile), m_view(m_host),
      m_summary(plan.nSummaryEvery > 0 ? plan.nSummaryEvery : kDefaultDriftWindow) {
    // This copy can differ from m_plan: StartListening writes the port actually bound into it, and
    // the messages about the listening port read it from here.
    m_result.plan = plan;
    // Each call to the rule has side effects: IsSurplusMismatch advances m_nMismatchesSeen and
    // std::exchange clears m_bDropBoxDue. A second call for the same box would therefore not see
    // the same answer.
    m_host.SetQuietRule([this] {
        // The boxes of failed tries say nothing the outage lines do not.
        const bool bSurplus = IsSurplusMismatch();
        // The window's box calls any failure of the data link "Connect Fail"; a link that
        // was up and dropped is told as a dropped link instead, in the session's own line.
        const bool bDropBox = std::exchange(m_bDropBoxDue, false);
        // While the link is being made again, every box is quieted.
        return bSurplus || bDropBox || m_nStage == EStage::Reconnecting;
    });
    // A command that was not done only leaves its reason behind. LoadFile, StartListening,
    // LoadPayload and StartFailure read it when they find the view's state unchanged.
    connect(&m_view, &CZentapView::CommandNotDone, this,
            [this](unsigned, ECommandFailure, const QString& strReason) {
                m_strCommandFailure = strReason;
            });
    connect(&m_view, &CZentapView::StateChanged, this, &CRunSession::OnStateChanged);
    connect(&m_view, &CZentapView::LinkUp, this, &CRunSession::OnLinkUp);
    // A failure during Reconnecting leaves the stage untouched, so the outage goes on and the
    // pacer's next TryNow is still handled.
    connect(&m_view, &CZentapView::LinkFailed, this,
            [this](bool bUdp, ELinkFailure, const QString& strReason) {
                if (m_nStage == EStage::Reconnecting) {
                    qCDebug(lcCli) << "reconnect try failed:" << strReason;
                    return;
                }
                // Judged once the view's handler is over and its box is shown; until then
                // the reset it makes is no early end of the series.
                m_bLinkBroken = m_bLinkBroken || !bUdp;
                // Only a TCP link that drops mid-test quiets its box, and the quiet rule clears
                // the flag at the next box.
                m_bDropBoxDue = !bUdp && m_nStage == EStage::Testing;
                // Queued so that OnLinkFailed runs after the view's own handler has returned.
                QMetaObject::invokeMethod(
                    this, [this, bUdp, strReason] { OnLinkFailed(bUdp, strReason); },
                    Qt::QueuedConnection);
            });
    connect(&m_view, &CZentapView::RoundFinished, this, &CRunSession::OnRoundFinished);
    connect(&m_view, &CZentapView::RoundOverrun, this, &CRunSession::OnRoundOverrun);
    // The file, not the device: the series ends with the link up, and nothing reconnects.
    connect(&m_view, &CZentapView::FileShrank, this,
            [this](const QString& strMessage) { m_strSeriesEnd = strMessage; });
    connect(&m_view, &CZentapView::PatternFinished, this, &CRunSession::OnPatternFinished);
    // A NaN RTT marks an untimed reply. Timed ones go into the histogram in nanoseconds, so 250.5
    // us becomes 250500. Any reply other than Ok counts as failed.
    connect(&m_view, &CZentapView::PingReplied, this,
            [this](int, EPingReply nReply, const QString& strLine, double dRttUs) {
                if (m_nStage == EStage::Testing && !std::isnan(dRttUs))
                    m_result.pingRtt.Add(quint64(dRttUs * 1000));
                OnPingResult(strLine, false, nReply != EPingReply::Ok);
            });
    connect(&m_view, &CZentapView::PingLost, this,
            [this](int, int, const QString& strLine) { OnPingResult(strLine, true, false); });
    // The conditional picks which counter is incremented: a late reply or a duplicate.
    connect(&m_view, &CZentapView::PingExtraReply, this, [this](int, bool bLate, const QString&) {
        if (m_nStage == EStage::Testing)
            ++(bLate ? m_result.nPingLate : m_result.nPingDuplicates);
    });
    // While m_bStarting is set (inside Listen or StartTest), the reason is only kept. The caller
    // then tests the view's state and fails with its own fuller message.
    connect(&m_view, &CZentapView::CommandFailed, this, [this](unsigned, const QString& strReason) {
        m_strCommandFailure = strReason;
        if (!m_bStarting)
            Fail(strReason);
    });
    connect(&m_view, &CZentapView::TestRefused, this,
            [this](unsigned, const QString& strReason) { m_strRefusal = strReason; });
    connect(&m_view, &CZentapView::DeviceRefused, this, [this](const QString& strPeer) {
        m_out.Message(QStringLiteral("a second device (%1) tried to connect and was refused; the "
                                     "linked one keeps its link")
                          .arg(strPeer.isEmpty() ? QStringLiteral("unknown address") : strPeer));
    });
    // The settle timer is the short wait between the last echo and Finish. It is restarted by the
    // last round, the pattern end or the timed end.
    connect(&m_stall, &CStallWatch::Stalled, this, &CRunSession::OnStalled);
    m_settle.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, &CRunSession::Finish);
    connect(&m_pacer, &CReconnectPacer::TryNow, this, &CRunSession::OnReconnectTry);
}

bool CRunSession::IsFileTest() const {
    return m_plan.nKind == CRunPlan::TcpFile || m_plan.nKind == CRunPlan::UdpFile;
}

// With a window of 1 or less, a UDP file test sends the plain way.
bool CRunSession::IsWindowedUdp() const {
    return m_plan.nKind == CRunPlan::UdpFile && m_plan.knobs.nUdpWindow > 1;
}

QString CRunSession::PeerName() const {
    return FormatHostPort(m_plan.peer);
}

// In listen mode the peer setting is not what was linked to, so messages name the device instead.
QString CRunSession::LinkName() const {
    return m_plan.bListen ? QStringLiteral("the device") : PeerName();
}

// The view's settings are applied before any payload or link, so the first round already uses
// them. A gap of -1 leaves the window's own pause.
void CRunSession::Start() {
    m_result.started = QDateTime::currentDateTimeUtc();
    m_clock.start();
    m_view.OnInitialUpdate();
    if (m_plan.nGapMs >= 0)
        m_view.SetRoundGapMs(m_plan.nGapMs);
    m_view.SetSocketSettings(m_plan.knobs.sockets);
    if (m_plan.knobs.nDatagramSize > 0)
        m_view.SetDatagramSize(m_plan.knobs.nDatagramSize);
    m_view.SetUdpWindow(m_plan.knobs.nUdpWindow, m_plan.knobs.nWaitMs);
    // A failed load has already ended the run through Fail, so no link is made.
    if (IsFileTest() && !LoadPayload())
        return;
    StartLink();
}

// A generated payload replaces the file. Its failure reason comes from m_strCommandFailure, which
// the command signal handlers fill.
bool CRunSession::LoadPayload() {
    if (!m_plan.knobs.payload)
        return LoadFile();
    if (!m_view.UseGeneratedPayload(*m_plan.knobs.payload)) {
        Fail(m_strCommandFailure);
        return false;
    }
    m_result.nFileSize = m_view.State().m_nFileSize;
    return true;
}

// Prints nothing for default knobs. TCP kinds read back the TCP socket, the others the UDP socket.
// TakeReadBack fills m_result.settings and returns the text parts, and the UDP extras are
// appended, e.g. "datagram_size=1200, window=4, wait_ms=50".
void CRunSession::ReportSettings() {
    if (m_plan.knobs.IsDefault())
        return;
    const bool bTcp = m_plan.nKind == CRunPlan::TcpFile || m_plan.nKind == CRunPlan::TcpPattern;
    const CMSWinsockControl& sock = bTcp ? m_view.State().m_sockTcp : m_view.State().m_sockUdp;
    QStringList parts = TakeReadBack(sock.AppliedSettings(), m_result.settings);
    if (m_plan.nKind == CRunPlan::UdpFile && m_plan.knobs.nDatagramSize > 0) {
        m_result.settings[QStringLiteral("datagram_size")] = qint64(m_plan.knobs.nDatagramSize);
        parts << QStringLiteral("datagram_size=%1").arg(m_plan.knobs.nDatagramSize);
    }
    if (m_plan.nKind == CRunPlan::UdpFile && m_plan.knobs.nUdpWindow > 1) {
        m_result.settings[QStringLiteral("window")] = m_plan.knobs.nUdpWindow;
        m_result.settings[QStringLiteral("wait_ms")] = m_plan.knobs.nWaitMs;
        parts << QStringLiteral("window=%1, wait_ms=%2")
                     .arg(m_plan.knobs.nUdpWindow)
                     .arg(m_plan.knobs.nWaitMs);
    }
    m_out.Message(QStringLiteral("settings: %1").arg(parts.join(QStringLiteral(", "))));
}

// The view's reason wins over the plain "cannot load" text when one was given.
bool CRunSession::LoadFile() {
    m_view.LoadFile(m_plan.strFile);
    if (!m_view.State().m_bFileLoaded) {
        Fail(m_strCommandFailure.isEmpty() ? QStringLiteral("cannot load %1").arg(m_plan.strFile)
                                           : m_strCommandFailure);
        return false;
    }
    if (m_view.State().m_nFileSize == 0) {
        // No byte would go out, so no echo could ever end a round.
        Fail(
            QStringLiteral("%1 is empty: a test file needs at least one byte").arg(m_plan.strFile));
        return false;
    }
    m_result.nFileSize = m_view.State().m_nFileSize;
    return true;
}

// UdpFile and Ping never pass through Linking. The local port is bound only when one was asked for
// (0 or more), and the test begins at once.
void CRunSession::StartLink() {
    const bool bTcp = m_plan.nKind == CRunPlan::TcpFile || m_plan.nKind == CRunPlan::TcpPattern;
    if (!bTcp) {
        if (m_plan.nLocalPort >= 0)
            m_view.OpenUdp(unsigned(m_plan.nLocalPort));
        BeginTest();
        return;
    }
    m_nStage = EStage::Linking;
    if (m_plan.bListen) {
        StartListening();
    } else {
        m_out.Message(QStringLiteral("connecting to %1").arg(PeerName()));
        m_view.ConnectTcp(m_plan.peer.strHost, m_plan.peer.nPort);
    }
    // Connecting or listening may already have failed the run or moved it to Testing, so only a
    // session still linking arms the watch. The watch's mark is 0 or 1 for connected, so an
    // unchanged flag for nTimeoutSec seconds is a stall.
    if (m_nStage == EStage::Linking)
        m_stall.Start(m_plan.nTimeoutSec, [this] { return quint64(m_view.State().m_bConnected); });
}

// m_bStarting keeps a CommandFailed during Listen from failing the run with the view's bare reason
// and makes OnStateChanged ignore changes. The check below then fails with the port named. With
// port 0 the system chooses one, and it is read back from the listening socket.
void CRunSession::StartListening() {
    m_bStarting = true;
    m_view.Listen(m_result.plan.nListenPort);
    m_bStarting = false;
    if (!m_view.State().m_bListening) {
        const QString strWhy = m_strCommandFailure;
        Fail(QStringLiteral("cannot listen on TCP port %1 (--listen): %2")
                 .arg(m_plan.nListenPort)
                 .arg(strWhy));
        return;
    }
    m_result.plan.nListenPort = quint16(m_view.State().m_sockListen.GetLocalPort());
    m_out.Message(QStringLiteral("listening on port %1; waiting for the device to connect")
                      .arg(m_result.plan.nListenPort));
}

// The pattern test uses the TCP link already made, while ping gets the peer. A finite file series
// asks only for the rounds not yet recorded, so a restarted series after a reconnect does not
// repeat finished rounds.
void CRunSession::StartTest() {
    const CPeerAddress peer{m_plan.peer.strHost, m_plan.peer.nPort};
    switch (m_plan.nKind) {
    case CRunPlan::TcpPattern:
        m_view.SendTcpPattern(m_plan.nSize, m_plan.byBase);
        return;
    case CRunPlan::Ping:
        m_view.StartPing(peer, m_plan.nSize, m_plan.byBase);
        return;
    case CRunPlan::TcpFile:
    case CRunPlan::UdpFile:
        break;
    }
    const bool bTcp = m_plan.nKind == CRunPlan::TcpFile;
    if (m_plan.bInfinite)
        m_view.RunEndlessTest(peer);
    else
        m_view.RunFileTest(bTcp, peer, RoundsLeft());
}

// Whether the view took the test: file tests have a round pending, and other kinds set
// m_bPatternTest.
bool CRunSession::TestStarted() const {
    return IsFileTest() ? m_view.State().m_bRoundPending : m_view.State().m_bPatternTest;
}

// A refusal overrides the command failure. The bind message appears only for an explicit port
// above 0 whose UDP socket stayed closed, since port 0 asked for any port.
QString CRunSession::StartFailure() const {
    QString strWhy = m_strCommandFailure.isEmpty() ? QStringLiteral("the test could not be started")
                                                   : m_strCommandFailure;
    if (!m_strRefusal.isEmpty())
        strWhy = QStringLiteral("the test could not be started: %1").arg(m_strRefusal);
    // A UDP socket that never opened could not take its port.
    const bool bUdp = m_plan.nKind == CRunPlan::UdpFile || m_plan.nKind == CRunPlan::Ping;
    if (bUdp && m_plan.nLocalPort > 0 &&
        m_view.State().m_sockUdp.GetState() == CMSWinsockControl::sckClosed)
        return QStringLiteral("cannot bind UDP port %1 (--local-port): %2")
            .arg(m_plan.nLocalPort)
            .arg(strWhy);
    return strWhy;
}

// Clamped so more recorded rounds than planned give 0, not a wrapped count: nRounds 5 with 2
// recorded gives 3, and with 7 it gives 0.
quint32 CRunSession::RoundsLeft() const {
    return m_plan.nRounds -
           quint32(std::min<quint64>(m_result.record.RoundCount(), m_plan.nRounds));
}

// True while the series should still run. A finite series runs until all rounds are recorded. An
// endless one runs until nDurationMs has passed, or forever when it is 0. m_bSeriesDone overrides
// both.
bool CRunSession::RoundsOwed() const {
    if (m_bSeriesDone)
        return false;
    if (!m_plan.bInfinite)
        return RoundsLeft() > 0;
    return m_plan.nDurationMs == 0 || m_clock.elapsed() < m_plan.nDurationMs;
}

// The stage is set to Testing before StartTest, so signals emitted during the start are counted.
// If StartTest ended the run, its stage is no longer Testing and nothing more is done.
void CRunSession::BeginTest() {
    m_stall.Stop();
    m_nStage = EStage::Testing;
    m_bStarting = true;
    StartTest();
    m_bStarting = false;
    if (m_nStage != EStage::Testing)
        return;
    // After a reconnect the view counts from one again; the log goes on where the run is.
    if (const quint64 nBefore = m_result.record.RoundCount(); nBefore > 0 && IsFileTest())
        m_view.ContinueRoundNumbers(int(nBefore));
    if (!TestStarted()) {
        Fail(StartFailure());
        return;
    }
    ReportSettings();
    // From here the watch looks for test progress rather than the connected flag.
    m_stall.Start(StallLimitSec(), [this] { return ProgressMark(); });
}

// A ping's watch is at least 5 s: a timeout of 2 gives 5, while 10 stays 10. 0 means no watch at
// all.
int CRunSession::StallLimitSec() const {
    if (m_plan.nKind != CRunPlan::Ping || m_plan.nTimeoutSec == 0)
        return m_plan.nTimeoutSec;
    return std::max(m_plan.nTimeoutSec, kMinPingStallSec);
}

// Folds the round count and the view's counters into one number, so the watch compares a single
// value between checks. Unsigned overflow only wraps.
quint64 CRunSession::ProgressMark() const {
    // Any counter of the echo moving is progress, and for a ping every result or loss line;
    // a sum that stands still is a stall.
    quint64 nMark = m_result.record.RoundCount();
    for (const quint64 n : {quint64(m_view.State().m_nRecvOffset), quint64(m_view.State().m_nSent),
                            quint64(m_view.State().m_nTcpPatternRecv),
                            quint64(m_view.State().m_nUdpRound), m_result.nPingResults})
        nMark = nMark * 1000003u + n;
    return nMark;
}

// Ignored while a start is in progress or after a TCP failure, whose queued OnLinkFailed decides
// instead. A connection that comes up ends an outage or starts the test, depending on the stage.
void CRunSession::OnStateChanged() {
    if (m_bStarting || m_bLinkBroken)
        return;
    if (m_nStage == EStage::Reconnecting && m_view.State().m_bConnected) {
        EndOutage();
        return;
    }
    if (m_nStage == EStage::Linking && m_view.State().m_bConnected) {
        BeginTest();
        return;
    }
    if (m_nStage != EStage::Testing || !IsFileTest())
        return;
    if (LinkDroppedInGap()) {
        BeginOutage(QStringLiteral("the device closed the link"));
        return;
    }
    // Nothing in flight, nothing armed, and rounds still owed: the series ended early.
    const bool bIdle = !m_view.State().m_bRoundPending && !m_view.IsSeriesArmed();
    if (bIdle && !m_settle.isActive() && !m_bSeriesDone &&
        (m_plan.bInfinite || m_result.record.RoundCount() < m_plan.nRounds))
        EndIncomplete(!m_strSeriesEnd.isEmpty()
                          ? m_strSeriesEnd
                          : QStringLiteral("the test stopped after %1 of %2 rounds")
                                .arg(m_result.record.RoundCount())
                                .arg(m_plan.bInfinite ? QStringLiteral("endless")
                                                      : QString::number(m_plan.nRounds)));
}

// Only a listening run has an unknown device address to record and report.
void CRunSession::OnLinkUp(const QString& strPeer) {
    if (!m_plan.bListen)
        return;
    m_result.strDevice = strPeer;
    m_out.Message(QStringLiteral("the device connected from %1").arg(strPeer));
}

// A failure before the test or after the end changes nothing. Nothing counts as echoed only if
// there are no ping replies, no pattern bytes, no echo in the dropped-link tally and no recorded
// round with an echoed byte.
void CRunSession::OnLinkFailed(bool bUdp, const QString& strReason) {
    if (m_nStage == EStage::Done || m_nStage == EStage::Idle)
        return;
    const QString strWhy = strReason.isEmpty() ? QStringLiteral("the device closed it") : strReason;
    // Whether the failure beat the first echo is chance; nothing echoed, it is one fault.
    const bool bNothingEchoed =
        m_result.nPingRounds == 0 && m_view.State().m_nTcpPatternRecv == 0 &&
        m_result.dropped.nEchoed == 0 &&
        std::none_of(m_result.record.Rounds().begin(), m_result.record.Rounds().end(),
                     [](const CRoundEntry& round) { return round.nEchoed > 0; });
    // UDP never reaches Linking. A ping that has had echoes returns here without ending and keeps
    // running through the outage.
    if (bUdp) {
        // Refused before any echo came back: nothing listens at that address. Later, a ping
        // rides out the outage and a file round was already told as incomplete.
        if (m_nStage == EStage::Testing && bNothingEchoed) {
            m_result.record.Clear();
            Fail(QStringLiteral("no UDP echo service at %1: %2").arg(PeerName(), strWhy));
        } else if (IsFileTest() && m_nStage == EStage::Testing)
            EndIncomplete(QStringLiteral("the UDP echo service at %1 stopped answering (%2)")
                              .arg(PeerName(), strWhy));
        return;
    }
    // A TCP failure while linking is a failed connect or accept, not an incomplete test.
    if (m_nStage == EStage::Linking) {
        Fail(QStringLiteral("cannot connect to %1: %2").arg(LinkName(), strWhy));
        return;
    }
    // The record is cleared, so a run that never echoed shows no rounds beside its error.
    if (bNothingEchoed) {
        m_result.record.Clear();
        Fail(QStringLiteral("the link to %1 dropped before any echo came back (%2)")
                 .arg(LinkName(), strWhy));
        return;
    }
    if (CanRideOut()) {
        BeginOutage(strWhy);
        return;
    }
    // The message says where the drop fell: in the pattern test, inside an unfinished round, or
    // between rounds after the recorded count.
    QString strWhen;
    if (m_plan.nKind == CRunPlan::TcpPattern)
        strWhen = QStringLiteral("during the pattern test; the test is incomplete");
    else if (const CRoundEntry* pLast = m_result.record.LastRound(); pLast && !pLast->IsFinished())
        strWhen = QStringLiteral("during round %1; the round is incomplete").arg(pLast->nRound);
    else
        strWhen = QStringLiteral("after round %1").arg(m_result.record.RoundCount());
    EndIncomplete(
        QStringLiteral("the link to %1 dropped %2 (%3)").arg(LinkName(), strWhen, strWhy));
}

// Up to kMaxDetails mismatch boxes are shown. The box that takes the count to kMaxDetails + 1 is
// quieted with a one-time notice, and later ones are quieted silently. A rise of more than one is
// a UDP round's end box and is shown. Every call updates m_nMismatchesSeen.
bool CRunSession::IsSurplusMismatch() {
    // The view shows a box right after it counts a mismatch: a grown count marks that box.
    // A UDP round shows its one box at its end, for all its mismatches: never a surplus.
    const quint64 nNow = m_view.GetMismatchTally().nArrivals;
    const bool bMismatchBox = nNow > m_nMismatchesSeen;
    const bool bRoundBox = nNow > m_nMismatchesSeen + 1;
    m_nMismatchesSeen = nNow;
    const quint64 nMax = CMismatchTally::kMaxDetails;
    if (!bMismatchBox || bRoundBox || nNow <= nMax)
        return false;
    if (nNow == nMax + 1)
        m_out.Message(QStringLiteral("more than %1 mismatching chunks: the rest are counted, "
                                     "not shown")
                          .arg(CMismatchTally::kMaxDetails));
    return true;
}

// Round 0 stands for the pattern test. Only the first mismatch is detailed, with both bytes as two
// hex digits, e.g. 0x0a.
void CRunSession::ReportMismatches(int nRound, const CMismatchTally& summary) {
    if (summary.IsEmpty() || summary.details.empty())
        return;
    const CEchoMismatch& first = summary.details.front();
    const QString strWhere =
        nRound > 0 ? QStringLiteral("round %1").arg(nRound) : QStringLiteral("pattern test");
    // A chunk is one TCP read or one datagram; one shifted byte can spoil every later chunk.
    m_out.Message(QStringLiteral("%1: %2 wrong byte(s) in %3 echoed chunk(s), the first at "
                                 "offset %4 (expected 0x%5, received 0x%6)")
                      .arg(strWhere)
                      .arg(summary.nBytes)
                      .arg(summary.nArrivals)
                      .arg(first.nOffset)
                      .arg(first.byExpected, 2, 16, QLatin1Char('0'))
                      .arg(first.byReceived, 2, 16, QLatin1Char('0')));
}

// Lists the kept offsets of lost datagrams. When more were lost than offsets kept, "..." marks the
// rest.
void CRunSession::ReportLosses(const CRoundEntry& round) {
    if (!round.bUdp || round.nLost == 0)
        return;
    QStringList offsets;
    for (const quint32 nOffset : round.lostOffsets)
        offsets << QString::number(nOffset);
    if (round.nLost > round.lostOffsets.size())
        offsets << QStringLiteral("...");
    m_out.Message(QStringLiteral("round %1: %2 datagram(s) lost (no echo within %3 ms, each sent "
                                 "again), at offset(s) %4")
                      .arg(round.nRound)
                      .arg(round.nLost)
                      .arg(m_plan.knobs.nWaitMs)
                      .arg(offsets.join(QStringLiteral(", "))));
}

// Only a length verdict gets this line; other verdicts are told by their own messages.
void CRunSession::ReportLength(const CRoundEntry& round) {
    const ERoundVerdict nVerdict = round.nVerdict;
    if (nVerdict == ERoundVerdict::TooLong || nVerdict == ERoundVerdict::TooShort)
        m_out.Message(QStringLiteral("round %1: %2 bytes echoed for %3 sent (%4)")
                          .arg(round.nRound)
                          .arg(round.nEchoed)
                          .arg(round.nSent)
                          .arg(VerdictName(nVerdict)));
}

// Runs from Finish, after m_result.misses and nPatternRecv have been taken from the view.
void CRunSession::ReportPattern() {
    ReportMismatches(0, m_result.misses);
    if (m_result.PatternVerdict() == ERoundVerdict::TooLong)
        m_out.Message(QStringLiteral("pattern test: %1 bytes echoed for %2 sent (too long)")
                          .arg(m_result.nPatternRecv)
                          .arg(m_plan.nSize));
}

// Rounds outside Testing are not recorded, such as those in an outage or after the end. An
// unfinished round is recorded and reported but neither judged nor added to the summary.
void CRunSession::OnRoundFinished(const CRoundOutcome& outcome) {
    if (m_nStage != EStage::Testing)
        return;
    // Numbered by the record: the view's own count restarts with every link reset.
    const CRoundEntry& round = m_result.AddRound(outcome, CSessionRecorder::RoundStart(m_view));
    Q_EMIT RoundRecorded(round);
    if (round.bFileChanged)
        m_out.Message(QStringLiteral("round %1: %2 changed on disk during the round; its figures "
                                     "and verdict do not count")
                          .arg(round.nRound)
                          .arg(m_plan.strFile));
    ReportMismatches(round.nRound, round.mismatches);
    ReportLosses(round);
    if (!round.IsFinished())
        return; // a stall, a Stop or a broken link says why
    ReportLength(round);
    JudgeFileRound(round);
    // Why a round was slow or failed, in the kernel's words; every round's with --verbose.
    if (round.tcpInfo && (round.IsFailed() || lcCli().isDebugEnabled()))
        m_out.Message(
            QStringLiteral("round %1: %2").arg(round.nRound).arg(TcpReading(*round.tcpInfo)));
    // Bytes that come after the last round's end still belong to it: a short wait lets a
    // too-long echo show before the verdict.
    if ((!m_plan.bInfinite && m_result.record.RoundCount() >= m_plan.nRounds) || m_bSeriesDone)
        m_settle.start(RoundSettleMs());
    else if (m_plan.nDurationMs > 0 && m_clock.elapsed() >= m_plan.nDurationMs) {
        // The duration is checked only at round ends, so a round in flight when time runs out
        // still completes. For example, with nRounds 3, the third recorded round starts the
        // settle, and Finish follows RoundSettleMs later.
        m_bSeriesDone = true;
        // Stopping from inside the view's own signal would re-enter it.
        QMetaObject::invokeMethod(this, &CRunSession::EndTimedSeries, Qt::QueuedConnection);
    }
}

// The view's stray wait, but never below kMinSettleMs.
int CRunSession::RoundSettleMs() const {
    return std::max(kMinSettleMs, m_view.StrayWaitMs());
}

// Stop may leave a round pending. If so, its OnRoundFinished sees m_bSeriesDone and starts the
// settle itself; otherwise the 50 ms settle starts here.
void CRunSession::EndTimedSeries() {
    if (m_nStage != EStage::Testing)
        return;
    m_view.Stop();
    // A round that started in a short gap ends the series itself, settled like any last one.
    if (!m_view.State().m_bRoundPending)
        m_settle.start(kSettleMs);
}

// Bytes count as verified only when the echo was verified. The receive rate enters the summary
// only when the echo was timed; otherwise it is left out (nullopt).
void CRunSession::JudgeFileRound(const CRoundEntry& round) {
    for (const CLimitBreach& breach : round.breaches)
        m_out.Message(breach.Text());
    const quint64 nVerified = IsEchoVerified(round) ? round.nEchoed : 0;
    m_summary.AddRound(round.dSendMbps,
                       round.IsEchoTimed() ? std::optional<double>(round.dRecvMbps) : std::nullopt,
                       round.dRoundTripMbps, nVerified, round.IsFailed(),
                       QDateTime::currentDateTimeUtc());
    CountInSummary();
}

// With --summary-every 10, a summary is printed after rounds 10, 20 and so on.
void CRunSession::CountInSummary() {
    if (m_plan.nSummaryEvery > 0 && m_summary.Rounds() % m_plan.nSummaryEvery == 0)
        ReportSummary();
}

// A summary is worth printing at the end when periodic summaries, a timed run or a drift limit is
// set.
bool CRunSession::WantsSummary() const {
    return m_plan.nSummaryEvery > 0 || m_plan.nDurationMs > 0 || m_plan.limits.dMaxDriftPct;
}

// Storing the revision lets Finish skip a summary that would repeat this one unchanged. A drift
// breach needs both a drift and a limit, with the drift above the limit, e.g. 7.2 against 5. It
// replaces any earlier run breach.
void CRunSession::ReportSummary() {
    for (const QString& strLine : m_summary.Lines())
        m_out.Log(strLine);
    m_result.summary = m_summary.ToJson();
    if (m_plan.nKind == CRunPlan::UdpFile) {
        const quint64 nResent = m_result.record.ResentDatagrams();
        m_out.Log(QStringLiteral("datagrams sent again: %1").arg(nResent));
        m_result.summary[QStringLiteral("resent_datagrams")] = qint64(nResent);
        const quint64 nLost = m_result.record.LostDatagrams();
        m_out.Log(QStringLiteral("datagrams lost: %1").arg(nLost));
        m_result.summary[QStringLiteral("lost_datagrams")] = qint64(nLost);
    }
    m_nSummaryRevision = m_summary.Revision();
    const auto dDrift = m_summary.DriftPct();
    const auto& dLimit = m_plan.limits.dMaxDriftPct;
    if (!dDrift || !dLimit || *dDrift <= *dLimit)
        return;
    // One drift breach stands for the run: the latest, as the summary shows it.
    const CLimitBreach breach{QStringLiteral("max-drift"), int(m_result.record.RoundCount()),
                              *dLimit, *dDrift, QStringLiteral("%")};
    m_result.runBreaches = {breach};
    m_out.Message(breach.Text());
}

// Late bytes are charged to the last recorded round. If that round now has a problem, the summary
// entry counted as verified is turned into a failure.
void CRunSession::OnRoundOverrun(int, quint64 nExtraBytes, quint64 nEchoedInAll) {
    if (m_nStage != EStage::Testing || m_result.record.RoundCount() == 0)
        return;
    m_result.record.TakeOverrun(nEchoedInAll);
    const CRoundEntry& round = *m_result.record.LastRound();
    m_out.Message(QStringLiteral("round %1: %2 more bytes came back after its echo ended")
                      .arg(round.nRound)
                      .arg(nExtraBytes));
    ReportLength(round);
    // Counted as verified when it ended: now it is too long, a failed round like any other.
    if (round.IsFinished() && !round.strProblem.isEmpty())
        m_summary.FailLastRound(QDateTime::currentDateTimeUtc());
}

// The settle wait before Finish lets trailing bytes show a too-long echo. The received count is
// kept as 32 bits.
void CRunSession::OnPatternFinished(quint64 nReceived, const CMismatchTally& mismatches) {
    if (m_nStage != EStage::Testing || m_plan.nKind != CRunPlan::TcpPattern)
        return;
    m_result.nPatternRecv = quint32(nReceived);
    m_result.misses = mismatches;
    m_result.bPatternDone = true;
    m_settle.start(kSettleMs);
}

// With --count 10, the tenth line ends the run, whether it is a reply or a loss.
void CRunSession::OnPingResult(const QString& strLine, bool bLoss, bool bFailed) {
    if (m_nStage != EStage::Testing)
        return;
    m_result.AddPingLine(strLine);
    if (bLoss)
        ++m_result.nPingLosses;
    else
        ++m_result.nPingRounds;
    if (bFailed)
        ++m_result.nPingFails;
    // --count counts result lines, replies and losses alike, so an outage ends it too.
    if (m_plan.nPingCount != 0 && m_result.nPingResults >= m_plan.nPingCount)
        Finish();
}

// The message depends on the stage and kind: no link within the limit, a file round's partial
// echo, the pattern's bytes, or the ping round with no lines.
void CRunSession::OnStalled() {
    const QString strFor = QStringLiteral("%1 s").arg(m_stall.LimitSec());
    if (m_nStage == EStage::Linking) {
        Fail(m_plan.bListen
                 ? QStringLiteral("no device connected to port %1 within %2")
                       .arg(m_result.plan.nListenPort)
                       .arg(strFor)
                 : QStringLiteral("no connection to %1 within %2").arg(PeerName(), strFor));
        return;
    }
    if (IsFileTest()) {
        // The kernel's view says what the echo waits for; its reading goes first.
        const QString strCause = m_view.TcpStallCause(m_stall.LimitSec());
        // Kept so that KeepRoundInFlight, run by Finish, stores the cause with the incomplete
        // round.
        m_strStallCause = strCause;
        CRoundOutcome inFlight;
        m_view.AddTcpFigures(inFlight);
        if (m_plan.nKind == CRunPlan::TcpFile && inFlight.tcpInfo)
            m_out.Message(QStringLiteral("round %1: %2")
                              .arg(RoundInFlight())
                              .arg(TcpReading(*inFlight.tcpInfo)));
        EndIncomplete(
            QStringLiteral("round %1: no echo progress for %2 (%3 of %4 bytes echoed)%5; "
                           "the round is incomplete")
                .arg(RoundInFlight())
                .arg(strFor)
                .arg(m_view.State().m_nRecvOffset)
                .arg(m_view.State().m_nFileSize)
                .arg(strCause.isEmpty() ? QString() : QStringLiteral(", as ") + strCause));
    } else if (m_plan.nKind == CRunPlan::TcpPattern)
        EndIncomplete(QStringLiteral("no echo progress for %1 (%2 of %3 pattern bytes echoed); "
                                     "the test is incomplete")
                          .arg(strFor)
                          .arg(m_view.State().m_nTcpPatternRecv)
                          .arg(m_plan.nSize));
    else
        EndIncomplete(QStringLiteral("ping round %1: no result or loss line for %2; the test is "
                                     "incomplete")
                          .arg(m_view.State().m_nUdpRound)
                          .arg(strFor));
}

// An empty string means nothing was left undone, so an interrupt is a normal end. Examples are an
// endless file series with at least one round recorded and not pending, or a ping without --count
// that had replies.
QString CRunSession::UnfinishedWork() const {
    if (m_nStage == EStage::Idle)
        return QStringLiteral("interrupted before the test started");
    if (m_nStage == EStage::Reconnecting)
        return QStringLiteral("interrupted while the link to %1 was down (for %2 s)")
            .arg(LinkName())
            .arg(m_pacer.OutageSec(), 0, 'f', 1);
    if (m_nStage == EStage::Linking)
        return m_plan.bListen
                   ? QStringLiteral("interrupted while waiting for a device on port %1")
                         .arg(m_result.plan.nListenPort)
                   : QStringLiteral("interrupted while connecting to %1").arg(PeerName());
    if (IsFileTest()) {
        if (m_view.State().m_bRoundPending)
            return QStringLiteral("interrupted during round %1 (%2 of %3 bytes echoed); the round "
                                  "is incomplete")
                .arg(RoundInFlight())
                .arg(m_view.State().m_nRecvOffset)
                .arg(m_view.State().m_nFileSize);
        if (m_result.record.RoundCount() == 0 ||
            (!m_plan.bInfinite && m_result.record.RoundCount() < m_plan.nRounds))
            return QStringLiteral("interrupted after %1 of %2 rounds")
                .arg(m_result.record.RoundCount())
                .arg(m_plan.bInfinite ? QStringLiteral("endless")
                                      : QString::number(m_plan.nRounds));
        return QString();
    }
    if (m_plan.nKind == CRunPlan::TcpPattern)
        return QStringLiteral("interrupted during the pattern test (%1 of %2 bytes echoed); the "
                              "test is incomplete")
            .arg(m_view.State().m_nTcpPatternRecv)
            .arg(m_plan.nSize);
    if (m_result.nPingRounds == 0)
        return QStringLiteral("interrupted before any ping reply");
    if (m_plan.nPingCount != 0)
        return QStringLiteral("interrupted after %1 of %2 result lines")
            .arg(m_result.nPingResults)
            .arg(m_plan.nPingCount);
    return QString();
}

// Marks the result as interrupted in every case. Only unfinished work makes the run incomplete.
void CRunSession::Interrupt() {
    if (m_nStage == EStage::Done)
        return;
    m_result.bInterrupted = true;
    const QString strWhy = UnfinishedWork();
    if (strWhy.isEmpty()) {
        m_out.Message(QStringLiteral("interrupted"));
        Finish();
    } else {
        EndIncomplete(strWhy);
    }
}

// Fail fills strError and EndIncomplete fills strIncomplete. Both skip a message equal to the last
// one printed, and both do nothing once the run is Done.
void CRunSession::Fail(const QString& strReason) {
    if (m_nStage == EStage::Done)
        return;
    m_result.strError = strReason;
    if (!m_out.IsLastMessage(strReason))
        m_out.Message(strReason);
    Finish();
}

void CRunSession::EndIncomplete(const QString& strReason) {
    if (m_nStage == EStage::Done)
        return;
    m_result.strIncomplete = strReason;
    if (!m_out.IsLastMessage(strReason))
        m_out.Message(strReason);
    Finish();
}

// Must run before Finish sets Done, since it requires Testing. The pending round is recorded as
// Incomplete with the view's current counts, so the partial round appears in the result.
void CRunSession::KeepRoundInFlight() {
    // A run that could not be made has no rounds to show.
    if (!IsFileTest() || m_nStage != EStage::Testing || !m_view.State().m_bRoundPending ||
        !m_result.strError.isEmpty())
        return;
    CRoundOutcome outcome;
    outcome.bUdp = m_plan.nKind == CRunPlan::UdpFile;
    outcome.nVerdict = ERoundVerdict::Incomplete;
    outcome.nFileSize = m_view.State().m_nFileSize;
    outcome.nSent = m_view.State().m_nSent;
    outcome.nEchoed = m_view.State().m_nRecvOffset;
    outcome.mismatches = m_view.GetMismatchTally();
    if (outcome.bUdp)
        m_view.AddUdpFigures(outcome);
    else
        m_view.AddTcpFigures(outcome);
    outcome.strStallCause = m_strStallCause;
    const CRoundEntry& round = m_result.AddRound(outcome, CSessionRecorder::RoundStart(m_view));
    Q_EMIT RoundRecorded(round);
    ReportMismatches(round.nRound, round.mismatches);
}

// The order matters: the round in flight is kept while the stage is still Testing, and the pacer
// is stopped so the outage stays unmeasured. A summary is printed only if rounds changed it since
// the last one. Muting the host silences boxes that come after the end.
void CRunSession::Finish() {
    if (m_nStage == EStage::Done)
        return;
    qCDebug(lcCli) << "session ends:" << m_result.record.RoundCount() << "rounds,"
                   << (m_result.strError.isEmpty() ? m_result.strIncomplete : m_result.strError);
    KeepRoundInFlight();
    // An outage the run ended in never ended: its length stays unknown (null), not the time
    // it had lasted when the run gave up.
    m_pacer.Stop();
    m_nStage = EStage::Done;
    m_result.dElapsedSec = double(m_clock.elapsed()) / 1000.0;
    m_result.nTicksPerSec = m_view.State().m_nTicksPerSec;
    if (IsFileTest() && WantsSummary() && m_summary.Rounds() > 0 &&
        m_summary.Revision() != m_nSummaryRevision)
        ReportSummary();
    if (const quint64 nRounds = m_result.record.RoundCount();
        nRounds > 0 && (IsWindowedUdp() || m_result.record.ResentDatagrams() > 0))
        m_out.Message(QStringLiteral("udp: %1 datagrams sent again after %2 ms with no echo, in "
                                     "%3 %4")
                          .arg(m_result.record.ResentDatagrams())
                          .arg(m_plan.knobs.nWaitMs)
                          .arg(nRounds)
                          .arg(nRounds == 1 ? QStringLiteral("round") : QStringLiteral("rounds")));
    m_stall.Stop();
    m_settle.stop();
    m_host.SetMuted(true);
    m_out.HideProgress();
    if (!IsFileTest()) {
        m_result.nPatternRecv = m_view.State().m_nTcpPatternRecv;
        m_result.misses = m_view.GetMismatchTally();
        if (m_plan.nKind == CRunPlan::TcpPattern)
            ReportPattern();
        else
            m_out.Message(QStringLiteral("ping: %1 replies (%2 not matching the pattern), %3 "
                                         "losses")
                              .arg(m_result.nPingRounds)
                              .arg(m_result.nPingFails)
                              .arg(m_result.nPingLosses));
        // Replies that got no time: 20 replies with 18 timed gives 2.
        const quint64 nUntimed = quint64(m_result.nPingRounds) - m_result.pingRtt.Count();
        if (m_plan.nKind == CRunPlan::Ping &&
            (m_result.nPingLate + m_result.nPingDuplicates > 0 || nUntimed > 0))
            m_out.Message(QStringLiteral("ping: %1 late and %2 duplicate replies; %3 replies not "
                                         "timed (their datagram went more than once, or an "
                                         "earlier one could still answer)")
                              .arg(m_result.nPingLate)
                              .arg(m_result.nPingDuplicates)
                              .arg(nUntimed));
        if (m_plan.nKind == CRunPlan::Ping && m_result.pingRtt.Count() > 0) {
            const CRttHistogram& rtt = m_result.pingRtt;
            // The nanosecond histogram is shown in microseconds with one decimal, so 250500
            // becomes 250.5.
            m_out.Message(QStringLiteral("ping: round trip min/p50/p99/max %1/%2/%3/%4 us")
                              .arg(double(rtt.MinNs()) / 1000, 0, 'f', 1)
                              .arg(double(rtt.PercentileNs(50)) / 1000, 0, 'f', 1)
                              .arg(double(rtt.PercentileNs(99)) / 1000, 0, 'f', 1)
                              .arg(double(rtt.MaxNs()) / 1000, 0, 'f', 1));
        }
        // Judges the pattern and ping results here; file rounds were judged one by one in
        // JudgeFileRound.
        for (const CLimitBreach& breach : JudgeLimits(m_result))
            m_out.Message(breach.Text());
    }
    // Queued so that listeners run after the signal handler that ended the run has returned.
    QMetaObject::invokeMethod(this, &CRunSession::Finished, Qt::QueuedConnection);
}
