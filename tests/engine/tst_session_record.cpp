/*
 * Tests CSessionRecord and its exports: a CSessionRecorder following a live view's rounds and
 * pings, the record's round cap and summary figures, judging rounds against CLimits, outages, and
 * the CSV and JSON output including sweeps. The live tests drive a CViewRig against a CEchoDevice
 * and compare the record with the view's reports. The rest feed the record directly with
 * CRoundOutcome values built by Round, then read back entries, counts, figure summaries,
 * RoundJson, SessionCsv and SessionJson. SweepRowOf and the sweep calls build one row per size
 * from a record's rounds.
 */
#include "engine/session_csv.h"
#include "engine/session_json.h"
#include "engine/session_recorder.h"
#include "view_rig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>

namespace {

constexpr int kSeriesWaitMs = 20000;

// Builds a round of 1000 bytes sent with the given rates; nEchoed below 1000 gives a short echo.
// The verdict comes from JudgeRound on sent, echoed and the empty mismatches, as for a real round.
CRoundOutcome Round(double dSendMbps, double dEchoMbps, quint64 nEchoed = 1000) {
    CRoundOutcome round;
    round.nFileSize = round.nSent = 1000;
    round.nEchoed = nEchoed;
    round.dSendSec = round.dRecvSec = 0.001;
    round.dSendMbps = dSendMbps;
    round.dRecvMbps = dEchoMbps;
    round.nEchoTimed = nEchoed; // an echo long enough to time
    round.nVerdict = JudgeRound(round.nSent, round.nEchoed, round.mismatches);
    return round;
}

} // namespace

class CTestSessionRecord : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void seriesRoundsAreRecorded_data();
    void seriesRoundsAreRecorded();
    void pingRepliesAreRecorded();
    void capKeepsFiguresOfEveryRound();
    void medianOfKeptRounds_data();
    void medianOfKeptRounds();
    void overrunJudgesTheLastRoundAgain_data();
    void overrunJudgesTheLastRoundAgain();
    void incompleteRoundHasNoRates();
    void roundsAreJudgedByTheLimits_data();
    void roundsAreJudgedByTheLimits();
    void exportsParseBack();
    void sweepRowFromItsRounds();
    void sweepsExportParseBack();
};

// Test mode points QStandardPaths at test-only locations.
void CTestSessionRecord::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
}

void CTestSessionRecord::seriesRoundsAreRecorded_data() {
    QTest::addColumn<bool>("bTcp");
    QTest::newRow("TCP") << true;
    QTest::newRow("UDP, 3 chunks a round") << false;
}

void CTestSessionRecord::seriesRoundsAreRecorded() {
    QFETCH(bool, bTcp);
    CViewRig rig;
    // The recorder is attached to the view before any round begins.
    CSessionRecorder recorder(rig.m_view);
    CEchoDevice device;
    // Taken before the link, to bound each round's start time from below.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    if (bTcp)
        QVERIFY(rig.LinkTo(device));
    else
        rig.m_host.AnswerPeer(StartEcho(device, false));
    rig.m_host.AnswerFile(TestBytes(3000));
    rig.m_host.m_countAnswers.push_back({3});
    rig.m_view.OnCommand(bTcp ? ID_TCP_REPEAT_TEST : ID_UDP_REPEAT_TEST);
    QVERIFY(rig.WaitForReports(3, kSeriesWaitMs));

    const CSessionRecord& record = recorder.Record();
    QCOMPARE(record.RoundCount(), quint64(3));
    QCOMPARE(record.Rounds().size(), size_t(3));
    QCOMPARE(record.FailedRounds(), quint64(0));
    // Each entry matches its report: argument 1 is bytes sent, 2 bytes echoed, 4 the send rate, 6
    // the echo rate.
    for (int i = 0; i < 3; ++i) {
        const CRoundEntry& round = record.Rounds()[size_t(i)];
        const QList<QVariant>& reported = rig.m_reported.at(i);
        QCOMPARE(round.nRound, i + 1);
        QCOMPARE(round.nVerdict, ERoundVerdict::Verified);
        QCOMPARE(round.nSent, quint64(reported.at(1).toUInt()));
        QCOMPARE(round.nEchoed, reported.at(2).toULongLong());
        QCOMPARE(round.dSendMbps, reported.at(4).toDouble());
        QCOMPARE(round.dRecvMbps, reported.at(6).toDouble());
        QVERIFY(round.started >= before.addMSecs(-1));
        QVERIFY(round.started <= QDateTime::currentDateTimeUtc());
        if (i > 0) // a second's pause lies between two rounds
            QVERIFY(round.started > record.Rounds()[size_t(i - 1)].started);
    }
    // Every round has a round trip; only an echo that came in more than one go has a rate.
    QCOMPARE(record.RoundTripMbps().nCount, quint64(3));
    // Echo figures count only rounds whose echo was timed, so the expected count comes from
    // IsEchoTimed, not a fixed number.
    QCOMPARE(record.EchoMbps().nCount,
             quint64(std::count_if(record.Rounds().begin(), record.Rounds().end(),
                                   [](const CRoundEntry& r) { return r.IsEchoTimed(); })));
    if (!bTcp)
        return;
    // Closing adds the second link entry, so the list reads Up, then Closed.
    rig.m_view.OnCommand(ID_TCP_CLOSE);
    QCOMPARE(record.Links().size(), size_t(2));
    QCOMPARE(record.Links().front().nKind, CLinkEntry::Up);
    QVERIFY(record.Links().front().strText.contains(QLatin1String("127.0.0.1")));
    QCOMPARE(record.Links().back().nKind, CLinkEntry::Closed);
}

void CTestSessionRecord::pingRepliesAreRecorded() {
    CViewRig rig;
    CSessionRecorder recorder(rig.m_view);
    CEchoDevice device;
    rig.StartPing(StartEcho(device, false));
    // Waits up to 10 s for at least two pings.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.Record().PingCount() >= 2, 10000);

    const CSessionRecord& record = recorder.Record();
    QCOMPARE(record.PingLosses(), quint64(0));
    for (const CPingEntry& ping : record.Pings()) {
        QVERIFY(!ping.bLost);
        QCOMPARE(ping.nReply, EPingReply::Ok);
        QVERIFY(ping.dRttUs > 0);
    }
    QVERIFY(record.PingRttUs().dMin > 0);
}

void CTestSessionRecord::capKeepsFiguresOfEveryRound() {
    CSessionRecord record(5);
    // Round i sends at i Mbps and echoes at 2i, so over 1000 rounds the send mean is (1 + 1000) /
    // 2 = 500.5 and the echo mean 1001.
    for (int i = 1; i <= 1000; ++i)
        record.AddRound(Round(i, 2.0 * i), QDateTime::currentDateTimeUtc());
    // The first five and the latest.
    QCOMPARE(record.Rounds().size(), size_t(6));
    // Index 4 is the fifth kept round; the sixth entry is the latest, round 1000.
    QCOMPARE(record.Rounds()[4].nRound, 5);
    QCOMPARE(record.Rounds().back().nRound, 1000);
    QCOMPARE(record.RoundCount(), quint64(1000));
    QCOMPARE(record.LastRound()->nRound, 1000);
    const CFigureSummary send = record.SendMbps();
    QCOMPARE(send.nCount, quint64(1000));
    QCOMPARE(send.dMin, 1.0);
    QCOMPARE(send.dMax, 1000.0);
    QCOMPARE(send.dMean, 500.5);
    // Past the cap the median comes from the buckets, within their width.
    QVERIFY(qAbs(send.dMedian - 500.0) <= 500.0 * 0.008);
    // The echo mean is checked within 1e-9 rather than exactly.
    QVERIFY(qAbs(record.EchoMbps().dMean - 1001.0) < 1e-9);
}

void CTestSessionRecord::medianOfKeptRounds_data() {
    QTest::addColumn<QList<double>>("rates");
    QTest::addColumn<double>("dMedian");
    QTest::newRow("one") << QList<double>{7.5} << 7.5;
    QTest::newRow("odd count, unsorted") << QList<double>{30, 10, 20} << 20.0;
    // Sorted as 1, 2, 3, 4, the median is halfway between 2 and 3: 2.5.
    QTest::newRow("even count: halfway") << QList<double>{4, 1, 3, 2} << 2.5;
    QTest::newRow("equal values") << QList<double>{9, 9} << 9.0;
}

void CTestSessionRecord::medianOfKeptRounds() {
    QFETCH(QList<double>, rates);
    QFETCH(double, dMedian);
    CSessionRecord record;
    for (double d : rates)
        record.AddRound(Round(d, d), QDateTime::currentDateTimeUtc());
    QCOMPARE(record.SendMbps().dMedian, dMedian);
    // Round(d, d) gives equal send and echo rates, so both medians match.
    QCOMPARE(record.EchoMbps().dMedian, dMedian);
}

void CTestSessionRecord::overrunJudgesTheLastRoundAgain_data() {
    QTest::addColumn<size_t>("nCap");
    // A cap of 10 keeps all three rounds; a cap of 1 keeps the first and the latest, so the last
    // round is not among the first kept ones.
    QTest::newRow("last round kept") << size_t(10);
    QTest::newRow("last round past the cap") << size_t(1);
}

void CTestSessionRecord::overrunJudgesTheLastRoundAgain() {
    QFETCH(size_t, nCap);
    CSessionRecord record(nCap);
    for (int i = 0; i < 3; ++i)
        record.AddRound(Round(1, 1), QDateTime::currentDateTimeUtc());
    QCOMPARE(record.FailedRounds(), quint64(0));
    // 1200 bytes came back for the 1000 sent: the last round is judged again as TooLong and
    // counted as failed, whether or not it lies past the cap.
    record.TakeOverrun(1200);
    QCOMPARE(record.LastRound()->nVerdict, ERoundVerdict::TooLong);
    QCOMPARE(record.LastRound()->nEchoed, quint64(1200));
    QCOMPARE(record.FailedRounds(), quint64(1));
    // The first round keeps its own verdict.
    QCOMPARE(record.Rounds().front().nVerdict, ERoundVerdict::Verified);
    QCOMPARE(record.Rounds().back().nVerdict, ERoundVerdict::TooLong);
    QCOMPARE(record.Rounds().back().nRound, 3);
}

void CTestSessionRecord::incompleteRoundHasNoRates() {
    CSessionRecord record;
    // 400 of 1000 bytes echoed, marked Incomplete by hand.
    CRoundOutcome stopped = Round(0, 0, 400);
    stopped.nVerdict = ERoundVerdict::Incomplete;
    record.AddRound(Round(10, 20), QDateTime::currentDateTimeUtc());
    record.AddRound(stopped, QDateTime::currentDateTimeUtc());
    QCOMPARE(record.FailedRounds(), quint64(1));
    // A stopped round has no figure: it would pull the rates towards zero.
    QCOMPARE(record.SendMbps().nCount, quint64(1));
    QCOMPARE(record.SendMbps().dMin, 10.0);
    // The stopped round's JSON names its verdict and leaves out the echo rate.
    const QJsonObject json = RoundJson(record.Rounds().back());
    QCOMPARE(json["verdict"].toString(), QStringLiteral("incomplete"));
    QVERIFY(!json.contains(QLatin1String("echo_mbps")));
}

// The one judge of a round: its echo, its file, its link and the record's limits, each named
// in the round's failure, counted once among the failing rounds and written in its JSON.
void CTestSessionRecord::roundsAreJudgedByTheLimits_data() {
    QTest::addColumn<CRoundOutcome>("round");
    QTest::addColumn<bool>("bOutage");
    QTest::addColumn<QString>("strFailure"); // empty: the round passes

    // An echo of 20 Mbps is above the 5 Mbps limit, so the round passes.
    QTest::newRow("clean, above the rate limit") << Round(10, 20) << false << QString();
    QTest::newRow("echo below the rate limit")
        << Round(10, 4) << false << "round 1 failed --min-echo-mbps 5: measured 4.00 Mbps";
    CRoundOutcome changed = Round(10, 20);
    changed.bFileChanged = true;
    QTest::newRow("file changed under a clean echo")
        << changed << false << "the test file changed on disk during the round";
    // Both faults are named, the short echo first, then the rate.
    QTest::newRow("echo too short, and slow")
        << Round(10, 4, 600) << false
        << "too short: 600 bytes echoed for 1000 sent; round 1 failed --min-echo-mbps";
    CRoundOutcome mismatched = Round(10, 20);
    mismatched.mismatches.nArrivals = mismatched.mismatches.nBytes = 2;
    mismatched.nVerdict = ERoundVerdict::Mismatched;
    // Two mismatching arrivals exceed the one allowed.
    QTest::newRow("two mismatching chunks, one allowed")
        << mismatched << false << "round 1 failed --max-mismatches 1: measured 2";
    // The same round with one arrival passes although its verdict stays Mismatched.
    mismatched.mismatches.nArrivals = 1;
    QTest::newRow("one mismatching chunk, allowed") << mismatched << false << QString();
    CRoundOutcome lost = Round(0, 0, 300);
    lost.nVerdict = ERoundVerdict::Incomplete;
    QTest::newRow("stopped: no rates to judge")
        << lost << false << "incomplete: 300 of 1000 bytes echoed";
    // The same stopped round with a 2.5 s outage named "reset" is failed by the outage instead.
    QTest::newRow("taken by an outage") << lost << true << "link outage of 2.5 s (reset)";
}

void CTestSessionRecord::roundsAreJudgedByTheLimits() {
    QFETCH(CRoundOutcome, round);
    QFETCH(bool, bOutage);
    QFETCH(QString, strFailure);
    CLimits limits;
    limits.dMinEchoMbps = 5;
    limits.nMaxMismatches = 1;
    CSessionRecord record;
    record.SetLimits(limits);
    record.AddRound(round, QDateTime::currentDateTimeUtc());
    // The outage begins and ends after the round was added and still lands on it as the last
    // round.
    if (bOutage) {
        record.BeginOutage(QDateTime::currentDateTimeUtc(), QStringLiteral("reset"));
        record.EndOutage(2.5);
    }
    const CRoundEntry& entry = *record.LastRound();
    QCOMPARE(entry.IsFailed(), !strFailure.isEmpty());
    QCOMPARE(record.FailedRounds(), quint64(entry.IsFailed()));
    // Checked as a prefix, since the failure text may carry more after the expected part.
    QVERIFY2(entry.FailureText().startsWith(strFailure), qPrintable(entry.FailureText()));
    const QJsonObject json = RoundJson(entry);
    QCOMPARE(json[QStringLiteral("failed")].toBool(), entry.IsFailed());
    QCOMPARE(json[QStringLiteral("failure")].toString(), entry.FailureText());
}

void CTestSessionRecord::exportsParseBack() {
    CSessionRecord record;
    CRoundOutcome bad = Round(5, 6);
    bad.mismatches.nArrivals = 1;
    bad.mismatches.nBytes = 1;
    // One mismatch detail at offset 17 with two byte values.
    bad.mismatches.details.push_back({17, 0x61, 0x62});
    bad.nVerdict = ERoundVerdict::Mismatched;
    const QDateTime when =
        QDateTime::fromString(QStringLiteral("2026-01-02T03:04:05.678Z"), Qt::ISODateWithMs);
    record.AddRound(Round(10, 20), when);
    record.AddRound(bad, when);
    record.AddPing({1, when, false, EPingReply::Ok, 123.5});
    // The second ping is lost, which ping_losses must count.
    record.AddPing({2, when, true, EPingReply::Ok, 0});
    record.AddLatency({when, 100, 99, 1, 10, 12, 11, 20, 30});

    // The CSV holds a header and one line per round, nothing more since there is no sweep.
    const QStringList lines = SessionCsv(record).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    const QStringList header = lines[0].split(QLatin1Char(','));
    QVERIFY(header.contains(QLatin1String("echo_Mbps")));
    // The third line is round 2, the mismatched one, with the same columns as the header.
    const QStringList row = lines[2].split(QLatin1Char(','));
    QCOMPARE(row.size(), header.size());
    QCOMPARE(row[header.indexOf(QLatin1String("round"))], QStringLiteral("2"));
    QCOMPARE(row[header.indexOf(QLatin1String("time_utc"))],
             QStringLiteral("2026-01-02T03:04:05.678Z"));
    QCOMPARE(row[header.indexOf(QLatin1String("echo_Mbps"))].toDouble(), 6.0);
    QCOMPARE(row[header.indexOf(QLatin1String("verdict"))], QStringLiteral("mismatched"));
    QCOMPARE(row[header.indexOf(QLatin1String("mismatch_chunks"))], QStringLiteral("1"));

    // Written to text and parsed back, so the values checked are the ones a reader gets.
    const QJsonObject json =
        QJsonDocument::fromJson(QJsonDocument(SessionJson(record)).toJson()).object();
    QCOMPARE(json["schema_version"].toInt(), 1);
    QCOMPARE(json["rounds"].toArray().size(), 2);
    const QJsonObject second = json["rounds"].toArray()[1].toObject();
    QCOMPARE(second["mismatches"].toArray()[0].toObject()["offset"].toInt(), 17);
    QCOMPARE(second["started"].toString(), QStringLiteral("2026-01-02T03:04:05.678Z"));
    QCOMPARE(json["echo_mbps"].toObject()["max"].toDouble(), 20.0);
    QCOMPARE(json["ping_losses"].toInt(), 1);
    QCOMPARE(json["pings"].toArray()[0].toObject()["rtt_us"].toDouble(), 123.5);
    const QJsonObject latency = json["latency"].toArray()[0].toObject();
    QCOMPARE(latency["lost"].toInt(), 1);
    QCOMPARE(latency["rtt_us"].toObject()["p99"].toDouble(), 20.0);
}

// A size's row: the medians and spreads of its finished rounds, the failed ones counted.
void CTestSessionRecord::sweepRowFromItsRounds() {
    // Unbounded keeps every round, so the row sees all four.
    CSessionRecord record(CSessionRecord::kUnbounded);
    const QDateTime when = QDateTime::currentDateTimeUtc();
    record.AddRound(Round(10, 20), when);
    record.AddRound(Round(30, 40, 999), when); // too short
    record.AddRound(Round(50, 60), when);
    CRoundOutcome stopped = Round(0, 0, 10);
    stopped.nVerdict = ERoundVerdict::Incomplete;
    record.AddRound(stopped, when);
    // Size 1000 at 32000 bytes a round: the Incomplete round is left out of nRounds, so three
    // count and two verify; the send median of 10, 30, 50 is 30 and the echo range over the
    // finished three is 20 to 60.
    const CSweepRow row = SweepRowOf(1000, 32000, record);
    QCOMPARE(row.nSize, 1000u);
    QCOMPARE(row.nRoundBytes, quint64(32000));
    QCOMPARE(row.nRounds, 3);
    QCOMPARE(row.nVerified, 2);
    QCOMPARE(row.dSendMedian, 30.0);
    QCOMPARE(row.dEchoMin, 20.0);
    QCOMPARE(row.dEchoMax, 60.0);
    QVERIFY(row.strProblem.isEmpty());
    // Verified text uses the record's RoundCount, 4, not the row's 3.
    QCOMPARE(VerifiedOfText(row.nVerified, record.RoundCount()),
             QStringLiteral("2 of 4 rounds verified"));
}

// The sweeps go in a section of their own; a session without one exports as it always did.
void CTestSessionRecord::sweepsExportParseBack() {
    CSessionRecord record;
    const QDateTime when =
        QDateTime::fromString(QStringLiteral("2026-01-02T03:04:05.678Z"), Qt::ISODateWithMs);
    record.AddRound(Round(10, 20), when);
    const QString strBefore = SessionCsv(record);
    // Without sweeps the CSV holds no blank line and the JSON sweeps array is empty.
    QVERIFY(!strBefore.contains(QLatin1String("\n\n")));
    QVERIFY(QJsonDocument(SessionJson(record)).object()["sweeps"].toArray().isEmpty());

    // false makes the transport "udp" in both exports; 2 rounds per size and 3 sizes planned.
    record.BeginSweep({false, when, 2, 3, QStringLiteral("counting"), {}, QString()});
    CSweepRow good{1472, 1472 * 32, 2, 2, 10, 9, 11, 20, 19, 21, 0, QString()};
    CSweepRow bad{1473, 1473 * 32, 2,  1,  10, 9,
                  11,   20,        19, 21, 3,  QStringLiteral("a \"short\" echo, then more")};
    for (CSweepRow* pRow : {&good, &bad}) {
        pRow->dRoundTripMedian = 5;
        pRow->dRoundTripMin = 4;
        pRow->dRoundTripMax = 6;
        pRow->nEchoTimed = 1;
    }
    good.nEchoTimed = 0; // every echo of this size came in at once: no echo figure

    record.AddSweepRow(good);
    record.AddSweepRow(bad);
    record.EndSweep(QStringLiteral("stopped after 2 of 3 sizes"));

    const QString strCsv = SessionCsv(record);
    // The sweep section follows the unchanged round CSV after one blank line.
    QVERIFY(strCsv.startsWith(strBefore + QLatin1Char('\n')));
    const QStringList lines =
        strCsv.mid(strBefore.size() + 1).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("sweep,transport,size,round_bytes,rounds,verified,"
                                      "send_mbps_median,send_mbps_min,send_mbps_max,"
                                      "echo_mbps_median,echo_mbps_min,echo_mbps_max,mismatches,"
                                      "problem,round_trip_mbps_median,round_trip_mbps_min,"
                                      "round_trip_mbps_max"));
    // Round bytes are 1472 * 32 = 47104; the untimed echo leaves its three columns empty and the
    // empty problem is written as an empty quoted field.
    QCOMPARE(lines[1],
             QStringLiteral("1,udp,1472,47104,2,2,10.00,9.00,11.00,,,,0,\"\",5.00,4.00,6.00"));
    // The problem holds a comma and quotes, so it is quoted with each inner quote doubled.
    QCOMPARE(lines[2], QStringLiteral("1,udp,1473,47136,2,1,10.00,9.00,11.00,20.00,19.00,21.00,3,"
                                      "\"a \"\"short\"\" echo, then more\",5.00,4.00,6.00"));

    const QJsonObject json = QJsonDocument::fromJson(QJsonDocument(SessionJson(record)).toJson())
                                 .object()["sweeps"]
                                 .toArray()[0]
                                 .toObject();
    QCOMPARE(json["transport"].toString(), QStringLiteral("udp"));
    QCOMPARE(json["started"].toString(), QStringLiteral("2026-01-02T03:04:05.678Z"));
    QCOMPARE(json["rounds_per_size"].toInt(), 2);
    QCOMPARE(json["sizes_planned"].toInt(), 3);
    QCOMPARE(json["ending"].toString(), QStringLiteral("stopped after 2 of 3 sizes"));
    const QJsonArray rows = json["rows"].toArray();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[1]["size"].toInt(), 1473);
    QCOMPARE(rows[1]["echo_mbps"]["max"].toDouble(), 21.0);
    // The mbit_s figures are the Mbps figures multiplied by 1.048576.
    QCOMPARE(rows[1]["echo_mbit_s"]["max"].toDouble(), 21.0 * 1.048576);
    QCOMPARE(rows[1]["problem"].toString(), bad.strProblem);
    QCOMPARE(rows[1]["round_trip_mbit_s"]["max"].toDouble(), 6.0 * 1.048576);
    // The untimed row has null echo figures and a note in echo_untimed instead; an empty problem
    // leaves no key.
    QVERIFY(rows[0]["echo_mbps"].isNull() && rows[0]["echo_mbit_s"].isNull());
    QVERIFY(!rows[0]["echo_untimed"].toString().isEmpty());
    QVERIFY(!rows[0].toObject().contains(QStringLiteral("problem")));
}

// Runs the tests under a full application object.
QTEST_MAIN(CTestSessionRecord)
#include "tst_session_record.moc"
