#pragma once

#include "engine/option_values.h"

#include <QString>
#include <QtGlobal>
#include <optional>

class QCommandLineParser;

// A device address as typed on the command line.
struct CHostPort {
    QString strHost;
    quint16 nPort = 0;
};

// Parsers of option values. Each returns nothing and sets strError to a one-line reason
// (naming the option) when the text is not a valid value.
std::optional<quint16> ParsePort(const QString& strOption, const QString& strText, bool bAllowZero,
                                 QString& strError);
std::optional<CHostPort> ParseHostPort(const QString& strOption, const QString& strText,
                                       QString& strError);

// Adds a long option: one that takes a value when pszValue names it, a switch otherwise.
void AddOption(QCommandLineParser& parser, const char* pszName, const char* pszHelp,
               const char* pszValue = nullptr);
// The --peer HOST:PORT a command cannot do without.
std::optional<CHostPort> ReadRequiredPeer(const QCommandLineParser& parser, QString& strError);

// "HOST:PORT" again, with brackets around an IPv6 address.
QString FormatHostPort(const CHostPort& peer);
