/*
 * Drives one view through a test as its user would, with a console host built from the plan's
 * answers. Start loads the file for file tests, StartLink makes the link, and BeginTest issues the
 * test command. From then on the view's signals and a stall watch decide the end. Every ending
 * path (Fail, EndIncomplete, Interrupt or a complete run) goes through Finish, which sets the
 * stage to Done, so the first ending wins and later ones are ignored.
 */
#include "test_session.h"

// m_host is given the plan's values before m_view is built over it, which the class's member order
// (host before view) guarantees.
CTestSession::CTestSession(const CTestPlan& plan, CConsoleOutput& out, CProfile& profile,
                           QObject* pParent)
    : QObject(pParent), m_plan(plan), m_out(out), m_host(out, profile, AnswersFor(plan)),
      m_view(m_host) {
    m_result.plan = plan;
    connect(&m_host, &CConsoleHost::MessageShown, this, &CTestSession::OnMessage);
    connect(&m_view, &CZentapView::StateChanged, this, &CTestSession::OnStateChanged);
    connect(&m_view, &CZentapView::RoundReported, this, &CTestSession::OnRoundReported);
    connect(&m_view, &CZentapView::PingLogged, this, &CTestSession::OnPingLogged);
    connect(&m_stall, &CStallWatch::Stalled, this, &CTestSession::OnStalled);
    // Both sockets write one field, so it holds whichever error came last; OnLinkBroken and
    // OnUdpError take their printed reason from it.
    auto keepReason = [this](int, const QString& strText) { m_strSocketError = strText; };
    connect(&m_view.m_sockTcp, &CMSWinsockControl::Error, this, keepReason);
    connect(&m_view.m_sockUdp, &CMSWinsockControl::Error, this, keepReason);
}

CConsoleAnswers CTestSession::AnswersFor(const CTestPlan& plan) {
    CConsoleAnswers answers;
    // A UDP file test answers with the local port, with a negative value given as 0 (e.g. -1
    // becomes 0). Every other kind answers with the listen port.
    answers.nPort = plan.nKind == CTestPlan::UdpFile ? unsigned(std::max(plan.nLocalPort, 0))
                                                     : plan.nListenPort;
    answers.strPeerIp = plan.peer.strHost;
    answers.nPeerPort = plan.peer.nPort;
    answers.nSize = plan.nSize;
    answers.byBase = plan.byBase;
    answers.nCount = plan.nRounds;
    answers.strFile = plan.strFile;
    return answers;
}

bool CTestSession::IsFileTest() const {
    return m_plan.nKind == CTestPlan::TcpFile || m_plan.nKind == CTestPlan::UdpFile;
}

QString CTestSession::PeerName() const {
    return FormatHostPort(m_plan.peer);
}

void CTestSession::Start() {
    // The view is set up before any command. A file that fails to load ends the session in Fail
    // before any link is made.
    m_view.OnInitialUpdate();
    if (IsFileTest() && !LoadFile())
        return;
    StartLink();
}

bool CTestSession::LoadFile() {
    // This runs while the stage is still Idle, so OnMessage only records the view's text, and that
    // text becomes the failure reason below.
    m_view.OnCommand(ID_FILE_OPEN);
    if (!m_view.m_bFileLoaded) {
        Fail(m_strLastMessage.isEmpty() ? QStringLiteral("cannot load %1").arg(m_plan.strFile)
                                        : m_strLastMessage);
        return false;
    }
    if (m_view.m_nFileSize == 0) {
        // No byte would go out, so no echo could ever end a round.
        Fail(
            QStringLiteral("%1 is empty: a test file needs at least one byte").arg(m_plan.strFile));
        return false;
    }
    m_result.nFileSize = m_view.m_nFileSize;
    return true;
}

void CTestSession::StartLink() {
    const bool bTcp = m_plan.nKind == CTestPlan::TcpFile || m_plan.nKind == CTestPlan::TcpPattern;
    // UDP needs no link, so the test begins at once. A local UDP socket is opened only when
    // nLocalPort is 0 or more.
    if (!bTcp) {
        if (m_plan.nLocalPort >= 0)
            m_view.OnCommand(ID_UDP_OPEN);
        BeginTest();
        return;
    }
    // Linking is set before the command, so that a connection reported during the command lets
    // OnStateChanged call BeginTest.
    m_nStage = EStage::Linking;
    if (m_plan.bListen) {
        m_view.OnCommand(ID_TCP_LISTEN);
        if (!m_view.m_bListening) {
            Fail(m_strLastMessage);
            return;
        }
        // The port the listening socket reports is kept in the result, and the stall message names
        // it.
        m_result.plan.nListenPort = quint16(m_view.m_sockListen.GetLocalPort());
        m_out.Message(QStringLiteral("listening on port %1; waiting for the device to connect")
                          .arg(m_result.plan.nListenPort));
    } else {
        m_view.OnCommand(ID_TCP_CONNECT);
    }
    // The stage may already have moved on inside the command, either to the test or to the end;
    // then no link watch starts. The mark stays 0 until m_bConnected is set, so with no connection
    // the watch fires after nTimeoutSec.
    if (m_nStage == EStage::Linking)
        m_stall.Start(m_plan.nTimeoutSec, [this] { return quint64(m_view.m_bConnected); });
}

// Pattern and ping tests have one command each. For files, bInfinite wins over the round count;
// then one round picks the single test and more pick the repeat test (e.g. TCP with nRounds 5
// gives ID_TCP_REPEAT_TEST).
unsigned CTestSession::TestCommand() const {
    switch (m_plan.nKind) {
    case CTestPlan::TcpPattern:
        return ID_TCP_SEND;
    case CTestPlan::Ping:
        return ID_UDP_SEND;
    case CTestPlan::TcpFile:
    case CTestPlan::UdpFile:
        break;
    }
    const bool bTcp = m_plan.nKind == CTestPlan::TcpFile;
    if (m_plan.bInfinite)
        return ID_INFINITE_TEST;
    if (m_plan.nRounds == 1)
        return bTcp ? ID_TCP_FILE_TEST : ID_UDP_FILE_TEST;
    return bTcp ? ID_TCP_REPEAT_TEST : ID_UDP_REPEAT_TEST;
}

// A file test counts as started when a round is pending; pattern and ping tests count as started
// when m_bPatternTest is set.
bool CTestSession::TestStarted() const {
    return IsFileTest() ? m_view.m_bRoundPending : m_view.m_bPatternTest;
}

void CTestSession::BeginTest() {
    m_stall.Stop();
    m_nStage = EStage::Testing;
    // m_bStarting keeps OnStateChanged and the stop-icon path of OnMessage quiet during the
    // command. Its outcome is judged once, below, with the view's last message as the reason.
    m_bStarting = true;
    m_view.OnCommand(TestCommand());
    m_bStarting = false;
    // Something inside the command, such as a reported round, already ended the session, so
    // nothing is left to judge.
    if (m_nStage != EStage::Testing)
        return;
    if (!TestStarted()) {
        Fail(m_strLastMessage.isEmpty() ? QStringLiteral("the test could not be started")
                                        : m_strLastMessage);
        return;
    }
    m_stall.Start(m_plan.nTimeoutSec, [this] { return ProgressMark(); });
}

quint64 CTestSession::ProgressMark() const {
    // Any counter of the echo moving is progress; a sum that stands still is a stall.
    quint64 nMark = quint64(m_view.m_nRoundCount);
    // Each counter is added after the mark is multiplied by 1000003, with unsigned wraparound.
    // m_nUdpRound adds directly, while m_nRecvOffset ends up weighted by 1000003 cubed, so a
    // change in any one counter moves the mark.
    for (const quint64 n : {quint64(m_view.m_nRecvOffset), quint64(m_view.m_nSent),
                            quint64(m_view.m_nTcpPatternRecv), quint64(m_view.m_nUdpRound)})
        nMark = nMark * 1000003u + n;
    return nMark;
}

void CTestSession::OnStateChanged() {
    // State changes are ignored during a test command, and after a link break that the queued
    // OnLinkBroken will report.
    if (m_bStarting || m_bLinkBroken)
        return;
    if (m_nStage == EStage::Linking && m_view.m_bConnected) {
        BeginTest();
        return;
    }
    if (m_nStage != EStage::Testing)
        return;
    // A pattern test ends once its echoed count reaches nSize. A file test whose pending round
    // clears early is incomplete; e.g. nRounds 3 with one round reported gives "stopped after 1 of
    // 3 rounds". After the last round, Finish has already set Done.
    if (m_plan.nKind == CTestPlan::TcpPattern && m_view.m_nTcpPatternRecv >= m_plan.nSize)
        Finish();
    else if (IsFileTest() && !m_view.m_bRoundPending)
        EndIncomplete(QStringLiteral("the test stopped after %1 of %2 rounds")
                          .arg(m_result.rounds.size())
                          .arg(m_plan.nRounds));
}

void CTestSession::OnMessage(const QString& strText, unsigned nType) {
    // The text is kept even while Idle or Done, so LoadFile and BeginTest can use it as a failure
    // reason.
    m_strLastMessage = strText;
    if (m_nStage == EStage::Done || m_nStage == EStage::Idle)
        return;
    // Judged once the view's handler is over and the socket has given its reason.
    if (strText == QLatin1String("Connect Fail")) {
        // This is set at once, so OnStateChanged ignores the view until the queued OnLinkBroken
        // reports the break.
        m_bLinkBroken = true;
        QMetaObject::invokeMethod(this, &CTestSession::OnLinkBroken, Qt::QueuedConnection);
    } else if (strText == QLatin1String("Error UDP Socket"))
        QMetaObject::invokeMethod(this, &CTestSession::OnUdpError, Qt::QueuedConnection);
    else if ((nType & MB_ICONSTOP) != 0 && !m_bStarting)
        Fail(strText);
}

void CTestSession::OnLinkBroken() {
    const QString strWhy =
        m_strSocketError.isEmpty() ? QStringLiteral("the device closed it") : m_strSocketError;
    const QString strLink = m_plan.bListen ? QStringLiteral("the device") : PeerName();
    // A break while linking fails the session. During a test it ends the session incomplete,
    // naming the round in flight as m_nRoundCount + 1. Once Done, it does nothing.
    if (m_nStage == EStage::Linking)
        Fail(QStringLiteral("cannot connect to %1: %2").arg(strLink, strWhy));
    else if (m_nStage == EStage::Testing)
        EndIncomplete(QStringLiteral("the link to %1 broke during round %2 (%3); the round is "
                                     "incomplete")
                          .arg(strLink)
                          .arg(m_view.m_nRoundCount + 1)
                          .arg(strWhy));
}

void CTestSession::OnUdpError() {
    // Refused before any echo came back: nothing listens at that address.
    const bool bNoEcho = m_result.rounds.empty() && m_view.m_nRecvOffset == 0 &&
                         m_result.nPingRounds == 0 && !g_bUdpEchoed;
    if (m_nStage == EStage::Testing && bNoEcho)
        Fail(QStringLiteral("no UDP echo service at %1: %2")
                 .arg(PeerName(), m_strSocketError.isEmpty() ? QStringLiteral("socket error")
                                                             : m_strSocketError));
}

void CTestSession::OnRoundReported(int nRound, quint32 nSent, quint32 nEchoed, double dSendSec,
                                   double dSendMbps, double dRecvSec, double dRecvMbps) {
    if (m_nStage != EStage::Testing)
        return;
    // Each round record takes the view's mismatch list as it stands at this report.
    const std::vector<CEchoMismatch>& misses = m_view.GetMismatches();
    m_result.rounds.push_back(
        {nRound, nSent, nEchoed, dSendSec, dSendMbps, dRecvSec, dRecvMbps, misses});
    // Only the first mismatch is detailed, with each byte as two hex digits; e.g. 10 prints as 0a.
    if (!misses.empty())
        m_out.Message(QStringLiteral("round %1: %2 mismatching arrival(s), the first at offset "
                                     "%3 (expected 0x%4, received 0x%5)")
                          .arg(nRound)
                          .arg(misses.size())
                          .arg(misses.front().nOffset)
                          .arg(misses.front().byExpected, 2, 16, QLatin1Char('0'))
                          .arg(misses.front().byReceived, 2, 16, QLatin1Char('0')));
    // With bInfinite, rounds never end the session themselves. Otherwise the report that brings
    // the count to nRounds finishes it, e.g. the third of 3.
    if (!m_plan.bInfinite && m_result.rounds.size() >= m_plan.nRounds)
        Finish();
}

void CTestSession::OnPingLogged(const QString& strLine, bool bLoss) {
    if (m_nStage != EStage::Testing)
        return;
    m_result.pingLines.append(strLine);
    // A loss counts only as a loss, not as a round, so it never brings the run closer to
    // nPingCount.
    if (bLoss) {
        ++m_result.nPingLosses;
        return;
    }
    ++m_result.nPingRounds;
    if (!strLine.endsWith(QLatin1String("Receive OK")))
        ++m_result.nPingFails;
    // An nPingCount of 0 sets no limit. With 4, the fourth answered round finishes the test,
    // however many losses came between.
    if (m_plan.nPingCount != 0 && quint32(m_result.nPingRounds) >= m_plan.nPingCount)
        Finish();
}

void CTestSession::OnStalled() {
    const QString strFor = QStringLiteral("%1 s").arg(m_stall.LimitSec());
    if (m_nStage == EStage::Linking) {
        Fail(m_plan.bListen
                 ? QStringLiteral("no device connected to port %1 within %2")
                       .arg(m_result.plan.nListenPort)
                       .arg(strFor)
                 : QStringLiteral("no connection to %1 within %2").arg(PeerName(), strFor));
        return;
    }
    // Past linking, the message depends on the kind: file tests name the round and the bytes
    // echoed, pattern tests the pattern bytes, and ping the round still waiting.
    if (IsFileTest())
        EndIncomplete(QStringLiteral("round %1: no echo progress for %2 (%3 of %4 bytes echoed); "
                                     "the round is incomplete")
                          .arg(m_view.m_nRoundCount + 1)
                          .arg(strFor)
                          .arg(m_view.m_nRecvOffset)
                          .arg(m_view.m_nFileSize));
    else if (m_plan.nKind == CTestPlan::TcpPattern)
        EndIncomplete(QStringLiteral("no echo progress for %1 (%2 of %3 pattern bytes echoed); "
                                     "the test is incomplete")
                          .arg(strFor)
                          .arg(m_view.m_nTcpPatternRecv)
                          .arg(m_plan.nSize));
    else
        EndIncomplete(QStringLiteral("ping round %1: no echo for %2; the test is incomplete")
                          .arg(m_view.m_nUdpRound)
                          .arg(strFor));
}

void CTestSession::Interrupt() {
    if (m_nStage == EStage::Done)
        return;
    m_result.bInterrupted = true;
    m_out.Message(QStringLiteral("interrupted"));
    Finish();
}

void CTestSession::Fail(const QString& strReason) {
    // Fail, EndIncomplete and Interrupt all stop at Done, so the first ending's reason is the one
    // kept.
    if (m_nStage == EStage::Done)
        return;
    m_result.strError = strReason;
    if (strReason != m_strLastMessage)
        m_out.Message(strReason);
    Finish();
}

void CTestSession::EndIncomplete(const QString& strReason) {
    if (m_nStage == EStage::Done)
        return;
    m_result.strIncomplete = strReason;
    m_out.Message(strReason);
    Finish();
}

void CTestSession::Finish() {
    if (m_nStage == EStage::Done)
        return;
    m_nStage = EStage::Done;
    // The watch is stopped so no stall can follow the end, and the host is set muted.
    m_stall.Stop();
    m_host.SetMuted(true);
    m_out.HideProgress();
    // Pattern and ping results take the view's totals once, here at the end; file tests already
    // hold their mismatches per round.
    if (!IsFileTest()) {
        m_result.nPatternRecv = m_view.m_nTcpPatternRecv;
        m_result.misses = m_view.GetMismatches();
    }
    // Queued, so the caller of Finish, often a view handler, returns before any listener runs.
    QMetaObject::invokeMethod(this, &CTestSession::Finished, Qt::QueuedConnection);
}
