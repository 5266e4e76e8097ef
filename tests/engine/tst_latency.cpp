#include "echo_steps.h"
#include "engine/latency_test.h"
#include "engine/timebase.h"

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>

Q_DECLARE_METATYPE(CEchoFaults)

namespace {

constexpr int kRunLimitMs = 60000;

// The sample of nearest rank, as the histogram reports it but exact.
quint64 ExactPercentile(std::vector<quint64> samples, double dPercent) {
    std::sort(samples.begin(), samples.end());
    const auto nRank =
        std::max<size_t>(1, size_t(std::ceil(dPercent / 100 * double(samples.size()))));
    return samples[nRank - 1];
}

// A bucket is at most 1/128 of its value wide: the reported value is never below the exact
// one, and above it by no more than that.
bool WithinBucket(quint64 nGot, quint64 nExact) {
    return nGot >= nExact && nGot - nExact <= nExact / 128 + 1;
}

std::vector<quint64> Repeat(quint64 nNs, int nTimes) {
    return std::vector<quint64>(size_t(nTimes), nNs);
}

std::vector<quint64> Range(quint64 nFirst, quint64 nLast, quint64 nStep) {
    std::vector<quint64> samples;
    for (quint64 n = nFirst; n <= nLast; n += nStep)
        samples.push_back(n);
    return samples;
}

std::vector<quint64> Joined(std::vector<quint64> a, const std::vector<quint64>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

using CSamples = std::vector<quint64>;
Q_DECLARE_METATYPE(CSamples)

class CTestLatency : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void histogramFromKnownSamples_data();
    void histogramFromKnownSamples();
    void requestsRoundTrip_data();
    void requestsRoundTrip();
    void echoFaultsAreCounted_data();
    void echoFaultsAreCounted();
    void delayFaultSetsTheFloor_data();
    void delayFaultSetsTheFloor();
    void closedTcpPortFailsTheRun();
    void stopLeavesInFlightOut();

private:
    // Runs a test against the device until it finishes; false when it did not in time.
    bool Run(CLatencyTest& test, const CLatencyParams& params);

    quint64 m_nTicksPerSec = 0;
};

void CTestLatency::initTestCase() {
    m_nTicksPerSec = EstimateTicksPerSec(100);
    QVERIFY(m_nTicksPerSec > 0);
}

bool CTestLatency::Run(CLatencyTest& test, const CLatencyParams& params) {
    QSignalSpy finished(&test, &CLatencyTest::Finished);
    test.Start(params);
    return finished.wait(kRunLimitMs) && finished.count() == 1;
}

void CTestLatency::histogramFromKnownSamples_data() {
    QTest::addColumn<CSamples>("samples");
    QTest::addColumn<quint64>("nP50");
    QTest::addColumn<quint64>("nP99");
    QTest::addColumn<double>("dMean");
    QTest::addColumn<double>("dStddev");

    QTest::newRow("1 to 100 us") << Range(1000, 100000, 1000) << quint64(50000) << quint64(99000)
                                 << 50500.0 << 29011.49;
    QTest::newRow("one value 1000 times")
        << Repeat(250000, 1000) << quint64(250000) << quint64(250000) << 250000.0 << 0.0;
    QTest::newRow("90 % fast, 10 % slow")
        << Joined(Repeat(20000, 900), Repeat(2000000, 100)) << quint64(20000) << quint64(2000000)
        << 218000.0 << 594294.4;
    QTest::newRow("small values kept exact")
        << Range(0, 99, 1) << quint64(49) << quint64(98) << 49.5 << 29.011;
    QTest::newRow("one sample") << CSamples{123456} << quint64(123456) << quint64(123456)
                                << 123456.0 << 0.0;
    QTest::newRow("microseconds to seconds")
        << Joined(Range(10000, 1000000, 9900), Range(1000000000, 3000000000, 500000000))
        << quint64(524800) << quint64(2500000000) << 0.0 << -1.0;
}

void CTestLatency::histogramFromKnownSamples() {
    QFETCH(CSamples, samples);
    QFETCH(quint64, nP50);
    QFETCH(quint64, nP99);
    QFETCH(double, dMean);
    QFETCH(double, dStddev);
    CRttHistogram histogram;
    for (quint64 n : samples)
        histogram.Add(n);

    QCOMPARE(histogram.Count(), quint64(samples.size()));
    QCOMPARE(histogram.MinNs(), *std::min_element(samples.begin(), samples.end()));
    QCOMPARE(histogram.MaxNs(), *std::max_element(samples.begin(), samples.end()));
    QVERIFY2(WithinBucket(histogram.PercentileNs(50), nP50),
             qPrintable(QString::number(histogram.PercentileNs(50))));
    QVERIFY2(WithinBucket(histogram.PercentileNs(99), nP99),
             qPrintable(QString::number(histogram.PercentileNs(99))));
    for (double dPercent : {0.0, 10.0, 50.0, 90.0, 99.0, 99.9, 100.0})
        QVERIFY2(WithinBucket(histogram.PercentileNs(dPercent), ExactPercentile(samples, dPercent)),
                 qPrintable(QString::number(dPercent)));
    if (dMean > 0)
        QVERIFY(std::abs(histogram.MeanNs() - dMean) <= dMean * 1e-9);
    if (dStddev >= 0)
        QVERIFY2(std::abs(histogram.StddevNs() - dStddev) <= 0.01 * dStddev + 0.01,
                 qPrintable(QString::number(histogram.StddevNs())));

    // Every bucket, however merged, holds exactly the samples between its bound and the last.
    for (int nPerOctave : {128, 8, 2, 1}) {
        const std::vector<CRttHistogram::CBin> bins = histogram.Bins(nPerOctave);
        QVERIFY(!bins.empty());
        quint64 nLower = 0;
        quint64 nTotal = 0;
        for (size_t i = 0; i < bins.size(); ++i) {
            const quint64 nUpper = bins[i].nUpperNs;
            const auto nInside = std::count_if(samples.begin(), samples.end(), [&](quint64 n) {
                return (i == 0 || n > nLower) && n <= nUpper;
            });
            QCOMPARE(bins[i].nCount, quint64(nInside));
            QVERIFY(i == 0 || nUpper > nLower);
            nLower = nUpper;
            nTotal += bins[i].nCount;
        }
        QCOMPARE(nTotal, quint64(samples.size()));
        QVERIFY(bins.back().nUpperNs >= histogram.MaxNs());
    }
}

void CTestLatency::requestsRoundTrip_data() {
    QTest::addColumn<bool>("bTcp");
    QTest::addColumn<int>("nSize");
    QTest::addColumn<int>("nWindow");
    QTest::addColumn<CEchoFaults>("faults");

    for (bool bTcp : {false, true}) {
        const char* pszProto = bTcp ? "tcp" : "udp";
        QTest::addRow("%s, header only", pszProto)
            << bTcp << CLatencyTest::kHeaderSize << 1 << CEchoFaults();
        QTest::addRow("%s, 64 bytes", pszProto) << bTcp << 64 << 1 << CEchoFaults();
        QTest::addRow("%s, 1400 bytes, window 8", pszProto) << bTcp << 1400 << 8 << CEchoFaults();
    }
    QTest::newRow("udp, largest datagram") << false << 65507 << 2 << CEchoFaults();
    CEchoFaults split;
    split.splitSizes = {7, 30, 1};
    // Requests cut anywhere by the stream are put together again before they are checked.
    QTest::newRow("tcp, echo in small chunks, window 4") << true << 64 << 4 << split;
}

void CTestLatency::requestsRoundTrip() {
    QFETCH(bool, bTcp);
    QFETCH(int, nSize);
    QFETCH(int, nWindow);
    QFETCH(CEchoFaults, faults);
    CEchoDevice device;
    const quint16 nPort = StartEcho(device, bTcp, faults);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    CLatencyTest test(m_nTicksPerSec);
    QSignalSpy sampled(&test, &CLatencyTest::Sampled);
    CLatencyParams params{.bTcp = bTcp,
                          .strHost = QStringLiteral("127.0.0.1"),
                          .nPort = nPort,
                          .nCount = 40,
                          .nIntervalUs = 0,
                          .nSize = nSize,
                          .nWindow = nWindow};
    QVERIFY(Run(test, params));

    const CLatencyCounts& counts = test.Counts();
    QCOMPARE(counts.nSent, quint64(40));
    QCOMPARE(counts.nReceived, quint64(40));
    QCOMPARE(counts.nLost + counts.nLate + counts.nDuplicated + counts.nCorrupted, quint64(0));
    QCOMPARE(test.Histogram().Count(), quint64(40));
    QCOMPARE(sampled.count(), 40);
    QVERIFY(test.Histogram().MinNs() > 0);
    QVERIFY(test.Histogram().MinNs() <= test.Histogram().PercentileNs(50));
    QVERIFY(test.Histogram().PercentileNs(50) <= test.Histogram().MaxNs());
    QVERIFY(!test.IsRunning());
}

void CTestLatency::echoFaultsAreCounted_data() {
    QTest::addColumn<bool>("bTcp");
    QTest::addColumn<CEchoFaults>("faults");
    QTest::addColumn<int>("nCount");
    QTest::addColumn<int>("nWindow");
    QTest::addColumn<int>("nWaitMs");
    QTest::addColumn<int>("nReceived");
    QTest::addColumn<int>("nLost");
    QTest::addColumn<int>("nDuplicated");
    QTest::addColumn<int>("nReordered");
    QTest::addColumn<int>("nCorrupted");

    CEchoFaults drop;
    drop.nDropEvery = 3;
    QTest::newRow("udp, every 3rd dropped: lost")
        << false << drop << 9 << 1 << 100 << 6 << 3 << 0 << 0 << 0;
    CEchoFaults twice;
    twice.nDuplicateEvery = 2;
    QTest::newRow("udp, every 2nd echoed twice: duplicated")
        << false << twice << 9 << 1 << 1000 << 9 << 0 << 4 << 0 << 0;
    CEchoFaults hold;
    hold.nHoldEvery = 3;
    // With two in flight, the held request comes back after the next one.
    QTest::newRow("udp, every 3rd held back: reordered")
        << false << hold << 7 << 2 << 1000 << 7 << 0 << 0 << 2 << 0;
    CEchoFaults body;
    body.nFlipDatagramByte = 40;
    QTest::newRow("udp, a counting byte flipped: corrupted and lost")
        << false << body << 4 << 1 << 100 << 0 << 4 << 0 << 0 << 4;
    CEchoFaults header;
    header.nFlipDatagramByte = 1;
    QTest::newRow("udp, a sequence byte flipped: corrupted and lost")
        << false << header << 4 << 1 << 100 << 0 << 4 << 0 << 0 << 4;
    CEchoFaults stamp;
    stamp.nFlipDatagramByte = 12;
    QTest::newRow("udp, a stamp byte flipped: corrupted and lost")
        << false << stamp << 4 << 1 << 100 << 0 << 4 << 0 << 0 << 4;
    CEchoFaults shortened;
    shortened.nShortenBy = 1;
    QTest::newRow("udp, one byte short: corrupted and lost")
        << false << shortened << 4 << 1 << 100 << 0 << 4 << 0 << 0 << 4;
    CEchoFaults silent;
    silent.bSilent = true;
    QTest::newRow("udp, no echo at all: lost")
        << false << silent << 3 << 2 << 100 << 0 << 3 << 0 << 0 << 0;
    CEchoFaults streamFlip;
    streamFlip.nFlipOffset = 64 * 2 + 30;
    QTest::newRow("tcp, one byte of the 3rd request flipped: corrupted and lost")
        << true << streamFlip << 6 << 1 << 100 << 5 << 1 << 0 << 0 << 1;
    CEchoFaults streamSilent;
    streamSilent.bSilent = true;
    QTest::newRow("tcp, no echo at all: lost")
        << true << streamSilent << 3 << 3 << 100 << 0 << 3 << 0 << 0 << 0;
}

void CTestLatency::echoFaultsAreCounted() {
    QFETCH(bool, bTcp);
    QFETCH(CEchoFaults, faults);
    QFETCH(int, nCount);
    QFETCH(int, nWindow);
    QFETCH(int, nWaitMs);
    QFETCH(int, nReceived);
    QFETCH(int, nLost);
    QFETCH(int, nDuplicated);
    QFETCH(int, nReordered);
    QFETCH(int, nCorrupted);
    CEchoDevice device;
    const quint16 nPort = StartEcho(device, bTcp, faults);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    CLatencyTest test(m_nTicksPerSec);
    CLatencyParams params{.bTcp = bTcp,
                          .strHost = QStringLiteral("127.0.0.1"),
                          .nPort = nPort,
                          .nCount = quint64(nCount),
                          .nIntervalUs = 0,
                          .nSize = 64,
                          .nWaitMs = nWaitMs,
                          .nWindow = nWindow};
    QVERIFY(Run(test, params));

    const CLatencyCounts& counts = test.Counts();
    QCOMPARE(counts.nSent, quint64(nCount));
    QCOMPARE(counts.nReceived, quint64(nReceived));
    QCOMPARE(counts.nLost, quint64(nLost));
    QCOMPARE(counts.nDuplicated, quint64(nDuplicated));
    QCOMPARE(counts.nReordered, quint64(nReordered));
    QCOMPARE(counts.nCorrupted, quint64(nCorrupted));
    QCOMPARE(test.Histogram().Count(), quint64(nReceived));
}

void CTestLatency::delayFaultSetsTheFloor_data() {
    QTest::addColumn<bool>("bTcp");
    QTest::addColumn<int>("nDelayUs");
    QTest::addColumn<int>("nJitterUs");
    QTest::addColumn<int>("nWaitMs");
    QTest::addColumn<int>("nMinLate");

    // Only orderings that hold however loaded the machine: no echo beats its delay.
    QTest::newRow("udp, 3 ms fixed") << false << 3000 << 0 << 1000 << 0;
    QTest::newRow("udp, 2 ms +- 0.5 ms") << false << 2000 << 500 << 1000 << 0;
    QTest::newRow("tcp, 2 ms +- 0.5 ms") << true << 2000 << 500 << 1000 << 0;
    // Echoes 200 ms late against a 40 ms wait: all lost, and the first ones seen arrive late.
    QTest::newRow("udp, echo after the wait: lost and late") << false << 200000 << 0 << 40 << 1;
}

void CTestLatency::delayFaultSetsTheFloor() {
    QFETCH(bool, bTcp);
    QFETCH(int, nDelayUs);
    QFETCH(int, nJitterUs);
    QFETCH(int, nWaitMs);
    QFETCH(int, nMinLate);
    CEchoFaults faults;
    faults.nDelayUs = nDelayUs;
    faults.nJitterUs = nJitterUs;
    CEchoDevice device;
    const quint16 nPort = StartEcho(device, bTcp, faults);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    CLatencyTest test(m_nTicksPerSec);
    const quint64 nCount = 20;
    CLatencyParams params{.bTcp = bTcp,
                          .strHost = QStringLiteral("127.0.0.1"),
                          .nPort = nPort,
                          .nCount = nCount,
                          .nIntervalUs = 0,
                          .nSize = 64,
                          .nWaitMs = nWaitMs};
    QVERIFY(Run(test, params));

    const CLatencyCounts& counts = test.Counts();
    const CRttHistogram& rtt = test.Histogram();
    QCOMPARE(counts.nSent, nCount);
    QCOMPARE(counts.nReceived + counts.nLost, nCount);
    QVERIFY(counts.nLate >= quint64(nMinLate));
    QVERIFY(counts.nLate <= counts.nLost);
    if (nMinLate > 0) {
        QCOMPARE(counts.nReceived, quint64(0));
        return;
    }
    QCOMPARE(counts.nReceived, nCount);
    const quint64 nFloorNs = quint64(nDelayUs - nJitterUs) * 1000;
    QVERIFY2(rtt.MinNs() >= nFloorNs, qPrintable(QString::number(rtt.MinNs())));
    QVERIFY(rtt.PercentileNs(50) >= nFloorNs);
    QVERIFY(rtt.MeanNs() >= double(nFloorNs));
}

void CTestLatency::closedTcpPortFailsTheRun() {
    CLatencyTest test(m_nTicksPerSec);
    QSignalSpy failed(&test, &CLatencyTest::Failed);
    QSignalSpy finished(&test, &CLatencyTest::Finished);
    test.Start({.bTcp = true, .strHost = QStringLiteral("127.0.0.1"), .nPort = FreeLoopbackPort()});
    QVERIFY(failed.wait(kRunLimitMs));
    QVERIFY(!failed.at(0).at(0).toString().isEmpty());
    QVERIFY(!test.IsRunning());
    QCOMPARE(test.Counts().nSent, quint64(0));
    QCOMPARE(finished.count(), 0);
}

void CTestLatency::stopLeavesInFlightOut() {
    CEchoDevice device;
    CEchoFaults silent;
    silent.bSilent = true;
    const quint16 nPort = StartEcho(device, false, silent);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    CLatencyTest test(m_nTicksPerSec);
    QSignalSpy linked(&test, &CLatencyTest::Linked);
    QSignalSpy finished(&test, &CLatencyTest::Finished);
    test.Start({.strHost = QStringLiteral("127.0.0.1"),
                .nPort = nPort,
                .nCount = 0,
                .nIntervalUs = 0,
                .nWaitMs = 600000,
                .nWindow = 3});
    QVERIFY(linked.wait(kRunLimitMs));
    QTRY_COMPARE(test.InFlight(), 3);
    test.Stop();
    QVERIFY(finished.wait(kRunLimitMs));
    QCOMPARE(test.Counts().nSent, quint64(3));
    QCOMPARE(test.Counts().nLost + test.Counts().nReceived, quint64(0));
    QCOMPARE(test.InFlight(), 0);
}

QTEST_GUILESS_MAIN(CTestLatency)
#include "tst_latency.moc"
