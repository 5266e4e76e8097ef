#pragma once

#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

// A saved test setup: the test and its options, named as zentap-cli names them, in a small
// JSON file a lab can commit next to its firmware:
//   {"command": "tcp", "connect": "192.168.0.2:5000", "file": "fw.bin", "rounds": 10}
// (Not the settings store, whose functions are the "profile" functions of CProfile.)
struct CRunProfile {
    QString strCommand; // tcp, udp, tcp-pattern, ping, latency, sweep tcp or sweep udp
    QList<QPair<QString, QJsonValue>> options; // by name, as the file lists them

    std::optional<QJsonValue> Value(const QString& strKey) const;
    void Set(const QString& strKey, const QJsonValue& value);
    void Remove(const QString& strKey);
    // The command and its options as zentap-cli takes them: "tcp", "--rounds", "10", ...
    QStringList Arguments() const;
};

// A key's value as an option's text: whole numbers without a fraction.
QString ProfileValueText(const QJsonValue& value);

// The commands a profile may name, and the keys each of them takes.
QStringList ProfileCommands();
QStringList ProfileKeys(const QString& strCommand);

// Reads a profile (a regular file of at most a MiB); on failure nothing, and strError names
// the file and what is wrong with it (unreadable, not JSON, an unknown key or a value of the
// wrong kind, naming the key). Paths in it (file, junit, csv, samples, metrics-file) are found
// beside it.
std::optional<CRunProfile> ReadTestProfile(const QString& strPath, QString& strError);
// The junit path a profile names, found beside it, even when another of its keys is wrong;
// empty when it names none or is no JSON object.
QString ProfileJunit(const QString& strPath);
// Writes a profile; an empty string, or why it could not be written.
QString WriteTestProfile(const QString& strPath, const CRunProfile& profile);
