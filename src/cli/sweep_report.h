#pragma once

#include "cli/sweep_run.h"

#include <QJsonObject>
#include <QString>
#include <vector>

// The sweep's rows in the three forms: a table for people, CSV and JSON for scripts.
QString SweepTable(const std::vector<CSweepRow>& rows);
QString SweepCsv(const std::vector<CSweepRow>& rows);
// strOutputError: why the --csv file could not be written, if it could not.
QJsonObject SweepJson(const CSweepOptions& sweep, const CSweepRun& run,
                      const QString& strOutputError);
