/*
 * Runs an echo device over TCP and UDP behind a private object. Listening servers and outgoing
 * connects each wrap their socket in a link, while one UDP port handles datagrams. Links and the
 * port are built with the device's faults. The device totals the bytes echoed, keeps the last
 * error and the last peer, and turns link signals into its own TcpConnected and TcpDisconnected.
 */
#include "echo/echo_device.h"

#include "echo/echo_log.h"
#include "echo/echo_tcp_link.h"
#include "echo/echo_udp_port.h"

#include <QTcpServer>
#include <QTcpSocket>

class CEchoDevicePrivate {
public:
    // m_faults is declared before m_pUdp, so it is constructed before the port receives it.
    explicit CEchoDevicePrivate(CEchoDevice* q) : q(q), m_pUdp(new CEchoUdpPort(m_faults, q)) {}

    void AddLink(QTcpSocket* pSocket);
    void OnLinkFinished(CEchoTcpLink* pLink, bool bWasConnected);

    CEchoDevice* q;
    CEchoFaults m_faults;
    CEchoUdpPort* m_pUdp;
    QList<QTcpServer*> m_servers;
    QList<CEchoTcpLink*> m_links;
    QString m_strError;
    qint64 m_nTcpEchoed = 0;
    QHostAddress m_lastTcpPeer;
};

void CEchoDevicePrivate::AddLink(QTcpSocket* pSocket) {
    qCDebug(lcEcho) << "TCP link to" << pSocket->peerAddress().toString() << pSocket->peerPort();
    // An outgoing socket has no peer until it connects, so it does not clear the last peer seen.
    if (!pSocket->peerAddress().isNull())
        m_lastTcpPeer = pSocket->peerAddress();
    auto* pLink = new CEchoTcpLink(pSocket, m_faults, q);
    m_links.append(pLink);
    QObject::connect(pLink, &CEchoTcpLink::Connected, q, &CEchoDevice::TcpConnected);
    QObject::connect(pLink, &CEchoTcpLink::Echoed, q, [this](qint64 n) { m_nTcpEchoed += n; });
    QObject::connect(pLink, &CEchoTcpLink::Failed, q,
                     [this](const QString& strError) { m_strError = strError; });
    QObject::connect(pLink, &CEchoTcpLink::Finished, q,
                     [this, pLink](bool bWasConnected) { OnLinkFinished(pLink, bWasConnected); });
    // A server-accepted socket is already connected and gets its TcpConnected now; an outgoing one
    // is left to the link's Connected signal.
    if (pLink->IsConnected())
        Q_EMIT q->TcpConnected();
}

void CEchoDevicePrivate::OnLinkFinished(CEchoTcpLink* pLink, bool bWasConnected) {
    qCDebug(lcEcho) << "TCP link ended;" << m_nTcpEchoed << "bytes echoed so far";
    m_links.removeOne(pLink);
    pLink->deleteLater(); // it is still emitting
    if (bWasConnected)
        Q_EMIT q->TcpDisconnected();
}

CEchoDevice::CEchoDevice(QObject* pParent)
    : QObject(pParent), d(std::make_unique<CEchoDevicePrivate>(this)) {}

CEchoDevice::~CEchoDevice() {
    Stop();
}

void CEchoDevice::SetFaults(const CEchoFaults& faults) {
    d->m_faults = faults;
}

quint16 CEchoDevice::ListenTcp(const QHostAddress& addr, quint16 nPort) {
    auto* pServer = new QTcpServer(this);
    // Port 0 lets the system choose, so the port actually bound is returned. A return of 0 means
    // failure, with the reason in ErrorString.
    if (!pServer->listen(addr, nPort)) {
        d->m_strError = pServer->errorString();
        delete pServer;
        return 0;
    }
    connect(pServer, &QTcpServer::newConnection, this, [this, pServer] {
        // Drains every pending connection, as one signal may cover several.
        while (pServer->hasPendingConnections())
            d->AddLink(pServer->nextPendingConnection());
    });
    d->m_servers.append(pServer);
    return pServer->serverPort();
}

quint16 CEchoDevice::BindUdp(const QHostAddress& addr, quint16 nPort) {
    return d->m_pUdp->Bind(addr, nPort, &d->m_strError);
}

void CEchoDevice::ConnectTcp(const QString& strHost, quint16 nPort) {
    auto* pSocket = new QTcpSocket(this);
    d->AddLink(pSocket);
    pSocket->connectToHost(strHost, nPort);
}

void CEchoDevice::Stop() {
    // Handles are closed now; the objects go later, as Stop may run inside their signals.
    for (QTcpServer* pServer : std::as_const(d->m_servers)) {
        // Disconnected first, so no connection still queued can add a link after the list is
        // cleared.
        pServer->disconnect(this);
        pServer->close();
        pServer->deleteLater();
    }
    d->m_servers.clear();
    for (CEchoTcpLink* pLink : std::as_const(d->m_links)) {
        pLink->Abort();
        pLink->deleteLater();
    }
    d->m_links.clear();
    d->m_pUdp->Close();
}

QString CEchoDevice::ErrorString() const {
    return d->m_strError;
}

qint64 CEchoDevice::TcpBytesEchoed() const {
    return d->m_nTcpEchoed;
}

int CEchoDevice::DatagramsReceived() const {
    return d->m_pUdp->DatagramsReceived();
}

int CEchoDevice::LargestDatagram() const {
    return d->m_pUdp->LargestDatagram();
}

QHostAddress CEchoDevice::LastPeerAddress() const {
    const QHostAddress udp = d->m_pUdp->LastSender();
    // A UDP sender, once seen, takes precedence over the last TCP peer.
    return udp.isNull() ? d->m_lastTcpPeer : udp;
}
