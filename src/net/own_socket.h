#pragma once

#include <QHostAddress>
#include <QString>

// Whether a UDP peer peerAddr:nPeerPort is the tester's own socket, bound to nLocalPort on
// bindAddr (null or a wildcard: every address of this machine): every datagram would come
// straight back and "verify" with no device. A peer named by a host name is checked by the
// address its lookup gave, so no lookup blocks here.
bool IsOwnSocket(const QHostAddress& peerAddr, int nPeerPort, int nLocalPort,
                 const QHostAddress& bindAddr);
