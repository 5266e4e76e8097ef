#include "progress_dlg.h"

#include "dialog_units.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>

namespace {
// The template's font is 10-point System: the dialogs' own font at that size.
QFont TemplateFont() {
    QFont font;
    font.setPointSize(10);
    return font;
}
} // namespace

CProgressDlg::CProgressDlg(QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_pStaticRate(new QLabel(this)), m_pProgress(new QProgressBar(this)) {
    const CDialogUnits units(TemplateFont());
    setWindowTitle(QStringLiteral("Send Progressing..."));
    setFont(TemplateFont());
    setFixedSize(units.Size(187, 55));

    m_pProgress->setGeometry(units.Rect(7, 7, 173, 12));
    m_pProgress->setRange(0, 100);
    m_pProgress->setValue(0);
    m_pProgress->setTextVisible(false);

    QFont fontRate(QStringLiteral("Liberation Mono"));
    fontRate.setPixelSize(20);
    fontRate.setWeight(QFont::Normal);
    fontRate.setStyleHint(QFont::TypeWriter);
    m_pStaticRate->setFont(fontRate);
    m_pStaticRate->setGeometry(units.Rect(7, 29, 173, 19));
    m_pStaticRate->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
}

void CProgressDlg::ShowAtPlace() {
    const CDialogUnits units(font());
    if (QWidget* pParent = parentWidget())
        move(pParent->mapToGlobal(QPoint(units.X(200), units.Y(0))));
    show();
    raise();
    activateWindow();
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
