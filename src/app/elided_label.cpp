/*
 * Paints its own text, elided to the contents width, so the size hints and not the text decide the
 * room it gets. The tooltip is rebuilt on each change of text and on each resize, because whether
 * the text is cut depends on the width.
 */
#include "app/elided_label.h"

#include <QPainter>
#include <QStyle>

namespace {
// What a pane keeps when squeezed: enough to tell one state from another at a glance.
constexpr int g_nMinimumColumns = 6;
} // namespace

CElidedLabel::CElidedLabel(int nColumns, QWidget* pParent) : QLabel(pParent), m_nColumns(nColumns) {
    setTextFormat(Qt::PlainText);
}

void CElidedLabel::SetText(const QString& strText, const QString& strDetail) {
    // The detail is stored before setText, so UpdateToolTip reads the new one.
    m_strDetail = strDetail;
    setText(strText);
    UpdateToolTip();
    updateGeometry();
}

bool CElidedLabel::IsElided() const {
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

QSize CElidedLabel::sizeHint() const {
    // Columns of digits: addresses, sizes and rates are mostly digits, wider than the average.
    const QSize own = QLabel::sizeHint();
    if (m_nColumns == 0)
        return own;
    // With 15 columns and a '0' 7 pixels wide, the label asks for 105 pixels; the height stays the
    // label's own.
    return {fontMetrics().horizontalAdvance(QLatin1Char('0')) * m_nColumns, own.height()};
}

QSize CElidedLabel::minimumSizeHint() const {
    const QSize own = QLabel::minimumSizeHint();
    const int nMinimum = fontMetrics().horizontalAdvance(QString(g_nMinimumColumns, u'0'));
    // The smaller of the two, so a short text never asks for more than its own width as its
    // minimum.
    return {std::min(own.width(), nMinimum), own.height()};
}

void CElidedLabel::paintEvent(QPaintEvent* /*pEvent*/) {
    QPainter painter(this);
    drawFrame(&painter);
    const QRect room = contentsRect();
    const QString strShown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    style()->drawItemText(&painter, room, int(alignment()), palette(), isEnabled(), strShown,
                          foregroundRole());
}

void CElidedLabel::resizeEvent(QResizeEvent* pEvent) {
    QLabel::resizeEvent(pEvent);
    UpdateToolTip();
}

void CElidedLabel::UpdateToolTip() {
    QStringList tip;
    if (IsElided())
        tip << text();
    if (!m_strDetail.isEmpty())
        tip << m_strDetail;
    setToolTip(tip.join(QLatin1Char('\n')));
}
