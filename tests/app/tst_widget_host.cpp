/*
 * A Qt Test suite for CWidgetHost, which works on a CZentapForm parented to a plain QWidget and on
 * a CProfile whose file lives in a fresh temporary folder. init builds these objects for each
 * test. cleanup destroys them in the reverse order of their references. The tests check log text
 * and line counting, the icons and buttons a message box gets from its type flags, the filters of
 * the file open dialog, and how the progress dialog is set up and placed. Modal boxes and dialogs
 * are answered by CModalAnswerer callbacks that are queued before the host call that shows them.
 */
#include "app/progress_dlg.h"
#include "app/widget_host.h"
#include "app/zentap_form.h"
#include "dialogs/dialog_units.h"
#include "modal_answerer.h"
#include "view/profile.h"
#include "view/resource.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

class TestWidgetHost : public QObject {
    Q_OBJECT
private slots:
    // Test mode points QStandardPaths at test locations, so no run touches the user's own
    // settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init();
    void cleanup();

    void logLineCount_data();
    void logLineCount();
    void logLinesFollowLineEnds();
    void messageBox_data();
    void messageBox();
    void fileOpenDialogFilters();
    void progressOperations();

private:
    std::unique_ptr<QTemporaryDir> m_pDir;
    std::unique_ptr<CProfile> m_pProfile;
    std::unique_ptr<QWidget> m_pOwner;
    // Owned by m_pOwner as a Qt child, so it is deleted with the owner rather than by this class.
    CZentapForm* m_pForm = nullptr;
    std::unique_ptr<CWidgetHost> m_pHost;
};

void TestWidgetHost::init() {
    m_pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pDir->isValid());
    // The profile file sits in the per-test folder, so every test starts from an empty store.
    m_pProfile = std::make_unique<CProfile>(m_pDir->filePath(QStringLiteral("zentap.ini")));
    m_pOwner = std::make_unique<QWidget>();
    m_pForm = new CZentapForm(m_pOwner.get());
    // The host keeps references to the owner, the form and the profile, so all three must outlive
    // it.
    m_pHost = std::make_unique<CWidgetHost>(*m_pOwner, *m_pForm, *m_pProfile);
}

void TestWidgetHost::cleanup() {
    // The host goes first because it refers to the others. The folder goes last because the
    // profile's file is inside it.
    m_pHost.reset();
    m_pOwner.reset();
    m_pProfile.reset();
    m_pDir.reset();
}

void TestWidgetHost::logLineCount_data() {
    QTest::addColumn<QString>("strText");
    QTest::addColumn<int>("nLines");
    // Empty text still counts as one line, just as an empty plain-text document holds one block.
    QTest::newRow("empty") << QString() << 1;
    QTest::newRow("one line, no end") << "abc" << 1;
    // A trailing line end opens an empty last line, so "abc\r\n" counts 2. By the same rule, 24
    // ended lines count 25.
    QTest::newRow("one line") << "abc\r\n" << 2;
    QTest::newRow("24 lines") << QString("line\r\n").repeated(24) << 25;
    QTest::newRow("empty lines") << "\r\n\r\n\r\n" << 4;
}

void TestWidgetHost::logLineCount() {
    QFETCH(QString, strText);
    QFETCH(int, nLines);
    m_pHost->SetLogText(strText);
    QCOMPARE(m_pHost->GetLogLineCount(), nLines);
    // The text reads back exactly as it was set, "\r\n" line ends included.
    QCOMPARE(m_pHost->GetLogText(), strText);
}

void TestWidgetHost::logLinesFollowLineEnds() {
    // The percent signs and printf-like sequences must appear literally in the log and must not be
    // formatted.
    m_pHost->SetLogText(QStringLiteral("100 % done\r\n%d and %s\r\n"));
    QPlainTextEdit& log = m_pForm->LogEdit();
    // Two line ends give three blocks: the two lines and the empty one after them.
    QCOMPARE(log.blockCount(), 3);
    QCOMPARE(log.document()->findBlockByNumber(1).text(), QStringLiteral("%d and %s"));
    // Typed lines count as the appended ones do.
    log.appendPlainText(QStringLiteral("typed"));
    QCOMPARE(m_pHost->GetLogLineCount(), 4);
}

void TestWidgetHost::messageBox_data() {
    QTest::addColumn<unsigned>("nType");
    QTest::addColumn<int>("nIcon");
    QTest::addColumn<int>("nButtons");
    QTest::addColumn<int>("nPressed");
    QTest::addColumn<int>("nResult");
    const int nOk = QMessageBox::Ok;
    const int nYes = QMessageBox::Yes;
    const int nNo = QMessageBox::No;
    // The combined flags are compared with standardButtons() of the shown box.
    const int nYesNo = nYes | nNo;
    // A plain MB_OK still shows the Warning icon, and only MB_ICONSTOP turns it into Critical.
    QTest::newRow("OK") << unsigned(MB_OK) << int(QMessageBox::Warning) << nOk << nOk << int(IDOK);
    QTest::newRow("stop") << unsigned(MB_OK | MB_ICONSTOP) << int(QMessageBox::Critical) << nOk
                          << nOk << int(IDOK);
    QTest::newRow("yes") << unsigned(MB_YESNO) << int(QMessageBox::Warning) << nYesNo << nYes
                         << int(IDYES);
    QTest::newRow("no") << unsigned(MB_YESNO) << int(QMessageBox::Warning) << nYesNo << nNo
                        << int(IDNO);
}

void TestWidgetHost::messageBox() {
    QFETCH(unsigned, nType);
    QFETCH(int, nIcon);
    QFETCH(int, nButtons);
    QFETCH(int, nPressed);
    QFETCH(int, nResult);
    m_pOwner->show();
    QString strCaption;
    QString strText;
    // These start values match no row, so the comparisons fail if the callback never ran.
    int nShownIcon = -1;
    int nShownButtons = 0;
    CModalAnswerer answerer;
    answerer.Queue([&](QWidget* pModal) {
        auto* pBox = qobject_cast<QMessageBox*>(pModal);
        QVERIFY(pBox);
        strCaption = pBox->windowTitle();
        strText = pBox->text();
        nShownIcon = pBox->icon();
        nShownButtons = pBox->standardButtons();
        QVERIFY(pBox->parentWidget() == m_pOwner.get());
        // Presses the row's button, and MessageBox must map it back to IDOK, IDYES or IDNO.
        pBox->button(QMessageBox::StandardButton(nPressed))->click();
    });
    QCOMPARE(m_pHost->MessageBox(QStringLiteral("Data Invalid"), nType), nResult);
    // The caption is the same fixed title for every type.
    QCOMPARE(strCaption, QStringLiteral("Zentap"));
    QCOMPARE(strText, QStringLiteral("Data Invalid"));
    QCOMPARE(nShownIcon, nIcon);
    QCOMPARE(nShownButtons, nButtons);
}

void TestWidgetHost::fileOpenDialogFilters() {
    QStringList shownFilters;
    // The file is really created, so the dialog has an existing file to accept.
    QString strPath = m_pDir->filePath(QStringLiteral("noextension"));
    QFile file(strPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    CModalAnswerer answerer;
    answerer.Queue([&](QWidget* pModal) {
        auto* pDialog = qobject_cast<QFileDialog*>(pModal);
        QVERIFY(pDialog);
        // Found by the object name that the widget-based QFileDialog gives its filter box.
        auto* pTypes = pDialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(pTypes);
        for (int i = 0; i < pTypes->count(); ++i)
            shownFilters << pTypes->itemText(i);
        pDialog->selectFile(strPath);
        static_cast<QDialog*>(pDialog)->accept();
    });
    QCOMPARE(m_pHost->DoFileOpenDlg(), strPath);
    // Both filters are shown, in this order.
    QCOMPARE(shownFilters, (QStringList{"All files(*.*)", "Text Document(*.txt)"}));

    // A rejected dialog makes DoFileOpenDlg return an empty string.
    answerer.Queue([](QWidget* pModal) { static_cast<QDialog*>(pModal)->reject(); });
    QCOMPARE(m_pHost->DoFileOpenDlg(), QString());
}

void TestWidgetHost::progressOperations() {
    m_pOwner->show();
    CProgressDlg& progress = m_pForm->ProgressDlg();
    QVERIFY(!progress.isVisible());
    // The bar already has the 0 to 100 range before any host call.
    QCOMPARE(progress.Progress().minimum(), 0);
    QCOMPARE(progress.Progress().maximum(), 100);

    m_pHost->SetProgressRange(0, 100);
    m_pHost->SetProgressPos(42);
    m_pHost->SetProgressText(QStringLiteral("12.34 Mbps(1024 Bytes)"));
    m_pHost->ShowProgress(true);
    QVERIFY(progress.isVisible());
    // Placed 200 dialog units (of its own font) right of the form's upper-left corner.
    const CDialogUnits units(progress.font());
    // units.X(200) turns 200 horizontal dialog units into pixels of the progress dialog's font,
    // and mapToGlobal turns the form's point into screen coordinates.
    QCOMPARE(progress.pos(), m_pForm->mapToGlobal(QPoint(units.X(200), 0)));
    QCOMPARE(progress.Progress().value(), 42);
    QCOMPARE(progress.RateText().text(), QStringLiteral("12.34 Mbps(1024 Bytes)"));
    // The rate text is centred horizontally.
    QVERIFY(progress.RateText().alignment() & Qt::AlignHCenter);
    m_pHost->ShowProgress(false);
    QVERIFY(!progress.isVisible());
}

QTEST_MAIN(TestWidgetHost)
#include "tst_widget_host.moc"
