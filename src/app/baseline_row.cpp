/*
 * Fills a label with the baseline comparison: a one-line summary of each figure's change and noise
 * verdict, with both sides and the test's details in the tooltip. Show reads the
 * CBaselineCompare's current comparison and must be called again each time it changes.
 */
#include "app/baseline_row.h"

#include "app/baseline_compare.h"

#include <QFileInfo>

namespace {

QString Side(const CFigureSide& side) {
    // Two decimals, or a dash when that side has no value.
    return side.dValue ? QString::number(*side.dValue, 'f', 2) : QStringLiteral("-");
}

QString Noise(const CFigureChange& change) {
    // With no p value no test ran, so no noise verdict is given.
    if (!change.dP)
        return QString();
    return change.bBeyondNoise ? QStringLiteral(" beyond the noise")
                               : QStringLiteral(" within the noise");
}

} // namespace

CBaselineRow::CBaselineRow(QWidget* pParent) : QLabel(pParent) {
    setObjectName(QStringLiteral("baselineRow"));
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    hide();
}

void CBaselineRow::Show(const CBaselineCompare& baseline) {
    setVisible(baseline.IsLoaded());
    if (!baseline.IsLoaded())
        return;
    const CComparison& cmp = baseline.Comparison();
    const QString strHead =
        QStringLiteral("Against baseline %1").arg(QFileInfo(baseline.Path()).fileName());
    // An error replaces the figures; the tooltip still names the full path.
    if (!cmp.strError.isEmpty()) {
        setText(QStringLiteral("%1: cannot compare: %2").arg(strHead, cmp.strError));
        setToolTip(baseline.Path());
        return;
    }
    QStringList changes;
    QStringList details{baseline.Path()};
    for (const CFigureChange& change : cmp.figures) {
        // The short form goes in the label and the full form, with both sides, in the tooltip.
        changes << change.strLabel + QLatin1Char(' ') + ChangeText(change) + Noise(change);
        details << QStringLiteral("%1: %2 to %3, %4; %5")
                       .arg(change.strLabel, Side(change.base), Side(change.result),
                            ChangeText(change), NoiseText(change));
    }
    QString strText = QStringLiteral("%1: %2").arg(strHead, changes.join(QStringLiteral(", ")));
    // Too few rounds for any test: said once for the row.
    if (!cmp.figures.empty() && !cmp.figures.front().dP)
        strText += QStringLiteral(" (%1)").arg(cmp.figures.front().strTest);
    setText(strText);
    setToolTip(details.join(QLatin1Char('\n')));
}
