/*
 * Table-driven checks that which commands the view enables follows its state flags. Each row
 * states a CRuleState, and Apply writes it into the view through Seam without running any command.
 * The first test then checks the phase the view reports and the enabled flag of each of the
 * fifteen commands against the row. It also requires every disabled command, when chosen anyway,
 * to emit TestRefused. The second test chooses one command per state and counts the scripted
 * host's dialog requests to tell whether the command actually ran.
 */
#include "engine/zentap_view.h"
#include "scripted_host.h"
#include "view_test_seam.h"

#include <QHash>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

// The fields the command rules read.
struct CRuleState {
    // Rows build states with positional brace initialisers, so field order is part of every row:
    // CRuleState{true, true, false, true} means TCP mode, connected, not listening, sending.
    // Inserting or reordering a field silently changes what every row means.
    bool bTcpMode = false;
    bool bConnected = false;
    bool bListening = false;
    bool bSending = false;
    bool bPatternTest = false;
    bool bInfinite = false;
    // Rounds left in a repeat series; a row that sets 3 here offers Stop where the same state with
    // 0 does not.
    qint32 nRepeatLeft = 0;
    bool bUdpPeerSet = false;
    bool bRoundPending = false; // a round of the current transport waits for its echo
    quint32 nPatternOwed = 0;   // TCP pattern bytes still to come back
    bool bCalibrating = false;
};

// Only flags are set, so no socket, timer, dialog or thread stands behind the state being tested.
void Apply(CZentapView& view, const CRuleState& state) {
    Seam(view).m_bTcpMode = state.bTcpMode;
    Seam(view).m_bConnected = state.bConnected;
    Seam(view).m_bListening = state.bListening;
    Seam(view).m_bSending = state.bSending;
    Seam(view).m_bPatternTest = state.bPatternTest;
    Seam(view).m_bInfinite = state.bInfinite;
    Seam(view).m_nRepeatLeft = state.nRepeatLeft;
    Seam(view).m_bUdpPeerSet = state.bUdpPeerSet;
    Seam(view).m_bRoundPending = state.bRoundPending;
    // The pending round's transport is not a field of its own but follows bTcpMode, so a pending
    // round in a UDP-mode state counts as a UDP round.
    Seam(view).m_bRoundTcp = state.bTcpMode;
    // A nonzero value, such as 100 in the pattern-echo row, stands for TCP pattern bytes not yet
    // echoed.
    Seam(view).m_nTcpPatternSize = state.nPatternOwed;
    Seam(view).m_bCalibrating = state.bCalibrating;
}

// Both tests loop over this list and the first requires HasCommand for each entry, so a command
// missing from the list is never checked.
const QList<unsigned> kAllCommands = {
    ID_FILE_OPEN,     ID_CPU_TICK,        ID_TCP_LISTEN,      ID_TCP_CONNECT,   ID_TCP_SEND,
    ID_TCP_CLOSE,     ID_UDP_OPEN,        ID_UDP_SEND,        ID_UDP_CLOSE,     ID_TCP_FILE_TEST,
    ID_UDP_FILE_TEST, ID_TCP_REPEAT_TEST, ID_UDP_REPEAT_TEST, ID_INFINITE_TEST, ID_STOP_TEST};

// Rows where UDP is not busy add this whole group to their enabled list.
const QList<unsigned> kUdpCommands = {ID_UDP_OPEN, ID_UDP_SEND, ID_UDP_FILE_TEST,
                                      ID_UDP_REPEAT_TEST};

// Every command these tests choose starts by asking the user something, so a sum above zero means
// the command got past its enabled check.
int DialogsAsked(const CScriptedHost& host) {
    return host.m_nPortAsked + host.m_nPeerAsked + host.m_nSendDataAsked + host.m_nCountAsked +
           host.m_nFileAsked;
}

} // namespace

// Lets CRuleState be used as a QTest data column.
Q_DECLARE_METATYPE(CRuleState)

class CTestCommandRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void enabledCommandsFollowState_data();
    void enabledCommandsFollowState();
    void disabledCommandNotCarriedOut_data();
    void disabledCommandNotCarriedOut();
};

// Points QStandardPaths at test locations so the view does not touch the user's real settings or
// data.
void CTestCommandRules::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
}

// Each row names a state and lists the commands enabled in it; every command in kAllCommands that
// is not listed must be disabled.
void CTestCommandRules::enabledCommandsFollowState_data() {
    QTest::addColumn<CRuleState>("state");
    QTest::addColumn<QList<unsigned>>("enabled");

    // These two appear only in rows where no transfer, echo, ping or calibration is running.
    const QList<unsigned> idleAlways = {ID_FILE_OPEN, ID_CPU_TICK};
    QTest::newRow("fresh, UDP current")
        << CRuleState{}
        << kUdpCommands + idleAlways +
               QList<unsigned>{ID_UDP_CLOSE, ID_INFINITE_TEST, ID_TCP_LISTEN, ID_TCP_CONNECT};
    // TCP mode, not connected, listening.
    QTest::newRow("TCP listening")
        << CRuleState{true, false, true}
        << kUdpCommands + idleAlways + QList<unsigned>{ID_TCP_CLOSE, ID_INFINITE_TEST};
    QTest::newRow("TCP connected, idle")
        << CRuleState{true, true}
        << kUdpCommands + idleAlways +
               QList<unsigned>{ID_TCP_CLOSE, ID_INFINITE_TEST, ID_TCP_FILE_TEST, ID_TCP_REPEAT_TEST,
                               ID_TCP_SEND};
    QTest::newRow("TCP accepted while listening")
        << CRuleState{true, true, true}
        << kUdpCommands + idleAlways +
               QList<unsigned>{ID_TCP_CLOSE, ID_INFINITE_TEST, ID_TCP_FILE_TEST, ID_TCP_REPEAT_TEST,
                               ID_TCP_SEND};
    // A TCP transfer leaves the UDP side free to take over.
    QTest::newRow("TCP transfer") << CRuleState{true, true, false, true}
                                  << kUdpCommands + QList<unsigned>{ID_TCP_CLOSE};
    // Same as the row above except nRepeatLeft is 3, and that count left is what adds Stop.
    QTest::newRow("TCP transfer of a count of 3")
        << CRuleState{true, true, false, true, false, false, 3}
        << kUdpCommands + QList<unsigned>{ID_TCP_CLOSE, ID_STOP_TEST};
    // A series waiting for its next round keeps its file and clock.
    QTest::newRow("TCP infinite test between rounds' send and echo")
        << CRuleState{true, true, false, false, false, true}
        << kUdpCommands +
               QList<unsigned>{ID_TCP_CLOSE, ID_TCP_FILE_TEST, ID_TCP_REPEAT_TEST, ID_STOP_TEST};
    // Test commands chosen now start when the echo ends; Stop ends the echo itself.
    QTest::newRow("TCP echo pending, nothing armed")
        << CRuleState{true, true, false, false, false, false, 0, false, true}
        << kUdpCommands + QList<unsigned>{ID_TCP_CLOSE, ID_TCP_FILE_TEST, ID_TCP_REPEAT_TEST,
                                          ID_INFINITE_TEST, ID_STOP_TEST};
    // UDP mode and sending: every UDP command except Close is greyed, as are File > Open and CPU
    // tick.
    QTest::newRow("UDP transfer") << CRuleState{false, false, false, true}
                                  << QList<unsigned>{ID_UDP_CLOSE};
    QTest::newRow("UDP transfer, TCP still connected")
        << CRuleState{false, true, false, true}
        << QList<unsigned>{ID_UDP_CLOSE, ID_TCP_CLOSE, ID_TCP_REPEAT_TEST};
    QTest::newRow("UDP infinite test") << CRuleState{false, false, false, true, false, true}
                                       << QList<unsigned>{ID_UDP_CLOSE, ID_STOP_TEST};
    // A running ping keeps the file: File > Open would turn its echoes into a file round's.
    // Stop ends it, as UDP > Close does.
    QTest::newRow("UDP ping") << CRuleState{false, false, false, false, true, false, 0, true}
                              << kUdpCommands + QList<unsigned>{ID_UDP_CLOSE, ID_TCP_LISTEN,
                                                                ID_TCP_CONNECT, ID_STOP_TEST};
    // While a pattern test is set, only a count left offers Stop.
    QTest::newRow("TCP pattern test with infinite set")
        << CRuleState{true, true, false, false, true, true}
        << kUdpCommands + idleAlways +
               QList<unsigned>{ID_TCP_CLOSE, ID_TCP_FILE_TEST, ID_TCP_REPEAT_TEST, ID_TCP_SEND};
    // A pattern test with 2 rounds left offers Stop but not Send, unlike the infinite row above.
    QTest::newRow("TCP pattern test with a count left")
        << CRuleState{true, true, false, false, true, false, 2}
        << kUdpCommands +
               QList<unsigned>{ID_TCP_CLOSE, ID_TCP_FILE_TEST, ID_TCP_REPEAT_TEST, ID_STOP_TEST};
    // Its echo would be taken for a file round's: only Stop or Close end it.
    QTest::newRow("TCP pattern echo owed")
        << CRuleState{true, true, false, false, true, false, 0, false, false, 100}
        << kUdpCommands + QList<unsigned>{ID_TCP_CLOSE, ID_STOP_TEST};
    // The eleventh field, bCalibrating, is the only flag set.
    QTest::newRow("CPU tick being measured")
        << CRuleState{false, false, false, false, false, false, 0, false, false, 0, true}
        << kUdpCommands + QList<unsigned>{ID_UDP_CLOSE, ID_TCP_LISTEN, ID_TCP_CONNECT};
}

void CTestCommandRules::enabledCommandsFollowState() {
    QFETCH(CRuleState, state);
    QFETCH(QList<unsigned>, enabled);
    CScriptedHost host;
    CZentapView view(host, &host);
    Apply(view, state);

    // Each state is one phase of the tester; the rules above are what each phase allows.
    using P = CZentapView::EPhase;
    // Keys must match the newRow tags exactly; a renamed row fails at the contains check below
    // rather than comparing against a default phase.
    const QHash<QString, P> phases{
        {"fresh, UDP current", P::Idle},
        {"TCP listening", P::Linked},
        {"TCP connected, idle", P::Linked},
        {"TCP accepted while listening", P::Linked},
        {"TCP transfer", P::RoundSending},
        {"TCP transfer of a count of 3", P::RoundSending},
        {"TCP infinite test between rounds' send and echo", P::SeriesArmed},
        {"TCP echo pending, nothing armed", P::EchoPending},
        {"UDP transfer", P::RoundSending},
        {"UDP transfer, TCP still connected", P::RoundSending},
        {"UDP infinite test", P::RoundSending},
        {"UDP ping", P::Ping},
        {"TCP pattern test with infinite set", P::Linked},
        {"TCP pattern test with a count left", P::SeriesArmed},
        {"TCP pattern echo owed", P::PatternOwed},
        {"CPU tick being measured", P::Calibrating}};
    const QString strRow = QString::fromLatin1(QTest::currentDataTag());
    QVERIFY2(phases.contains(strRow), qPrintable(strRow));
    QCOMPARE(int(view.Phase()), int(phases.value(strRow)));
    for (unsigned nID : kAllCommands) {
        QVERIFY(view.HasCommand(nID));
        QVERIFY2(view.IsCommandEnabled(nID) == enabled.contains(nID),
                 qPrintable(QStringLiteral("command %1 should be %2")
                                .arg(nID)
                                .arg(enabled.contains(nID) ? "enabled" : "disabled")));
    }
    // A command chosen while it is greyed (a key, a script) says why it does not run.
    QSignalSpy refused(&view, &CZentapView::TestRefused);
    // With refused.last() used for the check, a later command that emits nothing leaves the
    // previous command's id there, so the id comparison catches it.
    for (unsigned nID : kAllCommands) {
        if (enabled.contains(nID))
            continue;
        view.OnCommand(nID);
        QVERIFY(!refused.isEmpty());
        QCOMPARE(refused.last().at(0).toUInt(), nID);
        QVERIFY(!refused.last().at(1).toString().isEmpty());
    }
    Seam(view).m_bCalibrating = false; // no measuring thread runs in this table
}

// Each row pairs a state with a command and says whether that command runs in that state.
void CTestCommandRules::disabledCommandNotCarriedOut_data() {
    QTest::addColumn<CRuleState>("state");
    QTest::addColumn<unsigned>("nCommand");
    QTest::addColumn<bool>("bRuns");
    const CRuleState udpTransfer{false, false, false, true};
    const CRuleState tcpTransfer{true, true, false, true};
    QTest::newRow("UDP file test during UDP transfer")
        << udpTransfer << unsigned(ID_UDP_FILE_TEST) << false;
    // Runs because a TCP transfer leaves the UDP side free, matching the enabled list of the "TCP
    // transfer" row.
    QTest::newRow("UDP file test during TCP transfer")
        << tcpTransfer << unsigned(ID_UDP_FILE_TEST) << true;
    QTest::newRow("open file during TCP transfer")
        << tcpTransfer << unsigned(ID_FILE_OPEN) << false;
    QTest::newRow("open file when idle") << CRuleState{} << unsigned(ID_FILE_OPEN) << true;
    QTest::newRow("TCP repeat test unconnected")
        << CRuleState{} << unsigned(ID_TCP_REPEAT_TEST) << false;
    QTest::newRow("TCP repeat test connected")
        << CRuleState{true, true} << unsigned(ID_TCP_REPEAT_TEST) << true;
}

void CTestCommandRules::disabledCommandNotCarriedOut() {
    QFETCH(CRuleState, state);
    QFETCH(unsigned, nCommand);
    QFETCH(bool, bRuns);
    CScriptedHost host;
    CZentapView view(host, &host);
    Apply(view, state);

    // Chosen directly, as a key or script would, regardless of whether it is greyed.
    view.OnCommand(nCommand);

    // Every one of these commands starts by asking the user something.
    QCOMPARE(DialogsAsked(host) > 0, bRuns);
    // A refused command must also leave the sending flag exactly as Apply set it.
    if (!bRuns)
        QCOMPARE(Seam(view).m_bSending, state.bSending);
}

QTEST_GUILESS_MAIN(CTestCommandRules)
#include "tst_command_rules.moc"
