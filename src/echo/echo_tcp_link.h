#pragma once

#include "echo/echo_delay_line.h"
#include "echo/echo_device.h"

#include <QByteArray>
#include <QObject>
#include <deque>

class QSocketNotifier;
class QTcpSocket;

// One TCP connection of the echo device: echoes its stream back, making the faults asked for.
class CEchoTcpLink : public QObject {
    Q_OBJECT
public:
    // Takes ownership of the socket, which may still be connecting.
    CEchoTcpLink(QTcpSocket* pSocket, const CEchoFaults& faults, QObject* pParent = nullptr);
    ~CEchoTcpLink() override;

    bool IsConnected() const;
    // Drops the connection at once, without further signals.
    void Abort();

Q_SIGNALS:
    void Connected();
    void Echoed(qint64 nBytes);
    void Failed(const QString& strError);
    // The connection is over (or never came up); the link may be deleted.
    void Finished(bool bWasConnected);

private:
    void OnStateChanged();
    void Adopt();
    void OnReadable();
    void OnWritable();
    void Process(const QByteArray& input);
    QByteArray TakeEchoPart(QByteArray data);
    void Emit(const QByteArray& data);
    void Write(const QByteArray& data);
    void WriteLater(const QByteArray& data);
    void Flush();
    void PumpSplit();
    void CloseIfDone();
    void Fail(int nErr);
    void Finish();
    void CloseDescriptor();
    qint64 Backlog() const;

    QTcpSocket* m_pSocket; // only until connected; the link then owns a copy of its descriptor
    int m_nFd = -1;
    QSocketNotifier* m_pReadNotifier = nullptr;
    QSocketNotifier* m_pWriteNotifier = nullptr;
    // Echo the kernel has not taken yet, in chunks as read: a large chunk is shared, never
    // moved, so a backlog costs no copy of its own; small ones are joined.
    std::deque<QByteArray> m_out;
    qsizetype m_nOutPos = 0; // bytes of the front chunk already sent
    qint64 m_nOutBytes = 0;  // all queued bytes not yet sent
    const CEchoFaults& m_faults;
    qint64 m_nOffset = 0; // stream offset of the next byte read
    bool m_bExtraSent = false;
    bool m_bLimitReached = false;
    bool m_bInputEnded = false;
    bool m_bFinished = false;
    QByteArray m_pending; // echo still to be split into chunks
    qsizetype m_nPendingPos = 0;
    qsizetype m_nSplitIndex = 0;
    bool m_bPumpScheduled = false;
    CEchoDelayLine m_delay;
    qint64 m_nDelayed = 0; // echo bytes waiting out the delay fault
};
