#pragma once

#include "engine/json_meta.h"
#include "engine/limits.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

class CZentapView;
class CWidgetHost;

// A test as zentap-cli runs it: transport, how the link is made, the file and the rounds.
struct CWindowRun {
    bool bTcp = true;
    bool bListen = false;
    long nListenPort = 0;
    QString strPeerHost; // TCP connect or UDP peer
    long nPeerPort = 0;
    long nUdpLocalPort = 0;
    QString strFile;
    unsigned nRounds = 1;
    bool bInfinite = false;
    CLimits limits;                       // those a file test is held to: rates and mismatches
    QList<QPair<QString, QString>> knobs; // the advanced settings the test takes, by option name
};

// The run the window would repeat: its link and file as they stand, the rounds of the test
// command given last (nLastTest, zero for none), the limits the window holds it to and its
// advanced settings.
// bTcpUnlinked: the transport when neither the test nor a link tells it (an opened profile's).
CWindowRun DescribeWindowRun(const CZentapView& view, CWidgetHost& host, unsigned nLastTest,
                             const CLimits& limits,
                             std::optional<bool> bTcpUnlinked = std::nullopt);

// The run as a report's meta names it: mode, peer, file, rounds, settings and limits; the
// times and the clock are the caller's.
CJsonMeta RunMeta(const CWindowRun& run);

// "HOST:PORT" as the options take it, an IPv6 host in brackets.
QString HostPort(const QString& strHost, long nPort);

// The program's arguments for the run, without the program name.
QStringList CliArguments(const CWindowRun& run);

// "zentap-cli" and the arguments, each quoted for a POSIX shell where it needs it.
QString CliCommandLine(const CWindowRun& run);
