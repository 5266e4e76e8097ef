/*
 * Keeps the engine's test payload in the engine's shared fields: the data, the file mapping, the
 * path, the size and the loaded flag. The payload is a mapped file, a short read of a file that
 * states no size, or a generated stream. OnFileOpen and UseGeneratedPayload both clear the
 * previous payload before they build a new one, and EnsureFileReady loads a file on demand and
 * refuses an empty one. The kept mapping is what FileChangedSinceLoad and EndSeriesIfFileShrank
 * ask about the file on disk. HeldPayload and RestorePayload copy those fields out and put them
 * back, so a caller can swap another payload in and then return to the one it held.
 */
#include "engine/held_payload.h"
#include "engine/engine.h"
#include "engine/file_mapping.h"
#include "engine/generated_payload.h"
#include "engine/payload.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <new>

void CPayloadHolder::OnFileOpen() {
    // The old file goes first, so a cancelled or failed load leaves none.
    m_engine.m_hFileData.clear();
    m_engine.m_pFileMap.reset();
    m_engine.m_bFileLoaded = false;
    // An empty path ends the load here, with nothing loaded, because the fields were cleared
    // above.
    const QString strPath = m_engine.m_router.AskFile();
    if (strPath.isEmpty())
        return;
    QFile file(strPath);
    if (const QString strWhy = OpenTestFile(file); !strWhy.isEmpty()) {
        m_engine.m_router.FailCommand(ECommandFailure::File, strWhy);
        return;
    }
    const qint64 nSize = file.size();
    QByteArray data;
    if (nSize > 0) {
        int nError = 0;
        // The file is mapped, not read. ENOMEM is told apart from the other errors so that the
        // failure is reported as a memory failure and not as a file failure.
        std::shared_ptr<const CFileMapping> pMap = CFileMapping::Map(file.handle(), nSize, nError);
        if (!pMap && nError == ENOMEM) {
            m_engine.m_router.FailCommand(ECommandFailure::Memory,
                                          QStringLiteral("Fail to allocate memory"));
            return;
        }
        if (!pMap) {
            m_engine.m_router.FailCommand(
                ECommandFailure::File,
                QStringLiteral("Cannot read %1: %2")
                    .arg(strPath, QString::fromLocal8Bit(std::strerror(nError))));
            return;
        }
        data = pMap->Bytes();
        // The mapping is moved into the engine, where FileChangedSinceLoad and
        // EndSeriesIfFileShrank consult it after this function returns.
        m_engine.m_pFileMap = std::move(pMap);
    } else {
        // Files the kernel makes up as they are read (/proc, /sys) state no size: read them out.
        data = file.read(1 << 20);
    }
    m_engine.m_hFileData = data;
    // The size follows the bytes actually held, so a file with no stated size counts only what the
    // read returned, at most 1 MiB (1 << 20).
    m_engine.m_nFileSize = quint32(data.size());
    m_engine.m_strFilePath = strPath;
    m_engine.m_bFileLoaded = true;
    m_engine.m_bPatternTest = false;
}

// True only when a mapped file reports a change. A read-out file or a generated payload has no
// mapping, so it never counts as changed.
bool CPayloadHolder::FileChangedSinceLoad() const {
    return m_engine.m_pFileMap && m_engine.m_pFileMap->Changed();
}

// Ends the series when bCut reports a short send or the mapping reports a smaller file. Either way
// it clears the repeat count and the infinite flag, stops the gap, and sends one message to both
// the view's signal and a message box. For example, a file loaded at 4096 bytes that is now 1000
// bytes gives "The test file PATH is now 1000 bytes, shorter than the 4096 bytes loaded…".
bool CPayloadHolder::EndSeriesIfFileShrank(bool bCut) {
    const std::optional<qint64> nNow =
        m_engine.m_pFileMap ? m_engine.m_pFileMap->ShrunkTo() : std::nullopt;
    if (!bCut && !nNow)
        return false;
    m_engine.m_nRepeatLeft = 0;
    m_engine.m_bInfinite = false;
    m_engine.m_series.StopGap();
    // When only bCut fired, no new size is known, so the message says the file was cut short
    // during a send.
    const QString strNow = nNow ? QStringLiteral("is now %1 bytes").arg(*nNow)
                                : QStringLiteral("was cut short under a round's send");
    const QString strMessage =
        QStringLiteral("The test file %1 %2, shorter than the %3 bytes loaded: the series ends "
                       "(the link stays up); open the file again")
            .arg(m_engine.m_strFilePath, strNow)
            .arg(m_engine.m_nFileSize);
    Q_EMIT m_engine.m_view.FileShrank(strMessage);
    m_engine.m_host.MessageBox(strMessage);
    return true;
}

// The first run with nothing loaded asks for a file. False means the load was cancelled, the
// failure was already reported, or the file is empty.
bool CPayloadHolder::EnsureFileReady() {
    if (!m_engine.m_bFileLoaded)
        OnFileOpen();
    if (!m_engine.m_bFileLoaded)
        return false;
    if (m_engine.m_nFileSize == 0) {
        // Nothing would be sent and no echo could ever end the round.
        m_engine.m_router.FailCommand(
            ECommandFailure::File,
            QStringLiteral("%1 is empty: a test file needs at least one byte")
                .arg(m_engine.m_strFilePath));
        return false;
    }
    return true;
}

bool CPayloadHolder::UseGeneratedPayload(const CPayloadSpec& spec) {
    m_engine.m_hFileData.clear();
    // No file lies under these bytes: a change to the one loaded before is none of theirs.
    m_engine.m_pFileMap.reset();
    // The loaded flag stays down until the bytes exist, so a failed allocation leaves no payload
    // marked as loaded.
    m_engine.m_bFileLoaded = false;
    try {
        m_engine.m_hFileData = MakeGeneratedPayload(spec);
    } catch (const std::bad_alloc&) {
        m_engine.m_router.FailCommand(ECommandFailure::Memory,
                                      QStringLiteral("Fail to allocate memory"));
        return false;
    }
    m_engine.m_nFileSize = spec.nBytes;
    // spec.Name() becomes the path, so messages and exports name the payload as counting or
    // prng:SEED.
    m_engine.m_strFilePath = spec.Name();
    m_engine.m_bFileLoaded = true;
    m_engine.m_bPatternTest = false;
    return true;
}

// A snapshot of the payload fields. The mapping's shared pointer is copied, so the mapping stays
// alive while the snapshot is held.
CHeldPayload CPayloadHolder::HeldPayload() const {
    return {m_engine.m_hFileData, m_engine.m_pFileMap, m_engine.m_strFilePath, m_engine.m_nFileSize,
            m_engine.m_bFileLoaded};
}

// Puts back a snapshot taken by HeldPayload. m_bPatternTest is not part of the snapshot and is
// left as it is.
void CPayloadHolder::RestorePayload(const CHeldPayload& held) {
    m_engine.m_hFileData = held.data;
    m_engine.m_pFileMap = held.pMap;
    m_engine.m_strFilePath = held.strPath;
    m_engine.m_nFileSize = held.nSize;
    m_engine.m_bFileLoaded = held.bLoaded;
}
