/*
 * Checks JudgeLimits and ExitCode over hand-built results: TCP file rounds, ping counts and
 * latency histograms, each paired with a CLimits. The breaches are compared in a compact "limit
 * round value measured" form, together with the exit status. The helpers fill CSessionResult and
 * CLatencyResult fields directly instead of running anything. The CAnyResult variant lets one data
 * table hold both result types, and judgesResults dispatches on it with get_if. A second test
 * checks one breach's Text() and BreachJson output.
 */
#include "cli/latency_report.h"
#include "cli/run_limits.h"
#include "cli/session_result.h"

#include <QTest>
#include <functional>
#include <variant>

// A result as the limits see it: a test run's or a latency run's.
using CAnyResult = std::variant<CSessionResult, CLatencyResult>;
// Registers the variant and CLimits so both can be QTest data columns.
Q_DECLARE_METATYPE(CAnyResult)
Q_DECLARE_METATYPE(CLimits)

namespace {

// Each tuple is send Mbps, echo Mbps and mismatch count for one round. Every round sends and
// echoes 1000 bytes, so the verdict from JudgeRound depends only on the mismatches.
CSessionResult FileRun(const QList<std::tuple<double, double, quint64>>& rounds,
                       bool bLastFileChanged = false) {
    CSessionResult result;
    result.plan.nKind = CRunPlan::TcpFile;
    result.plan.nRounds = quint32(rounds.size());
    result.nFileSize = 1000;
    for (const auto& [dSend, dEcho, nMismatches] : rounds) {
        CRoundOutcome round;
        round.nFileSize = round.nSent = round.nEchoed = 1000;
        round.dSendMbps = dSend;
        round.dRecvMbps = dEcho;
        round.dRecvSec = 0.001;
        round.nEchoTimed = round.nEchoed; // an echo long enough to time
        round.mismatches.nArrivals = nMismatches;
        round.mismatches.nBytes = nMismatches;
        round.nVerdict = JudgeRound(round.nSent, round.nEchoed, round.mismatches);
        // Marks a round only when record.RoundCount() + 1 equals the number of rounds given.
        round.bFileChanged =
            bLastFileChanged && result.record.RoundCount() + 1 == quint64(rounds.size());
        result.AddRound(round, QDateTime::currentDateTimeUtc());
    }
    return result;
}

// A clean run whose last round went over a test file that changed on disk meanwhile.
CSessionResult FileChangedRun() {
    return FileRun({{10, 5, 0}, {10, 5, 0}}, true);
}

CSessionResult PingRun(int nReplies, int nLosses, int nCorrupted) {
    CSessionResult result;
    result.plan.nKind = CRunPlan::Ping;
    result.nPingRounds = nReplies;
    result.nPingLosses = nLosses;
    result.nPingFails = nCorrupted;
    // One line per reply and per loss; corrupted replies are counted in nPingFails and add no
    // line.
    for (int i = 0; i < nReplies + nLosses; ++i)
        result.AddPingLine(QStringLiteral("line %1").arg(i));
    return result;
}

CLatencyResult LatencyRun(quint64 nSent, quint64 nLost, quint64 nCorrupted, quint64 nRttUs) {
    CLatencyResult result;
    result.counts.nSent = nSent;
    result.counts.nLost = nLost;
    // nLost must not exceed nSent, or the unsigned subtraction wraps around.
    result.counts.nReceived = nSent - nLost;
    result.counts.nCorrupted = nCorrupted;
    for (quint64 i = 0; i < result.counts.nReceived; ++i)
        result.histogram.Add(nRttUs * 1000);
    return result;
}

// Starts from a default CLimits and applies only the lambda's changes, so each data row states
// just the fields it sets.
CLimits Limits(const std::function<void(CLimits&)>& set) {
    CLimits limits;
    set(limits);
    return limits;
}

// Each breach as "limit round value measured", measured to one decimal.
QStringList Names(const std::vector<CLimitBreach>& breaches) {
    QStringList names;
    for (const CLimitBreach& breach : breaches)
        names << QStringLiteral("%1 %2 %3 %4")
                     .arg(breach.strLimit)
                     .arg(breach.nRound)
                     .arg(breach.dValue)
                     .arg(breach.dMeasured, 0, 'f', 1);
    return names;
}

} // namespace

// (result, limits) -> (exit status, failed list), for every kind of test the limits judge.
class CTestLimits : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void judgesResults_data();
    void judgesResults();
    void breachNamesLimitValueAndMeasure();
};

void CTestLimits::judgesResults_data() {
    QTest::addColumn<CAnyResult>("result");
    QTest::addColumn<CLimits>("limits");
    QTest::addColumn<int>("nExit");
    QTest::addColumn<QStringList>("failed");

    const auto none = [](CLimits&) {};
    const auto rates = [](CLimits& l) {
        l.dMinSendMbps = 100;
        l.dMinEchoMbps = 50;
    };
    QTest::newRow("file, no limits, clean rounds")
        << CAnyResult(FileRun({{10, 5, 0}, {10, 5, 0}})) << Limits(none) << 0 << QStringList();
    QTest::newRow("file, a mismatch against the default of none")
        << CAnyResult(FileRun({{10, 5, 0}, {10, 5, 2}})) << Limits(none) << 1
        << QStringList{"max-mismatches 2 0 2.0"};
    QTest::newRow("file, mismatches within --max-mismatches")
        << CAnyResult(FileRun({{10, 5, 3}})) << Limits([](CLimits& l) { l.nMaxMismatches = 3; })
        << 0 << QStringList();
    QTest::newRow("file, rates held")
        << CAnyResult(FileRun({{100, 50, 0}, {200, 60, 0}})) << Limits(rates) << 0 << QStringList();
    QTest::newRow("file, one round too slow both ways")
        << CAnyResult(FileRun({{200, 60, 0}, {99.5, 49, 0}, {150, 80, 0}})) << Limits(rates) << 1
        << QStringList{"min-send-mbps 2 100 99.5", "min-echo-mbps 2 50 49.0"};
    QTest::newRow("file, its bytes changed on disk during a round")
        << CAnyResult(FileChangedRun()) << Limits(none) << 1 << QStringList();
    QTest::newRow("ping, clean") << CAnyResult(PingRun(5, 0, 0)) << Limits(none) << 0
                                 << QStringList();
    QTest::newRow("ping, a loss against the default of none")
        << CAnyResult(PingRun(4, 1, 0)) << Limits(none) << 1 << QStringList{"max-loss 0 0 1.0"};
    QTest::newRow("ping, losses within a count")
        << CAnyResult(PingRun(8, 2, 0)) << Limits([](CLimits& l) { l.dMaxLoss = 2; }) << 0
        << QStringList();
    QTest::newRow("ping, losses above a percentage")
        << CAnyResult(PingRun(7, 3, 0)) << Limits([](CLimits& l) {
               l.dMaxLoss = 20;
               l.bLossPercent = true;
           })
        << 1 << QStringList{"max-loss 0 20 30.0"};
    QTest::newRow("ping, a corrupted reply") << CAnyResult(PingRun(5, 0, 1)) << Limits(none) << 1
                                             << QStringList{"max-mismatches 0 0 1.0"};
    QTest::newRow("latency, clean")
        << CAnyResult(LatencyRun(100, 0, 0, 80)) << Limits(none) << 0 << QStringList();
    QTest::newRow("latency, p99 above the limit")
        << CAnyResult(LatencyRun(100, 0, 0, 2500)) << Limits([](CLimits& l) { l.dMaxRttP99Ms = 2; })
        << 1 << QStringList{"max-rtt-p99-ms 0 2 2.5"};
    QTest::newRow("latency, p99 within the limit")
        << CAnyResult(LatencyRun(100, 0, 0, 1500)) << Limits([](CLimits& l) { l.dMaxRttP99Ms = 2; })
        << 0 << QStringList();
    QTest::newRow("latency, 1% lost within 2%")
        << CAnyResult(LatencyRun(100, 1, 0, 80)) << Limits([](CLimits& l) {
               l.dMaxLoss = 2;
               l.bLossPercent = true;
           })
        << 0 << QStringList();
    QTest::newRow("latency, a loss and a corrupted echo")
        << CAnyResult(LatencyRun(100, 1, 1, 80)) << Limits(none) << 1
        << QStringList{"max-mismatches 0 0 1.0", "max-loss 0 0 1.0"};
}

void CTestLimits::judgesResults() {
    QFETCH(CAnyResult, result);
    QFETCH(CLimits, limits);
    QFETCH(int, nExit);
    QFETCH(QStringList, failed);
    std::vector<CLimitBreach> breaches;
    int nGot = -1;
    if (auto* pRun = std::get_if<CSessionResult>(&result)) {
        // The fetched copy is what gets judged, so the limits are written into its plan (or its
        // options for latency) before JudgeLimits runs.
        pRun->plan.limits = limits;
        breaches = JudgeLimits(*pRun);
        nGot = pRun->ExitCode();
    } else {
        auto& run = std::get<CLatencyResult>(result);
        run.options.limits = limits;
        breaches = JudgeLimits(run);
        nGot = run.ExitCode();
    }
    QCOMPARE(Names(breaches), failed);
    QCOMPARE(nGot, nExit);
}

void CTestLimits::breachNamesLimitValueAndMeasure() {
    const CLimitBreach breach{QStringLiteral("min-echo-mbps"), 3, 100, 87.654,
                              QStringLiteral("Mbps")};
    // Text() shows the measured value to two decimals, so 87.654 prints as 87.65, while BreachJson
    // keeps 87.654 unrounded.
    QCOMPARE(breach.Text(), QStringLiteral("round 3 failed --min-echo-mbps 100: measured 87.65 "
                                           "Mbps, below the limit"));
    const QJsonObject json = BreachJson(breach);
    QCOMPARE(json["limit"].toString(), QStringLiteral("min-echo-mbps"));
    QCOMPARE(json["round"].toInt(), 3);
    QCOMPARE(json["value"].toDouble(), 100.0);
    QCOMPARE(json["measured"].toDouble(), 87.654);
}

QTEST_GUILESS_MAIN(CTestLimits)
#include "tst_limits.moc"
