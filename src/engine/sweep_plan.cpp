/*
 * Builds the size lists a sweep runs, as even ranges or as sizes around powers of two and packet
 * boundaries, with the bytes per round and the largest size allowed.
 */
#include "engine/sweep_plan.h"

#include "net/winsock_control.h"

#include <algorithm>

namespace {

void AddAround(QList<quint32>& sizes, quint32 n) {
    sizes << n - 1 << n << n + 1;
}

} // namespace

quint32 SweepMaxSize(bool bTcp, bool bIpv6) {
    if (bTcp)
        return 0xFFFFFFFFu;
    return quint32(bIpv6 ? CMSWinsockControl::kMaxDatagramV6 : CMSWinsockControl::kMaxDatagram);
}

quint32 SweepRoundBytes(bool bTcp, quint32 nSize) {
    // A UDP round is kSweepDatagramsPerRound datagrams: 1472 gives 47104 bytes.
    return bTcp ? nSize : nSize * kSweepDatagramsPerRound;
}

quint64 SweepRangeCount(quint64 nFrom, quint64 nTo, quint64 nStep) {
    // From 100 to 1000 in steps of 300 gives 4 sizes: 100, 400, 700, 1000.
    return nTo < nFrom ? 0 : (nTo - nFrom) / nStep + 1;
}

QList<quint32> SweepRange(quint64 nFrom, quint64 nTo, quint64 nStep) {
    QList<quint32> sizes;
    for (quint64 n = nFrom; n <= nTo; n += nStep)
        sizes << quint32(n);
    return sizes;
}

QList<quint32> BoundarySizes(bool bTcp, bool bIpv6) {
    QList<quint32> sizes;
    const int nTopPower = bTcp ? 20 : 15;
    // From 64 up to 2^20 for TCP or 2^15 for UDP, one below, at and above each.
    for (int k = 6; k <= nTopPower; ++k)
        AddAround(sizes, 1u << k);
    if (bTcp) {
        // One and two segments of 1460 bytes, and of 1448 with timestamps on.
        for (quint32 nMss : {1448u, 1460u}) {
            AddAround(sizes, nMss);
            AddAround(sizes, 2 * nMss);
        }
    } else {
        AddAround(sizes, 1472); // 1500 - 20 (IPv4) - 8 (UDP): the last unfragmented size
        AddAround(sizes, 1452); // 1500 - 40 (IPv6) - 8 (UDP)
        const quint32 nMax = SweepMaxSize(false, bIpv6);
        sizes << nMax - 1 << nMax;
    }
    // Sorted and deduplicated, as the groups are appended out of order and may overlap.
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return sizes;
}
