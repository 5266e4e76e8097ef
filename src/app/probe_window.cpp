/*
 * Shows a device probe in a dialog that starts the probe as soon as it is built, reports each step
 * while it runs, and fills a table with what it found. The probe's Step signal writes the step
 * label, and its Finished signal runs OnFinished, which adds one block of rows per side through
 * AddSide and AddRow. Cancel and Close are the same button: while the probe runs it asks the probe
 * to stop and keeps the dialog open, and after Finished it closes the dialog. Copy stays disabled
 * until the report is complete.
 */
#include "app/probe_window.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

CProbeWindow::CProbeWindow(const CProbeParams& params, QWidget* pParent)
    : QDialog(pParent), m_pStep(new QLabel), m_pBusy(new QProgressBar),
      m_pFindings(new QTableWidget(0, 3)), m_pCopy(new QPushButton(tr("&Copy"))),
      m_pCancel(new QPushButton(tr("Cancel"))) {
    setWindowTitle(tr("Probe Device"));
    m_pStep->setObjectName(QStringLiteral("probeStep"));
    m_pFindings->setObjectName(QStringLiteral("probeFindings"));
    m_pCopy->setObjectName(QStringLiteral("probeCopy"));
    m_pCancel->setObjectName(QStringLiteral("probeCancel"));
    m_pBusy->setRange(0, 0); // a probe's steps take what the device takes: no percentage
    m_pFindings->setHorizontalHeaderLabels({tr("Finding"), tr("Value"), tr("How it was found")});
    m_pFindings->verticalHeader()->hide();
    m_pFindings->horizontalHeader()->setStretchLastSection(true);
    m_pFindings->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pFindings->setWordWrap(false);
    m_pFindings->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Grows to show every finding whole, as far as the screen allows.
    m_pFindings->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    // The report is whole only after Finished, so Copy waits for OnFinished.
    m_pCopy->setEnabled(false);
    auto* pButtons = new QDialogButtonBox;
    pButtons->addButton(m_pCopy, QDialogButtonBox::ActionRole);
    pButtons->addButton(m_pCancel, QDialogButtonBox::RejectRole);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pStep);
    pLayout->addWidget(m_pBusy);
    pLayout->addWidget(m_pFindings, 1);
    pLayout->addWidget(pButtons);
    // Cancel goes through OnCancelOrClose, not straight to reject, so a running probe is asked to
    // stop before the dialog can close.
    connect(m_pCancel, &QPushButton::clicked, this, &CProbeWindow::OnCancelOrClose);
    connect(m_pCopy, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(m_probe.Report().Text()); });
    connect(&m_probe, &CDeviceProbe::Step, m_pStep, &QLabel::setText);
    connect(&m_probe, &CDeviceProbe::Finished, this, &CProbeWindow::OnFinished);
    // Esc and the title bar's close stop the probe as Cancel does.
    connect(this, &QDialog::rejected, &m_probe, &CDeviceProbe::Cancel);
    resize(820, 420);
    // The probe is started last, after every connection, so no Step or Finished signal is sent
    // before its slot is connected.
    m_probe.Start(params);
}

void CProbeWindow::OnCancelOrClose() {
    // While running, Cancel is disabled so a second press cannot repeat the request. The dialog
    // stays open until OnFinished enables the button again as Close.
    if (m_probe.IsRunning()) {
        m_pCancel->setEnabled(false);
        m_pStep->setText(tr("Cancelling..."));
        m_probe.Cancel();
        return;
    }
    reject();
}

void CProbeWindow::OnFinished() {
    const CProbeReport& report = m_probe.Report();
    m_pBusy->hide();
    // Worked case: a probe that ended after 2345 ms reads "Probe ended after 2.3 s". A report that
    // is not Characterized reads "Nothing answered" whatever the time.
    m_pStep->setText(report.Characterized()
                         ? tr("Probe %1 after %2 s")
                               .arg(report.bCancelled ? tr("cancelled") : tr("ended"))
                               .arg(double(report.nElapsedMs) / 1000.0, 0, 'f', 1)
                         : tr("Nothing answered"));
    AddSide(QStringLiteral("TCP"), report.tcp);
    AddSide(QStringLiteral("UDP"), report.udp);
    m_pFindings->resizeColumnsToContents();
    adjustSize();
    m_pCopy->setEnabled(true);
    m_pCancel->setText(tr("Close"));
    m_pCancel->setEnabled(true);
    // Emitted after the table is filled and sized, so listeners see every row.
    Q_EMIT Finished();
}

void CProbeWindow::AddSide(const QString& strName, const CProbeSide& side) {
    // A side the probe was not asked to check adds no rows. Worked case: an asked TCP side with
    // two findings and an error gives four rows: a bold header, two indented findings and "Ended
    // early".
    if (!side.bAsked)
        return;
    AddRow(QStringLiteral("%1 %2").arg(strName, side.strPeer), QString(), QString());
    QFont bold = m_pFindings->font();
    bold.setBold(true);
    // The header is the row AddRow just appended, so it is the last row.
    m_pFindings->item(m_pFindings->rowCount() - 1, 0)->setFont(bold);
    for (const CProbeFinding& finding : side.findings)
        AddRow(QStringLiteral("  ") + finding.strLabel, finding.strText, finding.strHow);
    if (!side.strError.isEmpty())
        AddRow(tr("  Ended early"), side.strError, QString());
}

void CProbeWindow::AddRow(const QString& strWhat, const QString& strValue, const QString& strHow) {
    const int nRow = m_pFindings->rowCount();
    m_pFindings->insertRow(nRow);
    m_pFindings->setItem(nRow, 0, new QTableWidgetItem(strWhat));
    m_pFindings->setItem(nRow, 1, new QTableWidgetItem(strValue));
    auto* pHow = new QTableWidgetItem(strHow);
    // Word wrap is off, so a long method text can be cut in its cell; the tooltip shows all of it.
    pHow->setToolTip(strHow);
    m_pFindings->setItem(nRow, 2, pHow);
}
