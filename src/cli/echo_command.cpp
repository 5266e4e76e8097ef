/*
 * Runs the echo subcommand: it opens the TCP listener and UDP port that --tcp and --udp ask for,
 * can connect out to a tester through CEchoConnector, and then runs the event loop until Ctrl+C or
 * the connector quits it. The connector follows one attempt at a time with m_bTrying and the live
 * link with m_bLinked. Because the device reports no failed connect, the connector watches the
 * device's sockets for errors instead. The exit code is 2 when a service cannot open or when a
 * connect is refused without --retry, and 0 otherwise.
 */
#include "cli/cli_commands.h"
#include "cli/console_output.h"
#include "cli/signal_watch.h"
#include "echo/echo_device.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTimer>

namespace {

constexpr int kRetryMs = 1000;

// Goes through FormatHostPort so that an IPv6 bind address prints in brackets.
QString Where(const QHostAddress& addr, quint16 nPort) {
    return FormatHostPort({addr.toString(), nPort});
}

// Opens the listening services the options ask for and says where; false (reason printed)
// when one fails.
bool OpenServices(CEchoDevice& device, const CEchoOptions& echo, CConsoleOutput& out) {
    if (echo.nTcpPort >= 0) {
        // The port the device returns is the one printed; a return of 0 is taken as failure.
        const quint16 nPort = device.ListenTcp(echo.bindAddr, quint16(echo.nTcpPort));
        if (nPort == 0) {
            out.Message(QStringLiteral("cannot listen on TCP port %1 (--tcp): %2")
                            .arg(echo.nTcpPort)
                            .arg(device.ErrorString()));
            return false;
        }
        // Written with Result to stdout, while status lines go to stderr through Message.
        out.Result(QStringLiteral("TCP echo listening on %1\n").arg(Where(echo.bindAddr, nPort)));
    }
    if (echo.nUdpPort >= 0) {
        const quint16 nPort = device.BindUdp(echo.bindAddr, quint16(echo.nUdpPort));
        if (nPort == 0) {
            out.Message(QStringLiteral("cannot bind UDP port %1 (--udp): %2")
                            .arg(echo.nUdpPort)
                            .arg(device.ErrorString()));
            return false;
        }
        out.Result(QStringLiteral("UDP echo bound to %1\n").arg(Where(echo.bindAddr, nPort)));
    }
    return true;
}

// The device connecting out to a listening tester: says how each try ends, tries again when
// asked to, and ends the command once its one session is over.
class CEchoConnector : public QObject {
public:
    CEchoConnector(CEchoDevice& device, const CEchoOptions& echo, CConsoleOutput& out)
        : m_device(device), m_echo(echo), m_out(out),
          m_strPeer(echo.connect ? FormatHostPort(*echo.connect) : QString()) {
        connect(&device, &CEchoDevice::TcpConnected, this, &CEchoConnector::OnUp);
        connect(&device, &CEchoDevice::TcpDisconnected, this, &CEchoConnector::OnClosed);
    }

    void Connect() {
        ++m_nTry;
        m_bTrying = true;
        // The first try prints "connecting to HOST:PORT", and later ones add "(try 2)", "(try 3)"
        // and so on.
        m_out.Message(m_nTry == 1
                          ? QStringLiteral("connecting to %1").arg(m_strPeer)
                          : QStringLiteral("connecting to %1 (try %2)").arg(m_strPeer).arg(m_nTry));
        m_device.ConnectTcp(m_echo.connect->strHost, m_echo.connect->nPort);
        // Runs right after ConnectTcp, so the attempt's socket is found while it is still looking
        // up or connecting.
        WatchAttempt();
    }
    int ExitCode() const { return m_nExit; }

private:
    // The device signals no failed connect; the socket it is connecting with does. Only
    // sockets still connecting are this try's: linked ones have handed their descriptor on.
    void WatchAttempt() {
        // findChildren searches the device's children recursively by default.
        const QList<QTcpSocket*> sockets = m_device.findChildren<QTcpSocket*>();
        for (QTcpSocket* pSocket : sockets) {
            const auto nState = pSocket->state();
            if (nState != QAbstractSocket::HostLookupState &&
                nState != QAbstractSocket::ConnectingState)
                continue;
            // Every error on the socket calls OnRefused; the m_bTrying guard there lets only the
            // first error of a try act.
            connect(pSocket, &QTcpSocket::errorOccurred, this,
                    [this, pSocket] { OnRefused(pSocket->errorString()); });
        }
    }

    void OnRefused(const QString& strWhy) {
        // An error that arrives after OnUp, or after an earlier error of the same try, is ignored.
        if (!m_bTrying)
            return;
        m_bTrying = false;
        if (!m_echo.bRetry) {
            m_out.Message(QStringLiteral("cannot connect to %1: %2 (is the tester listening? "
                                         "--retry keeps trying)")
                              .arg(m_strPeer, strWhy));
            // Without --retry, a single refused try ends the command with exit code 2.
            m_nExit = 2;
            QCoreApplication::quit();
            return;
        }
        m_out.Message(QStringLiteral("cannot connect to %1: %2; trying again in %3 s")
                          .arg(m_strPeer, strWhy)
                          .arg(kRetryMs / 1000));
        // kRetryMs / 1000 prints as 1; the next Connect runs one second later on this object's
        // timer and raises the try count.
        QTimer::singleShot(kRetryMs, this, &CEchoConnector::Connect);
    }

    void OnUp() {
        if (!m_bTrying)
            return; // a tester that connected to --tcp
        m_bTrying = false;
        m_bLinked = true;
        m_out.Message(QStringLiteral("TCP link up with %1").arg(m_strPeer));
    }

    void OnClosed() {
        // With a listener too, a closed link may be any tester's.
        if (!m_bLinked || m_echo.nTcpPort >= 0)
            return;
        m_bLinked = false;
        if (m_echo.bRetry) {
            m_out.Message(QStringLiteral("the session with %1 has ended; connecting again for "
                                         "the next one")
                              .arg(m_strPeer));
            // The try count restarts, so the reconnect prints as a first try.
            m_nTry = 0;
            QTimer::singleShot(kRetryMs, this, &CEchoConnector::Connect);
        } else if (m_echo.nUdpPort < 0) {
            m_out.Message(QStringLiteral("the session with %1 has ended").arg(m_strPeer));
            QCoreApplication::quit();
        } else {
            m_out.Message(QStringLiteral("the session with %1 has ended; UDP echo goes on until "
                                         "Ctrl+C")
                              .arg(m_strPeer));
        }
    }

    CEchoDevice& m_device;
    const CEchoOptions& m_echo;
    CConsoleOutput& m_out;
    QString m_strPeer;
    int m_nTry = 0;
    int m_nExit = 0;
    bool m_bTrying = false;
    bool m_bLinked = false;
};

} // namespace

int RunEchoCommand(const CEchoOptions& echo) {
    CConsoleOutput out;
    CEchoDevice device;
    device.SetFaults(echo.faults);
    if (!OpenServices(device, echo, out))
        return 2;
    // These generic link messages are connected only with a --tcp listener; the connector prints
    // its own for --connect.
    if (echo.nTcpPort >= 0) {
        QObject::connect(&device, &CEchoDevice::TcpConnected, &device,
                         [&out] { out.Message(QStringLiteral("TCP link up")); });
        QObject::connect(&device, &CEchoDevice::TcpDisconnected, &device,
                         [&out] { out.Message(QStringLiteral("TCP link closed")); });
    }
    // Built even without --connect, but OnUp and OnClosed act only after a Connect, because
    // m_bTrying and m_bLinked start false.
    CEchoConnector connector(device, echo, out);
    if (echo.connect)
        QTimer::singleShot(0, &connector, &CEchoConnector::Connect);
    CSignalWatch watch;
    QObject::connect(&watch, &CSignalWatch::Interrupted, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    // Stop runs after the loop has ended, however it was quit.
    device.Stop();
    out.Message(QStringLiteral("echo device stopped"));
    return connector.ExitCode();
}
