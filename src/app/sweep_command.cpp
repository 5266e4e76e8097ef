/*
 * Runs a size sweep from the window: it checks that the tester is free, asks the sizes and rounds
 * in a dialog, then hands a plan to a CSweepDriver, which calls back into RunSize, StopSize and
 * EchoedInSize for each size. Each size loads a generated payload (and, over UDP, sets the
 * datagram size) and launches the view's repeat test. Rounds the view reports are gathered into
 * m_size while m_bSizeRunning is set. When the view's state shows the series is over, or a failure
 * was kept in m_strError, EndSize is queued and gives the size's record to the driver. When the
 * driver finishes, the payload, datagram size and round gap saved in m_pSaved by Start are put
 * back and the ending is logged.
 */
#include "app/sweep_command.h"

#include "app/app_log.h"
#include "app/command_table.h"
#include "app/latency_command.h"
#include "app/widget_host.h"
#include "dialogs/sweep_dlg.h"
#include "engine/generated_payload.h"
#include "engine/session_recorder.h"
#include "engine/sweep_plan.h"
#include "engine/zentap_view.h"

#include <QHostAddress>

namespace {
// A host name or an unparsable string gives a protocol other than IPv6, so only a literal IPv6
// address counts.
bool IsIpv6(const QString& strHost) {
    return QHostAddress(strHost).protocol() == QAbstractSocket::IPv6Protocol;
}

// Range sizes come from SweepRange and boundary sizes from BoundarySizes, which depends on the
// transport and the IP family; a List form falls out of the switch to the sizes as the dialog gave
// them.
QList<quint32> SizesOf(const CSweepDlgData& data, bool bTcp, bool bIpv6) {
    switch (data.nForm) {
    case CSweepDlgData::Range:
        return SweepRange(data.nFrom, data.nTo, data.nStep);
    case CSweepDlgData::Boundaries:
        return BoundarySizes(bTcp, bIpv6);
    case CSweepDlgData::List:
        break;
    }
    return data.sizes;
}
} // namespace

// What the sweep lent the view, to be given back.
struct CSweepCommand::CSaved {
    CHeldPayload payload;
    quint32 nDatagramSize = 0;
    int nGapMs = 0;
};

CSweepCommand::CSweepCommand(QWidget& owner, CZentapView& view, CWidgetHost& host,
                             const CLatencyCommand& latency, QObject* pParent)
    : QObject(pParent), m_owner(owner), m_view(view), m_host(host), m_latency(latency),
      m_driver(*this) {
    // Rounds count only while a size runs. A round the view finishes after EndSize has cleared the
    // flag is dropped.
    connect(&view, &CZentapView::RoundFinished, this, [this](const CRoundOutcome& outcome) {
        if (m_bSizeRunning)
            m_size.AddRound(outcome, CSessionRecorder::RoundStart(m_view));
    });
    // OnViewStateChanged decides when the size in flight has ended.
    connect(&view, &CZentapView::StateChanged, this, &CSweepCommand::OnViewStateChanged);
    // Of the overrun's figures only the total is kept for the size.
    connect(&view, &CZentapView::RoundOverrun, this, [this](int, quint64, quint64 nInAll) {
        if (m_bSizeRunning)
            m_size.TakeOverrun(nInAll);
    });
    // A link that fails takes the sweep with it: the rest would fail the same way.
    connect(&view, &CZentapView::LinkFailed, this,
            [this](bool, ELinkFailure, const QString& strReason) { Fail(strReason); });
    // A refused test and a failed command end the sweep the same way as a failed link. Fail
    // ignores them while no sweep runs.
    connect(&view, &CZentapView::TestRefused, this,
            [this](unsigned, const QString& strReason) { Fail(strReason); });
    connect(&view, &CZentapView::CommandFailed, this,
            [this](unsigned, const QString& strReason) { Fail(strReason); });
    // The driver's signals: a size starting is logged, and each row added goes out both as
    // RowAdded for the table and as StateChanged for the status text.
    connect(&m_driver, &CSweepDriver::SizeStarted, this, &CSweepCommand::OnSizeStarted);
    connect(&m_driver, &CSweepDriver::RowAdded, this, &CSweepCommand::RowAdded);
    connect(&m_driver, &CSweepDriver::RowAdded, this, &CSweepCommand::StateChanged);
    connect(&m_driver, &CSweepDriver::Finished, this, &CSweepCommand::OnDriverFinished);
}

CSweepCommand::~CSweepCommand() = default;

// Being connected is enough for TCP. When both transports look up, OnSizeSweep takes TCP, because
// it asks this first.
bool CSweepCommand::IsTcpLinkUp() const {
    return m_view.State().m_bConnected;
}

// UDP counts as up only outside TCP mode and once a UDP peer has been set.
bool CSweepCommand::IsUdpLinkUp() const {
    return !m_view.State().m_bTcpMode && m_view.State().m_bUdpPeerSet;
}

// Nothing is held while no sweep runs. Stop stays available so the user can end the sweep; the
// view's other commands and the listed window commands are greyed.
bool CSweepCommand::Holds(unsigned nID) const {
    // The other tests, and what would swap the payload, the link or the datagram size under
    // the sweep.
    const bool bClashes = (m_view.HasCommand(nID) && nID != ID_STOP_TEST) ||
                          nID == ID_LATENCY_TEST || nID == ID_FILE_OPEN_PROFILE ||
                          nID == ID_SIZE_SWEEP || nID == ID_ADVANCED_SETTINGS;
    return IsRunning() && bClashes;
}

// The checks run in order: a running sweep, a running latency test, a view phase other than Idle
// or Linked, then no link up. The first that applies gives the reason.
QString CSweepCommand::WhyUnavailable() const {
    if (IsRunning())
        return tr("a size sweep is running (Stop ends it)");
    if (m_latency.IsRunning())
        return m_latency.WhyUnavailable(false);
    const CZentapView::EPhase nPhase = m_view.Phase();
    if (nPhase != CZentapView::EPhase::Idle && nPhase != CZentapView::EPhase::Linked)
        return m_view.WhyUnavailable();
    if (!IsTcpLinkUp() && !IsUdpLinkUp())
        return m_view.State().m_bListening
                   ? tr("no device has connected yet (TCP > Listen waits for it)")
                   : tr("no link is up: connect over TCP, or run a UDP file test so the UDP "
                        "peer is chosen");
    return QString();
}

QString CSweepCommand::LinkText(bool bTcp) const {
    const CZentapState& state = m_view.State();
    if (bTcp)
        return tr("TCP, %1").arg(state.m_sockTcp.GetRemoteName());
    return tr("UDP, %1:%2").arg(state.m_strUdpPeerIp).arg(state.m_nUdpPeerPort);
}

void CSweepCommand::OnSizeSweep() {
    // Asked before the dialog too, so a busy tester does not make the user fill it in vain.
    if (const QString strWhy = WhyUnavailable(); !strWhy.isEmpty()) {
        Q_EMIT Refused(strWhy);
        return;
    }
    // bIpv6 is only worked out for UDP, from the peer address. It only changes the largest size
    // and the boundary preset.
    const bool bTcp = IsTcpLinkUp();
    const bool bIpv6 = !bTcp && IsIpv6(m_view.State().m_strUdpPeerIp);
    CSweepBounds bounds;
    bounds.bTcp = bTcp;
    bounds.strLink = LinkText(bTcp);
    bounds.strNote = bTcp ? tr("the bytes of one round")
                          : tr("the datagram size; a round sends %1 datagrams of it")
                                .arg(kSweepDatagramsPerRound);
    bounds.nMaxSize = SweepMaxSize(bTcp, bIpv6);
    bounds.nMaxSizes = unsigned(kMaxSweepSizes);
    bounds.nMaxRounds = kMaxSweepRounds;
    CSweepDlgData data;
    // A cancelled dialog ends the command with nothing emitted.
    if (!RunSweepDlg(&m_owner, m_host.GetProfile(), bounds, data))
        return;
    // The state may have moved while the dialog stood open.
    if (const QString strWhy = WhyUnavailable(); !strWhy.isEmpty()) {
        Q_EMIT Refused(strWhy);
        return;
    }
    // The bounds and sizes were worked out for the transport seen before the dialog, so a switch
    // of transport refuses the sweep.
    if (IsTcpLinkUp() != bTcp) {
        Q_EMIT Refused(tr("the link changed while the dialog was open"));
        return;
    }
    Start(SizesOf(data, bTcp, bIpv6), data.nRounds);
}

// Also called directly with sizes and rounds; the caller must first have found WhyUnavailable
// empty. The plan's transport is read from the view again here.
void CSweepCommand::Start(const QList<quint32>& sizes, quint32 nRounds) {
    CSweepPlan plan;
    plan.bTcp = IsTcpLinkUp();
    plan.sizes = sizes;
    plan.nRounds = nRounds;
    plan.strUdpHost = m_view.State().m_strUdpPeerIp;
    plan.nUdpPort = quint16(m_view.State().m_nUdpPeerPort);
    // A previous sweep's failure and size flag are cleared before the driver starts, so they
    // cannot end this sweep.
    m_bSizeRunning = false;
    m_strError.clear();
    // The view's payload, datagram size and gap are saved before anything overwrites them.
    // OnDriverFinished dereferences m_pSaved, so it must be set whenever the driver can finish.
    m_pSaved = std::make_unique<CSaved>(
        CSaved{m_view.HeldPayload(), m_view.DatagramSize(), m_view.RoundGapMs()});
    // The sizes' figures, not the written pause, set the sweep's pace.
    m_view.SetRoundGapMs(0);
    // The repeat test's count dialog is answered with nRounds, unseen, for every size of the
    // sweep.
    m_host.SetScriptedTestCount(nRounds);
    qCDebug(lcApp) << "size sweep over" << (plan.bTcp ? "TCP:" : "UDP:") << sizes.size() << "sizes,"
                   << nRounds << "rounds each";
    CSweepEntry sweep;
    sweep.bTcp = plan.bTcp;
    sweep.started = QDateTime::currentDateTimeUtc();
    sweep.nRoundsPerSize = nRounds;
    sweep.nSizes = sizes.size();
    // Each size's spec starts from a default CPayloadSpec with only nBytes set, so the default's
    // name stands for the whole sweep.
    sweep.strPayload = CPayloadSpec().Name();
    Q_EMIT Started(sweep);
    m_driver.StartSweep(plan);
    Q_EMIT StateChanged();
}

// Called by the driver for each size. It returns empty once the size's repeat test is launched, or
// else the reason the size could not run.
QString CSweepCommand::RunSize(quint32 nSize) {
    // The link failed after the last size's end: this one would fail the same way.
    if (!m_strError.isEmpty())
        return m_strError;
    CPayloadSpec spec;
    // SweepRoundBytes turns the size into a round's byte count for the plan's transport. Over UDP
    // a round carries kSweepDatagramsPerRound datagrams of the size.
    spec.nBytes = SweepRoundBytes(m_driver.Plan().bTcp, nSize);
    if (!m_view.UseGeneratedPayload(spec))
        return tr("no memory for a round of %1 bytes").arg(spec.nBytes);
    // Only UDP takes the size as its datagram size; over TCP the size is carried by the round's
    // byte count alone.
    if (!m_driver.Plan().bTcp)
        m_view.SetDatagramSize(nSize);
    // The record is cleared and the flag set before the test is launched. That way rounds reported
    // while OnCommand runs already count, and only for this size.
    m_size.Clear();
    m_bSizeRunning = true;
    m_view.OnCommand(m_driver.Plan().bTcp ? ID_TCP_REPEAT_TEST : ID_UDP_REPEAT_TEST);
    // A failure raised while OnCommand ran has gone through Fail. Clearing the flag makes any
    // EndSize already queued a no-op, since the failure goes back to the driver through this
    // return.
    if (!m_strError.isEmpty()) {
        m_bSizeRunning = false;
        return m_strError;
    }
    return QString();
}

// nIndex is zero-based and shown one-based: index 0 of 5 is written as "1 of 5".
void CSweepCommand::OnSizeStarted(quint32 nSize, qsizetype nIndex, qsizetype nCount) {
    // The repeat test empties the log as it starts: the size's line follows it.
    m_view.AppendLog(tr("Size sweep over %1: size %2 (%3 of %4), %5 rounds")
                         .arg(Transport())
                         .arg(nSize)
                         .arg(nIndex + 1)
                         .arg(nCount)
                         .arg(m_driver.Plan().nRounds));
    Q_EMIT StateChanged();
}

void CSweepCommand::OnViewStateChanged() {
    // The view is out of its handlers: the size's series has run out, Stop ended it, or a
    // failure did, whatever the series still holds.
    const bool bSeriesOver = !m_view.IsSeriesArmed() && !m_view.State().m_bRoundPending;
    // EndSize is queued so that it runs after the view's handler returns. Because EndSize checks
    // the flag again, several queued calls end the size only once.
    if (m_bSizeRunning && (bSeriesOver || !m_strError.isEmpty()))
        QMetaObject::invokeMethod(this, &CSweepCommand::EndSize, Qt::QueuedConnection);
}

void CSweepCommand::Stop() {
    // The first Stop ends the size's series; a second one, the round whose echo is late.
    m_driver.Stop(m_driver.IsStopping());
    Q_EMIT StateChanged();
}

// The first call stops the armed series. With bNow set, a second Stop command goes out while a
// round is still pending. Each command is only sent while the view has Stop enabled.
void CSweepCommand::StopSize(bool bNow) {
    if (m_view.IsSeriesArmed() && m_view.IsCommandEnabled(ID_STOP_TEST))
        m_view.OnCommand(ID_STOP_TEST);
    if (bNow && m_view.State().m_bRoundPending && m_view.IsCommandEnabled(ID_STOP_TEST))
        m_view.OnCommand(ID_STOP_TEST);
}

// The bytes echoed in the size so far are those of its finished rounds plus the receive offset of
// a pending round. For example, two rounds of 1000 bytes and a pending round at offset 300 give
// 2300.
quint64 CSweepCommand::EchoedInSize() const {
    quint64 nEchoed = m_view.State().m_bRoundPending ? m_view.State().m_nRecvOffset : 0;
    for (const CRoundEntry& round : m_size.Rounds())
        nEchoed += round.nEchoed;
    return nEchoed;
}

// The queued call may come after RunSize or an earlier EndSize has cleared the flag; it then does
// nothing.
void CSweepCommand::EndSize() {
    if (!m_bSizeRunning)
        return;
    m_bSizeRunning = false;
    m_driver.SizeEnded(m_size, QString(), m_strError);
}

void CSweepCommand::Fail(const QString& strReason) {
    // Only the first failure of a running sweep is kept; later ones and those outside a sweep are
    // ignored.
    if (!IsRunning() || !m_strError.isEmpty())
        return;
    // The size in flight ends once the view is out of the handler that failed: its box and
    // its link reset come first, so what the sweep writes last stays in the log.
    m_strError = strReason;
}

void CSweepCommand::OnDriverFinished(const QString& strEnding) {
    // The scripted count is dropped so the count dialog asks the user again. The saved settings
    // are then given back and released.
    m_bSizeRunning = false;
    m_host.SetScriptedTestCount(std::nullopt);
    m_view.RestorePayload(m_pSaved->payload);
    m_view.SetDatagramSize(m_pSaved->nDatagramSize);
    m_view.SetRoundGapMs(m_pSaved->nGapMs);
    m_pSaved.reset();
    // The limit found, if any, is logged before the ending line.
    if (m_driver.LimitFound())
        m_view.AppendLog(tr("Size sweep over %1: %2").arg(Transport(), m_driver.LimitText()));
    m_view.AppendLog(
        strEnding.isEmpty()
            ? tr("Size sweep over %1 ended: %2 sizes").arg(Transport()).arg(m_driver.SizeIndex())
            : tr("Size sweep over %1 %2").arg(Transport(), strEnding));
    Q_EMIT Finished(strEnding);
    Q_EMIT StateChanged();
}

QString CSweepCommand::Transport() const {
    // Read from the plan, so the transport named is the sweep's own even after the link has
    // changed.
    return m_driver.Plan().bTcp ? QStringLiteral("TCP") : QStringLiteral("UDP");
}

QString CSweepCommand::StatusText() const {
    const QList<quint32>& sizes = m_driver.Plan().sizes;
    const qsizetype nNext = m_driver.SizeIndex();
    // Nothing is shown while idle, or once the index has passed the last size.
    if (!IsRunning() || nNext >= sizes.size())
        return QString();
    if (m_driver.IsStopping())
        return tr("Size sweep stopping once the round in flight ends (Stop again ends it now)");
    return tr("Size sweep running: size %1 (%2 of %3) (Stop ends it)")
        .arg(sizes[nNext])
        .arg(nNext + 1)
        .arg(sizes.size());
}
