#include "payload.h"
#include "zentap_view.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <new>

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

void CZentapView::CheckEcho(const QByteArray& data, const QByteArray& payload, quint32 nOffset) {
    const qsizetype nBad = CompareEcho(data, payload, nOffset);
    if (nBad < 0)
        return;
    m_mismatches.push_back(
        {quint32(nOffset + nBad), std::uint8_t(payload[nOffset + nBad]), std::uint8_t(data[nBad])});
    m_host.MessageBox(QStringLiteral("Data Invalid"));
}

void CZentapView::OnFileOpen() {
    // The old file goes first, so a cancelled or failed load leaves none.
    m_hFileData.clear();
    m_bFileLoaded = false;
    const QString strPath = m_host.DoFileOpenDlg();
    if (strPath.isEmpty())
        return;
    QFile file(strPath);
    if (QFileInfo(strPath).isDir()) {
        m_host.MessageBox(
            QStringLiteral("Cannot open %1: it is a folder, not a file").arg(strPath));
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        m_host.MessageBox(QStringLiteral("Cannot open %1: %2").arg(strPath, file.errorString()));
        return;
    }
    const qint64 nSize = file.size();
    if (nSize > qint64(UINT32_MAX)) {
        m_host.MessageBox(QStringLiteral("Cannot use %1: it holds %2 bytes, more than the "
                                         "4294967295 bytes a test can carry")
                              .arg(strPath)
                              .arg(nSize));
        return;
    }
    QByteArray data;
    try {
        data = QByteArray(nSize, Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        m_host.MessageBox(QStringLiteral("Fail to allocate memory"));
        return;
    }
    if (file.read(data.data(), nSize) != nSize) {
        m_host.MessageBox(QStringLiteral("Cannot read %1: %2").arg(strPath, file.errorString()));
        return;
    }
    m_hFileData = data;
    m_nFileSize = quint32(nSize);
    m_strFilePath = strPath;
    m_bFileLoaded = true;
    m_bPatternTest = false;
}

bool CZentapView::EnsureFileReady() {
    if (!m_bFileLoaded)
        OnFileOpen();
    if (!m_bFileLoaded)
        return false;
    if (m_nFileSize == 0) {
        // Nothing would be sent and no echo could ever end the round.
        m_host.MessageBox(
            QStringLiteral("%1 is empty: a test file needs at least one byte").arg(m_strFilePath));
        return false;
    }
    return true;
}
