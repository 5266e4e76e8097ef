#pragma once

#include "cli/cli_options.h"

#include <QJsonObject>
#include <QStringList>
#include <vector>

class CConsoleOutput;

// The subcommands. Each runs on the QCoreApplication that exists by then and returns the
// exit status.
int RunCli(const QStringList& args);
int RunTestCommand(const CRunPlan& plan);
int RunCalibrateCommand(bool bForce);
int RunEchoCommand(const CEchoOptions& echo);
int RunDemoCommand(const CRunPlan& options);
int RunLatencyCommand(const CLatencyOptions& latency);
int RunSweepCommand(const CSweepOptions& sweep);
int RunCompareCommand(const CCompareOptions& compare);
int RunProbeCommand(const CProbeOptions& probe);
// Holds a finished run's result to its --baseline: says and adds each regression to
// breaches, and why the two could not be compared to strError.
void JudgeRunBaseline(CConsoleOutput& out, const CLimits& limits, const QJsonObject& result,
                      std::vector<CLimitBreach>& breaches, QString& strError);
// Why stdout lost what was written to it so far, so a JUnit report written after a stream
// knows it too; empty when nothing was lost.
QString LostStdout();
// Why a --junit report could not be written to strPath, checked before a run; empty when it
// can, or when none was asked for.
QString CheckJunit(const QString& strPath);
// Writes a JUnit report to strPath when one was asked for; why it could not (also printed),
// or empty.
QString WriteJunit(const QString& strPath, const QByteArray& xml);
