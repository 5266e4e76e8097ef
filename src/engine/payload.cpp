/*
 * Builds and checks test payloads: it fills the counting pattern, compares an echo with the
 * payload from a given offset, and opens a test file after checking it. CompareEcho and
 * CountMismatchedBytes both stop at the shorter of the received bytes and the rest of the payload.
 * So bytes beyond the payload, or bytes never received, are never counted as wrong.
 */
#include "engine/payload.h"
#include "engine/file_mapping.h"
#include "engine/timebase.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

void FillPattern(char* pBuffer, quint32 nSize, std::uint8_t byBase) {
    // The byte wraps modulo 256: base 250 gives 250 up to 255, then 0, 1 and so on.
    for (quint32 i = 0; i < nSize; ++i)
        pBuffer[i] = char(std::uint8_t(byBase + i));
}

qsizetype CompareEcho(const QByteArray& received, const QByteArray& payload, quint32 nOffset) {
    // An offset at or past the payload's end leaves nothing to compare, so it reports a full
    // match.
    if (nOffset >= quint64(payload.size()))
        return -1;
    const qsizetype nCount = std::min<qsizetype>(received.size(), payload.size() - nOffset);
    const char* pReceived = received.constData();
    const char* pPayload = payload.constData() + nOffset;
    // memcmp checks the whole clipped span first. The byte loop runs only once a difference is
    // known to lie inside that span, so it stops within it.
    if (std::memcmp(pReceived, pPayload, size_t(nCount)) == 0)
        return -1;
    qsizetype i = 0;
    while (pReceived[i] == pPayload[i])
        ++i;
    return i;
}

qsizetype CountMismatchedBytes(const QByteArray& received, const QByteArray& payload,
                               quint32 nOffset) {
    // As in CompareEcho, an offset beyond the payload compares nothing and counts no bad bytes.
    if (nOffset >= quint64(payload.size()))
        return 0;
    const qsizetype nCount = std::min<qsizetype>(received.size(), payload.size() - nOffset);
    qsizetype nBad = 0;
    for (qsizetype i = 0; i < nCount; ++i)
        nBad += received[i] != payload[nOffset + i];
    return nBad;
}

QString OpenTestFile(QFile& file) {
    const QString strPath = file.fileName();
    const QFileInfo info(strPath);
    if (info.isDir())
        return QStringLiteral("Cannot open %1: it is a folder, not a file").arg(strPath);
    // A pipe would block the open forever, and a device or /proc file has no true size.
    if (info.exists() && !info.isFile())
        return QStringLiteral("Cannot open %1: it is not a regular file (a pipe, device or socket)")
            .arg(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Cannot open %1: %2").arg(strPath, file.errorString());
    // Sizes above UINT32_MAX are refused, matching the quint32 sizes and offsets that the pattern
    // and compare functions take.
    if (file.size() > qint64(UINT32_MAX))
        return QStringLiteral("Cannot use %1: it holds %2 bytes, more than the 4294967295 bytes a "
                              "test can carry")
            .arg(strPath)
            .arg(file.size());
    // An empty string means the file is open and within every check.
    return QString();
}
