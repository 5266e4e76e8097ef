/*
 * Holds a baseline result file and compares the session record's rounds with it. Load reads and
 * checks the file, stores the path in the profile, and then runs Compare. Refresh runs Compare
 * again as rounds change, either at once or through the single-shot m_pPending timer. CompareWith
 * picks which rounds to compare by transport and payload size, and for TCP by the listen port that
 * m_listen reports. The Loaded and Compared signals tell listeners when the baseline or its
 * comparison changed.
 */
#include "app/baseline_compare.h"

#include "engine/session_json.h"
#include "engine/session_record.h"
#include "view/profile.h"

#include <QTimer>
#include <algorithm>
#include <limits>

namespace {
const QString kSection = QStringLiteral("Settings");
const QString kPathEntry = QStringLiteral("BaselinePath");

CRunKind KindOf(const QJsonObject& baseline, std::optional<long> nListenPort) {
    // Any command other than "udp" is taken as TCP.
    const bool bUdp = baseline.value(QLatin1String("command")).toString() == QLatin1String("udp");
    // A size no payload has (negative, or none) matches no round, and compare names it.
    const double dSize = baseline.value(QLatin1String("file_size")).toDouble(-1);
    // The upper bound keeps the cast defined. Missing, negative or out-of-range sizes become the
    // largest quint64.
    const quint64 nSize = dSize >= 0 && dSize < 0x1p63 ? quint64(dSize) : quint64(-1);
    return {bUdp, nSize, bUdp ? std::nullopt : nListenPort};
}
} // namespace

CBaselineCompare::CBaselineCompare(const CSessionRecord& record, CProfile& profile,
                                   QObject* pParent)
    : QObject(pParent), m_record(record), m_profile(profile),
      m_listen([] { return std::optional<long>(); }), m_pPending(new QTimer(this)) {
    m_pPending->setSingleShot(true);
    connect(m_pPending, &QTimer::timeout, this, &CBaselineCompare::Compare);
}

QString CBaselineCompare::RememberedPath() const {
    return m_profile.GetProfileString(kSection, kPathEntry);
}

CComparison CBaselineCompare::CompareWith(const QJsonObject& baseline) const {
    const std::optional<long> nListenPort = m_listen();
    CRunKind kind = KindOf(baseline, nListenPort);
    const auto& rounds = m_record.Rounds();
    const bool bAnyOfKind = std::any_of(rounds.begin(), rounds.end(), [&kind](const auto& round) {
        return round.bUdp == kind.bUdp && round.nFileSize == kind.nFileSize;
    });
    // With none of its kind, the latest round's kind says why the two cannot be compared.
    if (!bAnyOfKind && m_record.LastRound() != nullptr) {
        const CRoundEntry& last = *m_record.LastRound();
        kind = {last.bUdp, last.nFileSize, last.bUdp ? std::nullopt : nListenPort};
    }
    // With no round at all there is nothing to compare, so the error is returned without calling
    // CompareResults.
    if (!bAnyOfKind && m_record.LastRound() == nullptr) {
        CComparison none;
        none.strError = QStringLiteral("the session holds no finished round yet");
        return none;
    }
    return CompareResults(baseline, SessionRoundsJson(m_record, kind));
}

QString CBaselineCompare::Load(const QString& strPath) {
    QString strWhy;
    const std::optional<QJsonObject> baseline = ReadResultFile(strPath, strWhy);
    if (!baseline)
        return strWhy;
    if (strWhy = WhyNoBaseline(*baseline); !strWhy.isEmpty())
        return strWhy;
    // Latency is timed by requests, which the rate chart and its rounds do not hold.
    if (baseline->value(QLatin1String("command")).toString() == QLatin1String("latency"))
        return QStringLiteral("the baseline is a latency result; the window compares tcp and "
                              "udp results");
    // A session of other rounds only is refused as compare refuses it; one with none yet waits.
    const CComparison comparison = CompareWith(*baseline);
    // A mismatch refuses the file only once the session has rounds and the result is not flagged
    // bResultEmpty. A session with no rounds yet still takes the baseline.
    if (!comparison.strError.isEmpty() && !m_record.Rounds().empty() && !comparison.bResultEmpty)
        return comparison.strError;
    m_strPath = strPath;
    m_baseline = *baseline;
    // This is written only after every check has passed, so a refused file leaves the remembered
    // path as it was.
    m_profile.WriteProfileString(kSection, kPathEntry, strPath);
    Q_EMIT Loaded();
    Compare();
    return QString();
}

void CBaselineCompare::Clear() {
    if (!IsLoaded())
        return;
    m_strPath.clear();
    m_baseline = QJsonObject();
    m_comparison = CComparison();
    // Stopped so that a put-off Compare cannot run against the emptied baseline.
    m_pPending->stop();
    Q_EMIT Loaded();
    Q_EMIT Compared(m_comparison);
}

void CBaselineCompare::Refresh() {
    // An active timer already covers this change.
    if (!IsLoaded() || m_pPending->isActive())
        return;
    // Waits until nine times the last comparison's duration has passed since it ended. For
    // example, a 20 ms comparison that finished 50 ms ago gives 9*20-50 = 130 ms.
    const qint64 nWaitMs = 9 * m_nCompareMs - m_sinceCompared.elapsed();
    if (nWaitMs > 0)
        m_pPending->start(int(std::min<qint64>(nWaitMs, std::numeric_limits<int>::max())));
    else
        Compare();
}

void CBaselineCompare::Compare() {
    QElapsedTimer took;
    took.start();
    m_comparison = CompareWith(m_baseline);
    // This duration sets how long Refresh puts off the next comparison.
    m_nCompareMs = took.elapsed();
    m_sinceCompared.start();
    Q_EMIT Compared(m_comparison);
}
