// The socket component's system calls. Raw socket code also lives in socket_settings.cpp (the
// options), sock_addr.cpp (the addresses), tcp_info.cpp (the kernel's view of a link) and the
// echo device's src/echo/echo_tcp_link.cpp: a build for another platform replaces those five
// files.
#include "net/winsock_control.h"
#include "net/net_log.h"
#include "net/sock_addr.h"

#include <QHostInfo>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <utility>

namespace {

// A fast stream drains in few turns of the event loop: of reads from 256 KiB to 2 MiB, the
// largest gave the best echo rate, though its compare no longer runs out of the L2 cache.
constexpr qsizetype kStreamReadSize = 2 * 1024 * 1024;
constexpr qsizetype kDatagramReadSize = 65536;
// Bytes handed to the kernel per writable event, so one event never holds the loop long.
constexpr qsizetype kSendSlice = 8 * 1024 * 1024;
// A datagram's handler that sends the next one (stop and wait) has its echo due a round trip
// later: a blocking read awaits it for at most kEchoWaitUs, for kEchoSliceUs in all before the
// event loop runs again, sparing a turn of the loop and a poll per datagram.
constexpr qint64 kEchoSliceUs = 2000;
constexpr qint64 kEchoWaitUs = 1000;
// An echo that did not come within the wait may need this very thread (a device on the same
// loop): the next datagrams go back to the loop at once.
constexpr int kNoWaitDatagrams = 256;

qint64 NowUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

QString ErrorText(int nError) {
    return QString::fromLocal8Bit(std::strerror(nError));
}

// "address:port" of the far end of a connected descriptor, or empty when it has none.
QString PeerNameOf(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
        return QString();
    const QHostAddress addr(reinterpret_cast<const sockaddr*>(&ss));
    const quint16 nPort = ss.ss_family == AF_INET6
                              ? ntohs(reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_port)
                              : ntohs(reinterpret_cast<const sockaddr_in*>(&ss)->sin_port);
    QHostAddress plain = addr;
    bool bV4 = false;
    const quint32 nV4 = addr.toIPv4Address(&bV4);
    if (bV4)
        plain = QHostAddress(nV4);
    const QString strHost = plain.protocol() == QAbstractSocket::IPv6Protocol
                                ? QStringLiteral("[%1]").arg(plain.toString())
                                : plain.toString();
    return QStringLiteral("%1:%2").arg(strHost).arg(nPort);
}

// An address as the 16 bytes of IPv6, an IPv4 one mapped, for a compare that allocates nothing.
Q_IPV6ADDR RawAddress(const sockaddr_storage& ss) {
    Q_IPV6ADDR raw{};
    if (ss.ss_family == AF_INET6) {
        std::memcpy(&raw, &reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_addr, sizeof raw);
    } else {
        raw[10] = raw[11] = 0xFF;
        std::memcpy(&raw[12], &reinterpret_cast<const sockaddr_in*>(&ss)->sin_addr, 4);
    }
    return raw;
}

quint16 PortOf(const sockaddr_storage& ss) {
    if (ss.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&ss)->sin_port);
}

// The first IPv4 address of a lookup, else its first address.
QHostAddress PickAddress(const QHostInfo& info) {
    for (const QHostAddress& a : info.addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a;
    }
    return info.addresses().isEmpty() ? QHostAddress() : info.addresses().constFirst();
}

// A host as typed, an IPv6 address also in the brackets it takes before a port.
QString BareHost(const QString& strHost) {
    const QString strTrimmed = strHost.trimmed();
    if (strTrimmed.startsWith(QLatin1Char('[')) && strTrimmed.endsWith(QLatin1Char(']')))
        return strTrimmed.mid(1, strTrimmed.size() - 2);
    return strTrimmed;
}

QString HostNotFoundText(const QString& strHost) {
    return QStringLiteral("Host not found: %1").arg(strHost);
}

int NewSocket(int nFamily, int nType) {
    return ::socket(nFamily, nType | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

} // namespace

CMSWinsockControl::CMSWinsockControl(Protocol nProtocol, QObject* pParent)
    : QObject(pParent), m_nProtocol(nProtocol) {
    m_pacerTimer.setSingleShot(true);
    m_pacerTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pacerTimer, &QTimer::timeout, this, &CMSWinsockControl::OnPacerElapsed);
    // A zero timer, not a posted event: posting wakes the event loop through a write of its
    // own, a cost inside every short round's clock.
    m_sendToldTimer.setSingleShot(true);
    m_sendToldTimer.setInterval(0);
    connect(&m_sendToldTimer, &QTimer::timeout, this, [this] {
        if (m_fd >= 0 && m_nState == sckConnected && (m_nSentUnannounced > 0 || m_nSendError))
            FlushSend();
    });
    m_ackTimer.setInterval(1);
    m_ackTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_ackTimer, &QTimer::timeout, this, &CMSWinsockControl::CheckAcknowledged);
}

CMSWinsockControl::~CMSWinsockControl() {
    Close();
}

void CMSWinsockControl::Throw(int nError) const {
    throw CSocketException(nError, ErrorText(nError));
}

void CMSWinsockControl::SetRemotePort(long nPort) {
    m_nRemotePort = nPort;
}

void CMSWinsockControl::SetRemoteHost(const QString& strHost) {
    if (strHost != m_strRemoteHost) {
        m_addrPeer.clear(); // resolved again by the next send
        // The answer for the last peer would aim at it; what waited for it was its own.
        if (m_nProtocol == sckUDPProtocol && m_nLookupId >= 0) {
            QHostInfo::abortHostLookup(std::exchange(m_nLookupId, -1));
            m_sendQueue.clear();
            m_nSendQueued = 0;
            m_nState = sckOpen;
        }
    }
    m_strRemoteHost = strHost;
}

void CMSWinsockControl::SetLocalPort(long nPort) {
    if (nPort < 0 || nPort > 65535)
        throw CSocketException(EINVAL, QStringLiteral("Invalid port number %1").arg(nPort));
    m_nLocalPort = nPort;
}

void CMSWinsockControl::SetSettings(const CSocketSettings& settings) {
    m_settings = settings;
    m_pacer.SetRate(settings.nRateBps);
}

QList<CSettingReadBack> CMSWinsockControl::AppliedSettings() const {
    return ReadBackSettings(m_fd, m_nProtocol == sckTCPProtocol, m_settings);
}

long CMSWinsockControl::GetLocalPort() const {
    if (m_fd < 0)
        return m_nLocalPort;
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
        return m_nLocalPort;
    return PortOf(ss);
}

void CMSWinsockControl::Listen() {
    if (m_nProtocol != sckTCPProtocol || m_fd >= 0)
        throw CSocketException(EINVAL, QStringLiteral("Invalid operation at current state"));
    // Every interface, both families, unless one address was chosen.
    const bool bAny = m_settings.bindAddr.isNull();
    const bool bBindV6 = m_settings.bindAddr.protocol() == QAbstractSocket::IPv6Protocol;
    int fd = bAny || bBindV6 ? NewSocket(AF_INET6, SOCK_STREAM) : -1;
    bool bV6 = fd >= 0;
    if (!bV6 && !bBindV6)
        fd = NewSocket(AF_INET, SOCK_STREAM);
    if (fd < 0)
        Throw(errno);
    const int one = 1;
    const int zero = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bV6 && bAny)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    try {
        ApplyBeforeConnect(fd, bV6 ? AF_INET6 : AF_INET, true, quint16(m_nLocalPort), m_settings);
    } catch (const CSocketException&) {
        ::close(fd);
        throw;
    }
    const SockAddr sa =
        ToSockAddr(bV6 ? QHostAddress(QHostAddress::AnyIPv6) : QHostAddress(QHostAddress::AnyIPv4),
                   quint16(m_nLocalPort));
    if ((bAny && ::bind(fd, sa.get(), sa.len) != 0) || ::listen(fd, SOMAXCONN) != 0) {
        const int nError = errno;
        ::close(fd);
        Throw(nError);
    }
    m_fd = fd;
    m_nState = sckListening;
    m_pReadNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_pReadNotifier.get(), &QSocketNotifier::activated, this,
            &CMSWinsockControl::OnListenReadable);
}

void CMSWinsockControl::OnListenReadable() {
    QPointer<CMSWinsockControl> guard(this);
    while (guard && m_nState == sckListening) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        m_requests.push_back(fd);
        Q_EMIT ConnectionRequest(fd);
    }
}

qint64 CMSWinsockControl::RoundTripUs() const {
    const std::optional<CTcpInfoSample> info = TcpInfo();
    return info ? qint64(info->nRttUs) : -1;
}

std::optional<CTcpInfoSample> CMSWinsockControl::TcpInfo() const {
    if (m_nProtocol != sckTCPProtocol)
        return std::nullopt;
    return ReadTcpInfo(m_fd);
}

QString CMSWinsockControl::GetRemoteName() const {
    return PeerNameOf(m_fd);
}

QString CMSWinsockControl::RequestPeerName(long nRequestID) const {
    const bool bPending =
        std::find(m_requests.begin(), m_requests.end(), nRequestID) != m_requests.end();
    return bPending ? PeerNameOf(int(nRequestID)) : QString();
}

void CMSWinsockControl::Accept(CMSWinsockControl& listener, long nRequestID) {
    const auto it = std::find(listener.m_requests.begin(), listener.m_requests.end(), nRequestID);
    if (it == listener.m_requests.end())
        throw CSocketException(EBADF,
                               QStringLiteral("Invalid connection request %1").arg(nRequestID));
    listener.m_requests.erase(it);
    const int fd = int(nRequestID);
    if (m_nProtocol != sckTCPProtocol || m_nState == sckConnected || m_nState == sckConnecting) {
        qCDebug(lcNet) << "connection request" << nRequestID << "refused: a link is up";
        ::close(fd); // refuse the newcomer; the live link stays
        throw CSocketException(EISCONN, QStringLiteral("Invalid operation at current state"));
    }
    ReleaseSocket();
    Adopt(fd, sckConnected);
}

void CMSWinsockControl::Adopt(int fd, State nState) {
    m_fd = fd;
    m_nState = nState;
    if (m_nProtocol == sckTCPProtocol)
        ApplyToStream(fd, m_settings);
    m_pReadNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_pReadNotifier.get(), &QSocketNotifier::activated, this,
            &CMSWinsockControl::OnReadable);
    m_pWriteNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    m_pWriteNotifier->setEnabled(nState == sckConnecting);
    connect(m_pWriteNotifier.get(), &QSocketNotifier::activated, this,
            &CMSWinsockControl::OnWritable);
    m_pReadNotifier->setEnabled(nState != sckConnecting);
}

void CMSWinsockControl::Connect(const QString& strHost, long nPort) {
    if (m_nProtocol != sckTCPProtocol || m_nState == sckConnected || m_nState == sckConnecting ||
        m_nState == sckListening || m_nState == sckResolvingHost)
        throw CSocketException(EINVAL, QStringLiteral("Invalid operation at current state"));
    if (nPort <= 0 || nPort > 65535)
        throw CSocketException(EINVAL, QStringLiteral("Invalid port number %1").arg(nPort));
    ReleaseSocket();
    m_strRemoteHost = strHost;
    m_nRemotePort = nPort;
    const QString strName = BareHost(strHost);
    QHostAddress addr;
    if (addr.setAddress(strName) || strName.isEmpty()) {
        ConnectTo(addr);
        return;
    }
    // A slow resolver must not hold the event loop: the answer comes back as an event.
    m_nState = sckResolvingHost;
    m_nLookupId = QHostInfo::lookupHost(strName, this, [this](const QHostInfo& info) {
        m_nLookupId = -1;
        if (m_nState == sckResolvingHost)
            ConnectTo(PickAddress(info));
    });
}

void CMSWinsockControl::ConnectTo(const QHostAddress& addr) {
    // The outcome of a connect is always an event, also when it fails at once.
    const auto failLater = [this](int nError, const QString& strText) {
        m_nState = sckError;
        QMetaObject::invokeMethod(
            this, [this, nError, strText] { Q_EMIT Error(nError, strText); }, Qt::QueuedConnection);
    };
    if (addr.isNull()) {
        failLater(CSocketException::kHostNotFound, HostNotFoundText(m_strRemoteHost));
        return;
    }
    qCDebug(lcNet) << "connecting to" << addr.toString() << m_nRemotePort;
    const int fd = NewSocket(addr.protocol() == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET,
                             SOCK_STREAM);
    if (fd < 0) {
        failLater(errno, ErrorText(errno));
        return;
    }
    try {
        ApplyBeforeConnect(fd,
                           addr.protocol() == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET,
                           true, 0, m_settings);
        Adopt(fd, sckConnecting);
    } catch (const CSocketException& e) {
        const bool bAdopted = m_fd == fd;
        ReleaseSocket();
        if (!bAdopted)
            ::close(fd);
        failLater(e.GetError(), e.GetErrorMessage());
        return;
    }
    const SockAddr sa = ToSockAddr(addr, quint16(m_nRemotePort));
    if (::connect(fd, sa.get(), sa.len) != 0 && errno != EINPROGRESS) {
        const int nError = errno;
        ReleaseSocket();
        failLater(nError, ErrorText(nError));
        return;
    }
}

void CMSWinsockControl::FinishConnect() {
    int nError = 0;
    socklen_t len = sizeof nError;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &nError, &len) != 0)
        nError = errno;
    if (nError != 0) {
        RaiseError(nError);
        return;
    }
    m_nState = sckConnected;
    m_pWriteNotifier->setEnabled(false);
    m_pReadNotifier->setEnabled(true);
    Q_EMIT Connected();
}

void CMSWinsockControl::EnsureUdpBound(int nFamily) {
    if (m_fd >= 0) {
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&ss), &len) == 0 &&
            ss.ss_family == nFamily)
            return;
        // Datagrams held for a lookup outlive the socket of the wrong family.
        std::deque<QByteArray> queued = std::exchange(m_sendQueue, {});
        const qint64 nQueued = m_nSendQueued;
        ReleaseSocket();
        m_sendQueue = std::move(queued);
        m_nSendQueued = nQueued;
    }
    // Blocking, so an echo can be awaited in one read bounded by its receive timeout; every
    // other call on it says MSG_DONTWAIT.
    const int fd = ::socket(nFamily, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        Throw(errno);
    const timeval wait{0, suseconds_t(kEchoWaitUs)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // The kernel stamps each datagram as it comes in, so a round trip ends at its arrival,
    // not when a busy event loop got round to reading it.
    const int nOn = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &nOn, sizeof nOn);
    try {
        ApplyBeforeConnect(fd, nFamily, false, quint16(m_nLocalPort), m_settings);
    } catch (const CSocketException&) {
        ::close(fd);
        throw;
    }
    const SockAddr sa = ToSockAddr(nFamily == AF_INET6 ? QHostAddress(QHostAddress::AnyIPv6)
                                                       : QHostAddress(QHostAddress::AnyIPv4),
                                   quint16(m_nLocalPort));
    if (m_settings.bindAddr.isNull() && ::bind(fd, sa.get(), sa.len) != 0) {
        const int nError = errno;
        ::close(fd);
        Throw(nError);
    }
    Adopt(fd, sckOpen);
}

void CMSWinsockControl::AimUdp() {
    EnsureUdpBound(m_addrPeer.protocol() == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET);
    // A connected datagram socket hears only its peer (the kernel drops other senders) and
    // learns from ICMP when nothing listens there.
    const SockAddr sa = ToSockAddr(m_addrPeer, quint16(m_nRemotePort));
    if (::connect(m_fd, sa.get(), sa.len) != 0)
        Throw(errno);
    m_nAimedPort = m_nRemotePort;
    m_aimedAddr = RawAddress(sa.storage);
}

bool CMSWinsockControl::AimAtPeer() {
    if (m_nRemotePort <= 0 || m_nRemotePort > 65535)
        throw CSocketException(EINVAL, QStringLiteral("Invalid port number %1").arg(m_nRemotePort));
    // Resolved, bound and aimed once per peer: a lookup and a bind check per datagram
    // cost more than the datagram itself in a stop-and-wait series.
    if (!m_addrPeer.isNull() && m_fd >= 0 && m_nAimedPort == m_nRemotePort)
        return true;
    if (m_nLookupId >= 0)
        return false;
    const QString strName = BareHost(m_strRemoteHost);
    if (m_addrPeer.isNull() && !m_addrPeer.setAddress(strName)) {
        if (strName.isEmpty())
            throw CSocketException(CSocketException::kHostNotFound,
                                   HostNotFoundText(m_strRemoteHost));
        StartPeerLookup(strName);
        return false;
    }
    AimUdp();
    return true;
}

void CMSWinsockControl::StartPeerLookup(const QString& strName) {
    // Bound now, so the socket's settings and port can be read while the name is looked up;
    // an IPv6 answer binds again.
    const bool bBindV6 = m_settings.bindAddr.protocol() == QAbstractSocket::IPv6Protocol;
    EnsureUdpBound(bBindV6 ? AF_INET6 : AF_INET);
    m_nState = sckResolvingHost;
    // A slow resolver must not hold the event loop: datagrams sent meanwhile wait for it.
    m_nLookupId = QHostInfo::lookupHost(strName, this, [this](const QHostInfo& info) {
        m_nLookupId = -1;
        m_nState = sckOpen;
        m_addrPeer = PickAddress(info);
        QPointer<CMSWinsockControl> guard(this);
        try {
            if (m_addrPeer.isNull())
                throw CSocketException(CSocketException::kHostNotFound,
                                       HostNotFoundText(m_strRemoteHost));
            AimUdp();
        } catch (const CSocketException& e) {
            qCDebug(lcNet) << "UDP peer not aimed:" << e.GetErrorMessage();
            m_sendQueue.clear();
            m_nSendQueued = 0;
            Q_EMIT Error(e.GetError(), e.GetErrorMessage());
            return;
        }
        qCDebug(lcNet) << "UDP peer" << m_strRemoteHost << "is" << m_addrPeer.toString();
        Q_EMIT PeerAimed();
        if (!guard || m_fd < 0)
            return;
        // Held datagrams fail as a paced one does: as an event.
        try {
            FlushPacedDatagrams();
        } catch (const CSocketException& e) {
            RaiseError(e.GetError());
        }
    });
}

void CMSWinsockControl::SendData(const QByteArray& data) {
    if (m_nProtocol == sckUDPProtocol) {
        const bool bAimed = AimAtPeer();
        // IPv6 counts its 65535-byte length without its own header: 20 bytes more fit.
        const qsizetype nMax =
            m_addrPeer.protocol() == QAbstractSocket::IPv6Protocol ? kMaxDatagramV6 : kMaxDatagram;
        if (data.size() > nMax)
            throw CSocketException(EMSGSIZE, QStringLiteral("Datagram of %1 bytes is too large "
                                                            "(at most %2 bytes)")
                                                 .arg(data.size())
                                                 .arg(nMax));
        // Never to the last peer's address: held until the lookup of this one answers.
        if (!bAimed) {
            m_pacer.FitBurst(data.size());
            m_sendQueue.push_back(data);
            m_nSendQueued += data.size();
            return;
        }
        if (m_pacer.IsPaced()) {
            m_pacer.FitBurst(data.size());
            m_sendQueue.push_back(data);
            m_nSendQueued += data.size();
            FlushPacedDatagrams();
            return;
        }
        SendDatagramNow(data);
        return;
    }
    if (m_nState != sckConnected)
        throw CSocketException(ENOTCONN,
                               m_nState == sckClosing
                                   ? QStringLiteral("The connection was closed by the peer")
                                   : QStringLiteral("Not connected"));
    if (data.isEmpty())
        return;
    m_bAwaitAck = false;
    m_ackTimer.stop();
    m_sendQueue.push_back(data);
    m_nSendQueued += data.size();
    // The first bytes go to the kernel now, not a turn of the event loop later (in the window
    // a repaint may hold that turn): a round's clock and its wire start together.
    if (m_sendQueue.size() == 1 && !m_pacer.IsPaced())
        SendAtOnce();
    // What went out whole is told by the zero timer SendAtOnce started; a writable watch would
    // only cost the event loop a wake-up each way.
    if (!m_sendQueue.empty())
        m_pWriteNotifier->setEnabled(true);
}

void CMSWinsockControl::SendAtOnce() {
    const QByteArray& front = m_sendQueue.front();
    const qsizetype nSlice = m_settings.nWriteSize > 0 ? m_settings.nWriteSize : kSendSlice;
    const ssize_t n =
        ::send(m_fd, front.constData() + m_nSendOffset,
               size_t(std::min<qsizetype>(front.size() - m_nSendOffset, nSlice)), MSG_NOSIGNAL);
    if (n < 0) {
        // A shrunken file's EFAULT is met again by the writable event's send; a reset is not.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == EFAULT)
            return;
        m_nSendError = errno;
    } else {
        m_nSentUnannounced += n;
        m_nSendOffset += n;
        m_nSendQueued -= n;
        if (m_nSendOffset == front.size()) {
            m_sendQueue.pop_front();
            m_nSendOffset = 0;
        }
    }
    // Told on the next turn, as a write would be: a peer that stops reading keeps the
    // buffer full and no writable event comes.
    m_sendToldTimer.start();
}

bool CMSWinsockControl::RaiseSendError() {
    if (m_nSendError == 0)
        return false;
    RaiseError(std::exchange(m_nSendError, 0));
    return true;
}

void CMSWinsockControl::SendDatagramNow(const QByteArray& data) {
    ++m_nDatagramsSent;
    if (::send(m_fd, data.constData(), size_t(data.size()), MSG_DONTWAIT) >= 0)
        return;
    // The kernel answers a send with the ICMP port unreachable of an earlier datagram
    // and drops this one: told as an event, like the same error found by a read.
    if (errno != ECONNREFUSED)
        Throw(errno);
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT Error(ECONNREFUSED, ErrorText(ECONNREFUSED)); },
        Qt::QueuedConnection);
    if (::send(m_fd, data.constData(), size_t(data.size()), MSG_DONTWAIT) < 0 &&
        errno != ECONNREFUSED)
        Throw(errno);
}

void CMSWinsockControl::FlushPacedDatagrams() {
    while (!m_sendQueue.empty()) {
        const QByteArray front = m_sendQueue.front();
        if (m_pacer.Allowance() < front.size()) {
            WaitForPacer(front.size());
            return;
        }
        m_pacer.Spend(front.size());
        m_sendQueue.pop_front();
        m_nSendQueued -= front.size();
        SendDatagramNow(front);
    }
}

void CMSWinsockControl::WaitForPacer(qint64 nBytes) {
    if (m_pWriteNotifier && m_nProtocol == sckTCPProtocol)
        m_pWriteNotifier->setEnabled(false);
    if (!m_pacerTimer.isActive())
        m_pacerTimer.start(m_pacer.MsUntil(nBytes));
}

void CMSWinsockControl::OnPacerElapsed() {
    if (m_fd < 0)
        return;
    if (m_nProtocol == sckTCPProtocol) {
        if (m_pWriteNotifier && !m_sendQueue.empty())
            m_pWriteNotifier->setEnabled(true);
        return;
    }
    // A datagram held back fails like one sent at once would: as an event.
    try {
        FlushPacedDatagrams();
    } catch (const CSocketException& e) {
        RaiseError(e.GetError());
    }
}

void CMSWinsockControl::OnWritable() {
    if (m_nState == sckConnecting)
        FinishConnect();
    else
        FlushSend();
}

void CMSWinsockControl::FlushSend() {
    if (RaiseSendError())
        return;
    // Bytes SendData handed over at once are told with this event's.
    qint64 nSent = std::exchange(m_nSentUnannounced, 0);
    while (!m_sendQueue.empty() && nSent < kSendSlice) {
        const QByteArray& front = m_sendQueue.front();
        const qsizetype nSlice = m_settings.nWriteSize > 0 ? m_settings.nWriteSize : kSendSlice;
        size_t nWant = size_t(std::min<qsizetype>(front.size() - m_nSendOffset, nSlice));
        if (m_pacer.IsPaced()) {
            const qint64 nAllowed = m_pacer.Allowance();
            // Waits for a whole write unless only a smaller tail is left.
            if (nAllowed < qint64(std::min<size_t>(nWant, 1460))) {
                WaitForPacer(qint64(std::min<size_t>(nWant, 1460)));
                break;
            }
            nWant = std::min(nWant, size_t(nAllowed));
        }
        const ssize_t n = ::send(m_fd, front.constData() + m_nSendOffset, nWant, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                break;
            if (errno == EFAULT) {
                AbortSend(errno);
                return;
            }
            RaiseError(errno);
            return;
        }
        nSent += n;
        m_pacer.Spend(n);
        m_nSendOffset += n;
        m_nSendQueued -= n;
        if (m_nSendOffset == front.size()) {
            m_sendQueue.pop_front();
            m_nSendOffset = 0;
        }
    }
    if (nSent == 0)
        return;
    const bool bDone = m_sendQueue.empty();
    if (bDone)
        m_pWriteNotifier->setEnabled(false);
    QPointer<CMSWinsockControl> guard(this);
    Q_EMIT SendProgress(long(nSent), long(m_nSendQueued));
    if (!guard || !bDone || m_nState != sckConnected || !m_sendQueue.empty())
        return;
    Q_EMIT SendComplete();
    if (!guard || m_fd < 0 || !m_sendQueue.empty())
        return;
    m_bAwaitAck = true;
    CheckAcknowledged();
    if (guard && m_bAwaitAck)
        m_ackTimer.start();
}

void CMSWinsockControl::CheckAcknowledged() {
    // SIOCOUTQ counts what is unsent and what is sent but unacknowledged alike.
    int nUnacked = 0;
    if (!m_bAwaitAck || m_fd < 0 || (::ioctl(m_fd, SIOCOUTQ, &nUnacked) == 0 && nUnacked > 0))
        return;
    m_bAwaitAck = false;
    m_ackTimer.stop();
    Q_EMIT SendAcknowledged();
}

qint64 CMSWinsockControl::BytesWaiting() const {
    int nWaiting = 0;
    if (m_fd < 0 || ::ioctl(m_fd, FIONREAD, &nWaiting) != 0)
        return 0;
    return nWaiting;
}

void CMSWinsockControl::SetReadEnabled(bool bEnabled) {
    if (m_pReadNotifier)
        m_pReadNotifier->setEnabled(bEnabled);
}

void CMSWinsockControl::OnReadable() {
    // Only a nested loop inside an arrival handler gets here with the chunk unfetched; the
    // notifier stays on otherwise, as toggling it costs more than a small read.
    if (m_bRecvAnnounced) {
        SetReadEnabled(false);
        return;
    }
    if (m_nProtocol == sckUDPProtocol) {
        ReadDatagrams();
        return;
    }
    // An echo carries the acknowledgement of what it answers: the send is seen ended first.
    QPointer<CMSWinsockControl> guard(this);
    CheckAcknowledged();
    if (guard && m_fd >= 0 && !m_bRecvAnnounced)
        ReadStream();
}

void CMSWinsockControl::ReadDatagrams() {
    QPointer<CMSWinsockControl> guard(this);
    const qint64 nSliceEnd = NowUs() + kEchoSliceUs;
    bool bAwait = false;
    for (;;) {
        const quint64 nSentBefore = m_nDatagramsSent;
        if (!ReadDatagram(bAwait) || !guard || m_fd < 0 || m_bRecvAnnounced)
            return;
        // Only a handler that sent has an echo due; any other wait would be idle.
        bAwait = m_nDatagramsSent != nSentBefore && MayAwaitEcho(nSliceEnd);
        if (!bAwait)
            return;
    }
}

bool CMSWinsockControl::MayAwaitEcho(qint64 nSliceEnd) {
    if (m_nNoWaitLeft > 0) {
        --m_nNoWaitLeft;
        return false;
    }
    return NowUs() < nSliceEnd;
}

void CMSWinsockControl::ReadStream() {
    // Reuse the buffer unless a caller still holds the last chunk fetched from it.
    if (!m_recvBuf.isDetached() || m_recvBuf.capacity() < kStreamReadSize)
        m_recvBuf = QByteArray(kStreamReadSize, Qt::Uninitialized);
    m_recvBuf.resize(kStreamReadSize);
    const ssize_t n = ::recv(m_fd, m_recvBuf.data(), size_t(kStreamReadSize), 0);
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            RaiseError(errno);
        return;
    }
    if (n == 0) {
        if (RaiseSendError())
            return;
        m_nState = sckClosing;
        SetReadEnabled(false);
        if (m_pWriteNotifier)
            m_pWriteNotifier->setEnabled(false);
        Q_EMIT PeerClosed();
        return;
    }
    m_recvBuf.resize(n);
    m_nRecvPending = n;
    m_nRecvFetched = 0;
    m_bRecvAnnounced = true; // the next read waits until this chunk is fetched
    Q_EMIT DataArrival(long(n));
}

namespace {
// The kernel's receive time of a datagram in nanoseconds of the real-time clock; -1 without one.
qint64 ArrivalStamp(msghdr& msg) {
    for (cmsghdr* p = CMSG_FIRSTHDR(&msg); p != nullptr; p = CMSG_NXTHDR(&msg, p)) {
        if (p->cmsg_level != SOL_SOCKET || p->cmsg_type != SCM_TIMESTAMPNS)
            continue;
        timespec stamp{};
        std::memcpy(&stamp, CMSG_DATA(p), sizeof stamp);
        return qint64(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
    }
    return -1;
}
} // namespace

bool CMSWinsockControl::ReadDatagram(bool bAwait) {
    if (m_recvBuf.capacity() < kDatagramReadSize || !m_recvBuf.isDetached())
        m_recvBuf = QByteArray(kDatagramReadSize, Qt::Uninitialized);
    for (;;) {
        m_recvBuf.resize(kDatagramReadSize);
        sockaddr_storage from{};
        iovec iov{m_recvBuf.data(), size_t(kDatagramReadSize)};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(m_fd, &msg, bAwait ? 0 : MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (bAwait)
                    m_nNoWaitLeft = kNoWaitDatagrams; // the wait ran out: the echo is late
                return false;
            }
            if (errno == EINTR)
                return false;
            // Nothing listens at the peer's port; the socket stays usable for a later try.
            if (errno == ECONNREFUSED) {
                const int nError = errno;
                qCDebug(lcNet) << "port unreachable at" << m_addrPeer.toString() << m_nRemotePort;
                Q_EMIT Error(nError, ErrorText(nError));
                return false;
            }
            RaiseError(errno);
            return false;
        }
        const Q_IPV6ADDR sender = RawAddress(from);
        if (m_addrPeer.isNull() || PortOf(from) != m_nRemotePort ||
            std::memcmp(&sender, &m_aimedAddr, sizeof sender) != 0)
            continue; // only the chosen peer may deliver echoes
        m_recvBuf.resize(n);
        m_nRecvPending = n;
        m_nRecvFetched = 0;
        m_bRecvAnnounced = true;
        m_nArrivalNs = ArrivalStamp(msg);
        Q_EMIT DataArrival(long(n));
        return true;
    }
}

qint64 CMSWinsockControl::ArrivalAgeNs() const {
    if (m_nArrivalNs < 0)
        return -1;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec - m_nArrivalNs;
}

QByteArray CMSWinsockControl::GetData(long nMaxLen) {
    if (nMaxLen < 0)
        throw CSocketException(EINVAL, QStringLiteral("Invalid length %1").arg(nMaxLen));
    const qsizetype nLeft = m_nRecvPending - m_nRecvFetched;
    const qsizetype nTake = std::min<qsizetype>(nLeft, nMaxLen);
    QByteArray data;
    if (nTake > 0 && nTake == m_nRecvPending)
        data = m_recvBuf; // the whole chunk: shared, not copied
    else
        data = m_recvBuf.mid(m_nRecvFetched, nTake);
    m_nRecvFetched += nTake;
    // A datagram is consumed by one fetch, like any datagram socket.
    if (m_nProtocol == sckUDPProtocol || m_nRecvFetched == m_nRecvPending) {
        m_nRecvPending = m_nRecvFetched = 0;
        m_bRecvAnnounced = false;
        if (m_nState == sckConnected || m_nState == sckOpen)
            SetReadEnabled(true);
    }
    return data;
}

void CMSWinsockControl::AbortSend(int nError) {
    // The fault is in the sender's memory, not on the link: the peer keeps what it got.
    qCDebug(lcNet) << "send aborted" << nError << ErrorText(nError);
    m_sendQueue.clear();
    m_nSendOffset = 0;
    m_nSendQueued = 0;
    m_pWriteNotifier->setEnabled(false);
    Q_EMIT SendAborted(nError, ErrorText(nError));
}

void CMSWinsockControl::RaiseError(int nError) {
    qCDebug(lcNet) << "socket error" << nError << ErrorText(nError);
    ReleaseSocket();
    m_nState = sckError;
    Q_EMIT Error(nError, ErrorText(nError));
}

void CMSWinsockControl::ReleaseSocket() {
    if (m_nLookupId >= 0) {
        QHostInfo::abortHostLookup(m_nLookupId);
        m_nLookupId = -1;
    }
    m_pReadNotifier.reset();
    m_pWriteNotifier.reset();
    m_pacerTimer.stop();
    m_sendToldTimer.stop();
    m_ackTimer.stop();
    m_bAwaitAck = false;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_nAimedPort = 0;
    m_sendQueue.clear();
    m_nSendOffset = 0;
    m_nSendQueued = 0;
    m_nSentUnannounced = 0;
    m_nSendError = 0;
    m_nRecvPending = m_nRecvFetched = 0;
    m_bRecvAnnounced = false;
    for (const int fd : std::exchange(m_requests, {}))
        ::close(fd);
}

void CMSWinsockControl::Close() {
    ReleaseSocket();
    // A name is looked up again by the next socket, so a changed address is followed.
    m_addrPeer.clear();
    m_nState = sckClosed;
}
