/*
 * Parses the text typed into number fields and supplies the messages shown when a field fails.
 * ParseByte is built on ParseUInt, which trims spaces and tabs, accepts only ASCII digits and
 * rejects values beyond unsigned's range.
 */
#include "dialogs/field_rules.h"

#include <QCoreApplication>
#include <limits>

namespace {
bool IsBlank(QChar ch) {
    return ch == QLatin1Char(' ') || ch == QLatin1Char('\t');
}

// Only spaces and tabs are trimmed, so a newline or any other whitespace around the digits makes
// ParseUInt fail.
QStringView TrimBlanks(QStringView text) {
    while (!text.isEmpty() && IsBlank(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && IsBlank(text.back()))
        text.chop(1);
    return text;
}
} // namespace

std::optional<unsigned> ParseUInt(const QString& strText) {
    const QStringView digits = TrimBlanks(strText);
    if (digits.isEmpty())
        return std::nullopt;
    // The 64-bit accumulator is checked after each digit, before anything is narrowed. For
    // example, "4294967296" passes the limit on its last digit and fails.
    quint64 nValue = 0;
    for (const QChar ch : digits) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return std::nullopt;
        nValue = nValue * 10 + static_cast<unsigned>(ch.unicode() - '0');
        if (nValue > std::numeric_limits<unsigned>::max())
            return std::nullopt;
    }
    return static_cast<unsigned>(nValue);
}

std::optional<std::uint8_t> ParseByte(const QString& strText) {
    const std::optional<unsigned> nValue = ParseUInt(strText);
    // For example, "256" parses as an unsigned and fails here. Empty or blank text has already
    // failed inside ParseUInt.
    if (!nValue || *nValue > 255)
        return std::nullopt;
    return static_cast<std::uint8_t>(*nValue);
}

QString UIntMessage() {
    return QStringLiteral("Please enter a positive integer.");
}

QString ByteMessage() {
    return QStringLiteral("Please enter an integer between 0 and 255.");
}

QString RangeMessage(unsigned nMin, unsigned nMax) {
    return QStringLiteral("Please enter an integer between %1 and %2.").arg(nMin).arg(nMax);
}
