#pragma once

#include "engine/limits.h"

#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

class QCommandLineParser;

// --baseline FILE and --max-regression P%: a run held to a saved result of its own kind.
void AddBaselineOptions(QCommandLineParser& parser);
// Reads both and the baseline itself, so a baseline that cannot serve stops the line before
// the run; false with a one-line reason in strError.
bool ReadBaselineOptions(const QCommandLineParser& parser, const QString& strCommand,
                         CLimits& limits, QString& strError);

// --max-regression's figure: a percentage, the "%" optional.
std::optional<double> ParseRegression(const QString& strText, QString& strError);

// A max-regression breach for each figure of result that got worse than the baseline beyond
// the noise and the limit; why the two cannot be compared, or empty (also when the result
// measured nothing).
QString JudgeBaseline(const CLimits& limits, const QJsonObject& result,
                      std::vector<CLimitBreach>& out);
