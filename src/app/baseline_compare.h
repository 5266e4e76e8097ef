#pragma once

#include "engine/result_compare.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <functional>
#include <optional>

class CProfile;
class QTimer;
class CSessionRecord;

// A saved result the session is held against: read and checked as zentap-cli compare reads
// it, and compared with the session's rounds of its transport and payload size whenever they
// change.
class CBaselineCompare : public QObject {
    Q_OBJECT
public:
    CBaselineCompare(const CSessionRecord& record, CProfile& profile, QObject* pParent = nullptr);

    // The port the window listens on for the device, or none when it connects.
    void SetListenSource(std::function<std::optional<long>()> listen) {
        m_listen = std::move(listen);
    }
    // Takes the file as the baseline; when it cannot serve, keeps what was there and returns
    // why, worded as zentap-cli compare's refusal.
    QString Load(const QString& strPath);
    void Clear();
    // Compares the session again, as its rounds changed; a long session's comparison takes its
    // time, so it is made again at most every ten times as long as it took.
    void Refresh();

    bool IsLoaded() const { return !m_strPath.isEmpty(); }
    const QString& Path() const { return m_strPath; }
    const QJsonObject& Baseline() const { return m_baseline; }
    // The session against the baseline; strError says why there is none (no round yet, or one
    // of another kind).
    const CComparison& Comparison() const { return m_comparison; }
    // The path last loaded, kept in the settings for the next file dialog.
    QString RememberedPath() const;

Q_SIGNALS:
    // Another baseline, or none.
    void Loaded();
    // The comparison was made again.
    void Compared(const CComparison& comparison);

private:
    CComparison CompareWith(const QJsonObject& baseline) const;
    void Compare();

    const CSessionRecord& m_record;
    CProfile& m_profile;
    std::function<std::optional<long>()> m_listen;
    QString m_strPath;
    QJsonObject m_baseline;
    CComparison m_comparison;
    QElapsedTimer m_sinceCompared;
    qint64 m_nCompareMs = 0; // what the last comparison took
    QTimer* m_pPending;      // a refresh put off
};
