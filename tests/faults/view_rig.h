#pragma once

#include "scripted_host.h"
#include "zentap_view.h"

#include <QSignalSpy>
#include <QTest>

// Bytes that differ from their neighbours, so a shifted echo never compares equal.
QByteArray TestBytes(qsizetype nSize, int nSeed = 0);

// The tester as a face runs it: a view on a scripted host, with its round reports counted.
struct CViewRig {
    CScriptedHost host;
    CZentapView view{host};
    QSignalSpy reports{&view, &CZentapView::RoundReported};

    // Runs the event loop until n round reports have come, or the time is up. Unlike the
    // polling waits it never sleeps, so echoes paced by timers flow at full speed.
    bool WaitForReports(qsizetype n, int nTimeoutMs = 10000);
    // Chooses a file of these bytes through the file command.
    void LoadFile(const QByteArray& data);
    // Connects the TCP data link to a device listening on the port.
    void ConnectTcp(quint16 nPort);
    // How many message boxes show this text.
    qsizetype BoxCount(const QString& strText) const;
    // The byte count of the round report's echo line, or -1 when the log holds none.
    qint64 EchoedCount() const;
    // The report of round 1 of a file of nFileSize bytes is in the log, nEchoed bytes echoed.
    void CheckReport(quint32 nFileSize, qint64 nEchoed) const;

    // After whatever went before, a fresh device over TCP or UDP carries a verified round.
    void CheckFreshTcpRound();
    void CheckFreshUdpRound();
};

// Runs a checking helper and ends the calling test when the helper failed.
#define RIG_CHECK(call)                                                                            \
    do {                                                                                           \
        call;                                                                                      \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)
