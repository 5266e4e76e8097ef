#pragma once

#include "cli/cli_options.h"

#include <QStringList>

// The subcommands. Each runs on the QCoreApplication that exists by then and returns the
// exit status.
int RunCli(const QStringList& args);
int RunTestCommand(const CTestPlan& plan);
int RunCalibrateCommand(bool bForce);
int RunEchoCommand(const CEchoOptions& echo);
int RunDemoCommand(const CTestPlan& options);
int RunLatencyCommand(const CLatencyOptions& latency);
int RunSweepCommand(const CSweepOptions& sweep);
// Writes a JUnit report to strPath when one was asked for; a report that cannot be written
// turns the status into 2.
int WithJunit(const QString& strPath, const QByteArray& xml, int nExit);
