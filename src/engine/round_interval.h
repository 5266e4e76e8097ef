#pragma once

#include <QDateTime>
#include <QtGlobal>

// A slice of a round in flight: the counts so far and the rates over the slice alone.
struct CRoundInterval {
    int nRound = 0;
    QDateTime ended;     // UTC
    double dFromSec = 0; // since the round began
    double dToSec = 0;
    quint64 nSent = 0;     // so far
    quint64 nEchoed = 0;   // so far
    quint64 nVerified = 0; // echoed bytes that matched, so far
    quint64 nSentInSlice = 0;
    quint64 nEchoedInSlice = 0;
    double dSendMbps = 0; // over the slice, 2^20 bit/s
    double dEchoMbps = 0;
    quint64 nMismatches = 0; // mismatching chunks so far
};
