/*
 * Receives datagrams on one bound socket and echoes each back to its sender, applying the device's
 * shared fault settings by datagram number. OnReadyRead reads every pending datagram into one
 * reused buffer, records the count, largest size and sender, then hands the number to Echo. Echo
 * drops, shortens, flips, holds or duplicates the datagram, and Send writes it at once or through
 * the delay line. Close empties the delay line and forgets a held datagram, and Bind calls it
 * first, so a rebind starts with no socket.
 */
#include "echo/echo_udp_port.h"

#include <QUdpSocket>

CEchoUdpPort::CEchoUdpPort(const CEchoFaults& faults, QObject* pParent)
    : QObject(pParent), m_faults(faults) {}

CEchoUdpPort::~CEchoUdpPort() {
    Close();
}

quint16 CEchoUdpPort::Bind(const QHostAddress& addr, quint16 nPort, QString* pError) {
    Close();
    m_pSocket = new QUdpSocket(this);
    // On failure the error is written through pError without a null check, and the half-made
    // socket is released before 0 is returned.
    if (!m_pSocket->bind(addr, nPort)) {
        *pError = m_pSocket->errorString();
        Close();
        return 0;
    }
    connect(m_pSocket, &QUdpSocket::readyRead, this, &CEchoUdpPort::OnReadyRead);
    m_delay.SetInput(int(m_pSocket->socketDescriptor()));
    return m_pSocket->localPort();
}

void CEchoUdpPort::Close() {
    m_delay.Clear();
    m_delay.SetInput(-1);
    m_bHolding = false;
    if (m_pSocket == nullptr)
        return;
    m_pSocket->disconnect(this);
    m_pSocket->close();
    m_pSocket->deleteLater(); // Close may run inside the socket's own signal
    m_pSocket = nullptr;
}

void CEchoUdpPort::OnReadyRead() {
    while (m_pSocket != nullptr && m_pSocket->hasPendingDatagrams()) {
        // A negative pending size is clamped to 0, so the resize never gets a negative length.
        m_buf.resize(qMax<qint64>(m_pSocket->pendingDatagramSize(), 0));
        QHostAddress sender;
        quint16 nPort = 0;
        const qint64 n = m_pSocket->readDatagram(m_buf.data(), m_buf.size(), &sender, &nPort);
        if (n < 0)
            return; // an error report of an earlier send, not a datagram
        m_buf.resize(n);
        m_nLargest = std::max(m_nLargest, int(n));
        m_lastSender = sender;
        // Numbers run from 1 and are counted before any drop, so with nDropEvery 3 datagrams 3, 6,
        // 9 are dropped yet still counted as received.
        Echo(++m_nReceived, sender, nPort);
    }
}

void CEchoUdpPort::Echo(int nNumber, const QHostAddress& sender, quint16 nPort) {
    const auto IsEvery = [nNumber](int k) { return k > 0 && nNumber % k == 0; };
    if (m_faults.bSilent || IsEvery(m_faults.nDropEvery))
        return;
    if (m_faults.nShortenBy > 0)
        m_buf.chop(m_faults.nShortenBy);
    const int nFlip = m_faults.nFlipDatagramByte;
    if (nFlip >= 0 && nFlip < m_buf.size())
        m_buf[nFlip] = char(~m_buf[nFlip]);
    // Only one datagram is held at a time: with nHoldEvery 2, datagram 2 is held, datagram 3 goes
    // out and then 2 follows it, and datagram 4 is held again.
    if (!m_bHolding && IsEvery(m_faults.nHoldEvery)) {
        m_bHolding = true;
        m_held = m_buf;
        m_heldSender = sender;
        m_nHeldPort = nPort;
        return;
    }
    const int nCopies = IsEvery(m_faults.nDuplicateEvery) ? 2 : 1;
    for (int i = 0; i < nCopies; ++i)
        Send(m_buf, sender, nPort);
    // The held datagram goes out after the current one and its duplicate, so the swap is visible
    // to the sender.
    if (m_bHolding) {
        m_bHolding = false;
        Send(m_held, m_heldSender, m_nHeldPort);
    }
}

void CEchoUdpPort::Send(const QByteArray& data, const QHostAddress& sender, quint16 nPort) {
    if (m_faults.nDelayUs <= 0 && m_faults.nJitterUs <= 0) {
        m_pSocket->writeDatagram(data, sender, nPort);
        return;
    }
    // Datagrams may overtake each other under jitter, as they do on a real path.
    m_delay.Queue(m_faults.nDelayUs, m_faults.nJitterUs, false, [this, data, sender, nPort] {
        if (m_pSocket != nullptr)
            m_pSocket->writeDatagram(data, sender, nPort);
    });
}
