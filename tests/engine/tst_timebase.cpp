/*
 * Tests how the view turns a CPU tick counter into time and rates. It covers storing and loading
 * the ticks-per-second calibration as two 32-bit halves in the profile, a real calibration timed
 * on its own thread, and the arithmetic of send rate, elapsed seconds, progress percent and
 * arrival ticks. Each test builds a CZentapView over a CScriptedHost, which records message boxes
 * and answers them from a queue, and reaches private members through Seam to set up or read state
 * directly. Stored values are read back by calling OnInitialUpdate on a fresh view.
 */
#include "engine/timebase.h"
#include "engine/zentap_view.h"
#include "scripted_host.h"
#include "view_test_seam.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {
const QString kSection = QStringLiteral("Zentap");
const QString kLow = QStringLiteral("CPUTICK_LOW");
const QString kHigh = QStringLiteral("CPUTICK_HIGH");
} // namespace

class CTestTimebase : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void storeWritesKeysAndMessage_data();
    void storeWritesKeysAndMessage();
    void measurementRoundsDown();
    void oneKeyLoadsNothingAndCalibrateMeasuresWithoutAsking();
    void calibrateAsksAndNoChangesNothing();
    void runningSendRate_data();
    void runningSendRate();
    void shortTransferHasATrueFigure();
    void progressPercent_data();
    void progressPercent();
    void arrivalTick_data();
    void arrivalTick();
};

void CTestTimebase::initTestCase() {
    // Test mode keeps anything a test writes under the standard locations apart from the user's
    // own.
    QStandardPaths::setTestModeEnabled(true);
}

void CTestTimebase::storeWritesKeysAndMessage_data() {
    QTest::addColumn<quint64>("nTicksPerSec");
    QTest::addColumn<QString>("strLow");
    QTest::addColumn<QString>("strHigh");
    QTest::addColumn<QString>("strMessage");
    QTest::addColumn<double>("dTicksPerUs");
    // Each half is written as a decimal string, and the message is SystemClock= followed by the
    // high half and then the low half, so 2.8 GHz joins 0 and 2800000000 as 02800000000.
    QTest::newRow("2.8 GHz") << quint64(2800000000) << "2800000000"
                             << "0"
                             << "SystemClock=02800000000" << 2800.0;
    // 5000000000 is 1 × 2^32 + 705032704, so the high key holds 1 and the low key 705032704; ticks
    // per microsecond is 5000000000 / 10^6 = 5000.
    QTest::newRow("5 GHz: above 32 bits") << quint64(5000000000) << "705032704"
                                          << "1"
                                          << "SystemClock=1705032704" << 5000.0;
}

void CTestTimebase::storeWritesKeysAndMessage() {
    QFETCH(quint64, nTicksPerSec);
    QFETCH(QString, strLow);
    QFETCH(QString, strHigh);
    QFETCH(QString, strMessage);
    QFETCH(double, dTicksPerUs);
    CScriptedHost host;
    {
        // The first view lives only in this block, so the profile and boxes are read after it is
        // gone and the next view starts from the profile alone.
        CZentapView view(host, &host);
        Seam(view).m_nTicksPerSec = nTicksPerSec;
        view.StoreCalibration();
    }
    QCOMPARE(host.GetProfile().GetProfileString(kSection, kLow), strLow);
    QCOMPARE(host.GetProfile().GetProfileString(kSection, kHigh), strHigh);
    QCOMPARE(host.BoxTexts(), QStringList{strMessage});
    QCOMPARE(host.m_boxes.at(0).nType, unsigned(MB_OK));

    // The next start loads what was stored.
    CZentapView next(host, &host);
    // The fresh view rebuilds both the 64-bit count and ticks per microsecond from the two keys.
    next.OnInitialUpdate();
    QCOMPARE(Seam(next).m_nTicksPerSec, nTicksPerSec);
    QCOMPARE(Seam(next).m_dTicksPerUs, dTicksPerUs);
}

void CTestTimebase::measurementRoundsDown() {
    CScriptedHost host;
    CZentapView view(host, &host);
    // 13999999999 ticks over five seconds is 2799999999.8 per second, expected as 2799999999;
    // 2799999999 / 10^6 is 2799.999999, expected as the whole number 2799.
    view.ApplyMeasurement(13999999999ull);
    QCOMPARE(Seam(view).m_nTicksPerSec, quint64(2799999999));
    QCOMPARE(Seam(view).m_dTicksPerUs, 2799.0);
}

void CTestTimebase::oneKeyLoadsNothingAndCalibrateMeasuresWithoutAsking() {
    CScriptedHost host;
    // Only the low key is stored, so loading finds no complete value and the constructor's
    // estimate must survive.
    host.GetProfile().WriteProfileString(kSection, kLow, QStringLiteral("2800000000"));
    CZentapView view(host, &host);
    const quint64 nEstimate = Seam(view).m_nTicksPerSec;
    // Both stamps are set to 42 first, so the checks below show OnInitialUpdate clears them to 0
    // rather than finding them 0.
    Seam(view).m_tickSendStart = Seam(view).m_tickRecvEnd = 42;
    view.OnInitialUpdate();
    QCOMPARE(Seam(view).m_nTicksPerSec, nEstimate);
    QCOMPARE(Seam(view).m_tickSendStart, quint64(0));
    QCOMPARE(Seam(view).m_tickRecvEnd, quint64(0));

    QSignalSpy finished(&view, &CZentapView::CalibrationFinished);
    int nTicksDuring = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&nTicksDuring] { ++nTicksDuring; });
    // The timer counts event-loop turns every 100 ms; more than ten during the measurement shows
    // the loop kept running for over a second while the thread measured.
    ticker.start(100);
    view.OnCommand(ID_CPU_TICK); // a real five-second measurement, on a thread of its own

    // As the command returns, the calibration is in progress and its command is greyed out.
    QVERIFY(Seam(view).m_bCalibrating);
    QVERIFY(!view.IsCommandEnabled(ID_CPU_TICK));
    // 15 s leaves room over the five-second measurement.
    QVERIFY(finished.wait(15000));
    // The loop went on meanwhile: a window stays drawn and a link stays served.
    QVERIFY(nTicksDuring > 10);
    // The signal's first argument true reports a completed measurement.
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    // No complete calibration was loaded, so there was no Recalculate question: the one box is the
    // result.
    QCOMPARE(host.m_boxes.size(), 1);
    const QString strHigh = host.GetProfile().GetProfileString(kSection, kHigh);
    const QString strLow = host.GetProfile().GetProfileString(kSection, kLow);
    QCOMPARE(host.m_boxes.at(0).strText, QStringLiteral("SystemClock=") + strHigh + strLow);
    // The stored halves recombine as high × 2^32 + low to the measured count, the same split the
    // data rows check.
    QCOMPARE((strHigh.toULongLong() << 32) + strLow.toULongLong(), Seam(view).m_nTicksPerSec);
    QCOMPARE(Seam(view).m_dTicksPerUs, TicksPerUs(Seam(view).m_nTicksPerSec));
    QVERIFY(Seam(view).m_dTicksPerUs >= 1);
    // The measurement's start and end stamps are kept, with the end after the start.
    QVERIFY(Seam(view).m_tickCalEnd > Seam(view).m_tickCalStart);
    QVERIFY(!Seam(view).m_bCalibrating);
}

void CTestTimebase::calibrateAsksAndNoChangesNothing() {
    CScriptedHost host;
    host.GetProfile().WriteProfileString(kSection, kLow, QStringLiteral("2800000000"));
    host.GetProfile().WriteProfileString(kSection, kHigh, QStringLiteral("0"));
    CZentapView view(host, &host);
    view.OnInitialUpdate();
    // The Recalculate question is answered No from the host's answer queue.
    host.m_boxAnswers.push_back(IDNO);

    view.OnCommand(ID_CPU_TICK);

    QCOMPARE(host.m_boxes.size(), 1);
    QCOMPARE(host.m_boxes.at(0).strText,
             QStringLiteral("Calculated CPU Tick already, Recalculate?"));
    QCOMPARE(host.m_boxes.at(0).nType, unsigned(MB_YESNO));
    QCOMPARE(Seam(view).m_nTicksPerSec, quint64(2800000000));
    QCOMPARE(Seam(view).m_dTicksPerUs, 2800.0);
    // A start stamp still at 0 shows no measurement began after the No.
    QCOMPARE(Seam(view).m_tickCalStart, quint64(0));
    QCOMPARE(host.GetProfile().GetProfileString(kSection, kLow), QStringLiteral("2800000000"));
    QCOMPARE(host.GetProfile().GetProfileString(kSection, kHigh), QStringLiteral("0"));
}

void CTestTimebase::runningSendRate_data() {
    QTest::addColumn<quint64>("tickStart");
    QTest::addColumn<quint64>("nElapsedTicks");
    QTest::addColumn<quint32>("nSent");
    QTest::addColumn<double>("dMbps");
    // At 2800 ticks per microsecond, 2800000000 ticks is one second; 1000000 bytes is 8000000
    // bits, and 8000000 / 2^20 = 7.62939453125, so a megabit here is 2^20 bits.
    QTest::newRow("1 000 000 bytes in one second")
        << quint64(123456789) << quint64(2800000000) << 1000000u << 7.62939453125;
    // Only the difference counts, also across the counter's wrap.
    QTest::newRow("across the counter's wrap") << std::numeric_limits<quint64>::max() - 1000000000
                                               << quint64(2800000000) << 1000000u << 7.62939453125;
    // Half the ticks doubles the rate to 15.2587890625.
    QTest::newRow("half a second")
        << quint64(0) << quint64(1400000000) << 1000000u << 15.2587890625;
    // From 512 MiB on, the bit count no longer fits in 32 bits.
    QTest::newRow("512 MiB in one second")
        << quint64(0) << quint64(2800000000) << (1u << 29) << 4096.0;
    // 600 MiB is 600 × 2^20 bytes, so 600 × 8 = 4800 Mbps in one second.
    QTest::newRow("600 MiB in one second")
        << quint64(0) << quint64(2800000000) << 600u * 1048576u << 4800.0;
    // 2^31 bytes over 5600000000 ticks, two seconds: 2^34 bits / 2^20 / 2 = 8192.
    QTest::newRow("2 GiB in two seconds")
        << quint64(0) << quint64(5600000000) << (1u << 31) << 8192.0;
    // The largest 32-bit byte count: (2^32 − 1) × 8 / 2^20 / 4 = 8192 − 2^-19, about
    // 8191.99999809265, which only a bit count wider than 32 bits gives.
    QTest::newRow("4 GiB - 1 in four seconds")
        << quint64(0) << quint64(11200000000) << 4294967295u << 8191.99999809265;
}

void CTestTimebase::runningSendRate() {
    QFETCH(quint64, tickStart);
    QFETCH(quint64, nElapsedTicks);
    QFETCH(quint32, nSent);
    QFETCH(double, dMbps);
    CScriptedHost host;
    CZentapView view(host, &host);
    Seam(view).m_dTicksPerUs = 2800;
    Seam(view).m_tickSendStart = tickStart;
    Seam(view).m_nSent = nSent;
    // The tick passed is the current stamp; the rate comes from its distance to m_tickSendStart
    // and from m_nSent.
    QCOMPARE(view.RunningSendRate(tickStart + nElapsedTicks), dMbps);
    QVERIFY(view.RunningSendRate(tickStart + nElapsedTicks) > 0);
    // The round report's throughput comes to the same figure.
    Seam(view).m_nFileSize = nSent;
    QCOMPARE(
        Mbps(Seam(view).m_nFileSize, view.SecondsBetween(tickStart, tickStart + nElapsedTicks)),
        dMbps);
}

void CTestTimebase::shortTransferHasATrueFigure() {
    CScriptedHost host;
    CZentapView view(host, &host);
    Seam(view).m_dTicksPerUs = 2800;
    // 28 000 ticks: ten microseconds, well inside one mega-tick.
    QCOMPARE(view.SecondsBetween(5000000000000, 5000000028000), 1e-5);
    // 1000 bytes over 10 µs still gives a finite rate.
    QVERIFY(std::isfinite(Mbps(1000, view.SecondsBetween(5000000000000, 5000000028000))));
    // Stamps out of order are no span, and a span of nothing has no rate.
    QCOMPARE(view.SecondsBetween(5000000028000, 5000000000000), 0.0);
    QCOMPARE(Mbps(1000, 0.0), 0.0);
}

void CTestTimebase::progressPercent_data() {
    QTest::addColumn<quint32>("nSent");
    QTest::addColumn<quint32>("nFileSize");
    QTest::addColumn<unsigned>("nPercent");
    // 1460 × 100 / 10000 = 14.6, expected as 14: the percent is truncated.
    QTest::newRow("1460 of 10000") << 1460u << 10000u << 14u;
    QTest::newRow("999 of 1000 truncates") << 999u << 1000u << 99u;
    QTest::newRow("all sent") << 3000u << 3000u << 100u;
    // 4294967294 × 100 overflows 32 bits; the expected 99 needs the product formed in a wider
    // type.
    QTest::newRow("no 32-bit overflow") << 4294967294u << 4294967295u << 99u;
    // A file of no bytes counts as fully sent.
    QTest::newRow("empty file does not divide") << 0u << 0u << 100u;
}

void CTestTimebase::progressPercent() {
    QFETCH(quint32, nSent);
    QFETCH(quint32, nFileSize);
    QFETCH(unsigned, nPercent);
    CScriptedHost host;
    CZentapView view(host, &host);
    Seam(view).m_nSent = nSent;
    Seam(view).m_nFileSize = nFileSize;
    QCOMPARE(view.ProgressPercent(), nPercent);
}

void CTestTimebase::arrivalTick_data() {
    QTest::addColumn<quint64>("tickRun");
    QTest::addColumn<qint64>("nAgeNs");
    QTest::addColumn<quint64>("tickLatest");
    QTest::addColumn<quint64>("nTicksPerSec");
    QTest::addColumn<quint64>("tickArrival");
    // The rows use a 1 GHz counter, a run stamp of 500 s worth of ticks, and a handler stamp 2000
    // ticks before it.
    constexpr quint64 kGHz = 1000000000;
    constexpr quint64 kRun = 500 * kGHz;
    constexpr quint64 kHandler = kRun - 2000;
    // Arrival is the run stamp less the age in ticks: 300000 ns at 1 GHz is 300000 ticks, before
    // the handler's stamp, so it is kept.
    QTest::newRow("stamped before the handler")
        << kRun << qint64(300000) << kHandler << kGHz << kRun - 300000;
    // 1000 ns at 3 GHz is 3000 ticks back from the run stamp.
    QTest::newRow("the age is counted at the counter's rate")
        << kRun << qint64(1000) << kRun << 3 * kGHz << kRun - 3000;
    // A negative age means no stamp, and the handler's tick is used.
    QTest::newRow("no stamp") << kRun << qint64(-1) << kHandler << kGHz << kHandler;
    // A rate of 0 cannot convert the age, so the handler's tick is used.
    QTest::newRow("no rate") << kRun << qint64(300000) << kHandler << quint64(0) << kHandler;
    // The real-time clock stepped between the stamp and its reading.
    QTest::newRow("stamped after the handler began")
        << kRun << qint64(1000) << kHandler << kGHz << kHandler;
    // 6000 ns is 6000 ticks, more than the run stamp of 5000; subtracting would go below zero, so
    // the handler's tick 4000 is used.
    QTest::newRow("older than the counter")
        << quint64(5000) << qint64(6000) << quint64(4000) << kGHz << quint64(4000);
    // An age of 61 s is refused and 59 s below is accepted: the limit lies between them.
    QTest::newRow("a minute before the handler")
        << kRun << qint64(61 * kGHz) << kHandler << kGHz << kHandler;
    QTest::newRow("under a minute before the handler")
        << kRun << qint64(59 * kGHz) << kHandler << kGHz << kRun - 59 * kGHz;
}

void CTestTimebase::arrivalTick() {
    QFETCH(quint64, tickRun);
    QFETCH(qint64, nAgeNs);
    QFETCH(quint64, tickLatest);
    QFETCH(quint64, nTicksPerSec);
    QFETCH(quint64, tickArrival);
    QCOMPARE(ArrivalTick(tickRun, nAgeNs, tickLatest, nTicksPerSec), tickArrival);
}

QTEST_GUILESS_MAIN(CTestTimebase)
#include "tst_timebase.moc"
