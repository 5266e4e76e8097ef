#include "engine/ping_match.h"

#include <QTest>

namespace {

// One step of a ping: a send (first of its round, or again), or a reply at a tick.
struct CStep {
    enum EKind { Send, Resend, Reply } nKind;
    quint64 tick;
};

// What each reply was taken for: its kind and, for a timed answer, its round trip in ticks.
struct CHeard {
    CPingMatch::EReply nKind;
    qint64 nRttTicks; // -1: not timed
    bool operator==(const CHeard&) const = default;
};

constexpr quint64 kHorizon = 1000;

} // namespace

Q_DECLARE_METATYPE(QList<CStep>)
Q_DECLARE_METATYPE(QList<CHeard>)

// Which send a reply answers when every datagram carries the same pattern: only a reply that
// one send alone can explain is timed, and later replies are late or duplicates.
class CTestPingMatch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void repliesAreMatched_data();
    void repliesAreMatched();
};

void CTestPingMatch::repliesAreMatched_data() {
    QTest::addColumn<QList<CStep>>("steps");
    QTest::addColumn<QList<CHeard>>("heard");
    using E = CPingMatch::EReply;
    QTest::newRow("one send, one reply")
        << QList<CStep>{{CStep::Send, 100}, {CStep::Reply, 130}} << QList<CHeard>{{E::Answer, 30}};
    QTest::newRow("a second reply is a duplicate")
        << QList<CStep>{{CStep::Send, 100}, {CStep::Reply, 130}, {CStep::Reply, 131}}
        << QList<CHeard>{{E::Answer, 30}, {E::Duplicate, -1}};
    // Either send may have caused the reply: no round trip, and the other may still answer.
    QTest::newRow("a resent datagram's replies")
        << QList<CStep>{{CStep::Send, 100},
                        {CStep::Resend, 400},
                        {CStep::Reply, 410},
                        {CStep::Reply, 450},
                        {CStep::Reply, 460}}
        << QList<CHeard>{{E::Answer, -1}, {E::Late, -1}, {E::Duplicate, -1}};
    // The first send's reply comes in the next round: that round's first reply is ambiguous.
    QTest::newRow("an earlier round's reply still owed")
        << QList<CStep>{{CStep::Send, 100}, {CStep::Resend, 400}, {CStep::Reply, 410},
                        {CStep::Send, 600}, {CStep::Reply, 620},  {CStep::Reply, 640}}
        << QList<CHeard>{{E::Answer, -1}, {E::Answer, -1}, {E::Late, -1}};
    // A send older than the horizon owes nothing: the next round is timed again.
    QTest::newRow("an owed reply given up after the horizon")
        << QList<CStep>{{CStep::Send, 100},  {CStep::Resend, 400}, {CStep::Reply, 410},
                        {CStep::Send, 2000}, {CStep::Reply, 2020}, {CStep::Reply, 2040}}
        << QList<CHeard>{{E::Answer, -1}, {E::Answer, 20}, {E::Duplicate, -1}};
    QTest::newRow("a reply before any send")
        << QList<CStep>{{CStep::Reply, 50}, {CStep::Send, 100}, {CStep::Reply, 125}}
        << QList<CHeard>{{E::Duplicate, -1}, {E::Answer, 25}};
}

void CTestPingMatch::repliesAreMatched() {
    QFETCH(QList<CStep>, steps);
    QFETCH(QList<CHeard>, heard);
    CPingMatch match;
    QList<CHeard> got;
    for (const CStep& step : steps) {
        if (step.nKind == CStep::Reply) {
            const CPingMatch::CReply reply = match.Reply(step.tick, kHorizon);
            got.append({reply.nKind, reply.nRttTicks ? qint64(*reply.nRttTicks) : -1});
        } else {
            match.Sent(step.tick, step.nKind == CStep::Resend);
        }
    }
    QCOMPARE(got, heard);
}

QTEST_GUILESS_MAIN(CTestPingMatch)
#include "tst_ping_match.moc"
