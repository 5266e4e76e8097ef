#include "app/status_progress.h"

#include "app/elided_label.h"
#include "app/progress_dlg.h"

#include <QProgressBar>
#include <QStatusBar>

namespace {
constexpr int g_nBarColumns = 10;
} // namespace

CStatusProgress::CStatusProgress(QStatusBar& bar, CProgressDlg& progress, QObject* pParent)
    : QObject(pParent), m_progress(progress), m_pBar(new QProgressBar), m_pRate(new CElidedLabel) {
    m_pBar->setObjectName(QStringLiteral("roundProgress"));
    m_pBar->setFixedWidth(m_pBar->fontMetrics().horizontalAdvance(QLatin1Char('0')) *
                          g_nBarColumns);
    // No taller than the text panes, so the bar does not grow while a round runs.
    m_pBar->setMaximumHeight(m_pBar->fontMetrics().height());
    m_pRate->setObjectName(QStringLiteral("roundRate"));
    // Made before the state panes, so it stands beside the message, left of them; it asks no
    // room while no round runs.
    bar.addPermanentWidget(m_pBar);
    bar.addPermanentWidget(m_pRate);
    OnRunning(false);
    connect(&progress, &CProgressDlg::Running, this, &CStatusProgress::OnRunning);
    connect(&progress, &CProgressDlg::Stepped, this, &CStatusProgress::OnStepped);
}

void CStatusProgress::OnRunning(bool bRunning) {
    m_pBar->setVisible(bRunning);
    m_pRate->setVisible(bRunning);
}

void CStatusProgress::OnStepped(int nPos, const QString& strRate) {
    const QProgressBar& shown = m_progress.Progress();
    m_pBar->setRange(shown.minimum(), shown.maximum());
    m_pBar->setValue(nPos);
    m_pRate->SetText(strRate);
}
