#pragma once

#include "cli/test_plan.h"
#include "engine/rtt_histogram.h"
#include "view/zentap_view.h"

#include <QDateTime>
#include <QJsonObject>
#include <QStringList>
#include <vector>

// The verdict of an echo as the engine judges it, or incomplete when it did not end.
ERoundVerdict JudgeEcho(bool bFinished, const CMismatchTally& mismatches, quint64 nEchoed,
                        quint64 nExpected);
QString VerdictName(ERoundVerdict nVerdict);

// One file round: the figures of its report and the mismatches found in it. A round still in
// flight when the run ended is kept too, with what had come back by then.
struct CRoundRecord {
    int nRound = 0;
    quint64 nSent = 0;
    quint64 nEchoed = 0;
    double dSendSec = 0;
    double dSendMbps = 0;
    double dRecvSec = 0;
    double dRecvMbps = 0;
    CMismatchTally mismatches;
    bool bFinished = true;

    ERoundVerdict Verdict(quint32 nFileSize) const;
};

// What one test run found, judged and written as JSON.
struct CSessionResult {
    CTestPlan plan;
    quint32 nFileSize = 0;
    std::vector<CRoundRecord> rounds; // file tests
    quint32 nPatternRecv = 0;         // TCP pattern
    bool bPatternDone = false;        // TCP pattern: its echo ended on its own
    CMismatchTally misses;            // pattern tests
    QStringList pingLines;            // result and loss lines, in order
    int nPingRounds = 0;
    CRttHistogram pingRtt; // the round trips of the ping's replies
    int nPingLosses = 0;
    int nPingFails = 0;    // replies that were not the pattern: corrupted, short, long, empty
    QString strIncomplete; // why the run did not finish all it started, if it did not
    QString strError;      // why the test could not run at all
    bool bInterrupted = false;
    QDateTime started;                     // when the run began, for the reports
    double dElapsedSec = 0;                // how long it ran
    std::vector<CLimitBreach> runBreaches; // judged over many rounds: the drift
    QJsonObject summary;                   // the long-run figures, when asked for
    QJsonObject settings;                  // the socket settings asked for, as read back

    ERoundVerdict PatternVerdict() const;
    // What went wrong with a round's echo apart from the limits: incomplete, too long, too
    // short; mismatches are judged by --max-mismatches.
    QString EchoProblem(const CRoundRecord& round) const;
    // The same for a pattern or ping test, or the whole run.
    QString TestProblem() const;
    // The listening tester's device, as it connected.
    QString strDevice;
    bool IsOk() const;
    // 0 all verified, 1 a mismatch, loss, broken limit or incomplete round, 2 no test possible.
    int ExitCode() const;
    QJsonObject ToJson() const;
};
