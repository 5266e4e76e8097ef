#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// Parsers of option values, shared by the command line and the window so both take the same
// values with the same words. Each returns nothing and sets strError to a one-line reason
// (naming the option) when the text is not a valid value.
std::optional<quint64> ParseNumber(const QString& strOption, const QString& strText, quint64 nMin,
                                   quint64 nMax, QString& strError);
// "64K", "10M", "2G" or plain: nUnit is 1024 for bytes, 1000 for bits per second.
std::optional<quint64> ParseScaled(const QString& strOption, const QString& strText, quint64 nUnit,
                                   quint64 nMin, quint64 nMax, QString& strError);
