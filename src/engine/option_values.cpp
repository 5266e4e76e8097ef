/*
 * Parses option text into an unsigned whole number within given bounds. On failure it fills
 * strError with a message naming the option and the range, and returns nothing. ParseNumber
 * accepts decimal or "0x" hex. ParseScaled accepts decimal with an optional K, M or G suffix that
 * multiplies by nUnit once, twice or three times.
 */
#include "engine/option_values.h"

std::optional<quint64> ParseNumber(const QString& strOption, const QString& strText, quint64 nMin,
                                   quint64 nMax, QString& strError) {
    // "0x61" as well as "97": pattern bytes are often thought of in hex.
    const QString strTrimmed = strText.trimmed();
    const bool bHex = strTrimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    bool bOk = false;
    const quint64 nValue =
        bHex ? strTrimmed.mid(2).toULongLong(&bOk, 16) : strTrimmed.toULongLong(&bOk, 10);
    // Text starting with '-' is refused whatever the conversion returned, so only the bounds check
    // and a plain unsigned value can let a number through.
    if (bOk && !strTrimmed.startsWith(QLatin1Char('-')) && nValue >= nMin && nValue <= nMax)
        return nValue;
    // The message quotes the text as it was given, before trimming.
    strError = QStringLiteral("--%1: expected a whole number from %2 to %3, got \"%4\"")
                   .arg(strOption)
                   .arg(nMin)
                   .arg(nMax)
                   .arg(strText);
    return std::nullopt;
}

std::optional<quint64> ParseScaled(const QString& strOption, const QString& strText, quint64 nUnit,
                                   quint64 nMin, quint64 nMax, QString& strError) {
    QString strDigits = strText.trimmed();
    quint64 nScale = 1;
    const QString strSuffixes = QStringLiteral("KMG");
    // The suffix is matched without regard to case, and its position sets the power: "64K" with
    // nUnit 1024 gives 65536, and "10m" with 1000 gives 10,000,000.
    const qsizetype nSuffix =
        strDigits.isEmpty() ? -1 : strSuffixes.indexOf(strDigits.back().toUpper());
    if (nSuffix >= 0) {
        strDigits.chop(1);
        for (qsizetype i = 0; i <= nSuffix; ++i)
            nScale *= nUnit;
    }
    bool bOk = false;
    const quint64 n = strDigits.toULongLong(&bOk, 10);
    // Dividing nMax before multiplying keeps n * nScale from overflowing. A bare suffix such as
    // "K" leaves no digits and fails to parse.
    if (bOk && n <= nMax / nScale && n * nScale >= nMin)
        return n * nScale;
    strError = QStringLiteral("--%1: expected a whole number from %2 to %3, with K, M or G after "
                              "it if you like, got \"%4\"")
                   .arg(strOption)
                   .arg(nMin)
                   .arg(nMax)
                   .arg(strText);
    return std::nullopt;
}
