#pragma once

#include <QList>
#include <QtGlobal>

// What a size sweep tries. A TCP size is the bytes of a round; a UDP size is the datagram
// size, each round kSweepDatagramsPerRound datagrams of it.
inline constexpr quint32 kSweepDatagramsPerRound = 32;
// A range of more sizes than this is a slip of the keyboard, not a plan.
inline constexpr quint64 kMaxSweepSizes = 10000;
inline constexpr quint32 kMaxSweepRounds = 1000; // per size

// The largest size a sweep takes: a UDP size is one datagram, larger to an IPv6 peer.
quint32 SweepMaxSize(bool bTcp, bool bIpv6);
// The bytes one round carries at nSize.
quint32 SweepRoundBytes(bool bTcp, quint32 nSize);
// The sizes from nFrom to nTo, nStep apart, and how many they are (none when nTo is below
// nFrom); nStep is at least 1.
quint64 SweepRangeCount(quint64 nFrom, quint64 nTo, quint64 nStep);
QList<quint32> SweepRange(quint64 nFrom, quint64 nTo, quint64 nStep);
// Sizes just below, at and above powers of two, the TCP segment sizes and the UDP payload
// limits of a 1500-byte MTU (and for UDP, of a datagram), in order.
QList<quint32> BoundarySizes(bool bTcp, bool bIpv6);
