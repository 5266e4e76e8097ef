#pragma once

// Steps the engine suites share: payloads, bringing a view's TCP link up the way a face
// does, and a TCP peer whose replies the test writes itself.

#include "echo_device.h"
#include "scripted_host.h"
#include "zentap_view.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace engine_steps {

constexpr int kLinkWaitMs = 10000;

// Bytes that differ from their neighbours, so a shifted or swapped echo never matches.
inline QByteArray Pattern(qsizetype nSize, int nSeed = 0) {
    QByteArray data(nSize, Qt::Uninitialized);
    char* p = data.data();
    for (qsizetype i = 0; i < nSize; ++i)
        p[i] = char((i * 7 + i / 251 + nSeed) & 0xFF);
    return data;
}

// The peer dialog answered with a loopback port, then the connect command.
inline bool ConnectTo(CZentapView& view, CScriptedHost& host, quint16 nPort) {
    host.m_peerAnswers.push_back({true, QStringLiteral("127.0.0.1"), nPort});
    view.OnCommand(ID_TCP_CONNECT);
    return QTest::qWaitFor([&view] { return view.m_bConnected; }, kLinkWaitMs);
}

// The listen command on a port the system picks; the device connects to it.
inline bool AcceptFrom(CZentapView& view, CScriptedHost& host, CEchoDevice& device) {
    host.m_portAnswers.push_back({true, 0});
    view.OnCommand(ID_TCP_LISTEN);
    if (!view.m_bListening)
        return false;
    device.ConnectTcp(QStringLiteral("127.0.0.1"), quint16(view.m_sockListen.GetLocalPort()));
    return QTest::qWaitFor([&view] { return view.m_bConnected; }, kLinkWaitMs);
}

// Either direction of the link to the built-in echo device.
inline bool LinkToDevice(CZentapView& view, CScriptedHost& host, CEchoDevice& device,
                         bool bListen) {
    if (bListen)
        return AcceptFrom(view, host, device);
    const quint16 nPort = device.ListenTcp();
    return nPort != 0 && ConnectTo(view, host, nPort);
}

// A TCP peer that records what it receives and sends only what the test tells it to, so
// a test decides how the echo is cut and what it holds.
class CReplyPeer {
public:
    CReplyPeer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            m_pSocket = m_server.nextPendingConnection();
            m_pSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            QObject::connect(m_pSocket, &QTcpSocket::readyRead, m_pSocket,
                             [this] { m_received.append(m_pSocket->readAll()); });
        });
    }

    quint16 Port() const { return m_server.serverPort(); }
    const QByteArray& Received() const { return m_received; }

    // One write, flushed at once: on loopback it reaches the reader as one segment.
    void Reply(const QByteArray& data) {
        m_pSocket->write(data);
        m_pSocket->flush();
    }

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_pSocket;
    QByteArray m_received;
};

} // namespace engine_steps
