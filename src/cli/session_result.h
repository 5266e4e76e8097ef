#pragma once

#include "cli/run_plan.h"
#include "engine/json_meta.h"
#include "engine/rtt_histogram.h"
#include "engine/session_record.h"
#include "engine/zentap_view.h"

#include <QDateTime>
#include <QJsonObject>
#include <QStringList>
#include <vector>

// What a file test sends: "file" with its path, or "payload" naming the generated one.
void AddPayloadJson(QJsonObject& json, const CRunPlan& plan);

// The verdict of an echo as the engine judges it, or incomplete when it did not end.
ERoundVerdict JudgeEcho(bool bFinished, const CMismatchTally& mismatches, quint64 nEchoed,
                        quint64 nExpected);

// What the rounds that left the list found: enough to judge the run and to say what is missing.
struct CDroppedRounds {
    quint64 nCount = 0;
    quint64 nFailed = 0;
    quint64 nEchoed = 0;
    int nFirst = 0;                     // the first round dropped
    QString strFirstFailure;            // "round N: ..." of the first failed one
    quint64 nEchoFailed = 0;            // failed by their echo rather than a limit
    QString strFirstEchoFailure;        // "round N: ..." of the first of those
    std::vector<CLimitBreach> breaches; // the first of them; the verdict needs no more
    quint64 nBreachesOmitted = 0;
};

// What one test run found, judged and written as JSON.
struct CSessionResult {
    CRunPlan plan;
    quint32 nFileSize = 0;
    // File tests: the first kKeptRounds rounds and the latest; the ones between are tallied in
    // dropped, so a run of days keeps flat memory.
    static constexpr size_t kKeptRounds = 1000;
    CSessionRecord record{kKeptRounds};
    CDroppedRounds dropped;
    quint32 nPatternRecv = 0;  // TCP pattern
    bool bPatternDone = false; // TCP pattern: its echo ended on its own
    CMismatchTally misses;     // pattern tests
    QStringList pingLines;     // result and loss lines, in order: the first kKeptRounds
    quint64 nPingResults = 0;  // every result and loss line, kept or not
    int nPingRounds = 0;
    CRttHistogram pingRtt; // the round trips of the ping's replies
    int nPingLosses = 0;
    int nPingFails = 0;          // replies that were not the pattern: corrupted, short, long, empty
    quint64 nPingLate = 0;       // replies to a datagram declared lost or of an earlier round
    quint64 nPingDuplicates = 0; // replies no datagram owed
    QString strIncomplete;       // why the run did not finish all it started, if it did not
    QString strError;            // why the test could not run at all
    bool bReportRefused = false; // strError is a report that could not be written, found before
    QString strOutputError;      // a report asked for (--csv, --junit) that could not be written
    bool bInterrupted = false;
    QDateTime started;                     // when the run began, for the reports
    double dElapsedSec = 0;                // how long it ran
    quint64 nTicksPerSec = 0;              // the timing counter's rate the rounds were timed by
    std::vector<CLimitBreach> runBreaches; // judged over many rounds: the drift
    QJsonObject summary;                   // the long-run figures, when asked for
    QJsonObject settings;                  // the socket settings asked for, as read back

    // Records a round, numbered by the session; the one it displays past the cap is tallied.
    const CRoundEntry& AddRound(const CRoundOutcome& outcome, const QDateTime& started);
    // Counts a ping's result or loss line, keeping its text while the list is short.
    void AddPingLine(const QString& strLine);
    ERoundVerdict PatternVerdict() const;
    // What went wrong with a pattern or ping test, or the whole run, apart from the limits.
    QString TestProblem() const;
    // The listening tester's device, as it connected.
    QString strDevice;
    bool IsOk() const;
    // Whether all it recorded so far verified and held every limit: the verdict of a run that
    // goes on, before it is judged for what it did not finish.
    bool HeldSoFar() const;
    // Why the run could not run, or lost a report it was asked for; empty when neither.
    QString Error() const;
    // Why the run did not finish all it set out to do: what it was told, or found at its end.
    QString Incomplete() const;
    // The judgement as the JSON gives it: every broken limit and every failed echo, each with
    // its round, so a run that is not ok always says why.
    QJsonObject Verdict() const;
    // What the run was, for the head of its JSON: mode, peer, times, clock and settings; it
    // ends dElapsedSec after it started.
    CJsonMeta Meta() const;
    // 0 all verified, 1 a mismatch, loss, broken limit or incomplete round, 2 no test possible
    // or a report lost.
    int ExitCode() const;
    QJsonObject ToJson() const;
};
