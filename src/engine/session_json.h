#pragma once

#include "engine/round_interval.h"
#include "engine/session_record.h"

#include <QJsonObject>
#include <optional>

// The verdict as reports name it: "verified", "mismatched", "too long", "too short",
// "incomplete".
QString VerdictName(ERoundVerdict nVerdict);
QString PingReplyName(EPingReply nReply);

// A round's mismatches as reports list them: counts, and the first few in detail.
void AddMismatchesJson(QJsonObject& json, const CMismatchTally& mismatches);
// A round's figures, rates only for a round that ended, and whether it failed and why.
QJsonObject RoundJson(const CRoundEntry& round);
QJsonObject IntervalJson(const CRoundInterval& interval);
QJsonObject PingJson(const CPingEntry& ping);
QJsonObject LinkJson(const CLinkEntry& link);
QJsonObject FigureJson(const CFigureSummary& figure);
// Beside send_mbps, echo_mbps and round_trip_mbps (numbers, or objects of figures), the same
// rates named by their unit: _mibps (2^20 bit/s, the reports' Mbps) and _mbit_s (10^6 bit/s).
void AddRateUnits(QJsonObject& json);
// Why a round's echo rate is no figure (see CRoundOutcome::IsEchoTimed).
QString EchoUntimedReason(const CRoundOutcome& round);
// A whole session: every entry kept, the counts and the summaries across rounds.
QJsonObject SessionJson(const CSessionRecord& record);

// What a result of file rounds is of, and a baseline must share with it: the transport, the
// payload's size and how the tester met the device (listening: the port).
struct CRunKind {
    bool bUdp = false;
    quint64 nFileSize = 0;
    std::optional<long> nListenPort;
};
// The kind every kept round shares, met as nListenPort says (TCP only); none when the
// rounds differ or there are none.
std::optional<CRunKind> SessionRunKind(const CSessionRecord& record,
                                       std::optional<long> nListenPort);
// command, file_size and listen_port, as zentap-cli's result names them.
void AddRunKindJson(QJsonObject& json, const CRunKind& kind);
// The session's rounds of one kind as zentap-cli's result holds them, for a comparison.
QJsonObject SessionRoundsJson(const CSessionRecord& record, const CRunKind& kind);
