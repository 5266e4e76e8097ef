#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

// One thing the probe learned of the device: its JSON key and value, the value as a person
// reads it, and how it was found.
struct CProbeFinding {
    QString strKey;   // "mss", "largest_echoed_datagram"
    QString strLabel; // "MSS"
    QJsonValue value; // null when it could not be told
    QString strText;  // "1460 bytes"
    QString strHow;   // "TCP_INFO after the connection was made"
};

// What one side of the probe (TCP or UDP) found, or why it found nothing.
struct CProbeSide {
    bool bAsked = false;
    bool bAnswered = false; // the device answered at all
    QString strPeer;        // as asked, "host:port"
    QString strError;       // why the side ended early; empty when it ran through
    QList<CProbeFinding> findings;

    void Add(const QString& strKey, const QString& strLabel, const QJsonValue& value,
             const QString& strText, const QString& strHow);
    const CProbeFinding* Find(const QString& strKey) const;
};

// The whole probe: both sides, whether it was cancelled and how long it took.
struct CProbeReport {
    CProbeSide tcp;
    CProbeSide udp;
    bool bCancelled = false;
    qint64 nElapsedMs = 0;

    // At least one side asked for answered.
    bool Characterized() const { return tcp.bAnswered || udp.bAnswered; }
    // {"tcp": {...}, "udp": {...}, ...}: each side's values by key, their texts of how under
    // "how", its peer and its error.
    QJsonObject ToJson() const;
    // The findings as lines: "TCP MSS: 1460 bytes (TCP_INFO after the connection was made)".
    QString Text() const;
};
