#pragma once

#include "test_plan.h"
#include "zentap_view.h"

#include <QJsonObject>
#include <QStringList>
#include <vector>

// One reported file round: the figures of its report and the mismatches found in it.
struct CRoundRecord {
    int nRound = 0;
    quint32 nSent = 0;
    quint32 nEchoed = 0;
    double dSendSec = 0;
    double dSendMbps = 0;
    double dRecvSec = 0;
    double dRecvMbps = 0;
    std::vector<CEchoMismatch> mismatches;
};

// What one test run found, judged and written as JSON.
struct CSessionResult {
    CTestPlan plan;
    quint32 nFileSize = 0;
    std::vector<CRoundRecord> rounds;  // file tests
    quint32 nPatternRecv = 0;          // TCP pattern
    std::vector<CEchoMismatch> misses; // pattern tests
    QStringList pingLines;             // result and loss lines, in order
    int nPingRounds = 0;
    int nPingLosses = 0;
    int nPingFails = 0;    // echoes of the wrong length
    QString strIncomplete; // why a round did not end, if one did not
    QString strError;      // why the test could not run at all
    bool bInterrupted = false;

    bool IsOk() const;
    // 0 all verified, 1 a mismatch, loss or incomplete round, 2 no test possible.
    int ExitCode() const;
    QJsonObject ToJson() const;
};
