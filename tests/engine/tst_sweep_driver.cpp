/*
 * Tests the sweep driver's per-size decisions against real UDP echoes. CViewRunner adapts a
 * CZentapView to the CSweepSizeRunner interface. The driver calls RunSize, and the runner arms a
 * generated payload and a file test of Plan().nRounds rounds. Each RoundFinished outcome is
 * gathered into one record for the size, and once the view's state settles the runner hands that
 * record back through SizeEnded. SetDriver has to come before StartSweep, because RunSize and
 * EndIfOver go through the driver pointer. The data-driven test checks rows, limit text and
 * truncation for three devices; the second test checks that a stop before any echo names no limit.
 */
#include "echo_steps.h"
#include "engine/generated_payload.h"
#include "engine/session_record.h"
#include "engine/session_recorder.h"
#include "engine/sweep_driver.h"
#include "engine/sweep_plan.h"
#include "engine/zentap_view.h"
#include "peer_script.h"
#include "scripted_host.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The rounds of each size on one view, by its typed commands, as a face without dialogs runs
// them: the driver's decisions meet real echoes.
class CViewRunner : public QObject, public CSweepSizeRunner {
public:
    // Rounds are recorded only while a size is running, so an outcome the view reports outside
    // RunSize..EndIfOver never lands in a size's record; each is paired with the recorder's start
    // time for the view's round.
    CViewRunner(CZentapView& view, const CPeerAddress& peer) : m_view(view), m_peer(peer) {
        connect(&view, &CZentapView::RoundFinished, this, [this](const CRoundOutcome& outcome) {
            if (m_bRunning)
                m_size.AddRound(outcome, CSessionRecorder::RoundStart(m_view));
        });
        connect(&view, &CZentapView::StateChanged, this, [this] {
            // Queued, so EndIfOver reads State() and IsSeriesArmed() after the handler that
            // emitted StateChanged has returned, not in the middle of the view's update.
            QMetaObject::invokeMethod(this, &CViewRunner::EndIfOver, Qt::QueuedConnection);
        });
    }
    // Not owned; must outlive the runner's use, and must be set before the first RunSize or
    // StateChanged, which both dereference it.
    void SetDriver(CSweepDriver& driver) { m_pDriver = &driver; }

    // Returns an empty string once the rounds are started, or "no payload" when the view refuses
    // the generated payload, in which case nothing is cleared or armed. The record is cleared
    // first so EchoedInSize and SizeEnded cover this size alone.
    QString RunSize(quint32 nSize) override {
        CPayloadSpec spec;
        spec.nBytes = SweepRoundBytes(false, nSize);
        if (!m_view.UseGeneratedPayload(spec))
            return QStringLiteral("no payload");
        m_view.SetDatagramSize(nSize);
        m_size.Clear();
        m_bRunning = true;
        m_view.RunFileTest(false, m_peer, m_pDriver->Plan().nRounds);
        return QString();
    }
    void StopSize(bool bNow) override {
        // With bNow, a second Stop follows only when a round is still pending after the first.
        m_view.Stop();
        if (bNow && m_view.State().m_bRoundPending)
            m_view.Stop();
    }
    quint64 EchoedInSize() const override {
        // Echoed bytes so far: the pending round's receive offset plus every finished round's
        // nEchoed. With two finished rounds of 2000 echoed bytes and one pending at offset 500,
        // the result is 4500.
        quint64 nEchoed = m_view.State().m_bRoundPending ? m_view.State().m_nRecvOffset : 0;
        for (const CRoundEntry& round : m_size.Rounds())
            nEchoed += round.nEchoed;
        return nEchoed;
    }

private:
    void EndIfOver() {
        // A size is over only when it was running, no series is armed and no round is pending; any
        // other StateChanged is ignored.
        if (!m_bRunning || m_view.IsSeriesArmed() || m_view.State().m_bRoundPending)
            return;
        // Cleared before SizeEnded: if the driver starts the next size from inside that call,
        // clearing afterwards would wipe the flag RunSize just set, and a repeated StateChanged
        // could report the same size twice.
        m_bRunning = false;
        m_pDriver->SizeEnded(m_size, QString(), QString());
    }

    CZentapView& m_view;
    CPeerAddress m_peer;
    CSweepDriver* m_pDriver = nullptr;
    // Holds the rounds of the current size only; RunSize clears it.
    CSessionRecord m_size{CSessionRecord::kUnbounded};
    bool m_bRunning = false;
};

// One row the driver is expected to produce, compared by size, verified rounds and the start of
// its problem text.
struct CExpectedRow {
    quint32 nSize = 0;
    int nVerified = 0;
    QString strProblem; // its start; empty: none
};

} // namespace

// Registered so the data table can carry a list of expected rows as a column.
Q_DECLARE_METATYPE(QList<CExpectedRow>)

// The sweep's own decisions over UDP against devices that echo every datagram, drop those
// past a size, or cut them: which sizes run, which are skipped after a single datagram, and
// the largest datagram the device is said to echo.
class CTestSweepDriver : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void udpSweepFindsTheLimit_data();
    void udpSweepFindsTheLimit();
    void stopBeforeAnEchoFindsNoLimit();
};

void CTestSweepDriver::udpSweepFindsTheLimit_data() {
    QTest::addColumn<QStringList>("peer"); // the script's mode; empty: the built-in device
    QTest::addColumn<QList<quint32>>("sizes");
    QTest::addColumn<QList<CExpectedRow>>("rows");
    QTest::addColumn<QString>("strLimit");
    QTest::addColumn<quint32>("nTruncatesTo");
    // With every datagram echoed, each size verifies both rounds, no size has a problem, and no
    // limit is named.
    QTest::newRow("every datagram echoed")
        << QStringList() << QList<quint32>{1000, 3000, 65507}
        << QList<CExpectedRow>{{1000, 2, {}}, {3000, 2, {}}, {65507, 2, {}}} << QString() << 0u;
    // A size past the limit waits for its first echo in vain; the larger ones after it are
    // skipped on a single datagram, a smaller one still runs.
    QTest::newRow("datagrams past 2000 bytes dropped")
        << QStringList{"udp-limit", "2000", "drop"}
        << QList<quint32>{1000, 2000, 2001, 4000, 1500, 8000}
        << QList<CExpectedRow>{{1000, 2, {}},
                               {2000, 2, {}},
                               {2001, 0, "no datagram of 2001 bytes was echoed"},
                               {4000, 0, "skipped: a single datagram of 4000 bytes got no echo"},
                               {1500, 2, {}},
                               {8000, 0, "skipped: a single datagram of 8000 bytes got no echo"}}
        << "the device echoes datagrams of up to 2000 bytes" << 0u;
    // As inetd's echo cuts them: named as cut, not as wrong bytes.
    QTest::newRow("datagrams cut to 2048 bytes")
        << QStringList{"udp-limit", "2048", "cut"} << QList<quint32>{1000, 2048, 2049, 4096}
        << QList<
               CExpectedRow>{{1000, 2, {}},
                             {2048, 2, {}},
                             {2049, 0, "datagrams of 2049 bytes come back truncated to 2048 bytes"},
                             {4096, 0,
                              "skipped: datagrams of 4096 bytes come back truncated to 2048 bytes"}}
        << "the device echoes datagrams of up to 2048 bytes" << 2048u;
}

// Starts the built-in echo device when the row's peer list is empty, otherwise the peer script
// with those arguments; a port of 0 means it failed to start.
void CTestSweepDriver::udpSweepFindsTheLimit() {
    QFETCH(QStringList, peer);
    QFETCH(QList<quint32>, sizes);
    QFETCH(QList<CExpectedRow>, rows);
    QFETCH(QString, strLimit);
    QFETCH(quint32, nTruncatesTo);
    CEchoDevice device;
    CPeerScript script;
    const quint16 nPort = peer.isEmpty() ? StartEcho(device, false)
                                         : script.Start(QStringLiteral(ZENTAP_PEER_SCRIPT), peer);
    QVERIFY2(nPort != 0, qPrintable(script.ErrorString()));
    CScriptedHost host;
    CZentapView view(host, &host);
    CViewRunner runner(view, CPeerAddress{QStringLiteral("127.0.0.1"), nPort});
    // The driver and the runner point at each other: the driver is built on the runner, then
    // handed back to it.
    CSweepDriver driver(runner);
    runner.SetDriver(driver);
    QSignalSpy finished(&driver, &CSweepDriver::Finished);
    CSweepPlan plan;
    plan.bTcp = false;
    plan.sizes = sizes;
    plan.nRounds = 2;
    plan.strUdpHost = QStringLiteral("127.0.0.1");
    plan.nUdpPort = nPort;
    // Bounds how long a size waits for its first echo, which keeps the dropped and cut rows within
    // the wait below.
    plan.nNoEchoWaitMs = 1000;
    driver.StartSweep(plan);
    QVERIFY(finished.wait(60000));
    // An empty first argument of Finished means the sweep ran all its sizes.
    QCOMPARE(finished.first().at(0).toString(), QString());
    QCOMPARE(driver.Rows().size(), size_t(rows.size()));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const CSweepRow& row = driver.Rows()[size_t(i)];
        QCOMPARE(row.nSize, rows[i].nSize);
        QCOMPARE(row.nVerified, rows[i].nVerified);
        // Problem texts are matched by prefix, since the driver's text goes on past what the row
        // names.
        QVERIFY2(rows[i].strProblem.isEmpty() ? row.strProblem.isEmpty()
                                              : row.strProblem.startsWith(rows[i].strProblem),
                 qPrintable(QString::number(row.nSize) + ": " + row.strProblem));
        // A skipped size sent one datagram, not its rounds.
        QCOMPARE(row.strSkipped.isEmpty(), !row.strProblem.startsWith(QLatin1String("skipped")));
    }
    QCOMPARE(driver.LimitText(), strLimit);
    QCOMPARE(driver.LimitFound(), !strLimit.isEmpty());
    QCOMPARE(driver.TruncatesTo(), nTruncatesTo);
    // After the sweep, the view must hold no round or series.
    QVERIFY(!view.IsBusy());
}

// A size the user stopped before its echo came says nothing of the device's limit.
void CTestSweepDriver::stopBeforeAnEchoFindsNoLimit() {
    CEchoDevice device;
    CEchoFaults silent;
    silent.bSilent = true;
    // A silent device takes datagrams but never echoes them, so the sweep cannot get past its
    // first round.
    const quint16 nPort = StartEcho(device, false, silent);
    QVERIFY(nPort != 0);
    CScriptedHost host;
    CZentapView view(host, &host);
    CViewRunner runner(view, CPeerAddress{QStringLiteral("127.0.0.1"), nPort});
    CSweepDriver driver(runner);
    runner.SetDriver(driver);
    QSignalSpy finished(&driver, &CSweepDriver::Finished);
    CSweepPlan plan;
    plan.bTcp = false;
    plan.sizes = {100, 200};
    plan.nRounds = 1;
    plan.strUdpHost = QStringLiteral("127.0.0.1");
    plan.nUdpPort = nPort;
    driver.StartSweep(plan);
    // Stopping once a datagram has reached the device puts the stop after the send but before any
    // echo could come.
    QTRY_VERIFY(device.DatagramsReceived() > 0);
    driver.Stop(true);
    QVERIFY(finished.wait(10000));
    // Size 200 never ran: only the row of size 100 exists, and its zero verified rounds leave the
    // limit unknown.
    QCOMPARE(finished.first().at(0).toString(), QStringLiteral("stopped after 1 of 2 sizes"));
    QCOMPARE(driver.Rows().size(), size_t(1));
    QCOMPARE(driver.Rows().front().strProblem, QStringLiteral("stopped after 0 of 1 rounds"));
    QVERIFY(!driver.LimitFound());
    QVERIFY(driver.LimitText().isEmpty());
}

QTEST_MAIN(CTestSweepDriver)
#include "tst_sweep_driver.moc"
