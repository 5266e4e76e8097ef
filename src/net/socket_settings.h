#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

// How the tester's sockets are set up beyond the defaults. An unset field leaves today's
// choice: any source address, Nagle off, the kernel's buffers, marks and segment size,
// unpaced sends handed over in large slices.
struct CSocketSettings {
    QHostAddress bindAddr; // the source address (and the address a listener takes); null: any
    std::optional<bool> bNoDelay;
    std::optional<int> nSndBuf;
    std::optional<int> nRcvBuf;
    std::optional<int> nTos; // IP_TOS, or the traffic class over IPv6
    std::optional<int> nMss;
    qint64 nWriteSize = 0; // TCP: bytes handed to one send call; 0 the usual slice
    quint64 nRateBps = 0;  // bits per second a sender keeps under; 0 unpaced
};

// One setting as the socket reports it back.
struct CSettingReadBack {
    QString strName;
    QVariant value;
};

// Sets what must precede bind and connect (buffers, mark, segment size) and binds the
// source address when one is set.
// Throws CSocketException naming the option the kernel refused.
void ApplyBeforeConnect(int fd, int nFamily, bool bStream, quint16 nLocalPort,
                        const CSocketSettings& settings);
// Sets what a connected or accepted stream takes: Nagle, buffers and mark again (an accepted
// socket starts from the listener's).
void ApplyToStream(int fd, const CSocketSettings& settings);
// The settings that were asked for, as the kernel holds them now (a buffer reads back
// doubled: Linux counts its own bookkeeping in it).
QList<CSettingReadBack> ReadBackSettings(int fd, bool bStream, const CSocketSettings& settings);
