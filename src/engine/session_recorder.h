#pragma once

#include "engine/session_record.h"

#include <QObject>

class CZentapView;

// Keeps a view's session as its typed signals tell it: rounds, ping results, link events.
class CSessionRecorder : public QObject {
    Q_OBJECT
public:
    explicit CSessionRecorder(CZentapView& view, QObject* pParent = nullptr);

    const CSessionRecord& Record() const { return m_record; }
    CSessionRecord& Record() { return m_record; }
    // When the round that just ended began, from its own first send.
    static QDateTime RoundStart(const CZentapView& view);

Q_SIGNALS:
    // The record has a new entry, or its last round changed.
    void Changed();

private:
    CZentapView& m_view;
    CSessionRecord m_record;
};
