#pragma once

#include "cli/knob_options.h"

#include <QList>
#include <QString>

class QCommandLineParser;

// The sweep subcommand: file rounds over a list of sizes (as engine/sweep_plan.h reads them),
// one row of figures per size.
struct CSweepOptions {
    bool bTcp = true;
    CHostPort peer;
    QList<quint32> sizes;
    quint32 nRounds = 3;
    bool bJson = false;
    QString strCsv; // the rows as CSV go here too, when set
    int nTimeoutSec = 10;
    CKnobs knobs; // --payload says the kind; the sizes give the length
};

void AddSweepOptions(QCommandLineParser& parser);
// Reads the mode (the first argument: tcp or udp) and the options; false with a one-line
// reason in strError on a usage error.
bool ReadSweepOptions(const QCommandLineParser& parser, CSweepOptions& sweep, QString& strError);
