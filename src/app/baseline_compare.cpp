#include "app/baseline_compare.h"

#include "engine/session_json.h"
#include "engine/session_record.h"
#include "view/profile.h"

#include <algorithm>

namespace {
const QString kSection = QStringLiteral("Settings");
const QString kPathEntry = QStringLiteral("BaselinePath");

CRunKind KindOf(const QJsonObject& baseline, std::optional<long> nListenPort) {
    const bool bUdp = baseline.value(QLatin1String("command")).toString() == QLatin1String("udp");
    return {bUdp, quint64(baseline.value(QLatin1String("file_size")).toDouble()),
            bUdp ? std::nullopt : nListenPort};
}
} // namespace

CBaselineCompare::CBaselineCompare(const CSessionRecord& record, CProfile& profile,
                                   QObject* pParent)
    : QObject(pParent), m_record(record), m_profile(profile),
      m_listen([] { return std::optional<long>(); }) {}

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
    if (!comparison.strError.isEmpty() && !m_record.Rounds().empty() && !comparison.bResultEmpty)
        return comparison.strError;
    m_strPath = strPath;
    m_baseline = *baseline;
    m_profile.WriteProfileString(kSection, kPathEntry, strPath);
    Q_EMIT Loaded();
    Refresh();
    return QString();
}

void CBaselineCompare::Clear() {
    if (!IsLoaded())
        return;
    m_strPath.clear();
    m_baseline = QJsonObject();
    m_comparison = CComparison();
    Q_EMIT Loaded();
    Q_EMIT Compared(m_comparison);
}

void CBaselineCompare::Refresh() {
    if (!IsLoaded())
        return;
    m_comparison = CompareWith(m_baseline);
    Q_EMIT Compared(m_comparison);
}
