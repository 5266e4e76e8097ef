#pragma once

#include "engine/limits.h"

#include <QJsonObject>
#include <QString>
#include <vector>

struct CSessionResult;
struct CLatencyResult;

// The JSON of one broken limit: {"limit", "round", "value", "measured", "unit"}.
QJsonObject BreachJson(const CLimitBreach& breach);

// The breaches of a run, in round order; empty when every limit held.
std::vector<CLimitBreach> JudgeLimits(const CSessionResult& result);
std::vector<CLimitBreach> JudgeLimits(const CLatencyResult& result);

// The JSON verdict of a run: {"ok", "failed": [{"limit", "round", "value", "measured"}]}.
QJsonObject VerdictJson(bool bOk, const std::vector<CLimitBreach>& failed);

// strWhy after the reasons already in strReasons, "; " between them.
void AddReason(QString& strReasons, const QString& strWhy);

// How a run ended, the same fields for every command: "incomplete" and "error" with their
// reason when there is one, "interrupted", the verdict and "ok".
void AddRunEnding(QJsonObject& json, const QString& strIncomplete, const QString& strError,
                  bool bInterrupted, const QJsonObject& verdict);
