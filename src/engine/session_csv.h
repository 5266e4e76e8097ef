#pragma once

#include "engine/round_interval.h"
#include "engine/session_record.h"

#include <QString>

// The session as a table: one header naming each column's unit, then a row per round and,
// where asked, per interval of a round. Rates in Mbps of 2^20 bit/s, as the reports give them.
QString SessionCsvHeader();
QString RoundCsvRow(const CRoundEntry& round);
QString IntervalCsvRow(const CRoundInterval& interval);
// The header and every round kept; after a blank line, the sweeps' rows under a header of their
// own, when a sweep ran.
QString SessionCsv(const CSessionRecord& record);
// The sweeps' section: each row numbered by its sweep and named by its transport.
QString SweepsCsv(const std::deque<CSweepEntry>& sweeps);
