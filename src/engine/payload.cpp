#include "engine/payload.h"
#include "engine/file_mapping.h"
#include "engine/timebase.h"
#include "engine/zentap_view.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

void FillPattern(char* pBuffer, quint32 nSize, std::uint8_t byBase) {
    for (quint32 i = 0; i < nSize; ++i)
        pBuffer[i] = char(std::uint8_t(byBase + i));
}

qsizetype CompareEcho(const QByteArray& received, const QByteArray& payload, quint32 nOffset) {
    if (nOffset >= quint64(payload.size()))
        return -1;
    const qsizetype nCount = std::min<qsizetype>(received.size(), payload.size() - nOffset);
    const char* pReceived = received.constData();
    const char* pPayload = payload.constData() + nOffset;
    if (std::memcmp(pReceived, pPayload, size_t(nCount)) == 0)
        return -1;
    qsizetype i = 0;
    while (pReceived[i] == pPayload[i])
        ++i;
    return i;
}

qsizetype CountMismatchedBytes(const QByteArray& received, const QByteArray& payload,
                               quint32 nOffset) {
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
    if (file.size() > qint64(UINT32_MAX))
        return QStringLiteral("Cannot use %1: it holds %2 bytes, more than the 4294967295 bytes a "
                              "test can carry")
            .arg(strPath)
            .arg(file.size());
    return QString();
}

bool CZentapView::CheckEcho(const QByteArray& data, const QByteArray& payload, quint32 nOffset) {
    const qsizetype nBad = CompareEcho(data, payload, nOffset);
    if (nBad < 0)
        return false;
    // Exact totals, bounded details: a garbling device must not grow the result without end.
    ++m_mismatches.nArrivals;
    m_mismatches.nBytes += quint64(CountMismatchedBytes(data, payload, nOffset));
    if (m_mismatches.details.size() < CMismatchTally::kMaxDetails)
        m_mismatches.details.push_back({quint32(nOffset + nBad),
                                        std::uint8_t(payload[nOffset + nBad]),
                                        std::uint8_t(data[nBad])});
    return true;
}

void CZentapView::CheckEchoShown(const QByteArray& data, const QByteArray& payload,
                                 quint32 nOffset) {
    if (CheckEcho(data, payload, nOffset))
        m_host.MessageBox(QStringLiteral("Data Invalid"));
}

bool CZentapView::TakeFileEcho(const QByteArray& data, quint64 tickRun,
                               std::optional<quint64> nAt) {
    if (m_bFirstArrival) {
        m_tickRecvStart = m_tickEvent;
        m_bFirstArrival = false;
    }
    m_tickLastArrival = m_tickEvent;
    const quint64 nOffset = nAt.value_or(m_nRecvOffset);
    const bool bBad =
        m_bFileLoaded && nOffset < m_nFileSize && CheckEcho(data, m_hFileData, quint32(nOffset));
    m_nRecvOffset += quint64(data.size());
    if (!m_bEchoClock) {
        // The clock starts at this read: what it read, and what still waits behind it, came
        // before, so no rate can count it. A datagram socket tells only its next datagram's
        // size, so its clock waits for a read that leaves nothing behind.
        m_nEchoUntimed = m_nRecvOffset;
        const qint64 nWaiting = (m_bRoundTcp ? m_sockTcp : m_sockUdp).BytesWaiting();
        if (m_bRoundTcp || nWaiting == 0) {
            m_nEchoUntimed += quint64(nWaiting);
            m_bEchoClock = true;
            m_tickEchoClock = m_tickEvent;
        }
    }
    // The echo ended when this arrival came in plus the time taken to check it; the box a
    // mismatch opens is not part of it.
    m_tickRecvEnd = m_tickEvent + (ReadTickCounter() - tickRun);
    return bBad;
}

void CZentapView::OnFileOpen() {
    // The old file goes first, so a cancelled or failed load leaves none.
    m_hFileData.clear();
    m_pFileMap.reset();
    m_bFileLoaded = false;
    const QString strPath = AskFile();
    if (strPath.isEmpty())
        return;
    QFile file(strPath);
    if (const QString strWhy = OpenTestFile(file); !strWhy.isEmpty()) {
        FailCommand(ECommandFailure::File, strWhy);
        return;
    }
    const qint64 nSize = file.size();
    QByteArray data;
    if (nSize > 0) {
        int nError = 0;
        std::shared_ptr<const CFileMapping> pMap = CFileMapping::Map(file.handle(), nSize, nError);
        if (!pMap && nError == ENOMEM) {
            FailCommand(ECommandFailure::Memory, QStringLiteral("Fail to allocate memory"));
            return;
        }
        if (!pMap) {
            FailCommand(ECommandFailure::File,
                        QStringLiteral("Cannot read %1: %2")
                            .arg(strPath, QString::fromLocal8Bit(std::strerror(nError))));
            return;
        }
        data = pMap->Bytes();
        m_pFileMap = std::move(pMap);
    } else {
        // Files the kernel makes up as they are read (/proc, /sys) state no size: read them out.
        data = file.read(1 << 20);
    }
    m_hFileData = data;
    m_nFileSize = quint32(data.size());
    m_strFilePath = strPath;
    m_bFileLoaded = true;
    m_bPatternTest = false;
}

bool CZentapView::FileChangedSinceLoad() const {
    return m_pFileMap && m_pFileMap->Changed();
}

bool CZentapView::EndSeriesIfFileShrank(bool bCut) {
    const std::optional<qint64> nNow = m_pFileMap ? m_pFileMap->ShrunkTo() : std::nullopt;
    if (!bCut && !nNow)
        return false;
    m_nRepeatLeft = 0;
    m_bInfinite = false;
    m_timerGap.stop();
    const QString strNow = nNow ? QStringLiteral("is now %1 bytes").arg(*nNow)
                                : QStringLiteral("was cut short under a round's send");
    const QString strMessage =
        QStringLiteral("The test file %1 %2, shorter than the %3 bytes loaded: the series ends "
                       "(the link stays up); open the file again")
            .arg(m_strFilePath, strNow)
            .arg(m_nFileSize);
    Q_EMIT FileShrank(strMessage);
    m_host.MessageBox(strMessage);
    return true;
}

bool CZentapView::EnsureFileReady() {
    if (!m_bFileLoaded)
        OnFileOpen();
    if (!m_bFileLoaded)
        return false;
    if (m_nFileSize == 0) {
        // Nothing would be sent and no echo could ever end the round.
        FailCommand(
            ECommandFailure::File,
            QStringLiteral("%1 is empty: a test file needs at least one byte").arg(m_strFilePath));
        return false;
    }
    return true;
}
