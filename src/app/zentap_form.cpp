#include "app/zentap_form.h"

#include "app/progress_dlg.h"
#include "dialogs/dialog_units.h"

#include <QPlainTextEdit>
#include <QScrollBar>

namespace {
// "[65536] Varnix Send: 99999.9999 Mbps(4294967295 bytes, 9999.9999 sec)" and a little air.
constexpr int g_nShownColumns = 72;

// Courier New, 15 pixels high, normal weight, fixed pitch; Liberation Mono stands in.
QFont LogFont() {
    QFont font(QStringLiteral("Liberation Mono"));
    font.setPixelSize(15);
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}
} // namespace

CZentapForm::CZentapForm(QWidget* pParent)
    : QWidget(pParent), m_pEditLog(new QPlainTextEdit(this)),
      m_pProgressDlg(new CProgressDlg(this)) {
    // The 9-point template font is the dialogs' own font here.
    const CDialogUnits units(font());
    m_nMargin = units.X(7);
    setMinimumSize(units.Size(314, 295));

    m_pEditLog->setObjectName(QStringLiteral("log"));
    m_pEditLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_pEditLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A report line longer than the panel stays reachable.
    m_pEditLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pEditLog->setFont(LogFont());

    // Wide enough at start for a whole report line of a 4 GiB file in round 65536.
    const QFontMetrics metrics(m_pEditLog->font());
    const int nLogWidth = metrics.horizontalAdvance(QString(g_nShownColumns, QLatin1Char('0'))) +
                          2 * m_pEditLog->frameWidth() +
                          int(m_pEditLog->document()->documentMargin() * 2) +
                          m_pEditLog->verticalScrollBar()->sizeHint().width();
    m_sizeHint = minimumSize().expandedTo(QSize(nLogWidth + 2 * m_nMargin, 0));
    resize(m_sizeHint);
    PlaceLog();
}

QSize CZentapForm::sizeHint() const {
    return m_sizeHint;
}

void CZentapForm::resizeEvent(QResizeEvent* pEvent) {
    QWidget::resizeEvent(pEvent);
    PlaceLog();
}

void CZentapForm::PlaceLog() {
    // The log fills the form inside the template's margin, and grows with the window.
    m_pEditLog->setGeometry(rect().adjusted(m_nMargin, m_nMargin, -m_nMargin, -m_nMargin));
}
