#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdint>

class QFile;

// Opens a test file for reading, after the checks every load makes: a regular file of at most
// 4294967295 bytes. Returns why it cannot be one, or nothing.
QString OpenTestFile(QFile& file);

// Writes the counting pattern: byte i is (base + i) mod 256.
void FillPattern(char* pBuffer, quint32 nSize, std::uint8_t byBase);

// Compares received bytes with the payload from nOffset on, never past either end.
// Returns the index (in the received bytes) of the first difference, or -1 when all match.
qsizetype CompareEcho(const QByteArray& received, const QByteArray& payload, quint32 nOffset);

// How many of the received bytes differ from the payload from nOffset on.
qsizetype CountMismatchedBytes(const QByteArray& received, const QByteArray& payload,
                               quint32 nOffset);
