/*
 * Keeps chart views in the light or dark chart theme that matches their palette. A
 * CPaletteFollower, owned by the view, applies the theme again on each PaletteChange and then runs
 * the caller's restyle. Colours set through SetOwnColor are stored as a dynamic property, so
 * ApplyTheme can restore them after the theme resets every series' colours.
 */
#include "app/chart_palette.h"

#include <QAreaSeries>
#include <QChartView>
#include <QEvent>
#include <QPalette>
#include <QXYSeries>

namespace {

// The name of the dynamic property that holds a series' own colour.
constexpr char kOwnColor[] = "zentapOwnColor";

void ApplyColor(QAbstractSeries& series, QColor color) {
    if (auto* pArea = qobject_cast<QAreaSeries*>(&series)) {
        pArea->setColor(color);
        // The fill keeps the given alpha, while the border gets the same colour fully opaque.
        color.setAlpha(255);
        pArea->setBorderColor(color);
    } else if (auto* pXy = qobject_cast<QXYSeries*>(&series)) {
        pXy->setColor(color);
    }
}

void ApplyTheme(QChartView& view) {
    QChart& chart = *view.chart();
    chart.setTheme(IsDarkPalette(view.palette()) ? QChart::ChartThemeDark
                                                 : QChart::ChartThemeLight);
    for (QAbstractSeries* pSeries : chart.series()) {
        const QVariant own = pSeries->property(kOwnColor);
        if (own.isValid())
            ApplyColor(*pSeries, own.value<QColor>());
        else if (auto* pArea = qobject_cast<QAreaSeries*>(pSeries))
            // The outline in the fill's colour, so a narrow bar still shows.
            pArea->setBorderColor(pArea->color());
    }
}

class CPaletteFollower : public QObject {
public:
    CPaletteFollower(QChartView& view, std::function<void()> fnRestyle)
        : QObject(&view), m_view(view), m_fnRestyle(std::move(fnRestyle)) {
        // Parented to the view, the follower is deleted along with it.
        view.installEventFilter(this);
    }
    void Apply() {
        ApplyTheme(m_view);
        if (m_fnRestyle)
            m_fnRestyle();
    }

protected:
    bool eventFilter(QObject*, QEvent* pEvent) override {
        // The application's palette arrives here too, once the view has resolved it: an
        // ApplicationPaletteChange comes before that, with the old palette still in place.
        if (pEvent->type() == QEvent::PaletteChange)
            Apply();
        // Never consumes the event, so the view still handles it.
        return false;
    }

private:
    QChartView& m_view;
    std::function<void()> m_fnRestyle;
};

} // namespace

bool IsDarkPalette(const QPalette& palette) {
    // For example, a window lightness of 40 under text at 220 reads as dark.
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

void FollowPalette(QChartView& view, std::function<void()> fnRestyle) {
    (new CPaletteFollower(view, std::move(fnRestyle)))->Apply();
}

void SetOwnColor(QAbstractSeries& series, const QColor& color) {
    // Stored first, so every later theme restores it.
    series.setProperty(kOwnColor, color);
    ApplyColor(series, color);
}
