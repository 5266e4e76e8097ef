/*
 * Asks for a size sweep's sizes and rounds in a form dialog and keeps the answers in the profile's
 * Sweep section. The constructor builds the fields, loads the stored answers and greys the fields
 * the chosen form does not use. OK runs accept, which checks the answer through Fault and keeps
 * the dialog open on a fault. Only an accepted dialog fires Store. Data reads the widgets into a
 * CSweepDlgData, which RunSweepDlg hands back once the dialog is accepted.
 */
#include "dialogs/sweep_dlg.h"

#include "dialogs/field_rules.h"
#include "dialogs/message_box.h"
#include "view/profile.h"
#include "view/resource.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <algorithm>
#include <limits>
#include <optional>

namespace {
const QString g_strSweep = QStringLiteral("Sweep");
const QString g_strDefaultSizes = QStringLiteral("64, 256, 1024, 1460, 4096, 16384");

// Splits on runs of commas and whitespace and drops empty parts, so "64,, 256 " gives "64" and
// "256". Any other character stays inside its part and goes to ParseUInt whole.
QStringList SizeParts(const QString& strText) {
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    return strText.split(separators, Qt::SkipEmptyParts);
}

// The list's sizes; the first part that is none, when one is not.
std::optional<QList<quint32>> ParseSizes(const QString& strText, unsigned nMax, QString& strBad) {
    QList<quint32> sizes;
    for (const QString& strPart : SizeParts(strText)) {
        const std::optional<unsigned> nSize = ParseUInt(strPart);
        // Sizes run from 1 to nMax inclusive: with nMax 1472, "0" and "1473" both stop the parse
        // and are named in strBad. Empty or all-separator text gives an empty list, not nullopt.
        if (!nSize || *nSize < 1 || *nSize > nMax) {
            strBad = strPart;
            return std::nullopt;
        }
        sizes << quint32(*nSize);
    }
    return sizes;
}
} // namespace

CSweepDlg::CSweepDlg(QWidget* pParent, CProfile& profile, const CSweepBounds& bounds)
    : CFormDialog(tr("Size Sweep"), pParent), m_profile(profile), m_bounds(bounds),
      m_pForm(new QComboBox), m_pSizes(new QLineEdit),
      m_pFrom(NumberField(
          1, int(std::min<unsigned>(bounds.nMaxSize, std::numeric_limits<int>::max())))),
      m_pTo(NumberField(1, m_pFrom->maximum())), m_pStep(NumberField(1, m_pFrom->maximum())),
      m_pRounds(NumberField(1, int(bounds.nMaxRounds))) {
    m_pForm->addItems({tr("a list"), tr("a range"), tr("the boundaries preset")});
    // Wide enough for a list of a few sizes, at any scale.
    m_pSizes->setMinimumWidth(m_pSizes->fontMetrics().horizontalAdvance(g_strDefaultSizes + "  "));
    AddField(tr("Link:"), "IDC_SWEEP_LINK", new QLabel(bounds.strLink));
    AddField(tr("A size is:"), "IDC_SWEEP_SIZE_MEANING", new QLabel(bounds.strNote));
    AddField(tr("&Sizes from:"), "IDC_SWEEP_FORM", m_pForm);
    AddField(tr("&List (bytes):"), "IDC_SWEEP_SIZES", m_pSizes);
    AddField(tr("&From:"), "IDC_SWEEP_FROM", m_pFrom);
    AddField(tr("&To:"), "IDC_SWEEP_TO", m_pTo);
    AddField(tr("St&ep:"), "IDC_SWEEP_STEP", m_pStep);
    AddField(tr("&Rounds per size:"), "IDC_SWEEP_ROUNDS", m_pRounds);
    // Load runs before the signal is connected, so setting the stored form fires nothing; the
    // explicit OnFormChanged below then sets the greyed fields once.
    Load();
    connect(m_pForm, &QComboBox::currentIndexChanged, this, &CSweepDlg::OnFormChanged);
    // Stored only on accepted, after accept has passed Fault, so a refused or cancelled answer is
    // never written.
    connect(this, &QDialog::accepted, this, &CSweepDlg::Store);
    OnFormChanged();
}

CSweepDlgData::EForm CSweepDlg::Form() const {
    return CSweepDlgData::EForm(m_pForm->currentIndex());
}

CSweepDlgData CSweepDlg::Data() const {
    CSweepDlgData data;
    data.nForm = Form();
    QString strBad;
    data.sizes = ParseSizes(m_pSizes->text(), m_bounds.nMaxSize, strBad).value_or(QList<quint32>());
    data.nFrom = unsigned(m_pFrom->value());
    data.nTo = unsigned(m_pTo->value());
    data.nStep = unsigned(m_pStep->value());
    data.nRounds = unsigned(m_pRounds->value());
    return data;
}

CSweepDlgData StoredSweepDlgData(CProfile& profile, QString& strSizes) {
    CSweepDlgData data;
    const auto stored = [&profile](const char* pszEntry, unsigned nDefault) {
        return profile.GetProfileInt(g_strSweep, QLatin1String(pszEntry), nDefault);
    };
    // A stored form past the last one, such as 7, is clamped to Boundaries. Each default is the
    // field's own initial value in CSweepDlgData.
    data.nForm = CSweepDlgData::EForm(
        std::min(stored("Form", data.nForm), unsigned(CSweepDlgData::Boundaries)));
    strSizes = profile.GetProfileString(g_strSweep, QStringLiteral("Sizes"), g_strDefaultSizes);
    data.nFrom = stored("From", data.nFrom);
    data.nTo = stored("To", data.nTo);
    data.nStep = stored("Step", data.nStep);
    data.nRounds = stored("Rounds", data.nRounds);
    return data;
}

void StoreSweepDlgData(CProfile& profile, const CSweepDlgData& data, const QString& strSizes) {
    profile.WriteProfileInt(g_strSweep, QStringLiteral("Form"), unsigned(data.nForm));
    profile.WriteProfileString(g_strSweep, QStringLiteral("Sizes"), strSizes);
    profile.WriteProfileInt(g_strSweep, QStringLiteral("From"), data.nFrom);
    profile.WriteProfileInt(g_strSweep, QStringLiteral("To"), data.nTo);
    profile.WriteProfileInt(g_strSweep, QStringLiteral("Step"), data.nStep);
    profile.WriteProfileInt(g_strSweep, QStringLiteral("Rounds"), data.nRounds);
}

void CSweepDlg::Load() {
    QString strSizes;
    const CSweepDlgData data = StoredSweepDlgData(m_profile, strSizes);
    m_pForm->setCurrentIndex(int(data.nForm));
    m_pSizes->setText(strSizes);
    m_pFrom->setValue(int(data.nFrom));
    m_pTo->setValue(int(data.nTo));
    m_pStep->setValue(int(data.nStep));
    m_pRounds->setValue(int(data.nRounds));
}

void CSweepDlg::Store() const {
    // The list is stored as typed, only trimmed, so the user sees their own separators next time.
    StoreSweepDlgData(m_profile, Data(), m_pSizes->text().trimmed());
}

void CSweepDlg::OnFormChanged() {
    // The fields of the other forms stay in view, greyed, so the dialog keeps its shape.
    m_pSizes->setEnabled(Form() == CSweepDlgData::List);
    for (QSpinBox* pField : {m_pFrom, m_pTo, m_pStep})
        pField->setEnabled(Form() == CSweepDlgData::Range);
}

QString CSweepDlg::ListFault() const {
    QString strBad;
    const std::optional<QList<quint32>> sizes =
        ParseSizes(m_pSizes->text(), m_bounds.nMaxSize, strBad);
    if (!sizes)
        return tr("\"%1\" is not a size. ").arg(strBad) + RangeMessage(1, m_bounds.nMaxSize);
    if (sizes->isEmpty())
        return tr("Please enter one size or more, separated by commas.");
    return QString();
}

QString CSweepDlg::Fault(QWidget*& pField) const {
    if (Form() == CSweepDlgData::List) {
        pField = m_pSizes;
        return ListFault();
    }
    // The boundaries preset has nothing to check; pField is left as it was because an empty fault
    // is never acted on.
    if (Form() != CSweepDlgData::Range)
        return QString();
    pField = m_pTo;
    const quint64 nFrom = quint64(m_pFrom->value());
    const quint64 nTo = quint64(m_pTo->value());
    // Checked before the subtraction below, which would otherwise wrap in unsigned arithmetic.
    if (nTo < nFrom)
        return tr("The range ends below its start: please enter a 'To' of %1 or more.").arg(nFrom);
    // Counts From, From+Step and so on up to To: From 64, To 1472, Step 64 gives 1408/64 + 1 = 23
    // sizes. Step is at least 1, so the division is defined.
    const quint64 nSizes = (nTo - nFrom) / quint64(m_pStep->value()) + 1;
    if (nSizes > m_bounds.nMaxSizes) {
        pField = m_pStep;
        return tr("That range gives %1 sizes, more than the %2 a sweep takes: please enter a "
                  "larger step or a shorter range.")
            .arg(nSizes)
            .arg(m_bounds.nMaxSizes);
    }
    return QString();
}

void CSweepDlg::accept() {
    QWidget* pField = nullptr;
    if (const QString strFault = Fault(pField); !strFault.isEmpty()) {
        ShowZentapMessage(this, strFault, MB_OK);
        pField->setFocus(Qt::OtherFocusReason);
        // Every field Fault names is either the list edit or a spin box, which the cast below
        // relies on.
        if (auto* pEdit = qobject_cast<QLineEdit*>(pField))
            pEdit->selectAll();
        else
            static_cast<QSpinBox*>(pField)->selectAll();
        return;
    }
    CFormDialog::accept();
}

bool RunSweepDlg(QWidget* pParent, CProfile& profile, const CSweepBounds& bounds,
                 CSweepDlgData& data) {
    CSweepDlg dlg(pParent, profile, bounds);
    if (!dlg.Run())
        return false;
    // The dialog still lives on the stack, so its widgets can be read after it has closed.
    data = dlg.Data();
    return true;
}
