#pragma once

#include "cli/cli_values.h"
#include "engine/knob_values.h"

#include <QString>

class QCommandLineParser;

void AddKnobOptions(QCommandLineParser& parser, unsigned nWhich);
// Reads the knobs of nWhich; peer tells the largest datagram (IPv6 carries more). False
// with a one-line reason in strError on a usage error.
bool ReadKnobOptions(const QCommandLineParser& parser, unsigned nWhich, const CHostPort& peer,
                     CKnobs& knobs, QString& strError);
