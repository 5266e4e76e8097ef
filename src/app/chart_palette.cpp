#include "app/chart_palette.h"

#include <QAreaSeries>
#include <QChartView>
#include <QEvent>
#include <QPalette>
#include <QXYSeries>

namespace {

constexpr char kOwnColor[] = "zentapOwnColor";

void ApplyColor(QAbstractSeries& series, QColor color) {
    if (auto* pArea = qobject_cast<QAreaSeries*>(&series)) {
        pArea->setColor(color);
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
    explicit CPaletteFollower(QChartView& view) : QObject(&view), m_view(view) {
        view.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* pEvent) override {
        // The application's palette arrives here too, once the view has resolved it: an
        // ApplicationPaletteChange comes before that, with the old palette still in place.
        if (pEvent->type() == QEvent::PaletteChange)
            ApplyTheme(m_view);
        return false;
    }

private:
    QChartView& m_view;
};

} // namespace

bool IsDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

void FollowPalette(QChartView& view) {
    new CPaletteFollower(view);
    ApplyTheme(view);
}

void SetOwnColor(QAbstractSeries& series, const QColor& color) {
    series.setProperty(kOwnColor, color);
    ApplyColor(series, color);
}
