#include "app/progress_dlg.h"

#include "dialogs/dialog_units.h"
#include "dialogs/window_fit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>
#include <utility>

namespace {
// The template's font is 10-point System: the dialogs' own font at that size.
QFont TemplateFont() {
    QFont font;
    font.setPointSize(10);
    return font;
}
// The widest rate text a round can show: 100 Gbps and a 4 GiB file's byte count.
const QString g_strWidestRate = QStringLiteral("99999.99 Mbps(4294967295 Bytes)");
} // namespace

CProgressDlg::CProgressDlg(QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_pStaticRate(new QLabel(this)), m_pProgress(new QProgressBar(this)) {
    const CDialogUnits units(TemplateFont());
    setWindowTitle(QStringLiteral("Send Progressing..."));
    setFont(TemplateFont());
    // It shows over other windows at every round start, and must not take the keyboard.
    setAttribute(Qt::WA_ShowWithoutActivating);

    m_pProgress->setRange(0, 100);
    m_pProgress->setValue(0);
    m_pProgress->setTextVisible(false);

    QFont fontRate(QStringLiteral("Liberation Mono"));
    fontRate.setPixelSize(20);
    fontRate.setWeight(QFont::Normal);
    fontRate.setStyleHint(QFont::TypeWriter);
    m_pStaticRate->setFont(fontRate);
    m_pStaticRate->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    // The template's width clips a 10-digit byte count in this font: the text sets the width.
    const int nMargin = units.X(7);
    const int nTextWidth = std::max(units.X(173), m_pStaticRate->fontMetrics().horizontalAdvance(
                                                      g_strWidestRate + QLatin1Char(' ')));
    const int nTextHeight = std::max(units.Y(19), m_pStaticRate->fontMetrics().height());
    setFixedSize(nTextWidth + 2 * nMargin, units.Y(29) + nTextHeight + units.Y(8));
    m_pProgress->setGeometry(nMargin, units.Y(7), nTextWidth, units.Y(12));
    m_pStaticRate->setGeometry(nMargin, units.Y(29), nTextWidth, nTextHeight);
    FitTitle(*this);

    m_paint.setSingleShot(true);
    connect(&m_paint, &QTimer::timeout, this, &CProgressDlg::ShowHeld);
    m_afterPopup.setInterval(kPopupPollMs);
    connect(&m_afterPopup, &QTimer::timeout, this, &CProgressDlg::ShowWhenNoPopup);
}

void CProgressDlg::ShowAtPlace() {
    Q_EMIT Running(true);
    // Showing a window closes every open menu: a series would shut the user's menu each round.
    if (QApplication::activePopupWidget() != nullptr) {
        m_afterPopup.start();
        return;
    }
    m_afterPopup.stop();
    if (isVisible())
        return;
    const CDialogUnits units(font());
    if (QWidget* pParent = parentWidget())
        move(pParent->mapToGlobal(QPoint(units.X(200), units.Y(0))));
    show();
    raise();
}

void CProgressDlg::HideNow() {
    m_afterPopup.stop();
    hide();
    Q_EMIT Running(false);
}

void CProgressDlg::ShowWhenNoPopup() {
    if (QApplication::activePopupWidget() == nullptr)
        ShowAtPlace();
}

void CProgressDlg::SetPos(int nPos) {
    m_nHeldPos = nPos;
    ScheduleShow();
}

void CProgressDlg::SetRate(const QString& strText) {
    m_strHeldRate = strText;
    ScheduleShow();
}

void CProgressDlg::ScheduleShow() {
    if (!isVisible()) {
        ShowHeld(); // nothing is painted while hidden
        return;
    }
    if (m_paint.isActive())
        return;
    // The first change after a quiet spell goes on the next turn of the loop, with whatever
    // else the same handler changed.
    const qint64 nSince = m_sinceShown.isValid() ? m_sinceShown.elapsed() : kPaintIntervalMs;
    m_paint.start(int(std::max<qint64>(0, kPaintIntervalMs - nSince)));
}

void CProgressDlg::ShowHeld() {
    m_paint.stop();
    if (m_nHeldPos)
        m_pProgress->setValue(*std::exchange(m_nHeldPos, std::nullopt));
    if (m_strHeldRate)
        m_pStaticRate->setText(*std::exchange(m_strHeldRate, std::nullopt));
    m_sinceShown.start();
    Q_EMIT Stepped(m_pProgress->value(), m_pStaticRate->text());
}

void CProgressDlg::hideEvent(QHideEvent* pEvent) {
    ShowHeld();
    QDialog::hideEvent(pEvent);
}

void CProgressDlg::keyPressEvent(QKeyEvent* pEvent) {
    // With no default button, Enter would do nothing here; it hides the window as Esc does.
    const bool bEnter = pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter;
    if (bEnter && (pEvent->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}
