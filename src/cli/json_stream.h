#pragma once

#include <QJsonObject>

class CConsoleOutput;

// The objects of --json-stream: one a line on stdout, flushed at once, each with its type and
// UTC time.
void WriteStreamObject(CConsoleOutput& out, const char* pszType, QJsonObject json);
// What every start object carries: the format's version, Zentap's, and the command.
QJsonObject StreamStartJson(const QString& strCommand);
// How a run ended, as its end object tells it.
QJsonObject StreamEndJson(bool bOk, int nExitStatus, double dElapsedSec, const QString& strError,
                          const QString& strIncomplete, bool bInterrupted);
