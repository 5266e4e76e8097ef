/*
 * Tests the latency probe against loopback echo peers, plus the round-trip histogram it fills. The
 * histogram cases feed known samples and check counts, extremes, percentiles, mean, spread and
 * merged bins against exact values computed here. The probe cases start a run toward a local echo
 * (a fault-injecting echo device, or a peer that records each request's stamp) and wait for
 * Finished or Failed. Then they check the counts of sent, received, lost, late, duplicated,
 * reordered and corrupted requests, and the histogram. One tick rate, estimated once in
 * initTestCase, is passed to every probe.
 */
#include "echo_steps.h"
#include "engine/latency_probe.h"
#include "engine/timebase.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <cmath>

// Registers the fault settings so they can be a QTest data column and be fetched per row.
Q_DECLARE_METATYPE(CEchoFaults)

namespace {

// Upper bound on every wait for a probe signal, so a run that never ends fails the test instead of
// hanging it.
constexpr int kRunLimitMs = 60000;

// The sample of nearest rank, as the histogram reports it but exact.
quint64 ExactPercentile(std::vector<quint64> samples, double dPercent) {
    // Takes the samples by value, so sorting leaves the caller's vector unchanged.
    std::sort(samples.begin(), samples.end());
    // Nearest rank, clamped to at least 1 so p0 gives the minimum: p0 of 1000 gives ceil(0) = 0,
    // raised to rank 1; p50 of 3 gives ceil(1.5) = 2, the middle sample.
    const auto nRank =
        std::max<size_t>(1, size_t(std::ceil(dPercent / 100 * double(samples.size()))));
    return samples[nRank - 1];
}

// A bucket is at most 1/128 of its value wide: the reported value is never below the exact
// one, and above it by no more than that.
bool WithinBucket(quint64 nGot, quint64 nExact) {
    // Integer division sets the tolerance: for an exact 1000, any value from 1000 to 1000 + 7 + 1
    // = 1008 passes. The +1 keeps small values, where value/128 is 0, from having to match
    // exactly.
    return nGot >= nExact && nGot - nExact <= nExact / 128 + 1;
}

// nTimes copies of one sample.
std::vector<quint64> Repeat(quint64 nNs, int nTimes) {
    return std::vector<quint64>(size_t(nTimes), nNs);
}

// Inclusive on both ends: Range(1000, 100000, 1000) gives 100 samples, 1000 through 100000.
std::vector<quint64> Range(quint64 nFirst, quint64 nLast, quint64 nStep) {
    std::vector<quint64> samples;
    for (quint64 n = nFirst; n <= nLast; n += nStep)
        samples.push_back(n);
    return samples;
}

// Appends b to the copy of a, keeping the order: a's samples first, then b's.
std::vector<quint64> Joined(std::vector<quint64> a, const std::vector<quint64>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A UDP echo peer that notes the sequence number and send stamp of every request it sees, and
// echoes each one nDelayMs later.
class CStampingPeer : public QObject {
public:
    // What the peer parsed from one request: its sequence number and the tick at which the probe
    // stamped it.
    struct CSeen {
        quint64 nSeq;
        quint64 tickSent;
    };

    // The delay applies to every echo, so requests can be in flight together when the probe's
    // window allows it.
    explicit CStampingPeer(int nDelayMs) : m_nDelayMs(nDelayMs) {
        connect(&m_socket, &QUdpSocket::readyRead, this, &CStampingPeer::OnReadyRead);
    }
    // Port 0 lets the system choose a free loopback port; a failed bind returns 0, which callers
    // treat as failure.
    quint16 Bind() { return m_socket.bind(QHostAddress::LocalHost, 0) ? m_socket.localPort() : 0; }
    const std::vector<CSeen>& Seen() const { return m_seen; }

private:
    // Drains every queued datagram in one call, since readyRead is not raised again for datagrams
    // already pending.
    void OnReadyRead() {
        while (m_socket.hasPendingDatagrams()) {
            QHostAddress from;
            quint16 nFrom = 0;
            // Sized from the pending datagram, then cut to what readDatagram actually read.
            QByteArray data(m_socket.pendingDatagramSize(), Qt::Uninitialized);
            data.resize(m_socket.readDatagram(data.data(), data.size(), &from, &nFrom));
            CSeen seen{};
            // Only requests the probe's own parser accepts are recorded, but every datagram is
            // echoed below, parsed or not.
            if (CLatencyProbe::ReadRequest(data.constData(), data.size(), int(data.size()),
                                           seen.nSeq, seen.tickSent))
                m_seen.push_back(seen);
            // Each echo is a separate precise timer, so delays do not add up across requests. The
            // datagram and sender are captured by value because the loop variables are gone when
            // it fires, and the peer as context drops pending echoes if it is destroyed.
            QTimer::singleShot(m_nDelayMs, Qt::PreciseTimer, this, [this, data, from, nFrom] {
                m_socket.writeDatagram(data, from, nFrom);
            });
        }
    }

    QUdpSocket m_socket;
    int m_nDelayMs;
    // Filled in arrival order, which the schedule test checks against sequence numbers 1, 2, 3…
    std::vector<CSeen> m_seen;
};

} // namespace

using CSamples = std::vector<quint64>;
// Registers the sample vector so the histogram rows can carry it as a data column.
Q_DECLARE_METATYPE(CSamples)

class CTestLatency : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void histogramFromKnownSamples_data();
    void histogramFromKnownSamples();
    void percentileRanks_data();
    void percentileRanks();
    void requestsLeaveOnSchedule_data();
    void requestsLeaveOnSchedule();
    void lateEchoesAreNeverTimed_data();
    void lateEchoesAreNeverTimed();
    void requestsRoundTrip_data();
    void requestsRoundTrip();
    void echoFaultsAreCounted_data();
    void echoFaultsAreCounted();
    void delayFaultSetsTheFloor_data();
    void delayFaultSetsTheFloor();
    void refusedPeerFailsTheRun_data();
    void refusedPeerFailsTheRun();
    void everyRequestSentEndsCounted_data();
    void everyRequestSentEndsCounted();

private:
    // Runs a test against the device until it finishes; false when it did not in time.
    bool Run(CLatencyProbe& test, const CLatencyParams& params);

    // Ticks per second of the probe's clock, shared by every test function and used to turn the
    // recorded send stamps into time.
    quint64 m_nTicksPerSec = 0;
};

// Runs once before all tests; a zero rate would make every stamp comparison meaningless, so the
// whole case stops here.
void CTestLatency::initTestCase() {
    m_nTicksPerSec = EstimateTicksPerSec(100);
    QVERIFY(m_nTicksPerSec > 0);
}

// The spy is attached before Start. The run counts as finished only with exactly one Finished
// within kRunLimitMs, so a second emission also fails.
bool CTestLatency::Run(CLatencyProbe& test, const CLatencyParams& params) {
    QSignalSpy finished(&test, &CLatencyProbe::Finished);
    test.Start(params);
    return finished.wait(kRunLimitMs) && finished.count() == 1;
}

// Each row gives the samples with the expected p50, p99, mean and standard deviation. A mean of 0
// or a negative deviation skips that check.
void CTestLatency::histogramFromKnownSamples_data() {
    QTest::addColumn<CSamples>("samples");
    QTest::addColumn<quint64>("nP50");
    QTest::addColumn<quint64>("nP99");
    QTest::addColumn<double>("dMean");
    QTest::addColumn<double>("dStddev");

    // Population deviation of 1000..100000 in 1000 steps is 1000 × sqrt((100² − 1) / 12) ≈
    // 29011.49.
    QTest::newRow("1 to 100 us") << Range(1000, 100000, 1000) << quint64(50000) << quint64(99000)
                                 << 50500.0 << 29011.49;
    QTest::newRow("one value 1000 times")
        << Repeat(250000, 1000) << quint64(250000) << quint64(250000) << 250000.0 << 0.0;
    // 900 × 20000 + 100 × 2000000 = 218000000 over 1000 samples gives the mean 218000. p50 lands
    // in the fast group and p99 (rank 990) in the slow one.
    QTest::newRow("90 % fast, 10 % slow")
        << Joined(Repeat(20000, 900), Repeat(2000000, 100)) << quint64(20000) << quint64(2000000)
        << 218000.0 << 594294.4;
    // p50 is rank 50 of 0..99, the value 49; p99 is rank 99, the value 98.
    QTest::newRow("small values kept exact")
        << Range(0, 99, 1) << quint64(49) << quint64(98) << 49.5 << 29.011;
    QTest::newRow("one sample") << CSamples{123456} << quint64(123456) << quint64(123456)
                                << 123456.0 << 0.0;
    // 101 values from 10000 to 1000000 plus 1e9, 1.5e9, 2e9, 2.5e9 and 3e9, 106 in all. p50 is
    // rank 53, 10000 + 52 × 9900 = 524800; p99 is rank ceil(104.94) = 105, the fourth large value,
    // 2.5e9. Mean and deviation are skipped.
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

    // Count, minimum and maximum are exact whatever the bucket widths.
    QCOMPARE(histogram.Count(), quint64(samples.size()));
    QCOMPARE(histogram.MinNs(), *std::min_element(samples.begin(), samples.end()));
    QCOMPARE(histogram.MaxNs(), *std::max_element(samples.begin(), samples.end()));
    QVERIFY2(WithinBucket(histogram.PercentileNs(50), nP50),
             qPrintable(QString::number(histogram.PercentileNs(50))));
    QVERIFY2(WithinBucket(histogram.PercentileNs(99), nP99),
             qPrintable(QString::number(histogram.PercentileNs(99))));
    // Besides the row's two fixed percentiles, seven percentiles, from p0 to p100, are compared
    // against nearest rank on the raw samples.
    for (double dPercent : {0.0, 10.0, 50.0, 90.0, 99.0, 99.9, 100.0})
        QVERIFY2(WithinBucket(histogram.PercentileNs(dPercent), ExactPercentile(samples, dPercent)),
                 qPrintable(QString::number(dPercent)));
    // A relative tolerance of 1e-9, so the mean has to be computed from the exact samples rather
    // than from bucket values.
    if (dMean > 0)
        QVERIFY(std::abs(histogram.MeanNs() - dMean) <= dMean * 1e-9);
    // 1 % plus 0.01, where the extra 0.01 allows a tiny error when the expected deviation is 0.
    if (dStddev >= 0)
        QVERIFY2(std::abs(histogram.StddevNs() - dStddev) <= 0.01 * dStddev + 0.01,
                 qPrintable(QString::number(histogram.StddevNs())));

    // Every bucket, however merged, holds exactly the samples between its bound and the last.
    for (int nPerOctave : {128, 8, 2, 1}) {
        // Resolutions of 128 down to 1 bins per octave; each must give the same partition
        // property.
        const std::vector<CRttHistogram::CBin> bins = histogram.Bins(nPerOctave);
        QVERIFY(!bins.empty());
        quint64 nLower = 0;
        quint64 nTotal = 0;
        for (size_t i = 0; i < bins.size(); ++i) {
            const quint64 nUpper = bins[i].nUpperNs;
            const auto nInside = std::count_if(samples.begin(), samples.end(), [&](quint64 n) {
                // The first bin takes everything up to its bound, zero included; each later bin
                // takes the range above the previous bound up to its own.
                return (i == 0 || n > nLower) && n <= nUpper;
            });
            QCOMPARE(bins[i].nCount, quint64(nInside));
            // Bounds must strictly increase, or a sample could fall in two bins or in none.
            QVERIFY(i == 0 || nUpper > nLower);
            nLower = nUpper;
            nTotal += bins[i].nCount;
        }
        QCOMPARE(nTotal, quint64(samples.size()));
        // The last bound must cover the maximum, so no sample falls past the final bin.
        QVERIFY(bins.back().nUpperNs >= histogram.MaxNs());
    }
}

// The expected rank is derived by hand from ceil(percent / 100 × count), so it does not rely on
// ExactPercentile.
void CTestLatency::percentileRanks_data() {
    QTest::addColumn<quint64>("nCount");
    QTest::addColumn<double>("dPercent");
    QTest::addColumn<quint64>("nRank"); // nearest rank: ceil(percent / 100 * count)

    // 0.999 × 1000 = 999 exactly; a rounding slip in the probe's arithmetic would show up as rank
    // 1000 here.
    QTest::newRow("p99.9 of 1000") << quint64(1000) << 99.9 << quint64(999);
    QTest::newRow("p99.9 of 2000") << quint64(2000) << 99.9 << quint64(1998);
    QTest::newRow("p99.9 of 7000") << quint64(7000) << 99.9 << quint64(6993);
    QTest::newRow("p99.9 of 98000") << quint64(98000) << 99.9 << quint64(97902);
    QTest::newRow("p99.9 of 100000") << quint64(100000) << 99.9 << quint64(99900);
    // 0.999 × 1001 = 999.999, which rounds up to 1000.
    QTest::newRow("p99.9 of 1001") << quint64(1001) << 99.9 << quint64(1000);
    QTest::newRow("p99 of 1000") << quint64(1000) << 99.0 << quint64(990);
    QTest::newRow("p90 of 100") << quint64(100) << 90.0 << quint64(90);
    QTest::newRow("p90 of 10") << quint64(10) << 90.0 << quint64(9);
    QTest::newRow("p50 of 1000") << quint64(1000) << 50.0 << quint64(500);
    QTest::newRow("p50 of 3") << quint64(3) << 50.0 << quint64(2);
    QTest::newRow("p50 of 2") << quint64(2) << 50.0 << quint64(1);
    // 0.999 × 2 = 1.998 rounds up to 2, the maximum.
    QTest::newRow("p99.9 of 2") << quint64(2) << 99.9 << quint64(2);
    QTest::newRow("p99 of 7") << quint64(7) << 99.0 << quint64(7);
    QTest::newRow("p50 of 1") << quint64(1) << 50.0 << quint64(1);
    // ceil(0) is 0, clamped to 1 so p0 still names a real sample.
    QTest::newRow("p0 of 1000: the minimum") << quint64(1000) << 0.0 << quint64(1);
    QTest::newRow("p100 of 1000: the maximum") << quint64(1000) << 100.0 << quint64(1000);
}

// Builds two histograms per row that differ by one fast sample, which pins the rank exactly
// instead of within a bucket.
void CTestLatency::percentileRanks() {
    QFETCH(quint64, nCount);
    QFETCH(double, dPercent);
    QFETCH(quint64, nRank);
    // Two values far apart, each the only one in its bucket: the percentile tells on which
    // side of the boundary its rank falls. nLow fast samples, the rest slow.
    constexpr quint64 kFastNs = 100;
    constexpr quint64 kSlowNs = 1000000;
    const auto percentileWith = [&](quint64 nLow) {
        CRttHistogram histogram;
        for (quint64 i = 0; i < nCount; ++i)
            histogram.Add(i < nLow ? kFastNs : kSlowNs);
        return histogram.PercentileNs(dPercent);
    };
    // With nRank fast samples the rank-th sorted sample is the last fast one: for p99.9 of 1000,
    // 999 fast samples give 100.
    QCOMPARE(percentileWith(nRank), kFastNs);
    // One fewer fast sample puts a slow one at that rank: 998 fast samples give 1000000. Since
    // every rank is at least 1, nRank − 1 never wraps.
    QCOMPARE(percentileWith(nRank - 1), kSlowNs);
}

// Rows bound the run either by count or, with count 0, by duration. nSent is the number of
// requests that must leave.
void CTestLatency::requestsLeaveOnSchedule_data() {
    QTest::addColumn<qint64>("nIntervalUs");
    QTest::addColumn<quint64>("nCount");
    QTest::addColumn<qint64>("nDurationMs");
    QTest::addColumn<int>("nWindow");
    QTest::addColumn<int>("nDelayMs");
    QTest::addColumn<quint64>("nSent");

    // Window 1 with instant echoes, so each request can follow only after the previous echo.
    QTest::newRow("every 10 ms") << qint64(10000) << quint64(100) << qint64(0) << 1 << 0
                                 << quint64(100);
    QTest::newRow("every 0.5 ms") << qint64(500) << quint64(300) << qint64(0) << 1 << 0
                                  << quint64(300);
    // Echoes slower than the interval do not hold back the next request while one may fly.
    QTest::newRow("every 2 ms, echoes after 5 ms, window 8")
        << qint64(2000) << quint64(100) << qint64(0) << 8 << 5 << quint64(100);
    // Duration-bound: 400 ms / 4 ms = 100 requests; the next row gives 300 ms / 0.5 ms = 600.
    QTest::newRow("for 0.4 s, every 4 ms")
        << qint64(4000) << quint64(0) << qint64(400) << 1 << 0 << quint64(100);
    QTest::newRow("for 0.3 s, every 0.5 ms")
        << qint64(500) << quint64(0) << qint64(300) << 2 << 0 << quint64(600);
}

// The recording peer, not an echo device, is used so the send stamps the probe wrote can be read
// back.
void CTestLatency::requestsLeaveOnSchedule() {
    QFETCH(qint64, nIntervalUs);
    QFETCH(quint64, nCount);
    QFETCH(qint64, nDurationMs);
    QFETCH(int, nWindow);
    QFETCH(int, nDelayMs);
    QFETCH(quint64, nSent);
    CStampingPeer peer(nDelayMs);
    const quint16 nPort = peer.Bind();
    QVERIFY(nPort != 0);
    CLatencyProbe test(m_nTicksPerSec);
    QVERIFY(Run(test, {.strHost = QStringLiteral("127.0.0.1"),
                       .nPort = nPort,
                       .nCount = nCount,
                       .nDurationMs = nDurationMs,
                       .nIntervalUs = nIntervalUs,
                       .nWindow = nWindow}));
    // Every request must come back, so nothing in this test is lost to the window or the wait.
    QCOMPARE(test.Counts().nSent, nSent);
    QCOMPARE(test.Counts().nReceived, nSent);

    // The device saw every send stamp: request i (from 0) is due at the first's plus i
    // intervals. None may leave before that; after it, only by what the machine delays it,
    // which does not add up from one request to the next.
    const std::vector<CStampingPeer::CSeen>& seen = peer.Seen();
    QCOMPARE(seen.size(), size_t(nSent));
    // Converts the interval to ticks: at 1e9 ticks per second, 500 µs is 500000 ticks.
    const double dIntervalTicks = double(nIntervalUs) * double(m_nTicksPerSec) / 1e6;
    const quint64 tickStart = seen.front().tickSent;
    std::vector<double> lateness;
    for (size_t i = 0; i < seen.size(); ++i) {
        // Sequence numbers start at 1 and arrive in order, so request i carries i + 1.
        QCOMPARE(seen[i].nSeq, quint64(i + 1));
        // Each due tick is measured from the first stamp rather than from the previous one, so any
        // drift in the schedule shows up as growing lateness.
        const auto tickDue = tickStart + quint64(std::llround(double(i) * dIntervalTicks));
        QVERIFY2(seen[i].tickSent >= tickDue, qPrintable(QStringLiteral("request %1").arg(i)));
        // Lateness is kept in intervals and turned into milliseconds below.
        lateness.push_back(double(seen[i].tickSent - tickDue) / dIntervalTicks);
    }
    // A busy machine delays some requests by milliseconds; a drifting schedule delays each
    // more than the one before, its median by some 50 ms in these runs.
    std::sort(lateness.begin(), lateness.end());
    // The median, because a few requests held up by the machine must not fail the test.
    const double dMedianMs = lateness[lateness.size() / 2] * double(nIntervalUs) / 1000;
    // The limit is 20 ms or one interval, whichever is larger: 20 ms for every 10 ms, and 20 ms
    // for every 0.5 ms too.
    QVERIFY2(dMedianMs < std::max(20.0, double(nIntervalUs) / 1000),
             qPrintable(QStringLiteral("median lateness %1 ms").arg(dMedianMs)));
}

// UDP and TCP with a window, plus TCP one request at a time.
void CTestLatency::lateEchoesAreNeverTimed_data() {
    QTest::addColumn<bool>("bTcp");
    QTest::addColumn<int>("nWindow");
    QTest::newRow("udp, window 8") << false << 8;
    QTest::newRow("tcp, window 8") << true << 8;
    QTest::newRow("tcp, one at a time") << true << 1;
}

void CTestLatency::lateEchoesAreNeverTimed() {
    QFETCH(bool, bTcp);
    QFETCH(int, nWindow);
    // Echoes spread around the wait: about half come after it, many of them while the timer
    // that ends the wait has not yet run.
    constexpr int kWaitMs = 20;
    CEchoFaults faults;
    // Delay equal to the wait, with jitter of half the wait, so echoes land on both sides of it.
    faults.nDelayUs = kWaitMs * 1000;
    faults.nJitterUs = kWaitMs * 500;
    CEchoDevice device;
    const quint16 nPort = StartEcho(device, bTcp, faults);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    CLatencyProbe test(m_nTicksPerSec);
    QSignalSpy sampled(&test, &CLatencyProbe::Sampled);
    QVERIFY(Run(test, {.bTcp = bTcp,
                       .strHost = QStringLiteral("127.0.0.1"),
                       .nPort = nPort,
                       .nCount = 100,
                       .nIntervalUs = 0,
                       .nWaitMs = kWaitMs,
                       .nWindow = nWindow}));

    const CLatencyCounts& counts = test.Counts();
    // Each request ends up either received or lost; a late echo does not add to either count.
    QCOMPARE(counts.nReceived + counts.nLost, counts.nSent);
    // The delay and jitter must yield at least one echo that arrives after the wait.
    QVERIFY(counts.nLate > 0);
    // Late echoes are a subset of lost requests: a request is counted lost when its wait ends, and
    // its echo arriving later adds to the late count.
    QVERIFY(counts.nLate <= counts.nLost);
    // One Sampled signal per received echo, none for late ones.
    QCOMPARE(quint64(sampled.count()), counts.nReceived);
    constexpr quint64 kWaitNs = quint64(kWaitMs) * 1000000;
    for (const QList<QVariant>& sample : sampled)
        QVERIFY2(sample.at(1).toULongLong() < kWaitNs, qPrintable(sample.at(1).toString()));
    // Neither the signals nor the histogram may hold a time at or past the wait, which would mean
    // a late echo was timed.
    QVERIFY(test.Histogram().Count() == 0 || test.Histogram().MaxNs() < kWaitNs);
}

// Sizes run from the bare header up to 1400 bytes, each over UDP and TCP.
void CTestLatency::requestsRoundTrip_data() {
    QTest::addColumn<bool>("bTcp");
    QTest::addColumn<int>("nSize");
    QTest::addColumn<int>("nWindow");
    QTest::addColumn<CEchoFaults>("faults");

    for (bool bTcp : {false, true}) {
        const char* pszProto = bTcp ? "tcp" : "udp";
        QTest::addRow("%s, header only", pszProto)
            << bTcp << CLatencyProbe::kHeaderSize << 1 << CEchoFaults();
        QTest::addRow("%s, 64 bytes", pszProto) << bTcp << 64 << 1 << CEchoFaults();
        QTest::addRow("%s, 1400 bytes, window 8", pszProto) << bTcp << 1400 << 8 << CEchoFaults();
    }
    // 65507 bytes is the largest UDP payload over IPv4.
    QTest::newRow("udp, largest datagram") << false << 65507 << 2 << CEchoFaults();
    CEchoFaults split;
    split.splitSizes = {7, 30, 1};
    // Requests cut anywhere by the stream are put together again before they are checked.
    QTest::newRow("tcp, echo in small chunks, window 4") << true << 64 << 4 << split;
}

// No faults beyond chunking, so every request must come back intact and be timed.
void CTestLatency::requestsRoundTrip() {
    QFETCH(bool, bTcp);
    QFETCH(int, nSize);
    QFETCH(int, nWindow);
    QFETCH(CEchoFaults, faults);
    CEchoDevice device;
    const quint16 nPort = StartEcho(device, bTcp, faults);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    CLatencyProbe test(m_nTicksPerSec);
    QSignalSpy sampled(&test, &CLatencyProbe::Sampled);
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
    // No fault counter may rise on a clean echo.
    QCOMPARE(counts.nLost + counts.nLate + counts.nDuplicated + counts.nCorrupted, quint64(0));
    QCOMPARE(test.Histogram().Count(), quint64(40));
    QCOMPARE(sampled.count(), 40);
    // A zero minimum would mean an echo was timed without any clock advance.
    QVERIFY(test.Histogram().MinNs() > 0);
    QVERIFY(test.Histogram().MinNs() <= test.Histogram().PercentileNs(50));
    QVERIFY(test.Histogram().PercentileNs(50) <= test.Histogram().MaxNs());
    QVERIFY(!test.IsRunning());
}

// Each row gives the fault, the run shape and the exact count expected for each outcome. The wait
// is 100 ms where losses are expected, so runs end soon, and 1000 ms where none are, so slow
// echoes are not lost.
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
    // Of 9 requests, numbers 3, 6 and 9 get no echo: 6 received and 3 lost.
    QTest::newRow("udp, every 3rd dropped: lost")
        << false << drop << 9 << 1 << 100 << 6 << 3 << 0 << 0 << 0;
    CEchoFaults twice;
    twice.nDuplicateEvery = 2;
    // The 2nd, 4th, 6th and 8th of 9 are echoed twice: 4 duplicates, and all 9 still count as
    // received.
    QTest::newRow("udp, every 2nd echoed twice: duplicated")
        << false << twice << 9 << 1 << 1000 << 9 << 0 << 4 << 0 << 0;
    CEchoFaults hold;
    hold.nHoldEvery = 3;
    // With two in flight, the held request comes back after the next one.
    QTest::newRow("udp, every 3rd held back: reordered")
        << false << hold << 7 << 2 << 1000 << 7 << 0 << 0 << 2 << 0;
    CEchoFaults body;
    body.nFlipDatagramByte = 40;
    // These four rows each alter every echo, so each of the 4 requests counts as both corrupted
    // and lost.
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
    // Offset 30 within the third request, which spans bytes 128 to 191 of the stream. The stream
    // recovers for the next three requests, so only that one is corrupted and lost.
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
    CLatencyProbe test(m_nTicksPerSec);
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
    // Only received echoes are timed; duplicates and corrupted ones add nothing to the histogram.
    QCOMPARE(test.Histogram().Count(), quint64(nReceived));
}

// nMinLate is the least number of late echoes the row requires.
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

// The default window is used here, since these params leave it unset.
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
    CLatencyProbe test(m_nTicksPerSec);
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
    // With every echo lost there is no sample to hold against the floor.
    if (nMinLate > 0) {
        QCOMPARE(counts.nReceived, quint64(0));
        return;
    }
    QCOMPARE(counts.nReceived, nCount);
    // No echo may come back before delay minus jitter: 2000 − 500 µs gives a floor of 1500000 ns.
    const quint64 nFloorNs = quint64(nDelayUs - nJitterUs) * 1000;
    QVERIFY2(rtt.MinNs() >= nFloorNs, qPrintable(QString::number(rtt.MinNs())));
    QVERIFY(rtt.PercentileNs(50) >= nFloorNs);
    // The floor must also hold for the median and the mean, not only the minimum.
    QVERIFY(rtt.MeanNs() >= double(nFloorNs));
}

// A refused TCP connect and a UDP port with no listener must both end the run.
void CTestLatency::refusedPeerFailsTheRun_data() {
    QTest::addColumn<bool>("bTcp");
    QTest::newRow("tcp, connection refused") << true;
    QTest::newRow("udp, ICMP port unreachable") << false;
}

// The probe's own Run helper is not used: this run must end in Failed, not Finished.
void CTestLatency::refusedPeerFailsTheRun() {
    QFETCH(bool, bTcp);
    CLatencyProbe test(m_nTicksPerSec);
    QSignalSpy failed(&test, &CLatencyProbe::Failed);
    QSignalSpy finished(&test, &CLatencyProbe::Finished);
    // Only the refusal ends this run in time: a thousand requests, each waited for long.
    test.Start({.bTcp = bTcp,
                .strHost = QStringLiteral("127.0.0.1"),
                .nPort = FreeLoopbackPort(bTcp),
                .nCount = 1000,
                .nIntervalUs = 0,
                .nWaitMs = 600000});
    QVERIFY(failed.wait(kRunLimitMs));
    // Failed carries a message as its first argument, and it must not be empty.
    QVERIFY(!failed.at(0).at(0).toString().isEmpty());
    QVERIFY(!test.IsRunning());
    QCOMPARE(test.Counts().nReceived, quint64(0));
    // After failure, every request sent must be counted lost, none left pending.
    QCOMPARE(test.Counts().nLost, test.Counts().nSent);
    // Failed replaces Finished; a run must never emit both.
    QCOMPARE(finished.count(), 0);
}

// Each row ends a run with requests still in flight, by Stop, by the link dropping or by a stall.
// A nReceived of −1 skips the check on received echoes.
void CTestLatency::everyRequestSentEndsCounted_data() {
    QTest::addColumn<bool>("bTcp");
    QTest::addColumn<CEchoFaults>("faults");
    QTest::addColumn<int>("nStallSec");
    QTest::addColumn<bool>("bStop");    // the run is stopped with requests in flight
    QTest::addColumn<int>("nReceived"); // -1: any

    CEchoFaults silent;
    silent.bSilent = true;
    QTest::newRow("udp, stopped with 3 in flight") << false << silent << 0 << true << 0;
    QTest::newRow("tcp, stopped with 3 in flight") << true << silent << 0 << true << 0;
    CEchoFaults slow;
    slow.nDelayUs = 20000;
    QTest::newRow("udp, stopped while echoes come") << false << slow << 0 << true << -1;
    // Five requests and a piece of the sixth come back, then the link goes.
    CEchoFaults closes;
    closes.nCloseAfter = 64 * 5 + 10;
    QTest::newRow("tcp, the device closes the link") << true << closes << 0 << false << 5;
    CEchoFaults resets = closes;
    resets.bResetAfter = true;
    QTest::newRow("tcp, the device resets the link") << true << resets << 0 << false << -1;
    // Owed echo bytes and none for a second: nothing else would end this run in time.
    QTest::newRow("tcp, the echo stalls") << true << silent << 1 << false << 0;
}

// nCount 0 and a long wait mean nothing ends this run in time except Stop or a failure.
void CTestLatency::everyRequestSentEndsCounted() {
    QFETCH(bool, bTcp);
    QFETCH(CEchoFaults, faults);
    QFETCH(int, nStallSec);
    QFETCH(bool, bStop);
    QFETCH(int, nReceived);
    CEchoDevice device;
    const quint16 nPort = StartEcho(device, bTcp, faults);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    CLatencyProbe test(m_nTicksPerSec);
    QSignalSpy linked(&test, &CLatencyProbe::Linked);
    QSignalSpy failed(&test, &CLatencyProbe::Failed);
    QSignalSpy finished(&test, &CLatencyProbe::Finished);
    test.Start({.bTcp = bTcp,
                .strHost = QStringLiteral("127.0.0.1"),
                .nPort = nPort,
                .nCount = 0,
                .nIntervalUs = 0,
                .nWaitMs = 600000,
                .nWindow = 3,
                .nStallSec = nStallSec});
    // Linked signals that the probe has reached the peer; requests are only tracked from then on.
    QVERIFY(linked.wait(kRunLimitMs));
    if (bStop) {
        // A full window, and with echoes coming, some of them answered first.
        const quint64 nSentBefore = nReceived == 0 ? 3 : 6;
        // QTRY_VERIFY polls while the event loop runs, so requests keep going out until the
        // condition holds.
        QTRY_VERIFY(test.InFlight() == 3 && test.Counts().nSent >= nSentBefore);
        test.Stop();
        // Stop counts the in-flight requests as lost at once, before Finished arrives.
        QVERIFY(test.Counts().nLost >= 3);
        QVERIFY(finished.wait(kRunLimitMs));
        // A stop ends the run with Finished and never with Failed.
        QCOMPARE(failed.count(), 0);
    } else {
        // A closed, reset or stalled link must end the run as a failure.
        QVERIFY(failed.wait(kRunLimitMs));
        QCOMPARE(finished.count(), 0);
    }
    const CLatencyCounts& counts = test.Counts();
    QVERIFY(counts.nSent >= 3);
    // Whatever ended the run, every request sent is either received or lost.
    QCOMPARE(counts.nReceived + counts.nLost, counts.nSent);
    if (nReceived >= 0)
        QCOMPARE(counts.nReceived, quint64(nReceived));
    // Only received echoes are timed.
    QCOMPARE(test.Histogram().Count(), counts.nReceived);
    // Nothing may stay in flight once the run has ended.
    QCOMPARE(test.InFlight(), 0);
    QVERIFY(!test.IsRunning());
}

QTEST_GUILESS_MAIN(CTestLatency)
#include "tst_latency.moc"
