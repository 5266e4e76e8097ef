#pragma once

#include <QtGlobal>
#include <optional>

// One reading of the kernel's view of a TCP connection (Linux TCP_INFO). Figures an older
// kernel does not give are empty, never 0.
struct CTcpInfoSample {
    qint64 nWhenUs = 0;      // steady clock, when read
    quint32 nMss = 0;        // the sender's MSS
    quint32 nPeerWscale = 0; // the shift the device's window is scaled by
    bool bWscale = false;    // window scaling was negotiated
    bool bSack = false;
    bool bTimestamps = false;
    quint32 nTotalRetrans = 0; // segments sent again over the connection's life
    quint32 nRttUs = 0;
    quint32 nRttVarUs = 0;
    quint32 nUnacked = 0;       // segments sent and not acknowledged
    quint32 nProbes = 0;        // zero-window probes (or keepalives) unanswered
    quint32 nLastAckRecvMs = 0; // since the last acknowledgement came
    std::optional<quint32> nNotSentBytes;
    std::optional<quint64> nBusyUs;          // time busy sending data, limits included
    std::optional<quint64> nRwndLimitedUs;   // of which held by the device's receive window
    std::optional<quint64> nSndbufLimitedUs; // of which held by our own send buffer
    std::optional<quint64> nDeliveryRateBps; // bytes per second
    std::optional<quint64> nBytesAcked;
    std::optional<quint32> nPeerWindow; // the device's advertised window, in bytes
};

// The kernel's reading of connected TCP socket fd; empty when it gives none.
std::optional<CTcpInfoSample> ReadTcpInfo(int fd);
