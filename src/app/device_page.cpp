/*
 * Builds the Device tab over a CDeviceRoundsModel seen through a sort proxy, and switches between
 * an explanatory label and the filled part by whether the model has rows. The filled part holds
 * the source line, the parameter grid and the round table. Refresh must follow each change to the
 * record; it refreshes the model first, so the visibility and the parameters read the new rows.
 * The value labels are kept with their captions in m_parameters, in caption order, and
 * ShowParameters fills them by index.
 */
#include "app/device_page.h"

#include "app/device_rounds_model.h"
#include "app/table_copy.h"
#include "engine/session_record.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Two captions a row: beside the log on an 800-pixel screen the panel has some 400 pixels.
constexpr int kParametersPerRow = 2;

QString YesNo(bool bOn) {
    return bOn ? QStringLiteral("yes") : QStringLiteral("no");
}

} // namespace

CDevicePage::CDevicePage(const CSessionRecord& record, QWidget* pParent)
    : QWidget(pParent), m_pModel(new CDeviceRoundsModel(record, this)),
      m_pSorted(new QSortFilterProxyModel(this)), m_pTable(new QTableView), m_pEmpty(new QLabel),
      m_pFilled(new QWidget), m_pSource(new QLabel) {
    m_pSorted->setSourceModel(m_pModel);
    // Sorting reads SortRole, so figures sort as numbers and not as the formatted strings the
    // cells show.
    m_pSorted->setSortRole(CDeviceRoundsModel::SortRole);
    m_pTable->setModel(m_pSorted);
    m_pTable->setSortingEnabled(true);
    // The table starts in round order.
    m_pTable->sortByColumn(CDeviceRoundsModel::Round, Qt::AscendingOrder);
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->verticalHeader()->hide();
    m_pTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    new CTableCopy(*m_pTable); // owned by the table
    m_pEmpty->setObjectName(QStringLiteral("deviceEmpty"));
    m_pEmpty->setText(QStringLiteral(
        "This tab fills in with TCP rounds: the link's parameters as the kernel negotiated them "
        "with the device, and what held each round."));
    m_pEmpty->setWordWrap(true);
    m_pEmpty->setAlignment(Qt::AlignCenter);

    auto* pGrid = new QGridLayout;
    const QStringList captions{QStringLiteral("MSS"),
                               QStringLiteral("Window scale"),
                               QStringLiteral("SACK"),
                               QStringLiteral("Timestamps"),
                               QStringLiteral("RTT"),
                               QStringLiteral("RTT variation"),
                               QStringLiteral("Peer window min")};
    for (int i = 0; i < captions.size(); ++i) {
        // Each caption takes two grid columns, caption then value: caption 0 fills (0,0) and
        // (0,1), caption 1 fills (0,2) and (0,3), and the seventh, "Peer window min", sits alone
        // at (3,0).
        const int nRow = i / kParametersPerRow;
        const int nColumn = 2 * (i % kParametersPerRow);
        pGrid->addWidget(new QLabel(captions[i] + QLatin1Char(':')), nRow, nColumn);
        auto* pValue = new QLabel;
        pValue->setTextInteractionFlags(Qt::TextSelectableByMouse);
        pGrid->addWidget(pValue, nRow, nColumn + 1);
        // The index into m_parameters follows the index into captions; the values list in
        // ShowParameters must keep the same order and count.
        m_parameters.append({captions[i], pValue});
    }
    // The stretch goes to the column after the last pair, column 4, so the pairs stay packed to
    // the left.
    pGrid->setColumnStretch(2 * kParametersPerRow, 1);
    m_pSource->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pSource->setWordWrap(true);
    auto* pFilled = new QVBoxLayout(m_pFilled);
    pFilled->setContentsMargins(0, 0, 0, 0);
    pFilled->addWidget(m_pSource);
    pFilled->addLayout(pGrid);
    pFilled->addWidget(m_pTable);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(m_pEmpty);
    pLayout->addWidget(m_pFilled);
    // The page is filled once on construction, before any change to the record.
    Refresh();
}

void CDevicePage::Refresh() {
    // The model goes first, so the row count and LatestWithInfo below see the new rounds.
    m_pModel->Refresh();
    const bool bAny = m_pModel->rowCount() > 0;
    m_pEmpty->setVisible(!bAny);
    m_pFilled->setVisible(bAny);
    // With TCP rows but no kernel info in any of them, the filled part shows and the source line
    // says the kernel told nothing.
    ShowParameters();
}

void CDevicePage::ShowParameters() {
    const CRoundEntry* pRound = m_pModel->LatestWithInfo();
    // No round has kernel info: the values are cleared so no figures from before remain.
    if (!pRound) {
        m_pSource->setText(QStringLiteral("The kernel told nothing of the link in these rounds."));
        for (auto& [strCaption, pValue] : m_parameters)
            pValue->clear();
        return;
    }
    const CTcpRoundInfo& info = *pRound->tcpInfo;
    m_pSource->setText(QStringLiteral("The link in test %1, round %2, the latest TCP round:")
                           .arg(pRound->nTest)
                           .arg(pRound->nTestRound));
    // The window scale shows the peer's scale only when scaling was negotiated; an empty minimum
    // peer window reads "not told".
    const QStringList values{
        QStringLiteral("%1 bytes").arg(info.nMss),
        info.bWscale ? QString::number(info.nPeerWscale) : QStringLiteral("none"),
        YesNo(info.bSack),
        YesNo(info.bTimestamps),
        QStringLiteral("%1 us").arg(info.nRttUs),
        QStringLiteral("%1 us").arg(info.nRttVarUs),
        info.nPeerWindowMin ? QStringLiteral("%1 bytes").arg(*info.nPeerWindowMin)
                            : QStringLiteral("not told")};
    // Both lists are indexed in step, so values must have as many entries as m_parameters.
    for (int i = 0; i < m_parameters.size(); ++i)
        m_parameters[i].second->setText(values[i]);
}

// A linear search by caption; an unknown caption returns an empty string.
QString CDevicePage::Parameter(const QString& strCaption) const {
    for (const auto& [strName, pValue] : m_parameters)
        if (strName == strCaption)
            return pValue->text();
    return QString();
}

QString CDevicePage::Source() const {
    return m_pSource->text();
}
