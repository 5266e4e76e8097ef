#include "echo/echo_tcp_link.h"

#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Bounds what one connection may hold: at most this much read ahead, and reading pauses
// while more than the backlog waits to go out, so a slow reader cannot make the device grow.
constexpr qint64 kReadBufferSize = 1024 * 1024;
constexpr qint64 kMaxBacklog = 4 * 1024 * 1024;
// Queued echo chunks smaller than this are joined.
constexpr qsizetype kJoinBelow = 64 * 1024;
// A pause between split chunks lets the reader take each one before the next is sent.
constexpr int kSplitGapMs = 1;

// A zero linger time makes the close send a reset and drop what is still queued.
void SetResetOnClose(int nFd) {
    const linger lin{1, 0};
    ::setsockopt(nFd, SOL_SOCKET, SO_LINGER, &lin, sizeof lin);
}

bool WouldBlock(int nErr) {
    return nErr == EAGAIN || nErr == EWOULDBLOCK || nErr == EINTR;
}

// A peer that resets or vanishes ends the link quietly, as a close by the peer does.
bool IsPeerGone(int nErr) {
    return nErr == ECONNRESET || nErr == EPIPE || nErr == ENOTCONN;
}

} // namespace

CEchoTcpLink::CEchoTcpLink(QTcpSocket* pSocket, const CEchoFaults& faults, QObject* pParent)
    : QObject(pParent), m_pSocket(pSocket), m_faults(faults) {
    m_pSocket->setParent(this);
    if (m_pSocket->state() == QAbstractSocket::ConnectedState) {
        Adopt();
        return;
    }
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
    return m_nFd >= 0;
}

void CEchoTcpLink::Abort() {
    m_bFinished = true;
    m_delay.Clear();
    m_pSocket->disconnect(this);
    m_pSocket->abort();
    CloseDescriptor();
}

void CEchoTcpLink::OnStateChanged() {
    if (m_bFinished)
        return;
    if (m_pSocket->state() == QAbstractSocket::ConnectedState) {
        Adopt();
        Q_EMIT Connected();
    } else if (m_pSocket->state() == QAbstractSocket::UnconnectedState) {
        m_bFinished = true;
        Q_EMIT Finished(false);
    }
}

// QTcpSocket closes its descriptor as soon as it reads the end of the stream, dropping the
// echo still held, so once connected the link does its own I/O on a copy of the descriptor.
void CEchoTcpLink::Adopt() {
    m_pSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_nFd = ::dup(int(m_pSocket->socketDescriptor()));
    // Qt may already hold the first bytes; they are echoed before anything read later.
    const QByteArray early = m_pSocket->readAll();
    m_pSocket->disconnect(this);
    m_pSocket->abort();
    if (m_nFd < 0) {
        m_bFinished = true;
        Q_EMIT Failed(qt_error_string(errno));
        QTimer::singleShot(0, this, [this] { Q_EMIT Finished(false); });
        return;
    }
    m_pReadNotifier = new QSocketNotifier(m_nFd, QSocketNotifier::Read, this);
    m_pWriteNotifier = new QSocketNotifier(m_nFd, QSocketNotifier::Write, this);
    m_pWriteNotifier->setEnabled(false);
    connect(m_pReadNotifier, &QSocketNotifier::activated, this, &CEchoTcpLink::OnReadable);
    connect(m_pWriteNotifier, &QSocketNotifier::activated, this, &CEchoTcpLink::OnWritable);
    if (!early.isEmpty())
        Process(early);
}

void CEchoTcpLink::OnReadable() {
    QByteArray buffer;
    while (!m_bFinished && !m_bInputEnded && Backlog() < kMaxBacklog) {
        buffer.resize(kReadBufferSize);
        const ssize_t n = ::recv(m_nFd, buffer.data(), size_t(buffer.size()), 0);
        if (n < 0) {
            if (!WouldBlock(errno))
                Fail(errno);
            break;
        }
        if (n == 0) {
            // The peer stops sending; what it sent is still echoed before the close.
            m_bInputEnded = true;
            break;
        }
        // A large read is queued as it is; a small one is copied out, so a trickle of small
        // reads cannot pin a megabyte of buffer each.
        if (n >= kReadBufferSize / 4) {
            buffer.truncate(n);
            Process(buffer);
        } else {
            Process(QByteArray(buffer.constData(), n));
        }
    }
    if (m_bFinished)
        return;
    // Reading pauses while the backlog is full and resumes as it drains; input past the close
    // point is still read and dropped, so the close is not turned into a reset by it.
    m_pReadNotifier->setEnabled(!m_bInputEnded && (m_bLimitReached || Backlog() < kMaxBacklog));
    CloseIfDone();
}

void CEchoTcpLink::OnWritable() {
    Flush();
    if (m_bFinished)
        return;
    if (!m_faults.splitSizes.isEmpty())
        PumpSplit();
    OnReadable();
}

void CEchoTcpLink::Process(const QByteArray& input) {
    if (m_bLimitReached)
        return;
    const QByteArray data = TakeEchoPart(input);
    if (m_faults.bSilent)
        return;
    if (m_faults.splitSizes.isEmpty()) {
        Emit(data);
        return;
    }
    m_pending.remove(0, m_nPendingPos);
    m_nPendingPos = 0;
    m_pending.append(data);
    PumpSplit();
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
    WriteLater(data);
    Q_EMIT Echoed(data.size());
    if (!m_bExtraSent && !m_faults.extra.isEmpty())
        WriteLater(m_faults.extra);
    m_bExtraSent = true;
}

void CEchoTcpLink::WriteLater(const QByteArray& data) {
    if (m_faults.nDelayUs <= 0 && m_faults.nJitterUs <= 0) {
        Write(data);
        return;
    }
    m_nDelayed += data.size();
    m_delay.Queue(m_faults.nDelayUs, m_faults.nJitterUs, true, [this, data] {
        m_nDelayed -= data.size();
        if (m_bFinished)
            return;
        Write(data);
        // The backlog shrank: reading may resume, or the link may now close.
        if (!m_bFinished)
            OnReadable();
    });
}

void CEchoTcpLink::Write(const QByteArray& data) {
    // Small echoes join a small last chunk: a trickle of tiny reads would otherwise queue a
    // chunk, and its overhead, per byte.
    if (data.size() < kJoinBelow && !m_out.empty() && m_out.back().size() < kJoinBelow)
        m_out.back().append(data);
    else
        m_out.push_back(data);
    m_nOutBytes += data.size();
    Flush();
}

void CEchoTcpLink::Flush() {
    while (!m_bFinished && !m_out.empty()) {
        const QByteArray& front = m_out.front();
        const ssize_t n = ::send(m_nFd, front.constData() + m_nOutPos,
                                 size_t(front.size() - m_nOutPos), MSG_NOSIGNAL);
        if (n < 0) {
            if (!WouldBlock(errno))
                Fail(errno);
            break;
        }
        m_nOutPos += n;
        m_nOutBytes -= n;
        if (m_nOutPos == front.size()) {
            m_out.pop_front();
            m_nOutPos = 0;
        }
    }
    if (m_bFinished)
        return;
    m_pWriteNotifier->setEnabled(!m_out.empty());
}

void CEchoTcpLink::PumpSplit() {
    if (m_bFinished || m_bPumpScheduled || !m_out.empty() || m_nPendingPos >= m_pending.size())
        return;
    const qsizetype nSizes = m_faults.splitSizes.size();
    const qsizetype nSize =
        nSizes == 0 ? m_pending.size() : qMax(1, m_faults.splitSizes.at(m_nSplitIndex++ % nSizes));
    const QByteArray chunk = m_pending.mid(m_nPendingPos, nSize);
    m_nPendingPos += chunk.size();
    m_bPumpScheduled = true;
    Emit(chunk);
    QTimer::singleShot(kSplitGapMs, Qt::PreciseTimer, this, [this] {
        m_bPumpScheduled = false;
        PumpSplit();
        OnReadable();
    });
}

// A chunk waiting for its gap counts too, so the link is not closed under it.
qint64 CEchoTcpLink::Backlog() const {
    return m_nOutBytes + (m_pending.size() - m_nPendingPos) + (m_bPumpScheduled ? 1 : 0) +
           m_nDelayed;
}

void CEchoTcpLink::CloseIfDone() {
    if (!(m_bLimitReached || m_bInputEnded) || m_bFinished || Backlog() > 0)
        return;
    if (m_bLimitReached && m_faults.bResetAfter)
        SetResetOnClose(m_nFd);
    Finish();
}

void CEchoTcpLink::Fail(int nErr) {
    if (!IsPeerGone(nErr))
        Q_EMIT Failed(qt_error_string(nErr));
    Finish();
}

void CEchoTcpLink::Finish() {
    if (m_bFinished)
        return;
    m_bFinished = true;
    m_delay.Clear();
    CloseDescriptor();
    Q_EMIT Finished(true);
}

void CEchoTcpLink::CloseDescriptor() {
    delete m_pReadNotifier;
    m_pReadNotifier = nullptr;
    delete m_pWriteNotifier;
    m_pWriteNotifier = nullptr;
    if (m_nFd >= 0)
        ::close(m_nFd);
    m_nFd = -1;
}
