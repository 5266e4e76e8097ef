#pragma once

#include "net/socket_settings.h"

#include <QDateTime>
#include <QJsonObject>
#include <QStringList>

// Who ran what, against what, when and how it timed, and what it was held to: what every JSON
// document carries, the window's export as the command line's.
struct CJsonMeta {
    QString strMode;          // the subcommand: tcp, udp, tcp-pattern, ping, latency, sweep tcp…
    QString strPeer;          // host:port, or the port listened on
    QDateTime started;        // invalid: not known
    QDateTime ended;          // invalid: still running
    quint64 nTicksPerSec = 0; // the timing counter's calibrated rate; 0: not known yet
    QJsonObject settings;     // every setting the run used
    QJsonObject limits;       // what the run was held to (LimitsJson); empty: none judged
};

QJsonObject MetaJson(const CJsonMeta& meta);
// A whole document's head: the format's version and its meta.
void AddDocumentHead(QJsonObject& json, const CJsonMeta& meta);
int JsonSchemaVersion();
// Puts each setting read back from a socket into settings by its name; returns them as
// "name=value", for the settings line on stderr.
QStringList TakeReadBack(const QList<CSettingReadBack>& applied, QJsonObject& settings);
