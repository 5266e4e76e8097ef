#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

class CEngine;

// The UDP socket: its port, its peer, the file round over it, and its events; the ping
// over it is CUdpPing's.
class CUdpLink {
public:
    explicit CUdpLink(CEngine& engine) : m_engine(engine) {}

    void OnUdpOpen();
    void OnUdpSend();
    void OnUdpFileTest();
    void OnUdpClose();
    // The link resets: what UDP > Close does, and the clean state other handlers start from.
    void ResetUdpLink();
    void AskUdpPeer();
    // Asks for the UDP peer unless one is chosen, and aims the socket at it.
    bool EnsureUdpPeer();

    void OnDataArrivalUdp(long nBytesTotal);
    void OnErrorUdp();
    // The UDP peer's name resolved: a round or ping held back for it starts.
    void OnPeerAimedUdp();

private:
    // A peer that is our own socket would echo every datagram itself: refused with a box.
    bool RefuseOwnUdpPeer(const QString& strHost, unsigned nPort);
    bool IsOwnUdpPeer(const QHostAddress& peerAddr, unsigned nPort) const;
    QString OwnUdpPeerText(const QString& strHost, unsigned nPort) const;
    void ApplyUdpPeer();
    // A UDP test whose peer could not be aimed at ends as a command that failed to start.
    void FailUdpStart(const QString& strReason);

    CEngine& m_engine;
};
