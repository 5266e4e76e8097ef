/*
 * Shows a test run's events while it runs. It connects to the session's RoundRecorded signal and
 * to the view's state, ping and link signals. Each event becomes a typed JSON object, written only
 * with --json-stream, and rounds and intervals also become CSV rows. Begin must come first: it
 * opens the CSV and emits "start"; End emits "summary" (only after a successful Begin) and then
 * "end". When an interval is set, a CRoundSlicer reads the view's live counters to report the
 * round in flight; OnStateChanged starts it and OnRoundRecorded ends it.
 */
#include "cli/live_report.h"

#include "cli/console_output.h"
#include "cli/json_stream.h"
#include "cli/run_session.h"
#include "engine/session_csv.h"
#include "engine/session_json.h"

#include <QJsonDocument>

namespace {

QJsonObject StartJson(const CRunPlan& plan, const CSessionResult& result) {
    QJsonObject json = StreamStartJson(plan.Name());
    CJsonMeta meta = result.Meta();
    // The run has not ended yet, so the end time is cleared and the start time is now.
    meta.started = QDateTime::currentDateTimeUtc();
    meta.ended = QDateTime();
    json[QStringLiteral("meta")] = MetaJson(meta);
    if (plan.bListen)
        json[QStringLiteral("listen_port")] = plan.nListenPort;
    else
        json[QStringLiteral("peer")] = FormatHostPort(plan.peer);
    // File runs describe their payload and rounds; other kinds give only a size and a base.
    if (plan.nKind == CRunPlan::TcpFile || plan.nKind == CRunPlan::UdpFile) {
        AddPayloadJson(json, plan);
        if (plan.bInfinite)
            json[QStringLiteral("infinite")] = true;
        else
            json[QStringLiteral("rounds_requested")] = qint64(plan.nRounds);
        // The interval appears only when interval reports are on.
        if (plan.stream.dIntervalSec > 0)
            json[QStringLiteral("interval_seconds")] = plan.stream.dIntervalSec;
    } else {
        json[QStringLiteral("size")] = qint64(plan.nSize);
        json[QStringLiteral("base")] = int(plan.byBase);
    }
    return json;
}

// Has three shapes by plan kind: rates for file runs, bytes received and a verdict for a TCP
// pattern, and reply counts otherwise.
QJsonObject SummaryJson(const CSessionResult& result) {
    const CSessionRecord& record = result.record;
    if (result.plan.nKind == CRunPlan::TcpFile || result.plan.nKind == CRunPlan::UdpFile) {
        QJsonObject json{{QStringLiteral("rounds"), qint64(record.RoundCount())},
                         {QStringLiteral("failed_rounds"), qint64(record.FailedRounds())},
                         {QStringLiteral("send_mbps"), FigureJson(record.SendMbps())},
                         {QStringLiteral("echo_mbps"), FigureJson(record.EchoMbps())},
                         {QStringLiteral("round_trip_mbps"), FigureJson(record.RoundTripMbps())}};
        AddRateUnits(json);
        // Only UDP file runs resend datagrams, so only they report resends and losses.
        if (result.plan.nKind == CRunPlan::UdpFile) {
            json[QStringLiteral("resent_datagrams")] = qint64(record.ResentDatagrams());
            json[QStringLiteral("lost_datagrams")] = qint64(record.LostDatagrams());
        }
        if (!result.summary.isEmpty())
            json[QStringLiteral("long_run")] = result.summary;
        return json;
    }
    if (result.plan.nKind == CRunPlan::TcpPattern)
        return QJsonObject{{QStringLiteral("received"), qint64(result.nPatternRecv)},
                           {QStringLiteral("echo_verdict"), VerdictName(result.PatternVerdict())}};
    return QJsonObject{{QStringLiteral("replies"), result.nPingRounds},
                       {QStringLiteral("losses"), result.nPingLosses},
                       {QStringLiteral("not_matching"), result.nPingFails},
                       {QStringLiteral("late_replies"), qint64(result.nPingLate)},
                       {QStringLiteral("duplicate_replies"), qint64(result.nPingDuplicates)}};
}

} // namespace

// The plan and session are held by reference, so they must outlive this object.
CLiveReport::CLiveReport(const CRunPlan& plan, CConsoleOutput& out, const CRunSession& session,
                         QObject* pParent)
    : QObject(pParent), m_plan(plan), m_out(out), m_session(session), m_csv(plan.stream.strCsv) {
    const CZentapView& view = session.View();
    connect(&session, &CRunSession::RoundRecorded, this, &CLiveReport::OnRoundRecorded);
    connect(&view, &CZentapView::StateChanged, this, &CLiveReport::OnStateChanged);
    connect(&view, &CZentapView::PingReplied, this,
            [this](int nRound, EPingReply nReply, const QString&, double dRttUs) {
                Emit("ping",
                     PingJson({nRound, QDateTime::currentDateTimeUtc(), false, nReply, dRttUs}));
            });
    connect(&view, &CZentapView::PingLost, this, [this](int nRound, int, const QString&) {
        // A lost ping is written with its lost flag set, reply Ok and an RTT of 0.
        Emit("ping", PingJson({nRound, QDateTime::currentDateTimeUtc(), true, EPingReply::Ok, 0}));
    });
    // Each link event becomes a "link" object stamped with the current time.
    const auto link = [this](CLinkEntry::EKind nKind, bool bUdp, const QString& strText) {
        Emit("link", LinkJson({nKind, bUdp, QDateTime::currentDateTimeUtc(), strText, {}}));
    };
    connect(&view, &CZentapView::LinkUp, this,
            [link](const QString& strPeer) { link(CLinkEntry::Up, false, strPeer); });
    connect(&view, &CZentapView::LinkFailed, this,
            [link](bool bUdp, ELinkFailure, const QString& strReason) {
                link(CLinkEntry::Failed, bUdp, strReason);
            });
    connect(&view, &CZentapView::LinkClosed, this,
            [link](bool bUdp) { link(CLinkEntry::Closed, bUdp, QString()); });
    // Without a positive interval there is no slicer, and both slicer handlers check m_pSlicer
    // before using it.
    if (plan.stream.dIntervalSec <= 0)
        return;
    // The lambda keeps a reference to the view and reads its sent count, received offset and
    // mismatch tally each time it is polled.
    m_pSlicer = std::make_unique<CRoundSlicer>(plan.stream.dIntervalSec, [&view] {
        return CRoundCounts{view.State().m_nSent, view.State().m_nRecvOffset,
                            view.GetMismatchTally().nBytes, view.GetMismatchTally().nArrivals};
    });
    connect(m_pSlicer.get(), &CRoundSlicer::Sliced, this, &CLiveReport::OnSliced);
}

QString CLiveReport::Begin() {
    if (!m_plan.stream.strCsv.isEmpty()) {
        // On failure, nothing is emitted and m_bStarted stays false, so End later skips the
        // summary.
        if (!m_csv.Open())
            return QStringLiteral("cannot write --csv %1: %2")
                .arg(m_plan.stream.strCsv, m_csv.Error());
        WriteCsv(SessionCsvHeader());
    }
    Emit("start", StartJson(m_plan, m_session.Result()));
    m_bStarted = true;
    return QString();
}

QString CLiveReport::CloseCsv() {
    // A table that was never opened has nothing to lose.
    if (!m_csv.IsOpen())
        return QString();
    const QString strWhy = m_csv.Close();
    return strWhy.isEmpty()
               ? QString()
               : QStringLiteral("cannot write --csv %1: %2").arg(m_plan.stream.strCsv, strWhy);
}

void CLiveReport::End(const CSessionResult& result) {
    // The "end" object is written whether or not Begin succeeded.
    if (m_bStarted)
        Emit("summary", SummaryJson(result));
    QJsonObject end = StreamEndJson(result.IsOk(), result.ExitCode(), result.dElapsedSec,
                                    result.Error(), result.Incomplete(), result.bInterrupted);
    end[QStringLiteral("verdict")] = result.Verdict();
    end[QStringLiteral("meta")] = MetaJson(result.Meta());
    Emit("end", end);
}

void CLiveReport::OnStateChanged() {
    const CZentapState& state = m_session.View().State();
    // Slicing starts only for a pending round that is not already being sliced. Its number is the
    // recorded rounds plus one, e.g. 3 after two rounds.
    if (m_pSlicer && !m_pSlicer->IsSlicing() && state.m_bRoundPending)
        m_pSlicer->Begin(int(m_session.Result().record.RoundCount()) + 1, state.m_nFileSize);
}

void CLiveReport::OnRoundRecorded(const CRoundEntry& round) {
    // The slicer is closed with the round's final counts before the round is reported.
    if (m_pSlicer)
        m_pSlicer->End(
            {round.nSent, round.nEchoed, round.mismatches.nBytes, round.mismatches.nArrivals});
    QJsonObject json = RoundJson(round);
    json[QStringLiteral("started")] = round.started.toString(Qt::ISODateWithMs);
    Emit("round", json);
    WriteCsv(RoundCsvRow(round));
}

void CLiveReport::OnSliced(const CRoundInterval& interval) {
    // This console line is written even without --json-stream: seconds to 2 decimals, Mbps to 4.
    m_out.Log(QStringLiteral("[%1] %2-%3 sec: sent %4, echoed %5, verified %6 bytes; send %7 "
                             "Mbps, echo %8 Mbps; %9 mismatching chunks")
                  .arg(interval.nRound)
                  .arg(interval.dFromSec, 0, 'f', 2)
                  .arg(interval.dToSec, 0, 'f', 2)
                  .arg(interval.nSent)
                  .arg(interval.nEchoed)
                  .arg(interval.nVerified)
                  .arg(interval.dSendMbps, 0, 'f', 4)
                  .arg(interval.dEchoMbps, 0, 'f', 4)
                  .arg(interval.nMismatches));
    Emit("interval", IntervalJson(interval));
    WriteCsv(IntervalCsvRow(interval));
}

void CLiveReport::Emit(const char* pszType, QJsonObject json) {
    // With --json-stream off, events are dropped.
    if (m_plan.stream.bJsonStream)
        WriteStreamObject(m_out, pszType, std::move(json));
}

void CLiveReport::WriteCsv(const QString& strRows) {
    // Row by row, so a full disk is known when it happens.
    if (m_csv.IsOpen())
        m_csv.Write(strRows.toUtf8());
}
