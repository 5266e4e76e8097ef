#pragma once

#include "test_plan.h"
#include "zentap_view.h"

#include <QJsonObject>
#include <QStringList>
#include <vector>

// How one echo ended: every byte back and right, or why not.
enum class EEchoVerdict { Verified, Mismatched, TooLong, TooShort, Incomplete };

// The only place an echo is judged: the faces' verdicts and exit statuses all come from here.
EEchoVerdict JudgeEcho(bool bFinished, quint64 nMismatches, quint64 nEchoed, quint64 nExpected);
QString VerdictName(EEchoVerdict nVerdict);

// Details kept per round or pattern: enough to find the fault, bounded whatever the echo does.
constexpr qsizetype kMaxMismatchDetails = 100;

// Mismatching chunks (TCP reads, UDP datagrams) of one echo: the exact count, the first few.
struct CMismatchSummary {
    quint64 nCount = 0;
    std::vector<CEchoMismatch> first;

    static CMismatchSummary Of(const std::vector<CEchoMismatch>& all);
};

// One file round: the figures of its report and the mismatches found in it. A round still in
// flight when the run ended is kept too, with what had come back by then.
struct CRoundRecord {
    int nRound = 0;
    quint32 nSent = 0;
    quint32 nEchoed = 0;
    double dSendSec = 0;
    double dSendMbps = 0;
    double dRecvSec = 0;
    double dRecvMbps = 0;
    CMismatchSummary mismatches;
    bool bFinished = true;

    EEchoVerdict Verdict(quint32 nFileSize) const;
};

// What one test run found, judged and written as JSON.
struct CSessionResult {
    CTestPlan plan;
    quint32 nFileSize = 0;
    std::vector<CRoundRecord> rounds; // file tests
    quint32 nPatternRecv = 0;         // TCP pattern
    bool bPatternDone = false;        // TCP pattern: its echo ended on its own
    CMismatchSummary misses;          // pattern tests
    QStringList pingLines;            // result and loss lines, in order
    int nPingRounds = 0;
    int nPingLosses = 0;
    int nPingFails = 0;    // echoes of the wrong length
    QString strIncomplete; // why the run did not finish all it started, if it did not
    QString strError;      // why the test could not run at all
    bool bInterrupted = false;

    EEchoVerdict PatternVerdict() const;
    bool IsOk() const;
    // 0 all verified, 1 a mismatch, loss or incomplete round, 2 no test possible.
    int ExitCode() const;
    QJsonObject ToJson() const;
};
