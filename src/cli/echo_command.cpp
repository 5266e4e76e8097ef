#include "cli_commands.h"
#include "console_output.h"
#include "echo_device.h"
#include "signal_watch.h"

#include <QCoreApplication>

namespace {

QString Where(const QHostAddress& addr, quint16 nPort) {
    return FormatHostPort({addr.toString(), nPort});
}

// Opens what the options ask for and says where; false (reason printed) when one fails.
bool OpenServices(CEchoDevice& device, const CEchoOptions& echo, CConsoleOutput& out) {
    if (echo.nTcpPort >= 0) {
        const quint16 nPort = device.ListenTcp(echo.bindAddr, quint16(echo.nTcpPort));
        if (nPort == 0) {
            out.Message(QStringLiteral("cannot listen on TCP port %1: %2")
                            .arg(echo.nTcpPort)
                            .arg(device.ErrorString()));
            return false;
        }
        out.Result(QStringLiteral("TCP echo listening on %1\n").arg(Where(echo.bindAddr, nPort)));
    }
    if (echo.nUdpPort >= 0) {
        const quint16 nPort = device.BindUdp(echo.bindAddr, quint16(echo.nUdpPort));
        if (nPort == 0) {
            out.Message(QStringLiteral("cannot bind UDP port %1: %2")
                            .arg(echo.nUdpPort)
                            .arg(device.ErrorString()));
            return false;
        }
        out.Result(QStringLiteral("UDP echo bound to %1\n").arg(Where(echo.bindAddr, nPort)));
    }
    if (echo.connect) {
        device.ConnectTcp(echo.connect->strHost, echo.connect->nPort);
        out.Result(
            QStringLiteral("TCP echo connecting to %1\n").arg(FormatHostPort(*echo.connect)));
    }
    return true;
}

} // namespace

int RunEchoCommand(const CEchoOptions& echo) {
    CConsoleOutput out;
    CEchoDevice device;
    if (!OpenServices(device, echo, out))
        return 2;
    QObject::connect(&device, &CEchoDevice::TcpConnected, &device,
                     [&out] { out.Message(QStringLiteral("TCP link up")); });
    QObject::connect(&device, &CEchoDevice::TcpDisconnected, &device,
                     [&out] { out.Message(QStringLiteral("TCP link closed")); });
    CSignalWatch watch;
    QObject::connect(&watch, &CSignalWatch::Interrupted, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    device.Stop();
    out.Message(QStringLiteral("echo device stopped"));
    return 0;
}
