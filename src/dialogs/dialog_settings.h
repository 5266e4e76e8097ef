#pragma once

#include <QString>

// Where the peer and send-data dialogs keep the device's address and port, and what they
// propose when nothing is stored yet.
inline const QString g_strSection = QStringLiteral("Zentap");
inline const QString g_strTcpDestIp = QStringLiteral("TCP_DEST_IP");
inline const QString g_strTcpDestPort = QStringLiteral("TCP_DEST_Port");
inline const QString g_strUdpDestIp = QStringLiteral("UDP_DEST_IP");
// Two spellings, one setting: the store compares entry names without regard to case.
inline const QString g_strUdpDestPortPeer = QStringLiteral("UDP_DEST_Port");
inline const QString g_strUdpDestPortSend = QStringLiteral("UDP_DEST_PORT");
inline const QString g_strDefaultPeerIp = QStringLiteral("192.168.0.2");
inline constexpr unsigned g_nDefaultTcpPeerPort = 5000;
inline constexpr unsigned g_nDefaultUdpPeerPort = 3000;
