#pragma once

#include "net/exception.h"
#include "net/send_pacer.h"
#include "net/socket_settings.h"
#include "net/tcp_info.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <deque>
#include <memory>
#include <vector>

// The socket component: one TCP or UDP socket driven by the event loop. Calls that fail
// throw CSocketException; failures found later (refused connect, reset) raise Error.
class CMSWinsockControl : public QObject {
    Q_OBJECT
public:
    enum Protocol { sckTCPProtocol = 0, sckUDPProtocol = 1 };
    enum State {
        sckClosed = 0,
        sckOpen = 1,
        sckListening = 2,
        sckConnectionPending = 3,
        sckResolvingHost = 4,
        sckHostResolved = 5,
        sckConnecting = 6,
        sckConnected = 7,
        sckClosing = 8,
        sckError = 9
    };
    // Largest payload of one UDP datagram over IPv4.
    static constexpr qsizetype kMaxDatagram = 65507;
    // The same over IPv6, whose header leaves 20 bytes more.
    static constexpr qsizetype kMaxDatagramV6 = 65527;

    explicit CMSWinsockControl(Protocol nProtocol, QObject* pParent = nullptr);
    ~CMSWinsockControl() override;

    State GetState() const { return m_nState; }

    void SetRemotePort(long nPort);
    void SetRemoteHost(const QString& strHost);
    void SetLocalPort(long nPort);
    // Taken by the sockets made from now on; pacing and the write size apply at once.
    void SetSettings(const CSocketSettings& settings);
    const CSocketSettings& Settings() const { return m_settings; }
    // The settings asked for, as the open socket holds them; empty when none is open.
    QList<CSettingReadBack> AppliedSettings() const;
    // The port actually bound once listening, connected or bound; the set value before.
    long GetLocalPort() const;
    // The kernel's smoothed round trip of a TCP link in microseconds; -1 when it has none.
    qint64 RoundTripUs() const;
    // The kernel's view of a TCP link now; empty for UDP, a closed socket or no answer.
    std::optional<CTcpInfoSample> TcpInfo() const;
    // UDP: the address the peer's name resolved to; null until the socket is aimed.
    QHostAddress PeerAddress() const { return m_addrPeer; }
    // "address:port" of the connected peer, empty when not connected.
    QString GetRemoteName() const;
    // "address:port" of the device behind a connection request of this listener not yet
    // accepted.
    QString RequestPeerName(long nRequestID) const;

    // TCP. Its outcome is always an event, Connected or Error, never a throw once the port is
    // valid; a host name is looked up without blocking the event loop.
    void Connect(const QString& strHost, long nPort);
    void Listen();
    // Takes the connection of a ConnectionRequest of listener. Throws (EISCONN) while this
    // socket's own connection is up: the newcomer is closed and the live link stays.
    void Accept(CMSWinsockControl& listener, long nRequestID);
    // TCP: queues the whole payload (shared, never copied) and returns at once; SendProgress
    // and SendComplete follow. UDP: one datagram of at most kMaxDatagram bytes, sent now once
    // the socket is aimed at RemoteHost:RemotePort; while its name is looked up, held and sent
    // when PeerAimed is told (dropped when Error tells the lookup failed).
    void SendData(const QByteArray& data);
    // UDP: the bind and aim the first SendData to a peer does, done now, so a caller can stamp
    // a datagram's send after them. True when aimed; false while the peer's name is looked up
    // without blocking: PeerAimed or Error (kHostNotFound) follows. Throws as SendData would.
    bool AimAtPeer();
    // Up to nMaxLen bytes of the chunk the last DataArrival announced. The next read of the
    // socket waits until that chunk is fetched whole, so a handler that never fetches stops
    // the flow. A datagram is consumed by one fetch, whatever nMaxLen.
    QByteArray GetData(long nMaxLen);
    // UDP: how long ago, in nanoseconds, the kernel received the datagram the last DataArrival
    // announced; -1 when it gave no time stamp.
    qint64 ArrivalAgeNs() const;
    // Releases the socket, any pending connection requests and a lookup in progress; does
    // nothing on a closed socket. No event of the closed socket follows.
    void Close();

    // Bytes handed to SendData and not yet taken by the kernel.
    qint64 BytesToSend() const { return m_nSendQueued; }
    // Bytes the kernel holds for the next reads (for a datagram socket: the next datagram's).
    qint64 BytesWaiting() const;

Q_SIGNALS:
    void ConnectionRequest(long nRequestID);
    void Connected();
    // UDP: the lookup of the peer's name answered and the socket is aimed at it; datagrams
    // held meanwhile are sent right after.
    void PeerAimed();
    // A chunk of nBytesTotal bytes waits for GetData.
    void DataArrival(long nBytesTotal);
    // nBytesSent: bytes the kernel took since the last event; nBytesRemaining: bytes of every
    // queued payload not taken yet. The last one says 0 remaining and SendComplete follows.
    void SendProgress(long nBytesSent, long nBytesRemaining);
    void SendComplete();
    // TCP: the peer has acknowledged every byte sent; follows the SendComplete before it.
    void SendAcknowledged();
    // A failure found after a call returned: a refused or unreachable connect, a reset, an
    // unknown host (CSocketException::kHostNotFound). A TCP socket is closed by then; a UDP
    // socket told of a port unreachable (ECONNREFUSED) stays open for the next datagram.
    void Error(int nNumber, const QString& strDescription);
    // The peer ended the connection (orderly close).
    void PeerClosed();
    // The bytes handed to SendData could no longer be read (EFAULT: a file mapped under them
    // was cut short). The rest of them is dropped; the connection stays as it was.
    void SendAborted(int nNumber, const QString& strDescription);

private:
    void OnReadable();
    void OnWritable();
    // Tells SendAcknowledged once the kernel's send queue holds no unacknowledged byte.
    void CheckAcknowledged();
    void OnListenReadable();
    void ReadStream();
    // Reads datagrams while their handlers send the next and its echo comes within the slice.
    void ReadDatagrams();
    // True when one datagram was read and announced; bAwait blocks for it a short while.
    bool ReadDatagram(bool bAwait = false);
    // Whether the echo of the datagram just sent is awaited in place: within the slice, and
    // unless echoes came late lately.
    bool MayAwaitEcho(qint64 nSliceEnd);
    void FlushSend();
    // Hands the kernel what it takes of the front payload now; the writable event tells it.
    void SendAtOnce();
    // Sends the datagrams the pacer held back, as far as it lets them go now.
    void FlushPacedDatagrams();
    void SendDatagramNow(const QByteArray& data);
    // Waits for the pacer to let nBytes go, the writable event off meanwhile.
    void WaitForPacer(qint64 nBytes);
    void OnPacerElapsed();
    void ConnectTo(const QHostAddress& addr);
    void FinishConnect();
    void Adopt(int fd, State nState);
    void AbortSend(int nError);
    void RaiseError(int nError);
    void EnsureUdpBound(int nFamily);
    void StartPeerLookup(const QString& strName);
    void AimUdp();
    void ReleaseSocket();
    bool RaiseSendError();
    void SetReadEnabled(bool bEnabled);
    [[noreturn]] void Throw(int nError) const;

    Protocol m_nProtocol;
    State m_nState = sckClosed;
    int m_fd = -1;
    long m_nLocalPort = 0;
    long m_nRemotePort = 0;
    QString m_strRemoteHost;
    QHostAddress m_addrPeer; // resolved UDP peer; datagrams from elsewhere are dropped
    long m_nAimedPort = 0;   // the port the UDP socket is connected to
    int m_nLookupId = -1;    // a host name lookup of Connect or AimAtPeer in progress
    // The address the UDP socket is connected to, as IPv6 (IPv4 mapped): a sender is checked
    // against it without allocating.
    Q_IPV6ADDR m_aimedAddr{};
    // A listener's connection requests not yet accepted (their descriptors); closed with it.
    std::vector<int> m_requests;
    std::unique_ptr<QSocketNotifier> m_pReadNotifier;
    std::unique_ptr<QSocketNotifier> m_pWriteNotifier;

    QByteArray m_recvBuf;         // reused receive buffer
    qsizetype m_nRecvPending = 0; // bytes received, announced and not yet fetched
    qint64 m_nArrivalNs = -1;     // the kernel's receive time of the last datagram announced
    qsizetype m_nRecvFetched = 0;
    bool m_bRecvAnnounced = false; // DataArrival sent, chunk not fully fetched

    std::deque<QByteArray> m_sendQueue; // shared payloads, sent without copying
    qsizetype m_nSendOffset = 0;        // bytes of the front payload already taken
    qint64 m_nSendQueued = 0;
    qint64 m_nSentUnannounced = 0; // taken by SendAtOnce, not yet told by SendProgress
    // The error SendAtOnce met, told on the next turn: the kernel reports a reset once, and a
    // read after it sees only an end of file.
    int m_nSendError = 0;

    quint64 m_nDatagramsSent = 0;
    int m_nNoWaitLeft = 0; // datagrams whose echo is left to the event loop

    // The last send awaits its acknowledgement: checked at every readable event and on a
    // short timer, so the send's end is seen within a millisecond of the peer's word.
    bool m_bAwaitAck = false;
    QTimer m_ackTimer;
    QTimer m_sendToldTimer; // tells what SendData handed over at once

    CSocketSettings m_settings;
    CSendPacer m_pacer;
    QTimer m_pacerTimer;
};
