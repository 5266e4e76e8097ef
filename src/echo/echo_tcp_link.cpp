#include "echo_tcp_link.h"

#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

namespace {

// Bounds what one connection may hold: at most this much read ahead, and reading pauses
// while more than the backlog waits to go out, so a slow reader cannot make the device grow.
constexpr qint64 kReadBufferSize = 1024 * 1024;
constexpr qint64 kMaxBacklog = 4 * 1024 * 1024;
// A pause between split chunks lets the reader take each one before the next is sent.
constexpr int kSplitGapMs = 1;

// A zero linger time makes the close send a reset and drop what is still queued.
void SetResetOnClose(QTcpSocket* pSocket) {
    const linger lin{1, 0};
    ::setsockopt(int(pSocket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &lin, sizeof lin);
}

} // namespace

CEchoTcpLink::CEchoTcpLink(QTcpSocket* pSocket, const CEchoFaults& faults, QObject* pParent)
    : QObject(pParent), m_pSocket(pSocket), m_faults(faults) {
    m_pSocket->setParent(this);
    m_pSocket->setReadBufferSize(kReadBufferSize);
    m_bWasConnected = IsConnected();
    if (m_bWasConnected)
        m_pSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_pSocket, &QTcpSocket::readyRead, this, &CEchoTcpLink::OnReadyRead);
    connect(m_pSocket, &QTcpSocket::bytesWritten, this, &CEchoTcpLink::OnBytesWritten);
    connect(m_pSocket, &QTcpSocket::stateChanged, this, &CEchoTcpLink::OnStateChanged);
    connect(m_pSocket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (e != QAbstractSocket::RemoteHostClosedError)
            Q_EMIT Failed(m_pSocket->errorString());
    });
}

CEchoTcpLink::~CEchoTcpLink() {
    Abort();
}

bool CEchoTcpLink::IsConnected() const {
    return m_pSocket->state() == QAbstractSocket::ConnectedState;
}

void CEchoTcpLink::Abort() {
    m_bFinished = true;
    m_pSocket->disconnect(this);
    m_pSocket->abort();
}

void CEchoTcpLink::OnStateChanged() {
    if (m_bFinished)
        return;
    if (IsConnected()) {
        m_bWasConnected = true;
        m_pSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        Q_EMIT Connected();
    } else if (m_pSocket->state() == QAbstractSocket::UnconnectedState) {
        m_bFinished = true;
        Q_EMIT Finished(m_bWasConnected);
    }
}

void CEchoTcpLink::OnReadyRead() {
    while (!m_bLimitReached && IsConnected() && m_pSocket->bytesAvailable() > 0 &&
           Backlog() < kMaxBacklog) {
        const QByteArray data = TakeEchoPart(m_pSocket->readAll());
        if (m_faults.bSilent)
            continue;
        if (m_faults.splitSizes.isEmpty()) {
            Emit(data);
            continue;
        }
        m_pending.remove(0, m_nPendingPos);
        m_nPendingPos = 0;
        m_pending.append(data);
        PumpSplit();
    }
    // Input past the close point is dropped, so the close is not turned into a reset by
    // bytes left unread.
    if (m_bLimitReached)
        m_pSocket->skip(m_pSocket->bytesAvailable());
    CloseIfDone();
}

void CEchoTcpLink::OnBytesWritten() {
    if (!m_faults.splitSizes.isEmpty())
        PumpSplit();
    // Reading paused for back-pressure resumes here.
    OnReadyRead();
}

QByteArray CEchoTcpLink::TakeEchoPart(QByteArray data) {
    if (m_faults.nCloseAfter >= 0 && m_nOffset + data.size() >= m_faults.nCloseAfter) {
        data.truncate(m_faults.nCloseAfter - m_nOffset);
        m_bLimitReached = true;
    }
    const qint64 nFlip = m_faults.nFlipOffset - m_nOffset;
    if (nFlip >= 0 && nFlip < data.size())
        data[nFlip] = char(~data[nFlip]);
    m_nOffset += data.size();
    return data;
}

void CEchoTcpLink::Emit(const QByteArray& data) {
    if (data.isEmpty())
        return;
    m_pSocket->write(data);
    Q_EMIT Echoed(data.size());
    if (!m_bExtraSent && !m_faults.extra.isEmpty())
        m_pSocket->write(m_faults.extra);
    m_bExtraSent = true;
}

void CEchoTcpLink::PumpSplit() {
    if (m_bFinished || m_bPumpScheduled || m_pSocket->bytesToWrite() > 0 ||
        m_nPendingPos >= m_pending.size())
        return;
    const qsizetype nSizes = m_faults.splitSizes.size();
    const qsizetype nSize =
        nSizes == 0 ? m_pending.size() : qMax(1, m_faults.splitSizes.at(m_nSplitIndex++ % nSizes));
    const QByteArray chunk = m_pending.mid(m_nPendingPos, nSize);
    m_nPendingPos += chunk.size();
    m_bPumpScheduled = true; // the flush below reports bytesWritten at once
    Emit(chunk);
    m_pSocket->flush();
    QTimer::singleShot(kSplitGapMs, Qt::PreciseTimer, this, [this] {
        m_bPumpScheduled = false;
        PumpSplit();
        OnReadyRead();
    });
}

// A chunk waiting for its gap counts too, so the link is not closed under it.
qint64 CEchoTcpLink::Backlog() const {
    return m_pSocket->bytesToWrite() + (m_pending.size() - m_nPendingPos) +
           (m_bPumpScheduled ? 1 : 0);
}

void CEchoTcpLink::CloseIfDone() {
    if (!m_bLimitReached || m_bFinished || Backlog() > 0 ||
        m_pSocket->state() != QAbstractSocket::ConnectedState)
        return;
    if (m_faults.bResetAfter) {
        SetResetOnClose(m_pSocket);
        m_pSocket->abort();
    } else {
        m_pSocket->disconnectFromHost();
    }
}
