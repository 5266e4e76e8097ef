#include "cli/junit_report.h"
#include "cli/session_result.h"

#include <QJsonArray>
#include <QTest>

// A run of many rounds keeps the first ones and the latest; the rest are tallied, and still
// judge the run.
class CTestRoundCap : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void droppedRoundsStillJudge_data();
    void droppedRoundsStillJudge();
    void endlessPingKeepsItsFirstLines();
};

namespace {

constexpr quint32 kFileSize = 1000;
const int kKept = int(CSessionResult::kKeptRounds);

// nRounds rounds through AddRound, as a session records them; round nBad echoes too little,
// round nSlow falls below the rate limit.
CSessionResult Run(int nRounds, int nBad, int nSlow) {
    CSessionResult result;
    result.plan.nKind = CRunPlan::TcpFile;
    result.plan.bInfinite = true;
    result.plan.limits.dMinEchoMbps = 10;
    result.nFileSize = kFileSize;
    for (int i = 1; i <= nRounds; ++i) {
        CRoundOutcome round;
        round.nFileSize = round.nSent = kFileSize;
        round.nEchoed = i == nBad ? kFileSize - 1 : kFileSize;
        round.dSendMbps = 100;
        round.dRecvMbps = i == nSlow ? 1 : 100;
        round.dRecvSec = 0.001;
        round.nEchoTimed = round.nEchoed; // an echo long enough to time
        round.nVerdict = JudgeRound(round.nFileSize, round.nEchoed, round.mismatches);
        result.AddRound(round, QDateTime::currentDateTimeUtc());
    }
    return result;
}

} // namespace

void CTestRoundCap::droppedRoundsStillJudge_data() {
    QTest::addColumn<int>("nRounds");
    QTest::addColumn<int>("nBad");
    QTest::addColumn<int>("nSlow");
    QTest::addColumn<int>("nListed");
    QTest::addColumn<int>("nDropped");
    QTest::addColumn<int>("nDroppedFailed");
    QTest::addColumn<QStringList>("breachRounds");
    QTest::addColumn<QStringList>("echoRounds"); // "dropped": the rounds not kept one by one
    QTest::newRow("all kept") << kKept << 0 << 0 << kKept << 0 << 0 << QStringList()
                              << QStringList();
    QTest::newRow("one past the kept, listed as the latest")
        << kKept + 1 << kKept + 1 << 0 << kKept + 1 << 0 << 0 << QStringList()
        << QStringList{QString::number(kKept + 1)};
    QTest::newRow("dropped, all good")
        << kKept + 500 << 0 << 0 << kKept + 1 << 499 << 0 << QStringList() << QStringList();
    QTest::newRow("a short echo among the dropped")
        << kKept + 500 << kKept + 10 << 0 << kKept + 1 << 499 << 1 << QStringList()
        << QStringList{"dropped"};
    QTest::newRow("a slow round among the dropped, before the latest's breach")
        << kKept + 500 << 0 << kKept + 200 << kKept + 1 << 499 << 1
        << QStringList{QString::number(kKept + 200)} << QStringList();
    QTest::newRow("the latest fails, kept whole")
        << kKept + 500 << 0 << kKept + 500 << kKept + 1 << 499 << 0
        << QStringList{QString::number(kKept + 500)} << QStringList();
}

void CTestRoundCap::droppedRoundsStillJudge() {
    QFETCH(int, nRounds);
    QFETCH(int, nBad);
    QFETCH(int, nSlow);
    QFETCH(int, nListed);
    QFETCH(int, nDropped);
    QFETCH(int, nDroppedFailed);
    QFETCH(QStringList, breachRounds);
    QFETCH(QStringList, echoRounds);
    const CSessionResult result = Run(nRounds, nBad, nSlow);
    const QJsonObject json = result.ToJson();
    const QJsonArray rounds = json["rounds"].toArray();
    QCOMPARE(rounds.size(), nListed);
    QCOMPARE(rounds.last().toObject()["round"].toInt(), nRounds);
    QCOMPARE(json["rounds_run"].toInt(), nRounds);
    QCOMPARE(json["rounds_dropped"].toObject()["count"].toInt(), nDropped);
    QCOMPARE(json["rounds_dropped"].toObject()["failed"].toInt(), nDroppedFailed);
    const bool bOk = nBad == 0 && nSlow == 0;
    QCOMPARE(json["ok"].toBool(), bOk);
    QCOMPARE(result.ExitCode(), bOk ? 0 : 1);
    // A failed echo is a reason of its own beside the limits, so ok false always says why.
    QStringList got;
    QStringList echoes;
    for (const QJsonValue& value : json["verdict"].toObject()["failed"].toArray()) {
        const QJsonObject breach = value.toObject();
        if (breach["limit"].toString() != QLatin1String("echo"))
            got << QString::number(breach["round"].toInt());
        else
            echoes << (breach["round"].isNull() ? QStringLiteral("dropped")
                                                : QString::number(breach["round"].toInt()));
    }
    QCOMPARE(got, breachRounds);
    QCOMPARE(echoes, echoRounds);
    // One test case stands for the dropped rounds, failing when one of them did.
    const QString strXml = QString::fromUtf8(JunitReport(result));
    QCOMPARE(strXml.count(QLatin1String("<testcase ")), nListed + (nDropped > 0 ? 1 : 0));
    QCOMPARE(strXml.count(QLatin1String("<failure ")), bOk ? 0 : 1);
    if (nDropped > 0)
        QVERIFY(strXml.contains(
            QStringLiteral("name=\"rounds %1 to %2\"").arg(kKept + 1).arg(kKept + nDropped)));
}

// An endless ping lists its first lines; losses are still judged over every line.
void CTestRoundCap::endlessPingKeepsItsFirstLines() {
    CSessionResult result;
    result.plan.nKind = CRunPlan::Ping;
    result.plan.limits.dMaxLoss = 10;
    result.plan.limits.bLossPercent = true;
    const int nLines = kKept + 500;
    for (int i = 0; i < nLines; ++i)
        result.AddPingLine(QStringLiteral("line %1").arg(i));
    result.nPingRounds = kKept;
    result.nPingLosses = 500;
    const QJsonObject json = result.ToJson();
    QCOMPARE(json["results"].toArray().size(), kKept);
    QCOMPARE(json["results_dropped"].toInt(), 500);
    const QJsonArray failed = json["verdict"].toObject()["failed"].toArray();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed[0].toObject()["measured"].toDouble(), 100.0 * 500 / nLines);
}

QTEST_GUILESS_MAIN(CTestRoundCap)
#include "tst_round_cap.moc"
