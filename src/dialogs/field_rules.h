#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// The checks of the number fields and the messages shown when a field fails one.

// A decimal number without sign that fits 32 bits; blanks around it are allowed.
std::optional<unsigned> ParseUInt(const QString& strText);
// The same, at most 255.
std::optional<std::uint8_t> ParseByte(const QString& strText);

QString UIntMessage();
QString ByteMessage();
QString RangeMessage(unsigned nMin, unsigned nMax);
