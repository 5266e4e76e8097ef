/*
 * Turns option text into ports and HOST:PORT pairs and back again, each parser reporting a
 * one-line reason through strError; ParseHostPort uses ParsePort for its port, and
 * ReadRequiredPeer uses ParseHostPort for --peer.
 */
#include "cli/cli_values.h"

#include <QCommandLineParser>

std::optional<quint16> ParsePort(const QString& strOption, const QString& strText, bool bAllowZero,
                                 QString& strError) {
    // The range handed to ParseNumber is 0 or 1 to 65535; whatever reason it set is replaced below
    // with one that names that range.
    const auto nPort = ParseNumber(strOption, strText, bAllowZero ? 0 : 1, 65535, strError);
    if (!nPort)
        strError = QStringLiteral("--%1: expected a port number from %2 to 65535, got \"%3\"")
                       .arg(strOption)
                       .arg(bAllowZero ? 0 : 1)
                       .arg(strText);
    return nPort ? std::optional<quint16>(quint16(*nPort)) : std::nullopt;
}

std::optional<CHostPort> ParseHostPort(const QString& strOption, const QString& strText,
                                       QString& strError) {
    // The last colon splits host from port, so "[::1]:5000" splits at index 5 into "[::1]" and
    // "5000". A colon at index 0, or no colon at all, gives an empty host, which is refused below.
    const qsizetype nColon = strText.lastIndexOf(QLatin1Char(':'));
    QString strHost = nColon > 0 ? strText.left(nColon) : QString();
    if (strHost.startsWith(QLatin1Char('[')) && strHost.endsWith(QLatin1Char(']')))
        strHost = strHost.mid(1, strHost.size() - 2);
    // An IPv6 address without brackets would leave its port ambiguous.
    if (strHost.isEmpty() || strHost.contains(QLatin1Char('[')) ||
        (strHost.contains(QLatin1Char(':')) && !strText.startsWith(QLatin1Char('[')))) {
        // Refused: an empty host, a '[' still left inside it, or a colon in the host when the text
        // did not start with '['. For example, "::1:5000" gives the host "::1" with no brackets.
        strError =
            QStringLiteral("--%1: expected HOST:PORT (for example 192.168.0.2:5000), got \"%2\"")
                .arg(strOption, strText);
        return std::nullopt;
    }
    // The port is everything after the last colon; "host:" leaves empty text, which ParsePort
    // refuses.
    const auto nPort = ParsePort(strOption, strText.mid(nColon + 1), false, strError);
    if (!nPort) {
        // The range message from ParsePort is replaced with one that quotes the whole HOST:PORT
        // text.
        strError = QStringLiteral("--%1: the port of \"%2\" must be a number from 1 to 65535")
                       .arg(strOption, strText);
        return std::nullopt;
    }
    return CHostPort{strHost, *nPort};
}

QString FormatHostPort(const CHostPort& peer) {
    // A colon in the host marks an IPv6 address, which gets brackets so the text reads back
    // through ParseHostPort.
    if (peer.strHost.contains(QLatin1Char(':')))
        return QStringLiteral("[%1]:%2").arg(peer.strHost).arg(peer.nPort);
    return QStringLiteral("%1:%2").arg(peer.strHost).arg(peer.nPort);
}

std::optional<CHostPort> ReadRequiredPeer(const QCommandLineParser& parser, QString& strError) {
    if (parser.isSet(QStringLiteral("peer")))
        return ParseHostPort(QStringLiteral("peer"), parser.value(QStringLiteral("peer")),
                             strError);
    strError = QStringLiteral("--peer HOST:PORT is required");
    return std::nullopt;
}

void AddOption(QCommandLineParser& parser, const char* pszName, const char* pszHelp,
               const char* pszValue) {
    // A null pszValue becomes an empty value name, which makes the option a switch.
    parser.addOption(QCommandLineOption(QLatin1String(pszName), QLatin1String(pszHelp),
                                        QLatin1String(pszValue)));
}
