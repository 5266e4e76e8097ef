#pragma once

#include <QLabel>

class CBaselineCompare;

// A row under the session's statistics: each figure's change against the baseline and
// whether it lies beyond the noise, or why the two cannot be compared; hidden with no
// baseline. The tooltip holds both sides of each figure and the test's p.
class CBaselineRow : public QLabel {
    Q_OBJECT
public:
    explicit CBaselineRow(QWidget* pParent = nullptr);
    void Show(const CBaselineCompare& baseline);
};
