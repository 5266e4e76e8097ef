/*
 * Tests the program's small settings dialogs by driving each one through its Run* function as a
 * user would, then checking what the caller gets back and what reaches the INI store. DriveDialog
 * queues a check that runs once the modal dialog is up. The check usually plays a script through
 * PlayScript, while a CBoxAnswerer polls for message boxes, answers each with OK and records its
 * text. RunDialog fills each dialog's data with the sentinel values that SentinelValues repeats,
 * so a cancelled run can be compared against them. StoredEntries reads back the [Zentap] group of
 * an INI file that init creates afresh in a new temporary directory before every test function and
 * every data row.
 */
#include "dialogs/advanced_dlg.h"
#include "dialogs/dialog_runner.h"
#include "dialogs/latency_dlg.h"
#include "dialogs/limits_dlg.h"
#include "dialogs/probe_dlg.h"
#include "dialogs/sweep_dlg.h"
#include "dialogs/window_fit.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <unistd.h>

// Picks the dialog that RunDialog opens. Q_DECLARE_METATYPE lets test rows carry it as a QTest
// column.
enum class EDlg { Port, Peer, SendData, TestCount, Latency, Limits, Advanced, Sweep, Probe };
Q_DECLARE_METATYPE(EDlg)

namespace {
// The exact warning texts the dialogs show. edits compares every answered box against these word
// for word, so any change to a dialog's wording must be made here too.
const QString g_strUInt = QStringLiteral("Please enter a positive integer.");
const QString g_strByte = QStringLiteral("Please enter an integer between 0 and 255.");
const QString g_strRange = QStringLiteral("Please enter an integer between 1 and 65536.");
const QString g_strSize = QStringLiteral("'Size' is great than 0");

// Answers every message box that opens with OK and keeps what it showed.
class CBoxAnswerer : public QObject {
public:
    // The 1 ms timer only fires while an event loop runs. That includes the nested loops of a
    // dialog's exec and of a box's exec, so a box opened from inside a dialog is still answered.
    CBoxAnswerer() {
        connect(&m_timer, &QTimer::timeout, this, &CBoxAnswerer::OnTick);
        m_timer.start(1);
    }

    // Every box text seen, in the order the boxes appeared. Tests compare the whole list, so an
    // extra box fails as surely as a missing one.
    QStringList m_texts;
    // Starts true and can only turn false: one box with any other title or icon clears it for the
    // rest of the answerer's life.
    bool m_bAllZentapWarnings = true;

private:
    void OnTick() {
        // The dialog under test is also modal but is not a QMessageBox, so the cast gives null and
        // the tick does nothing until a box is on top.
        auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!pBox || !pBox->isVisible())
            return;
        m_texts << pBox->text();
        m_bAllZentapWarnings = m_bAllZentapWarnings &&
                               pBox->windowTitle() == QStringLiteral("Zentap") &&
                               pBox->icon() == QMessageBox::Warning;
        // Clicking OK ends the box's own exec, so the dialog code that raised it continues. By
        // then the text is already recorded.
        pBox->button(QMessageBox::Ok)->click();
    }

    // Started in the constructor and stopped when the answerer is destroyed, so answering lasts
    // exactly as long as the object's scope.
    QTimer m_timer;
};

// What the caller holds after a dialog: whether it was accepted, and the values of its data
// in the order of their members.
struct SOutcome {
    // Taken from the Run* function's return value, whether the dialog was accepted or cancelled.
    bool bAccepted = false;
    // Filled after every run, accepted or not, so a cancelled run shows whether the runner touched
    // the caller's data.
    QStringList values;
};

// The caller's values before the dialog: a cancelled dialog must leave them as they are.
QStringList SentinelValues(EDlg eDlg) {
    // Must match, in order, what RunDialog places in each data struct before opening the dialog.
    // For SendData that is size 12345, base 7, address "sentinel", port 12345, which
    // outcome.values reports as "12345", "7", "sentinel", "12345".
    switch (eDlg) {
    case EDlg::Port:
    case EDlg::TestCount:
        return {QStringLiteral("12345")};
    case EDlg::Peer:
        return {QStringLiteral("sentinel"), QStringLiteral("12345")};
    case EDlg::SendData:
        return {QStringLiteral("12345"), QStringLiteral("7"), QStringLiteral("sentinel"),
                QStringLiteral("12345")};
    case EDlg::Latency:
    case EDlg::Limits:
    case EDlg::Advanced:
    case EDlg::Sweep:
    case EDlg::Probe:
        // These fall through to the empty list, which matches the empty values RunDialog gives for
        // Limits and Advanced.
        break; // the window's own dialogs: only their layout is checked here
    }
    return {};
}

// Opens the dialog with no parent and blocks until it closes. Each branch then turns the data
// struct's members into strings in declaration order, which is the order that SentinelValues and
// the test rows expect.
SOutcome RunDialog(EDlg eDlg, bool bTcp, CProfile& profile) {
    const QString strSentinel = QStringLiteral("sentinel");
    SOutcome outcome;
    switch (eDlg) {
    case EDlg::Port: {
        // Seeded with 12345 so a cancel can be told apart from any proposal the dialog would show.
        CPortDlgData data{bTcp, 12345};
        outcome.bAccepted = RunPortDlg(nullptr, profile, data);
        outcome.values = {QString::number(data.nPort)};
        break;
    }
    case EDlg::Peer: {
        CPeerDlgData data{bTcp, strSentinel, 12345};
        outcome.bAccepted = RunPeerDlg(nullptr, profile, data);
        outcome.values = {data.strPeerIp, QString::number(data.nPeerPort)};
        break;
    }
    case EDlg::SendData: {
        CSendDataDlgData data{bTcp, 12345, 7, strSentinel, 12345};
        outcome.bAccepted = RunSendDataDlg(nullptr, profile, data);
        outcome.values = {QString::number(data.nSize), QString::number(data.byBase), data.strPeerIp,
                          QString::number(data.nPeerPort)};
        break;
    }
    case EDlg::TestCount: {
        CTestCountDlgData data{12345};
        outcome.bAccepted = RunTestCountDlg(nullptr, profile, data);
        outcome.values = {QString::number(data.nCount)};
        break;
    }
    case EDlg::Latency: {
        CLatencyDlgData data;
        outcome.bAccepted = RunLatencyDlg(nullptr, profile, {20, 65507, 1 << 20, 1024}, data);
        outcome.values = {data.strPeerIp, QString::number(data.nPeerPort)};
        break;
    }
    case EDlg::Limits:
        outcome.bAccepted = RunLimitsDlg(nullptr, profile);
        break;
    case EDlg::Advanced:
        // The window checks the values (its own suite); here every one is taken.
        outcome.bAccepted = RunAdvancedDlg(nullptr, profile, {});
        break;
    case EDlg::Sweep: {
        // The largest size is 4294967295 for TCP (the largest quint32) and 65507 for UDP. The
        // "Please enter an integer between 1 and %2" messages in sweepInput quote these two
        // bounds. The 10000 is the size count that sweepInput's "more than the 10000 a sweep
        // takes" message names.
        const CSweepBounds bounds{bTcp,
                                  bTcp ? QStringLiteral("TCP, 127.0.0.1:5000")
                                       : QStringLiteral("UDP, 127.0.0.1:3000"),
                                  bTcp ? QStringLiteral("the bytes of one round")
                                       : QStringLiteral("the datagram size; a round sends 32 "
                                                        "datagrams of it"),
                                  bTcp ? 4294967295u : 65507u,
                                  10000,
                                  1000};
        CSweepDlgData data;
        outcome.bAccepted = RunSweepDlg(nullptr, profile, bounds, data);
        QStringList sizes;
        for (quint32 nSize : data.sizes)
            sizes << QString::number(nSize);
        // The order is form, sizes joined with commas, from, to, step, rounds. sweepInput builds
        // its expected list in the same order.
        outcome.values = {QString::number(data.nForm), sizes.join(QLatin1Char(',')),
                          QString::number(data.nFrom), QString::number(data.nTo),
                          QString::number(data.nStep), QString::number(data.nRounds)};
        break;
    }
    case EDlg::Probe: {
        CProbeDlgData data;
        outcome.bAccepted = RunProbeDlg(nullptr, profile, data);
        outcome.values = {data.strTcpHost, QString::number(data.nTcpPort), data.strUdpHost,
                          QString::number(data.nUdpPort)};
        break;
    }
    }
    return outcome;
}

// Searches all descendants by object name; the dialogs name their edits after their resource IDs,
// such as IDC_PORT_NUMBER.
QLineEdit* FindEdit(QDialog* pDlg, const QString& strId) {
    return pDlg->findChild<QLineEdit*>(strId);
}

// Plays a script on the open dialog, as a user would: "ID=text" replaces the text of an
// edit by typing, "Enter" and "Esc" press those keys, "Cancel" clicks that button, "Close"
// uses the close box, "focus=ID" expects that edit focused with its whole text selected.
void PlayScript(QDialog* pDlg, const QStringList& script, const CBoxAnswerer& boxes) {
    for (const QString& strStep : script) {
        // section splits at the first '=' only. So "IDC_PORT_NUMBER= 7000 " gives the value " 7000
        // " with its blanks kept, "IDC_PEER_IP=" gives an empty value, and a bare "Enter" gives
        // that word as the name and an empty value.
        const QString strName = strStep.section(QLatin1Char('='), 0, 0);
        const QString strValue = strStep.section(QLatin1Char('='), 1);
        if (strStep == QLatin1String("Enter")) {
            // The box count is taken before the key press, so the wait below can tell when a new
            // box has been answered.
            const qsizetype nBoxes = boxes.m_texts.size();
            // Return goes to the focused control, as a real key press would. A line edit passes it
            // on to the dialog's default button.
            QWidget* pTarget = pDlg->focusWidget() ? pDlg->focusWidget() : pDlg;
            QTest::keyClick(pTarget, Qt::Key_Return);
            // Waits until the dialog has closed (accepted) or one more box has been answered
            // (refused). Only then can the next step, such as a focus check, see the state that
            // follows the refusal.
            QTRY_VERIFY(!pDlg->isVisible() || boxes.m_texts.size() > nBoxes);
        } else if (strStep == QLatin1String("Esc")) {
            QTest::keyClick(pDlg, Qt::Key_Escape);
        } else if (strStep == QLatin1String("Cancel")) {
            QTest::mouseClick(pDlg->findChild<QPushButton*>(QStringLiteral("IDCANCEL")),
                              Qt::LeftButton);
        } else if (strStep == QLatin1String("Close")) {
            // QDialog handles a close event by rejecting, so this takes the same path as the title
            // bar's close box.
            pDlg->close();
        } else if (strName == QLatin1String("focus")) {
            QLineEdit* pEdit = FindEdit(pDlg, strValue);
            // A refused OK must leave the dialog open. Focus then moves to the failing edit with
            // its whole text selected, so the user's next keys replace it. QTRY_COMPARE allows the
            // move to happen through queued events.
            QVERIFY(pDlg->isVisible());
            QTRY_COMPARE(pDlg->focusWidget(), pEdit);
            QCOMPARE(pEdit->selectedText(), pEdit->text());
        } else {
            QLineEdit* pEdit = FindEdit(pDlg, strName);
            QVERIFY2(pEdit, qPrintable(strName));
            // Focus plus select-all makes the typed keys replace the old text. An empty value is
            // typed as one Delete, which clears the selection.
            pEdit->setFocus();
            pEdit->selectAll();
            if (strValue.isEmpty())
                QTest::keyClick(pEdit, Qt::Key_Delete);
            else
                QTest::keyClicks(pEdit, strValue);
            // Fails on any edit that changes or drops typed characters, so later steps always see
            // exactly the text the script asked for.
            QCOMPARE(pEdit->text(), strValue);
        }
    }
}

// Runs the dialog through its runner while the check plays on it once it is open; a
// dialog the check leaves open is cancelled, so a failing check cannot hang the test.
template <typename Check>
SOutcome DriveDialog(EDlg eDlg, bool bTcp, CProfile& profile, Check check) {
    // A zero-delay single shot runs only when an event loop turns, and the first loop to turn is
    // the dialog's own exec inside RunDialog. So the active modal widget is the new dialog. A
    // failing QVERIFY in here returns from this lambda only, skipping the rest of the check.
    QTimer::singleShot(0, [check] {
        auto* pDlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(pDlg);
        check(pDlg);
        // Rejecting a dialog the check left open lets exec, and with it RunDialog, return. Refused
        // rows in edits therefore end with the sentinel values.
        if (pDlg->isVisible())
            pDlg->reject();
    });
    return RunDialog(eDlg, bTcp, profile);
}

// The visible edits of a dialog as "ID=text", in tab order.
// What of a dialog's controls is clipped or covered: a label or button too small for its
// text, a frame too narrow for its title, two controls on top of each other, a control out
// of the window, a caption too wide for the title bar.
QStringList LayoutFaults(QDialog* pDlg) {
    // Only direct, visible children are walked. Controls inside a group box have geometry relative
    // to that group and are not checked here.
    QStringList faults;
    QList<QWidget*> shown;
    for (QWidget* pChild : pDlg->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (pChild->isVisible())
            shown << pChild;
    }
    // Faults are named by the text a user sees on labels and buttons, and by object name for other
    // controls.
    const auto name = [](QWidget* pWidget) {
        if (auto* pLabel = qobject_cast<QLabel*>(pWidget))
            return pLabel->text();
        if (auto* pButton = qobject_cast<QPushButton*>(pWidget))
            return pButton->text();
        return pWidget->objectName();
    };
    for (QWidget* pChild : shown) {
        const QRect rect = pChild->geometry();
        // Geometry of a direct child is relative to the dialog, so it compares directly with the
        // dialog's own rect.
        if (!pDlg->rect().contains(rect))
            faults << name(pChild) + QStringLiteral(" outside");
        if (auto* pLabel = qobject_cast<QLabel*>(pChild)) {
            // A wrapped label laid out wider than it asked needs fewer lines.
            const bool bClipped = pLabel->wordWrap()
                                      ? pLabel->heightForWidth(rect.width()) > rect.height()
                                      : pLabel->sizeHint().width() > rect.width() ||
                                            pLabel->sizeHint().height() > rect.height();
            if (bClipped)
                faults << name(pChild) + QStringLiteral(" clipped");
        }
        if (auto* pButton = qobject_cast<QPushButton*>(pChild)) {
            // A button's text width plus 6 pixels must fit its width, and its font height must fit
            // its height.
            if (pButton->fontMetrics().horizontalAdvance(pButton->text()) + 6 > rect.width() ||
                pButton->fontMetrics().height() > rect.height())
                faults << name(pChild) + QStringLiteral(" clipped");
        }
        if (auto* pGroup = qobject_cast<QGroupBox*>(pChild)) {
            // A group's title needs its text width plus 16 pixels. The continue then skips the
            // overlap check for the group itself, because the controls it frames lie on top of it.
            if (pGroup->fontMetrics().horizontalAdvance(pGroup->title()) + 16 > rect.width())
                faults << pGroup->title() + QStringLiteral(" title clipped");
            continue;
        }
        if (auto* pEdit = qobject_cast<QLineEdit*>(pChild)) {
            if (pEdit->fontMetrics().height() > rect.height())
                faults << name(pChild) + QStringLiteral(" clipped");
        }
        for (QWidget* pOther : shown) {
            // Groups are never taken as the other control, for the same reason. Comparing the two
            // names reports each overlapping pair once: labels "Port" and "Size" yield only "Port
            // overlaps Size".
            if (pOther != pChild && !qobject_cast<QGroupBox*>(pOther) &&
                rect.intersects(pOther->geometry()) && name(pChild) < name(pOther))
                faults << name(pChild) + QStringLiteral(" overlaps ") + name(pOther);
        }
    }
    // TitleBarWidth from window_fit.h gives the width the caption needs in the dialog's font; a
    // narrower dialog reports "title cut".
    if (pDlg->width() < TitleBarWidth(pDlg->windowTitle(), pDlg->font()))
        faults << QStringLiteral("title cut");
    return faults;
}

// Follows the focus chain from the control after the dialog until the chain comes back round to
// the dialog, so the list is in tab order. Disabled edits count, but edits that are hidden or
// inside another widget do not.
QStringList VisibleFields(QDialog* pDlg) {
    QStringList fields;
    for (QWidget* pWidget = pDlg->nextInFocusChain(); pWidget != pDlg;
         pWidget = pWidget->nextInFocusChain()) {
        auto* pEdit = qobject_cast<QLineEdit*>(pWidget);
        if (pEdit && pEdit->parentWidget() == pDlg && pEdit->isVisible())
            fields << pEdit->objectName() + QLatin1Char('=') + pEdit->text();
    }
    return fields;
}
} // namespace

// Each test function and each data row works on its own empty INI store, which init creates and
// cleanup removes.
class CDialogsTest : public QObject {
    Q_OBJECT

private:
    // Opens the file afresh on every call, so the list reflects what is on disk, not what a live
    // CProfile holds. Only the [Zentap] group is listed; keys keep the spelling they have in the
    // file, and the entries are sorted so the order of writes does not matter.
    QStringList StoredEntries() const {
        QSettings settings(m_strIni, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Zentap"));
        QStringList entries;
        const QStringList keys = settings.childKeys();
        for (const QString& strKey : keys)
            entries << strKey + QLatin1Char('=') + settings.value(strKey).toString();
        entries.sort();
        return entries;
    }

    // A pointer so that init can replace the directory for every test and every row, and cleanup
    // can delete it.
    std::unique_ptr<QTemporaryDir> m_pDir;
    QString m_strIni;

private slots:
    // Test mode points QStandardPaths at test locations, so nothing the dialogs look up there
    // reaches the user's real settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init() {
        m_pDir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_pDir->isValid());
        m_strIni = m_pDir->filePath(QStringLiteral("zentap.ini"));
    }

    void cleanup() {
        // Gives the store back its owner permissions, which the unreadable row of storedValues
        // takes away, before the directory is removed.
        QFile::setPermissions(m_strIni, QFile::ReadOwner | QFile::WriteOwner);
        m_pDir.reset();
    }

    // A hand-edited store that says "nan" or "inf" would switch a limit off unseen.
    void storedLimitThatIsNoNumberReadsAsNone_data() {
        // Five limit entries by three non-numbers make fifteen rows.
        QTest::addColumn<QString>("strEntry");
        QTest::addColumn<QString>("strValue");
        for (const char* pszEntry :
             {"MinEchoMbps", "MinSendMbps", "MaxLoss", "MaxRttP99Ms", "MaxRegressionPct"}) {
            for (const char* pszValue : {"nan", "inf", "-inf"})
                QTest::addRow("%s %s", pszEntry, pszValue)
                    << QString::fromLatin1(pszEntry) << QString::fromLatin1(pszValue);
        }
    }

    void storedLimitThatIsNoNumberReadsAsNone() {
        QFETCH(QString, strEntry);
        QFETCH(QString, strValue);
        CProfile profile(m_strIni);
        // Every limit is stored first with its own number. Then one entry in the "Limits" group is
        // overwritten as text, so only that limit should read as 0.0 while the other four keep 12,
        // 13, 14, 15 or 16.
        StoreLimits(profile, {12, 13, 0, 14, false, 15, 0, 16});
        profile.WriteProfileString(QStringLiteral("Limits"), strEntry, strValue);
        const CLimitsDlgData data = LoadLimits(profile);
        const QList<std::tuple<QString, double, double>> read{
            {QStringLiteral("MinEchoMbps"), data.dMinEchoMbps, 12},
            {QStringLiteral("MinSendMbps"), data.dMinSendMbps, 13},
            {QStringLiteral("MaxLoss"), data.dMaxLoss, 14},
            {QStringLiteral("MaxRttP99Ms"), data.dMaxRttP99Ms, 15},
            {QStringLiteral("MaxRegressionPct"), data.dMaxRegressionPct, 16}};
        // Each tuple holds the entry name, the value read back and the value stored.
        for (const auto& [strName, dRead, dStored] : read)
            QCOMPARE(dRead, strName == strEntry ? 0.0 : dStored);
    }

    void firstUseProposals_data() {
        QTest::addColumn<EDlg>("eDlg");
        QTest::addColumn<bool>("bTcp");
        QTest::addColumn<QString>("strTitle");
        QTest::addColumn<QStringList>("fields");

        // What an empty store proposes. The TCP Send Data row lists no port edit because that
        // dialog hides it, as sendDataTcpShowsStoredAddressOnly checks.
        QTest::newRow("port tcp") << EDlg::Port << true << "TCP : Listen Port Number Set"
                                  << QStringList{"IDC_PORT_NUMBER=3000"};
        QTest::newRow("port udp") << EDlg::Port << false << "UDP : Source Port Number Set"
                                  << QStringList{"IDC_PORT_NUMBER=0"};
        QTest::newRow("peer tcp") << EDlg::Peer << true << "TCP : Peer IP & Port Setting"
                                  << QStringList{"IDC_PEER_IP=192.168.0.2", "IDC_PEER_PORT=5000"};
        QTest::newRow("peer udp") << EDlg::Peer << false << "UDP : Peer IP & Port Setting"
                                  << QStringList{"IDC_PEER_IP=192.168.0.2", "IDC_PEER_PORT=3000"};
        QTest::newRow("send tcp") << EDlg::SendData << true << "TCP : Send Data"
                                  << QStringList{"IDC_DATA_SIZE=100", "IDC_DATA_BASE=97",
                                                 "IDC_SEND_PEER_IP=192.168.0.2"};
        QTest::newRow("send udp") << EDlg::SendData << false << "UDP : Send Data"
                                  << QStringList{"IDC_DATA_SIZE=100", "IDC_DATA_BASE=97",
                                                 "IDC_SEND_PEER_IP=192.168.0.2",
                                                 "IDC_SEND_PEER_PORT=3000"};
        QTest::newRow("count") << EDlg::TestCount << true << "Test Count"
                               << QStringList{"IDC_TEST_COUNT=5"};
    }

    void firstUseProposals() {
        QFETCH(EDlg, eDlg);
        QFETCH(bool, bTcp);
        QFETCH(QString, strTitle);
        QFETCH(QStringList, fields);

        CProfile profile(m_strIni);
        // The check leaves the dialog open, so DriveDialog cancels it, and seeing the proposals
        // must write nothing.
        DriveDialog(eDlg, bTcp, profile, [&](QDialog* pDlg) {
            QCOMPARE(pDlg->windowTitle(), strTitle);
            QCOMPARE(VisibleFields(pDlg), fields);
        });
        QCOMPARE(StoredEntries(), QStringList());
    }

    void sendDataTcpShowsStoredAddressOnly() {
        CProfile profile(m_strIni);
        // A stored TCP address, which the TCP Send Data dialog shows but does not let the user
        // change.
        QVERIFY(profile.WriteProfileString("Zentap", "TCP_DEST_IP", "10.0.0.7"));
        const SOutcome outcome = DriveDialog(EDlg::SendData, true, profile, [](QDialog* pDlg) {
            QLineEdit* pIp = FindEdit(pDlg, "IDC_SEND_PEER_IP");
            QCOMPARE(pIp->text(), QStringLiteral("10.0.0.7"));
            QVERIFY(!pIp->isEnabled());
            QVERIFY(!pDlg->findChild<QWidget*>("IDC_SEND_PORT_LABEL")->isVisible());
            QVERIFY(!FindEdit(pDlg, "IDC_SEND_PEER_PORT")->isVisible());
            CBoxAnswerer boxes;
            // This answerer lives only inside the lambda, which is enough because the script ends
            // with the dialog accepted.
            PlayScript(pDlg, {"IDC_DATA_SIZE=64", "Enter"}, boxes);
        });
        QVERIFY(outcome.bAccepted);
        // Size 64 comes from the script, base 97 from the proposal and the address from the store.
        // The port comes back as 0, not the sentinel 12345, because the dialog has no port edit in
        // TCP mode.
        QCOMPARE(outcome.values, (QStringList{"64", "97", "10.0.0.7", "0"}));
        // Accepting added nothing to the [Zentap] group: the address that was already stored is
        // its only entry.
        QCOMPARE(StoredEntries(), QStringList{"TCP_DEST_IP=10.0.0.7"});
    }

    void edits_data() {
        QTest::addColumn<EDlg>("eDlg");
        QTest::addColumn<bool>("bTcp");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("bAccepted");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("stored");

        // The positive-integer message, used by every row where a size, port or count is not a
        // number.
        const QStringList portRefused{g_strUInt};
        const QStringList none;
        // Letters, a minus sign, a plus sign, nothing at all, trailing letters and 4294967296 (one
        // past the largest quint32) are all refused.
        for (const char* pszPort : {"abc", "-5", "+5", "", "12x", "4294967296"}) {
            QTest::addRow("port '%s' refused", pszPort)
                << EDlg::Port << true
                << QStringList{QStringLiteral("IDC_PORT_NUMBER=") + pszPort, "Enter",
                               "focus=IDC_PORT_NUMBER"}
                << portRefused << false << SentinelValues(EDlg::Port) << none;
        }
        // Blanks around the number are trimmed. Accepting a port writes nothing to the [Zentap]
        // group.
        QTest::newRow("port blanks around")
            << EDlg::Port << true << QStringList{"IDC_PORT_NUMBER= 7000 ", "Enter"} << none << true
            << QStringList{"7000"} << none;
        // UDP proposes source port 0, and Enter takes it unchanged.
        QTest::newRow("port udp any") << EDlg::Port << false << QStringList{"Enter"} << none << true
                                      << QStringList{"0"} << none;
        // The TCP peer is stored as TCP_DEST_IP and TCP_DEST_Port, spelled as here.
        QTest::newRow("peer tcp stored")
            << EDlg::Peer << true
            << QStringList{"IDC_PEER_IP=10.0.0.9", "IDC_PEER_PORT=6000 ", "Enter"} << none << true
            << QStringList{"10.0.0.9", "6000"}
            << QStringList{"TCP_DEST_IP=10.0.0.9", "TCP_DEST_Port=6000"};
        // An empty address is taken, and 4294967295 passes as a port. The first OK, with port "x",
        // raises one box and moves the focus to the port edit before the second OK is pressed.
        QTest::newRow("peer bad port then good")
            << EDlg::Peer << false
            << QStringList{"IDC_PEER_IP=",        "IDC_PEER_PORT=x",          "Enter",
                           "focus=IDC_PEER_PORT", "IDC_PEER_PORT=4294967295", "Enter"}
            << portRefused << true << QStringList{"", "4294967295"}
            << QStringList{"UDP_DEST_IP=", "UDP_DEST_Port=4294967295"};
        // 256 is one past the byte range, so the byte message shows and focus returns to the base
        // edit.
        QTest::newRow("send base 256")
            << EDlg::SendData << false
            << QStringList{"IDC_DATA_BASE=256", "Enter", "focus=IDC_DATA_BASE"}
            << QStringList{g_strByte} << false << SentinelValues(EDlg::SendData) << none;
        QTest::newRow("send base 255")
            << EDlg::SendData << false
            << QStringList{"IDC_DATA_BASE=255", "IDC_SEND_PEER_PORT=4002", "Enter"} << none << true
            << QStringList{"100", "255", "192.168.0.2", "4002"}
            << QStringList{"UDP_DEST_IP=192.168.0.2", "UDP_DEST_PORT=4002"};
        // Only the first failing field, in field order, gets a box. The size "big" raises the
        // positive-integer message, and base 300 never gets its own.
        QTest::newRow("send first failing field only")
            << EDlg::SendData << false
            << QStringList{"IDC_DATA_SIZE=big", "IDC_DATA_BASE=300", "Enter", "focus=IDC_DATA_SIZE"}
            << portRefused << false << SentinelValues(EDlg::SendData) << none;
        for (bool bTcp : {true, false}) {
            QTest::addRow("send size 0 %s", bTcp ? "tcp" : "udp")
                << EDlg::SendData << bTcp << QStringList{"IDC_DATA_SIZE=0", "Enter"}
                << QStringList{g_strSize} << false << SentinelValues(EDlg::SendData) << none;
        }
        // Counts run from 1 to 65536. 0 and 65537 get the range message, while letters get the
        // positive-integer one instead.
        for (const char* pszCount : {"0", "65537"}) {
            QTest::addRow("count %s refused", pszCount)
                << EDlg::TestCount << true
                << QStringList{QStringLiteral("IDC_TEST_COUNT=") + pszCount, "Enter",
                               "focus=IDC_TEST_COUNT"}
                << QStringList{g_strRange} << false << SentinelValues(EDlg::TestCount) << none;
        }
        QTest::newRow("count letters")
            << EDlg::TestCount << true << QStringList{"IDC_TEST_COUNT=five", "Enter"} << portRefused
            << false << SentinelValues(EDlg::TestCount) << none;
        for (const char* pszCount : {"1", "65536"}) {
            QTest::addRow("count %s accepted", pszCount)
                << EDlg::TestCount << true
                << QStringList{QStringLiteral("IDC_TEST_COUNT=") + pszCount, "Enter"} << none
                << true << QStringList{pszCount} << none;
        }
    }

    void edits() {
        QFETCH(EDlg, eDlg);
        QFETCH(bool, bTcp);
        QFETCH(QStringList, script);
        QFETCH(QStringList, boxes);
        QFETCH(bool, bAccepted);
        QFETCH(QStringList, values);
        QFETCH(QStringList, stored);

        CProfile profile(m_strIni);
        CBoxAnswerer answerer;
        // A refused row must still show the dialog after its script. DriveDialog then rejects it,
        // so the caller keeps the sentinels.
        const SOutcome outcome = DriveDialog(eDlg, bTcp, profile, [&](QDialog* pDlg) {
            PlayScript(pDlg, script, answerer);
            if (!bAccepted)
                QVERIFY(pDlg->isVisible());
        });
        // Box texts, the warning style, acceptance, the caller's values and the store are all
        // checked for every row.
        QCOMPARE(answerer.m_texts, boxes);
        QVERIFY(answerer.m_bAllZentapWarnings);
        QCOMPARE(outcome.bAccepted, bAccepted);
        QCOMPARE(outcome.values, values);
        QCOMPARE(StoredEntries(), stored);
    }

    void cancelStoresNothing_data() {
        QTest::addColumn<EDlg>("eDlg");
        QTest::addColumn<bool>("bTcp");
        QTest::addColumn<QStringList>("script");

        // Esc, the close box and Cancel all count as a cancel. Even text already typed into an
        // edit must not reach the caller or the store.
        QTest::newRow("port esc") << EDlg::Port << true
                                  << QStringList{"IDC_PORT_NUMBER=4444", "Esc"};
        QTest::newRow("port close box")
            << EDlg::Port << false << QStringList{"IDC_PORT_NUMBER=4444", "Close"};
        QTest::newRow("peer tcp esc")
            << EDlg::Peer << true << QStringList{"IDC_PEER_IP=1.2.3.4", "Esc"};
        QTest::newRow("peer udp cancel")
            << EDlg::Peer << false << QStringList{"IDC_PEER_PORT=4444", "Cancel"};
        QTest::newRow("send udp cancel")
            << EDlg::SendData << false
            << QStringList{"IDC_SEND_PEER_IP=1.2.3.4", "IDC_SEND_PEER_PORT=4444", "Cancel"};
        QTest::newRow("count close box")
            << EDlg::TestCount << true << QStringList{"IDC_TEST_COUNT=9", "Close"};
    }

    void cancelStoresNothing() {
        QFETCH(EDlg, eDlg);
        QFETCH(bool, bTcp);
        QFETCH(QStringList, script);

        CProfile profile(m_strIni);
        CBoxAnswerer answerer;
        const SOutcome outcome = DriveDialog(eDlg, bTcp, profile, [&](QDialog* pDlg) {
            PlayScript(pDlg, script, answerer);
            // Each of these scripts closes the dialog on its own, so DriveDialog's reject is never
            // needed.
            QVERIFY(!pDlg->isVisible());
        });
        QVERIFY(!outcome.bAccepted);
        QCOMPARE(outcome.values, SentinelValues(eDlg));
        QCOMPARE(answerer.m_texts, QStringList());
        QCOMPARE(StoredEntries(), QStringList());
    }

    void sharedSettings_data() {
        QTest::addColumn<EDlg>("eFirst");
        QTest::addColumn<bool>("bTcp");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<EDlg>("eSecond");
        QTest::addColumn<QString>("strProposed");

        // What one dialog stores for a protocol, the other dialog of that protocol proposes. The
        // last row checks that the Peer dialog proposes its own stored value.
        QTest::newRow("udp port peer to send")
            << EDlg::Peer << false << QStringList{"IDC_PEER_PORT=4000", "Enter"} << EDlg::SendData
            << "IDC_SEND_PEER_PORT=4000";
        QTest::newRow("udp port send to peer")
            << EDlg::SendData << false << QStringList{"IDC_SEND_PEER_PORT=4001", "Enter"}
            << EDlg::Peer << "IDC_PEER_PORT=4001";
        QTest::newRow("udp address send to peer")
            << EDlg::SendData << false << QStringList{"IDC_SEND_PEER_IP=10.9.8.7", "Enter"}
            << EDlg::Peer << "IDC_PEER_IP=10.9.8.7";
        QTest::newRow("tcp address peer to send")
            << EDlg::Peer << true << QStringList{"IDC_PEER_IP=10.1.1.1", "Enter"} << EDlg::SendData
            << "IDC_SEND_PEER_IP=10.1.1.1";
        QTest::newRow("tcp peer to itself")
            << EDlg::Peer << true << QStringList{"IDC_PEER_PORT=5001", "Enter"} << EDlg::Peer
            << "IDC_PEER_PORT=5001";
    }

    void sharedSettings() {
        QFETCH(EDlg, eFirst);
        QFETCH(bool, bTcp);
        QFETCH(QStringList, script);
        QFETCH(EDlg, eSecond);
        QFETCH(QString, strProposed);

        {
            CProfile profile(m_strIni);
            CBoxAnswerer answerer;
            const SOutcome outcome = DriveDialog(
                eFirst, bTcp, profile, [&](QDialog* pDlg) { PlayScript(pDlg, script, answerer); });
            QVERIFY(outcome.bAccepted);
        }
        // A later run of the program, with a store opened afresh.
        CProfile profile(m_strIni);
        // This dialog is only looked at and then cancelled, so it adds nothing to the store.
        DriveDialog(eSecond, bTcp, profile,
                    [&](QDialog* pDlg) { QVERIFY(VisibleFields(pDlg).contains(strProposed)); });
        // One setting whatever the spelling of its name.
        QCOMPARE(StoredEntries().size(), 2);
    }

    void storedValues_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("bUnreadable");
        QTest::addColumn<EDlg>("eDlg");
        QTest::addColumn<bool>("bTcp");
        QTest::addColumn<QStringList>("fields");

        // The proposals the dialogs fall back to when a stored value cannot be used.
        const QStringList tcpDefaults{"IDC_PEER_IP=192.168.0.2", "IDC_PEER_PORT=5000"};
        const QStringList udpDefaults{"IDC_DATA_SIZE=100", "IDC_DATA_BASE=97",
                                      "IDC_SEND_PEER_IP=192.168.0.2", "IDC_SEND_PEER_PORT=3000"};
        // A non-numeric port, a negative port and a list value are all ignored in favour of the
        // defaults, without any box.
        QTest::newRow("letters as port") << QByteArray("[Zentap]\nTCP_DEST_Port=abc\n") << false
                                         << EDlg::Peer << true << tcpDefaults;
        QTest::newRow("negative port") << QByteArray("[Zentap]\nUDP_DEST_PORT=-1\n") << false
                                       << EDlg::SendData << false << udpDefaults;
        QTest::newRow("list values") << QByteArray("[Zentap]\nUDP_DEST_Port=1, 2\n") << false
                                     << EDlg::SendData << false << udpDefaults;
        // sizeof counts the terminating NUL, so one is taken off. Giving QByteArray an explicit
        // length keeps the leading zero byte.
        static const char szNoise[] = "\x00\xff[[\n=\x01\x02\n[Zentap\nTCP_DEST_IP\n";
        QTest::newRow("binary noise") << QByteArray(szNoise, sizeof szNoise - 1) << false
                                      << EDlg::Peer << true << tcpDefaults;
        // The store holds good values but cannot be read, so the defaults must show.
        QTest::newRow("unreadable")
            << QByteArray("[Zentap]\nTCP_DEST_IP=10.0.0.1\nTCP_DEST_Port=6000\n") << true
            << EDlg::Peer << true << tcpDefaults;
        // Key names match whatever their case; a quoted value has its blanks trimmed before it is
        // read as a number.
        QTest::newRow("names in any case")
            << QByteArray("[Zentap]\ntcp_dest_ip=10.0.0.1\nTcp_Dest_Port=6000\n") << false
            << EDlg::Peer << true << QStringList{"IDC_PEER_IP=10.0.0.1", "IDC_PEER_PORT=6000"};
        QTest::newRow("blanks around number")
            << QByteArray("[Zentap]\nudp_dest_port=\" 4003 \"\n") << false << EDlg::SendData
            << false
            << QStringList{"IDC_DATA_SIZE=100", "IDC_DATA_BASE=97", "IDC_SEND_PEER_IP=192.168.0.2",
                           "IDC_SEND_PEER_PORT=4003"};
    }

    void storedValues() {
        QFETCH(QByteArray, ini);
        QFETCH(bool, bUnreadable);
        QFETCH(EDlg, eDlg);
        QFETCH(bool, bTcp);
        QFETCH(QStringList, fields);

        QFile file(m_strIni);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
        file.close();
        // Clears every permission bit. A user who can still read the file, as root can, makes the
        // row meaningless, so it skips.
        if (bUnreadable) {
            QVERIFY(QFile::setPermissions(m_strIni, QFileDevice::Permissions()));
            if (access(QFile::encodeName(m_strIni).constData(), R_OK) == 0)
                QSKIP("This user reads files whatever their permissions.");
        }
        CProfile profile(m_strIni);
        DriveDialog(eDlg, bTcp, profile,
                    [&](QDialog* pDlg) { QCOMPARE(VisibleFields(pDlg), fields); });
    }

    void templateOrder_data() {
        QTest::addColumn<EDlg>("eDlg");
        QTest::addColumn<bool>("bTcp");
        QTest::addColumn<QStringList>("tabOrder");

        // The first name is where focus starts when the dialog opens; each following name is where
        // one Tab leads.
        QTest::newRow("port") << EDlg::Port << true << QStringList{"IDOK", "IDC_PORT_NUMBER"};
        QTest::newRow("peer") << EDlg::Peer << true
                              << QStringList{"IDOK", "IDCANCEL", "IDC_PEER_IP", "IDC_PEER_PORT"};
        QTest::newRow("send udp") << EDlg::SendData << false
                                  << QStringList{
                                         "IDOK",          "IDCANCEL",         "IDC_DATA_SIZE",
                                         "IDC_DATA_BASE", "IDC_SEND_PEER_IP", "IDC_SEND_PEER_PORT"};
        QTest::newRow("count") << EDlg::TestCount << true
                               << QStringList{"IDOK", "IDCANCEL", "IDC_TEST_COUNT"};
    }

    // Every dialog is covered, the window's own dialogs included, in each protocol the dialog has.
    void nothingClippedOrCovered_data() {
        QTest::addColumn<EDlg>("eDlg");
        QTest::addColumn<bool>("bTcp");
        QTest::newRow("port tcp") << EDlg::Port << true;
        QTest::newRow("port udp") << EDlg::Port << false;
        QTest::newRow("peer tcp") << EDlg::Peer << true;
        QTest::newRow("peer udp") << EDlg::Peer << false;
        QTest::newRow("send tcp") << EDlg::SendData << true;
        QTest::newRow("send udp") << EDlg::SendData << false;
        QTest::newRow("count") << EDlg::TestCount << true;
        QTest::newRow("latency") << EDlg::Latency << false;
        QTest::newRow("limits") << EDlg::Limits << true;
        QTest::newRow("advanced") << EDlg::Advanced << true;
        QTest::newRow("sweep tcp") << EDlg::Sweep << true;
        QTest::newRow("sweep udp") << EDlg::Sweep << false;
        QTest::newRow("probe") << EDlg::Probe << true;
    }

    void probePeers_data() {
        QTest::addColumn<QString>("strTcp");
        QTest::addColumn<QString>("strUdp");
        QTest::addColumn<QStringList>("taken"); // empty: OK stays greyed
        // UDP blanks are trimmed; a host name is taken as it is; IPv6 brackets are stripped from
        // the host; an empty UDP peer becomes host "" and port 0. No port, port 0, port 65536,
        // IPv6 without brackets, no TCP peer and a bad UDP port all keep OK greyed.
        QTest::newRow("both") << "10.77.0.2:7"
                              << " 10.77.0.2:7 " << QStringList{"10.77.0.2", "7", "10.77.0.2", "7"};
        QTest::newRow("tcp alone, a name") << "device.local:5000"
                                           << "" << QStringList{"device.local", "5000", "", "0"};
        QTest::newRow("ipv6 in brackets") << "[fe80::1]:7"
                                          << "[::1]:9" << QStringList{"fe80::1", "7", "::1", "9"};
        QTest::newRow("no port") << "10.77.0.2"
                                 << "" << QStringList();
        QTest::newRow("port 0") << "10.77.0.2:0"
                                << "" << QStringList();
        QTest::newRow("port beyond 65535") << "10.77.0.2:65536"
                                           << "" << QStringList();
        QTest::newRow("ipv6 without brackets") << "::1:7"
                                               << "" << QStringList();
        QTest::newRow("no tcp peer") << ""
                                     << "10.77.0.2:7" << QStringList();
        QTest::newRow("bad udp peer") << "10.77.0.2:7"
                                      << "10.77.0.2:x" << QStringList();
    }

    void probePeers() {
        QFETCH(QString, strTcp);
        QFETCH(QString, strUdp);
        QFETCH(QStringList, taken);
        CProfile profile(m_strIni);
        const SOutcome outcome = DriveDialog(EDlg::Probe, true, profile, [&](QDialog* pDlg) {
            // setText emits textChanged like typing does, so OK's enabled state must already
            // follow the new text.
            FindEdit(pDlg, QStringLiteral("IDC_PROBE_TCP_PEER"))->setText(strTcp);
            FindEdit(pDlg, QStringLiteral("IDC_PROBE_UDP_PEER"))->setText(strUdp);
            auto* pOk = pDlg->findChild<QPushButton*>(QStringLiteral("IDOK"));
            QCOMPARE(pOk->isEnabled(), !taken.isEmpty());
            // A click on a disabled button does nothing, so a refused pair leaves the dialog open
            // for DriveDialog to reject.
            pOk->click();
        });
        QCOMPARE(outcome.bAccepted, !taken.isEmpty());
        if (!outcome.bAccepted)
            return;
        QCOMPARE(outcome.values, taken);
        // Proposed again next time, as typed.
        DriveDialog(EDlg::Probe, true, profile, [&](QDialog* pDlg) {
            QCOMPARE(FindEdit(pDlg, QStringLiteral("IDC_PROBE_TCP_PEER"))->text(),
                     strTcp.trimmed());
            QCOMPARE(FindEdit(pDlg, QStringLiteral("IDC_PROBE_UDP_PEER"))->text(),
                     strUdp.trimmed());
        });
    }

    void sweepInput_data() {
        QTest::addColumn<bool>("bTcp");
        QTest::addColumn<int>("nForm");
        QTest::addColumn<QString>("strSizes");
        QTest::addColumn<int>("nTo"); // from 1000
        QTest::addColumn<int>("nStep");
        QTest::addColumn<QString>("strMessage"); // the box OK brings; none when it is taken
        QTest::addColumn<QString>("strTaken");   // the list's sizes as taken
        // %1 is the refused item and %2 is the protocol's largest size from RunDialog's bounds.
        const QString strNotSize =
            QStringLiteral("\"%1\" is not a size. Please enter an integer between 1 and %2.");
        // Commas and blanks both separate items and empty items are dropped, so this text gives
        // four sizes. 100000 passes only because TCP allows sizes up to 4294967295.
        QTest::newRow("list") << true << 0 << " 64, 1472 65536,,100000 " << 1000 << 1 << ""
                              << "64,1472,65536,100000";
        QTest::newRow("list with a word") << true << 0 << "64, big, 1460" << 1000 << 1
                                          << strNotSize.arg("big").arg(4294967295u) << "";
        QTest::newRow("list with a sign")
            << true << 0 << "64,-5" << 0 << 1 << strNotSize.arg("-5").arg(4294967295u) << "";
        QTest::newRow("list with a zero")
            << false << 0 << "0, 64" << 1000 << 1 << strNotSize.arg("0").arg(65507) << "";
        // 65508 is one past the largest UDP size, while 65507 passes in the next row.
        QTest::newRow("udp list beyond a datagram")
            << false << 0 << "100,65508" << 1000 << 1 << strNotSize.arg("65508").arg(65507) << "";
        QTest::newRow("udp list up to a datagram") << false << 0 << "1,65507" << 1000 << 1 << ""
                                                   << "1,65507";
        QTest::newRow("empty list")
            << true << 0 << " , " << 0 << 1 << "Please enter one size or more, separated by commas."
            << "";
        // In the range form the list text is neither checked nor taken, so its taken sizes are
        // empty.
        QTest::newRow("range") << true << 1 << "no list" << 1900 << 100 << ""
                               << "";
        QTest::newRow("range of one size") << true << 1 << "" << 1000 << 7 << ""
                                           << "";
        QTest::newRow("falling range")
            << true << 1 << "" << 999 << 1
            << "The range ends below its start: please enter a 'To' of 1000 or more."
            << "";
        // From 1000 to 10999 in steps of 1 gives 10999 - 1000 + 1 = 10000 sizes, exactly the most
        // allowed. Going to 11000 gives 10001 and is refused.
        QTest::newRow("range of the most sizes") << true << 1 << "" << 10999 << 1 << ""
                                                 << "";
        QTest::newRow("range of too many sizes")
            << true << 1 << "" << 11000 << 1
            << "That range gives 10001 sizes, more than the 10000 a sweep takes: please enter a "
               "larger step or a shorter range."
            << "";
        // Form 2 uses neither the list nor the range, so even "x" as a list is accepted.
        QTest::newRow("preset, whatever the list") << false << 2 << "x" << 1000 << 1 << ""
                                                   << "";
    }

    // OK takes a good answer and stores it; a bad one gets its reason and the dialog stays.
    void sweepInput() {
        QFETCH(bool, bTcp);
        QFETCH(int, nForm);
        QFETCH(QString, strSizes);
        QFETCH(int, nTo);
        QFETCH(int, nStep);
        QFETCH(QString, strMessage);
        QFETCH(QString, strTaken);
        CProfile profile(m_strIni);
        CBoxAnswerer boxes;
        const SOutcome outcome = DriveDialog(EDlg::Sweep, bTcp, profile, [&](QDialog* pDlg) {
            // The form is set first, so that the fields it uses are the ones filled in next.
            pDlg->findChild<QComboBox*>(QStringLiteral("IDC_SWEEP_FORM"))->setCurrentIndex(nForm);
            pDlg->findChild<QLineEdit*>(QStringLiteral("IDC_SWEEP_SIZES"))->setText(strSizes);
            pDlg->findChild<QSpinBox*>(QStringLiteral("IDC_SWEEP_FROM"))->setValue(1000);
            pDlg->findChild<QSpinBox*>(QStringLiteral("IDC_SWEEP_TO"))->setValue(nTo);
            pDlg->findChild<QSpinBox*>(QStringLiteral("IDC_SWEEP_STEP"))->setValue(nStep);
            // click() returns only after any box has been answered inside it, so the box list can
            // be compared right away.
            pDlg->findChild<QPushButton*>(QStringLiteral("IDOK"))->click();
            QCOMPARE(boxes.m_texts, strMessage.isEmpty() ? QStringList() : QStringList{strMessage});
            QCOMPARE(pDlg->isVisible(), !strMessage.isEmpty());
        });
        QVERIFY(boxes.m_bAllZentapWarnings);
        QCOMPARE(outcome.bAccepted, strMessage.isEmpty());
        if (!outcome.bAccepted)
            return;
        // The rounds field is left alone, and 3 is what the dialog gives in a fresh store.
        QCOMPARE(outcome.values, (QStringList{QString::number(nForm), strTaken, "1000",
                                              QString::number(nTo), QString::number(nStep), "3"}));
        // Proposed again next time, as typed.
        QCOMPARE(profile.GetProfileString(QStringLiteral("Sweep"), QStringLiteral("Sizes")),
                 strSizes.trimmed());
    }

    // Checked at the scale the suite runs with: CTest runs it at 100 % and at 200 %.
    void nothingClippedOrCovered() {
        QFETCH(EDlg, eDlg);
        QFETCH(bool, bTcp);
        CProfile profile(m_strIni);
        // No fault may be listed at all, so any clipped, covered or out-of-window control fails
        // the row.
        DriveDialog(eDlg, bTcp, profile,
                    [&](QDialog* pDlg) { QCOMPARE(LayoutFaults(pDlg), QStringList()); });
    }

    // The advanced settings are kept by their option names, blank ones as nothing, and the
    // dialog proposes them again.
    void advancedStoredByOptionName() {
        CProfile profile(m_strIni);
        const SOutcome outcome = DriveDialog(EDlg::Advanced, true, profile, [](QDialog* pDlg) {
            // The bind edit takes the focus when the dialog opens.
            QTRY_COMPARE(pDlg->focusWidget(), FindEdit(pDlg, "IDC_ADVANCED_BIND"));
            // Index 2 is the entry that the store then holds as "off".
            pDlg->findChild<QComboBox*>("IDC_ADVANCED_NODELAY")->setCurrentIndex(2);
            CBoxAnswerer boxes;
            // The blanks around " ::1 " are trimmed before it is stored.
            PlayScript(pDlg, {"IDC_ADVANCED_BIND= ::1 ", "IDC_ADVANCED_RATE=10M", "Enter"}, boxes);
        });
        QVERIFY(outcome.bAccepted);
        QSettings settings(m_strIni, QSettings::IniFormat);
        // Settings live in the "Advanced" group under their option names; a blank field such as
        // MSS gets no key.
        QCOMPARE(settings.value("Advanced/bind").toString(), QStringLiteral("::1"));
        QCOMPARE(settings.value("Advanced/rate").toString(), QStringLiteral("10M"));
        QCOMPARE(settings.value("Advanced/nodelay").toString(), QStringLiteral("off"));
        // Loading gives back exactly the three options that were set, with the blank ones left
        // out.
        QCOMPARE(LoadAdvanced(profile),
                 (CAdvancedDlgData{{"bind", "::1"}, {"nodelay", "off"}, {"rate", "10M"}}));
        // The second run proposes the stored values again and leaves the MSS edit empty.
        DriveDialog(EDlg::Advanced, true, profile, [](QDialog* pDlg) {
            QCOMPARE(FindEdit(pDlg, "IDC_ADVANCED_BIND")->text(), QStringLiteral("::1"));
            QCOMPARE(FindEdit(pDlg, "IDC_ADVANCED_MSS")->text(), QString());
            QCOMPARE(pDlg->findChild<QComboBox*>("IDC_ADVANCED_NODELAY")->currentText(),
                     QStringLiteral("off"));
        });
    }

    // Tab walks the controls in template order, the first one has the focus, OK is the
    // default button, and every control lies inside the dialog.
    void templateOrder() {
        QFETCH(EDlg, eDlg);
        QFETCH(bool, bTcp);
        QFETCH(QStringList, tabOrder);

        CProfile profile(m_strIni);
        DriveDialog(eDlg, bTcp, profile, [&](QDialog* pDlg) {
            // The wait gives the dialog time to put the focus on its first control.
            QTRY_VERIFY(pDlg->focusWidget());
            QStringList visited;
            // The name of the focused control is recorded before each Tab, so the first entry is
            // where focus starts, not where the first Tab leads.
            for (int i = 0; i < tabOrder.size(); ++i) {
                visited << pDlg->focusWidget()->objectName();
                QTest::keyClick(pDlg->focusWidget(), Qt::Key_Tab);
            }
            QCOMPARE(visited, tabOrder);
            // OK must be the default button, so Return in any edit presses it, which PlayScript's
            // Enter step relies on.
            QVERIFY(pDlg->findChild<QPushButton*>("IDOK")->isDefault());
            const QList<QWidget*> children =
                pDlg->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
            // Only direct children are checked; their geometry is relative to the dialog.
            for (QWidget* pChild : children)
                QVERIFY2(pDlg->rect().contains(pChild->geometry()),
                         qPrintable(pChild->objectName()));
        });
    }
};

// QTEST_MAIN creates a full QApplication, which the widget dialogs need.
QTEST_MAIN(CDialogsTest)
#include "tst_dialogs.moc"
