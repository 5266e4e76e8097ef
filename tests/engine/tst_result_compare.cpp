/*
 * Feeds MannWhitneyU hand-built samples and CompareResults pairs of small JSON results, then
 * checks U exactly and p to within 1e-9. RoundsResult and LatencyResult build the fields that the
 * comparison reads. CompareResults returns a CComparison with either figures or strError.
 * Regressions and ToJson, given the same percentage limit, pick the figures that got worse by more
 * than it.
 */
#include "engine/rank_test.h"
#include "engine/result_compare.h"

#include <QJsonArray>
#include <QTest>

// The rank test against known values, and the comparison of two saved results: what it calls
// a regression, what it leaves to the noise, and what it refuses to compare.

Q_DECLARE_METATYPE(std::vector<CRankSample>)

namespace {

// Each value becomes a sample of weight 1; a CRankSample's second field is a count, as the
// histogram row below shows.
std::vector<CRankSample> Values(std::initializer_list<double> values) {
    std::vector<CRankSample> samples;
    for (double d : values)
        samples.push_back({d, 1});
    return samples;
}

// Rounds are numbered from 1. mismatches.value(i) gives 0 past the list's end, so the default
// means no mismatches in any round. Peer and file size are fixed, so only the passed fields differ
// between results.
QJsonObject RoundsResult(const QString& strCommand, const QList<double>& rates,
                         const QList<int>& mismatches = {}) {
    QJsonArray rounds;
    for (qsizetype i = 0; i < rates.size(); ++i)
        rounds.append(QJsonObject{{"round", int(i + 1)},
                                  {"round_trip_mbps", rates[i]},
                                  {"mismatch_count", mismatches.value(i)}});
    return QJsonObject{{"schema_version", 1},
                       {"command", strCommand},
                       {"peer", "127.0.0.1:7"},
                       {"file_size", 65536},
                       {"rounds", rounds}};
}

// received = 1000 - lost, and every percentile and the single histogram bucket sit at dLeUs, so
// every received reply counts at that one value. With nLost = 1000, nothing is received.
QJsonObject LatencyResult(const QString& strProtocol, double dLeUs, int nLost) {
    const int nReceived = 1000 - nLost;
    return QJsonObject{
        {"schema_version", 1},
        {"command", "latency"},
        {"protocol", strProtocol},
        {"size", 64},
        {"latency",
         QJsonObject{
             {"sent", 1000},
             {"received", nReceived},
             {"lost", nLost},
             {"duplicated", 0},
             {"corrupted", 0},
             {"rtt_us",
              QJsonObject{{"p50", dLeUs}, {"p90", dLeUs}, {"p99", dLeUs}, {"p999", dLeUs}}},
             {"histogram", QJsonArray{QJsonObject{{"le_us", dLeUs}, {"count", nReceived}}}}}}};
}

// Names keep the order in which Regressions returns them.
QStringList RegressionNames(const CComparison& cmp, double dMaxPct) {
    QStringList names;
    for (const CFigureChange* pChange : cmp.Regressions(dMaxPct))
        names << pChange->strName;
    return names;
}

} // namespace

class CTestResultCompare : public QObject {
    Q_OBJECT

private slots:
    void mannWhitney_data();
    void mannWhitney();
    void judgement_data();
    void judgement();
    void latencyHistograms();
    void notComparable_data();
    void notComparable();
};

// The normal approximation with tie and continuity corrections, as scipy's mannwhitneyu
// (method="asymptotic") gives it; the first is scipy's own documented example.
void CTestResultCompare::mannWhitney_data() {
    QTest::addColumn<std::vector<CRankSample>>("a");
    QTest::addColumn<std::vector<CRankSample>>("b");
    QTest::addColumn<double>("dU");
    QTest::addColumn<double>("dP");
    // U counts pairs where the first sample's value is larger, ties as one half. Here 19 beats 3
    // of b, 22 beats 4, 16 beats 2, 29 beats 4 and 24 beats 4, for 17.
    QTest::newRow("no ties") << Values({19, 22, 16, 29, 24}) << Values({20, 11, 17, 12}) << 17.0
                             << 0.1113468865331404;
    QTest::newRow("ties across the samples")
        << Values({1, 2, 2, 3, 3, 3, 4}) << Values({3, 4, 4, 5, 5, 6}) << 3.5
        << 0.012999854364387442;
    // Every value of a is above every value of b, so U is 6 * 6 = 36.
    QTest::newRow("apart, ties within each")
        << Values({5, 5, 5, 5, 5, 6}) << Values({1, 1, 1, 1, 1, 2}) << 36.0
        << 0.0025153367717989372;
    // 90 zeros and 10 ones against 80 zeros and 20 ones: 10 * 80 wins plus half of 90 * 80 and of
    // 10 * 20 ties gives 800 + 3600 + 100 = 4500.
    QTest::newRow("histogram buckets as tie groups")
        << std::vector<CRankSample>{{0, 90}, {1, 10}} << std::vector<CRankSample>{{0, 80}, {1, 20}}
        << 4500.0 << 0.04845424199625947;
    // All 25 pairs tie, so U is 12.5, and p is 1 because nothing separates the samples.
    QTest::newRow("every value the same")
        << Values({10, 10, 10, 10, 10}) << Values({10, 10, 10, 10, 10}) << 12.5 << 1.0;
    QTest::newRow("one side empty") << Values({1, 2, 3}) << Values({}) << 0.0 << 1.0;
}

void CTestResultCompare::mannWhitney() {
    QFETCH(std::vector<CRankSample>, a);
    QFETCH(std::vector<CRankSample>, b);
    QFETCH(double, dU);
    QFETCH(double, dP);
    const CRankTest test = MannWhitneyU(a, b);
    QCOMPARE(test.dU, dU);
    // U is exact, being a whole or half number, but p comes from floating-point work, so it gets a
    // tolerance; the message prints p to 17 digits.
    QVERIFY2(std::abs(test.dP - dP) < 1e-9, qPrintable(QString::number(test.dP, 'g', 17)));
}

void CTestResultCompare::judgement_data() {
    QTest::addColumn<QJsonObject>("base");
    QTest::addColumn<QJsonObject>("result");
    QTest::addColumn<double>("dMaxPct");
    QTest::addColumn<QStringList>("regressions");
    QTest::addColumn<QString>("strTest");
    // Ten rounds a side clear the five-round minimum that the four-rounds row falls under.
    const QList<double> ten{100, 101, 102, 103, 104, 105, 106, 107, 108, 109};
    QTest::newRow("halved over 6 rounds")
        << RoundsResult("tcp", {100, 101, 102, 103, 104, 105})
        << RoundsResult("tcp", {50, 51, 52, 53, 54, 55}) << 10.0
        << QStringList{"round_trip_mbps.median"} << "Mann-Whitney U on rounds";
    QTest::newRow("a run against itself") << RoundsResult("udp", ten) << RoundsResult("udp", ten)
                                          << 0.0 << QStringList{} << "Mann-Whitney U on rounds";
    QList<double> noisy = ten;
    // A single round at 10 among ten does not move the rank test enough to report a regression.
    noisy[4] = 10;
    QTest::newRow("one noisy round") << RoundsResult("tcp", ten) << RoundsResult("tcp", noisy)
                                     << 0.0 << QStringList{} << "Mann-Whitney U on rounds";
    // Every round is 3% lower, which is a real drop, but it stays under the 5% limit.
    QTest::newRow("real, but less than the limit")
        << RoundsResult("tcp", {100, 100, 100, 100, 100, 100})
        << RoundsResult("tcp", {97, 97, 97, 97, 97, 97}) << 5.0 << QStringList{}
        << "Mann-Whitney U on rounds";
    QTest::newRow("four rounds a side")
        << RoundsResult("tcp", {100, 100, 100, 100}) << RoundsResult("tcp", {10, 10, 10, 10}) << 0.0
        << QStringList{}
        << "none: fewer than 5 rounds a side, the noise cannot "
           "be judged";
    // A rise from zero mismatches in every round to one in every round is flagged even under a 50%
    // limit.
    QTest::newRow("mismatches from none")
        << RoundsResult("tcp", ten, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
        << RoundsResult("tcp", ten, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}) << 50.0
        << QStringList{"mismatches.per_round"} << "Mann-Whitney U on rounds";
}

void CTestResultCompare::judgement() {
    QFETCH(QJsonObject, base);
    QFETCH(QJsonObject, result);
    QFETCH(double, dMaxPct);
    QFETCH(QStringList, regressions);
    QFETCH(QString, strTest);
    const CComparison cmp = CompareResults(base, result);
    QVERIFY2(cmp.strError.isEmpty(), qPrintable(cmp.strError));
    QCOMPARE(RegressionNames(cmp, dMaxPct), regressions);
    // The first figure's strTest names the test that judged it.
    QCOMPARE(cmp.figures.front().strTest, strTest);
    const QJsonArray listed = cmp.ToJson(dMaxPct)["regressions"].toArray();
    // ToJson must list as many regressions as Regressions returns for the same limit.
    QCOMPARE(listed.size(), regressions.size());
}

// Round trips twice as long and losses from none: judged on the histograms and the requests.
void CTestResultCompare::latencyHistograms() {
    const CComparison cmp =
        CompareResults(LatencyResult("udp", 50, 0), LatencyResult("udp", 100, 50));
    QVERIFY2(cmp.strError.isEmpty(), qPrintable(cmp.strError));
    // Each percentile doubles from 50 to 100 µs, 100% worse. lost_percent goes from 0 to 50 of
    // 1000, that is 5%.
    QCOMPARE(RegressionNames(cmp, 20), (QStringList{"rtt_us.p50", "rtt_us.p90", "rtt_us.p99",
                                                    "rtt_us.p999", "lost_percent"}));
    QCOMPARE(cmp.figures.front().strTest, QStringLiteral("Mann-Whitney U on the histograms"));
    QCOMPARE(cmp.figures.front().WorsePct(), 100.0);
    // A result compared with itself yields no regression even at a limit of 0.
    QVERIFY(
        RegressionNames(CompareResults(LatencyResult("udp", 50, 0), LatencyResult("udp", 50, 0)), 0)
            .isEmpty());
}

void CTestResultCompare::notComparable_data() {
    QTest::addColumn<QJsonObject>("base");
    QTest::addColumn<QJsonObject>("result");
    QTest::addColumn<QString>("strWhy");
    // Five rounds, enough to compare, so each row fails only on the field it changes.
    const QJsonObject tcp = RoundsResult("tcp", {100, 100, 100, 100, 100});
    QJsonObject bigger = tcp;
    bigger["file_size"] = 131072;
    QJsonObject listening = tcp;
    listening["listen_port"] = 5000;
    QJsonObject ping{{"schema_version", 1}, {"command", "ping"}};
    QTest::newRow("another command")
        << tcp << RoundsResult("udp", {100}) << "different commands: tcp and udp";
    QTest::newRow("another payload size")
        << tcp << bigger << "different payload sizes: 65536 and 131072 bytes";
    QTest::newRow("listening against connecting")
        << tcp << listening << "different peer kinds: connecting and listening";
    QTest::newRow("latency over another protocol")
        << LatencyResult("udp", 50, 0) << LatencyResult("tcp", 50, 0)
        << "different peer kinds: udp and tcp";
    // An object without the result fields is refused, and the message names the baseline as the
    // side at fault.
    QTest::newRow("not a result") << QJsonObject{{"rows", 1}} << tcp
                                  << "the baseline is not a zentap-cli --json result";
    QTest::newRow("a ping result")
        << tcp << ping << "the result is a ping result; compare takes tcp, udp and latency results";
    QTest::newRow("no round ran") << tcp << RoundsResult("tcp", {})
                                  << "the result holds no finished round";
    // A baseline that lost all 1000 requests has an empty histogram to rank.
    QTest::newRow("no round trip timed")
        << LatencyResult("udp", 50, 1000) << LatencyResult("udp", 50, 0)
        << "the baseline timed no round trip";
}

void CTestResultCompare::notComparable() {
    QFETCH(QJsonObject, base);
    QFETCH(QJsonObject, result);
    QFETCH(QString, strWhy);
    const CComparison cmp = CompareResults(base, result);
    QCOMPARE(cmp.strError, strWhy);
    // A refused comparison carries no figures at all.
    QVERIFY(cmp.figures.empty());
}

QTEST_GUILESS_MAIN(CTestResultCompare)
#include "tst_result_compare.moc"
