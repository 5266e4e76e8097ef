#pragma once

#include <QHostAddress>
#include <QString>

// Whether a UDP peer strHost:nPeerPort is the tester's own socket, bound to nLocalPort on
// bindAddr (null or a wildcard: every address of this machine): every datagram would come
// straight back and "verify" with no device. A host name is compared by what it resolves to.
bool IsOwnSocket(const QString& strHost, int nPeerPort, int nLocalPort,
                 const QHostAddress& bindAddr);
