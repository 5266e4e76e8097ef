/*
 * Checks the main frame on its own, without the demo app: each test builds a CMainFrame over a
 * fresh CProfile in a temporary directory and starts a new document. The tests cover the written
 * menu and toolbar layout, status prompts and panes, the log editor, how accelerators and edit
 * keys are routed, the progress window and its status-bar twin, lock-key indicators fed by a
 * replaceable ILockKeySource, file open, save, drop and recent files, and how greying follows the
 * TCP and UDP link state. Modal dialogs are answered through CModalAnswerer, and real sockets on
 * free loopback ports back the link tests.
 */
#include "app/app_resource.h"
#include "app/command_table.h"
#include "app/lock_keys.h"
#include "app/main_frame.h"
#include "app/progress_dlg.h"
#include "app/recent_file_list.h"
#include "app/results_panel.h"
#include "app/status_message.h"
#include "app/status_panes.h"
#include "app/status_progress.h"
#include "app/widget_host.h"
#include "app/zentap_form.h"
#include "demo_window.h"
#include "dialogs/window_fit.h"
#include "engine/zentap_view.h"
#include "free_port.h"
#include "modal_answerer.h"
#include "view/profile.h"
#include "view/resource.h"
#include "zentap_version.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <memory>

using ActionIds = QList<unsigned>;
using KeyList = QList<QKeyCombination>;

namespace {
// Room for every status pane's usual text beside the idle message.
constexpr int g_nRoomyWidth = 1600;

// A caption as the menu shows it: the mnemonic marks are not drawn.
QString Shown(QString strText) {
    // Strips every mnemonic mark, so "Open(&O)...\tCtrl+O" compares as "Open(O)...\tCtrl+O"; the
    // tab and the key text stay.
    return strText.remove(QLatin1Char('&'));
}

// Lock lights as a display server would report them.
class CFixedLockKeys : public ILockKeySource {
public:
    // Read returns the same value on every call; nullopt stands for a display that cannot report
    // the lights.
    explicit CFixedLockKeys(std::optional<CLockKeys> keys) : m_keys(keys) {}
    std::optional<CLockKeys> Read() override { return m_keys; }

private:
    std::optional<CLockKeys> m_keys;
};
} // namespace

class TestMainFrame : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init();
    void cleanup();

    void menuTree_data();
    void menuTree();
    void toolBarOrder();
    void statusPrompts_data();
    void statusPrompts();
    void idleStatusText();
    void logPanel();
    void progressWindowHiddenUntilShown_data();
    void progressWindowHiddenUntilShown();
    void keysOpenNoLinkCommand_data();
    void keysOpenNoLinkCommand();
    void editKeysDoNotReachLog_data();
    void editKeysDoNotReachLog();
    void aboutBox();
    void saveWritesEmptyFileThenRewritesWithoutDialog();
    void acceleratorOpensDialog_data();
    void acceleratorOpensDialog();
    void greyingFollowsLinkState();
    void failedCommandShowsStopBoxAndWindowGoesOn();
    void menuMnemonics();
    void testShortcuts_data();
    void testShortcuts();
    void lockLightsFromDisplay_data();
    void lockLightsFromDisplay();
    void lockLightsFromKeysSeen();
    void progressShowsWithoutTakingFocus();
    void progressLeavesOpenMenuOpen();
    void statusBarShowsProgress();
    void progressTextFits_data();
    void progressTextFits();
    void logShowsWholeLines_data();
    void logShowsWholeLines();
    void logGrowsWithWindow();
    void statusPanesFollowLink();
    void recentFilesOpenAgain();
    void nextPaneKeyReachesPanel();
    void droppedFileLoads_data();
    void droppedFileLoads();
    void narrowWindowKeepsEveryPane_data();
    void narrowWindowKeepsEveryPane();
    void refusedCommandSaysWhy();
    void statusMessageShowsWhole_data();
    void statusMessageShowsWhole();
    void boxTitleShows();

private:
    // Shows and activates the window and waits until it is active, so key clicks reach it; the log
    // is then given focus, as when a user has been typing in it.
    void Activate();
    // The real port dialog of Listen, answered with the given port.
    static void AnswerPortDialog(CModalAnswerer& answerer, quint16 nPort);
    // File > Open, its dialog answered with strFile.
    void OpenFile(const QString& strFile);
    // Returns the frame's action for a command id; statusPrompts checks it is not null before use.
    QAction* Action(unsigned nID) const { return m_pFrame->GetCommandAction(nID); }

    // Declaration order is also cleanup's reverse order: the frame was built over the profile, and
    // the profile's file lives in the directory.
    std::unique_ptr<QTemporaryDir> m_pDir;
    std::unique_ptr<CProfile> m_pProfile;
    std::unique_ptr<CMainFrame> m_pFrame;
};

void TestMainFrame::init() {
    m_pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pDir->isValid());
    // The profile file is new in each test's own directory, so the recent file lists start empty.
    m_pProfile = std::make_unique<CProfile>(m_pDir->filePath(QStringLiteral("zentap.ini")));
    m_pFrame = std::make_unique<CMainFrame>(*m_pProfile);
    // Each test starts from a new document.
    m_pFrame->OnFileNew();
}

void TestMainFrame::cleanup() {
    m_pFrame.reset();
    m_pProfile.reset();
    m_pDir.reset();
}

// Called again after a dialog closes, so keys are once more sent to an active window.
void TestMainFrame::Activate() {
    m_pFrame->show();
    m_pFrame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_pFrame.get()));
    // Keys sent afterwards start from the log, so each test shows whether the log swallows them or
    // the window acts on them.
    m_pFrame->GetForm().LogEdit().setFocus();
}

void TestMainFrame::menuTree_data() {
    QTest::addColumn<QString>("strMenu");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<ActionIds>("ids");
    // A separator shows as "-" with id 0.
    QTest::newRow("File") << "File(&F)"
                          << QStringList{"Open(&O)...\tCtrl+O",
                                         "-",
                                         "Open Profile...",
                                         "Save Profile...",
                                         "Recent Files",
                                         "-",
                                         "About",
                                         "-",
                                         "Exit(&X)"}
                          << ActionIds{ID_FILE_OPEN,         0, ID_FILE_OPEN_PROFILE,
                                       ID_FILE_SAVE_PROFILE, 0, 0,
                                       ID_APP_ABOUT,         0, ID_APP_EXIT};
    QTest::newRow("TCP")
        << "TCP"
        << QStringList{"Listen(&L)...\tCtrl+L", "Connect(&C)...\tCtrl+N", "-", "Send", "-", "Close"}
        << ActionIds{ID_TCP_LISTEN, ID_TCP_CONNECT, 0, ID_TCP_SEND, 0, ID_TCP_CLOSE};
    QTest::newRow("UDP") << "UDP" << QStringList{"Open", "Send", "Close"}
                         << ActionIds{ID_UDP_OPEN, ID_UDP_SEND, ID_UDP_CLOSE};
    QTest::newRow("CPUTICK") << "CPUTICK" << QStringList{"CPUTICK"} << ActionIds{ID_CPU_TICK};
    QTest::newRow("Test") << "Test"
                          << QStringList{"TCP File Test",
                                         "UDP File Test",
                                         "-",
                                         "TCP Repeat Test...",
                                         "UDP Repeat Test...",
                                         "-",
                                         "Infinite Test",
                                         "Stop Test",
                                         "-",
                                         "Latency Test...",
                                         "Size Sweep...",
                                         "Limits...",
                                         "Advanced Settings...",
                                         "-",
                                         "Copy as Command Line",
                                         "-",
                                         "Probe Device..."}
                          << ActionIds{ID_TCP_FILE_TEST,
                                       ID_UDP_FILE_TEST,
                                       0,
                                       ID_TCP_REPEAT_TEST,
                                       ID_UDP_REPEAT_TEST,
                                       0,
                                       ID_INFINITE_TEST,
                                       ID_STOP_TEST,
                                       0,
                                       ID_LATENCY_TEST,
                                       ID_SIZE_SWEEP,
                                       ID_LIMITS,
                                       ID_ADVANCED_SETTINGS,
                                       0,
                                       ID_COPY_COMMAND_LINE,
                                       0,
                                       ID_PROBE_DEVICE};
    // The results' own menu: a baseline is no command of the written table.
    QTest::newRow("Results") << "&Results" << QStringList{"Compare &with...", "&Clear Baseline"}
                             << ActionIds{0, 0};
}

void TestMainFrame::menuTree() {
    QFETCH(QString, strMenu);
    QFETCH(QStringList, items);
    QFETCH(ActionIds, ids);
    // The bar's order is checked on every row, not just once.
    const QList<QAction*> menus = m_pFrame->menuBar()->actions();
    QStringList menuTitles;
    for (QAction* pMenu : menus)
        menuTitles << Shown(pMenu->text());
    // The written captions show as written; mnemonics only underline a letter.
    QCOMPARE(menuTitles,
             (QStringList{"File(F)", "TCP", "UDP", "CPUTICK", "Test", "View(V)", "Results"}));

    // Finds the row's menu by its shown title, so "&Results" matches "Results".
    QMenu* pMenu = menus.at(menuTitles.indexOf(Shown(strMenu)))->menu();
    QVERIFY(pMenu);
    QStringList texts;
    ActionIds actionIds;
    for (QAction* pItem : pMenu->actions()) {
        // Separators compare as "-"; every other item is compared as shown, without its marks.
        texts << (pItem->isSeparator() ? QStringLiteral("-") : Shown(pItem->text()));
        // An item with no stored id gives 0, which is how separators and submenus match the 0
        // entries.
        actionIds << pItem->data().toUInt();
    }
    QStringList shownItems;
    for (const QString& strItem : items)
        shownItems << Shown(strItem);
    QCOMPARE(texts, shownItems);
    QCOMPARE(actionIds, ids);
}

void TestMainFrame::toolBarOrder() {
    // The frame has one toolbar; the first found is taken.
    auto* pToolBar = m_pFrame->findChild<QToolBar*>();
    QVERIFY(pToolBar);
    ActionIds ids;
    for (QAction* pButton : pToolBar->actions()) {
        // Separators are recorded as 0 before being skipped, so the id list keeps the groups.
        ids << pButton->data().toUInt();
        if (pButton->isSeparator())
            continue;
        QVERIFY(!pButton->icon().isNull());
        // The tooltip names the test and its key; the prompt stays in the status bar.
        const QString strTip = pButton->toolTip();
        // The tooltip comes from CommandToolTip for the button's id, and is shaped as the test's
        // name followed by its key in brackets.
        QCOMPARE(strTip, CommandToolTip(pButton->data().toUInt()));
        QVERIFY2(strTip.contains(QLatin1String(" (")) && strTip.endsWith(QLatin1Char(')')),
                 qPrintable(strTip));
        // Crisp at 200 %: the image is drawn for twice the button's size.
        const QPixmap pixmap = pButton->icon().pixmap(QSize(32, 30));
        QVERIFY2(pixmap.width() >= 32, qPrintable(strTip));
    }
    QCOMPARE(ids, (ActionIds{ID_TCP_FILE_TEST, ID_UDP_FILE_TEST, 0, ID_TCP_REPEAT_TEST,
                             ID_UDP_REPEAT_TEST, 0, ID_INFINITE_TEST, ID_STOP_TEST}));
    QCOMPARE(pToolBar->iconSize(), QSize(16, 15));
    // The user may drag the toolbar to another place.
    QVERIFY(pToolBar->isMovable());
}

void TestMainFrame::statusPrompts_data() {
    QTest::addColumn<unsigned>("nID");
    QTest::addColumn<QString>("strPrompt");
    // The prompts are matched character for character, spaces included.
    QTest::newRow("listen") << unsigned(ID_TCP_LISTEN)
                            << "TCP : Wait for peer's connection request";
    QTest::newRow("connect") << unsigned(ID_TCP_CONNECT) << "TCP : Request connection to peer";
    QTest::newRow("tcp file") << unsigned(ID_TCP_FILE_TEST)
                              << "TCP : Send loopback test file to peer one time";
    QTest::newRow("infinite") << unsigned(ID_INFINITE_TEST) << "Infinite Test";
    QTest::newRow("stop") << unsigned(ID_STOP_TEST) << "Stop Test";
    QTest::newRow("udp send") << unsigned(ID_UDP_SEND) << "UDP : Send  small data to a peer";
    QTest::newRow("udp open") << unsigned(ID_UDP_OPEN) << "UDP : Open UDP channel ";
    QTest::newRow("tcp send") << unsigned(ID_TCP_SEND) << "TCP : Send small data to a peer";
    QTest::newRow("cpu tick") << unsigned(ID_CPU_TICK) << "Measure CPU main clock";
    QTest::newRow("tcp close") << unsigned(ID_TCP_CLOSE) << "TCP : Close the current connection";
    QTest::newRow("udp close") << unsigned(ID_UDP_CLOSE) << "UDP : Close UDP channel";
    QTest::newRow("udp file") << unsigned(ID_UDP_FILE_TEST)
                              << "UDP : Send loopback test file to peer one time";
    QTest::newRow("tcp repeat") << unsigned(ID_TCP_REPEAT_TEST) << "TCP : Repeat Test";
    QTest::newRow("udp repeat") << unsigned(ID_UDP_REPEAT_TEST) << "UDP : Repeat Test";
    QTest::newRow("open") << unsigned(ID_FILE_OPEN) << "TCP : Open a file for loopback test";
    QTest::newRow("about") << unsigned(ID_APP_ABOUT) << "app about";
    QTest::newRow("exit") << unsigned(ID_APP_EXIT) << "Teminate Zentap Program";
    // New, Save and Print have actions but no prompt.
    QTest::newRow("new") << unsigned(ID_FILE_NEW) << QString();
    QTest::newRow("save") << unsigned(ID_FILE_SAVE) << QString();
    QTest::newRow("print") << unsigned(ID_FILE_PRINT) << QString();
}

void TestMainFrame::statusPrompts() {
    QFETCH(unsigned, nID);
    QFETCH(QString, strPrompt);
    QAction* pAction = Action(nID);
    QVERIFY(pAction);
    QCOMPARE(pAction->statusTip(), strPrompt);
    // showStatusText sends the action's status tip to the given widget, which here puts it in the
    // frame's status bar.
    pAction->showStatusText(m_pFrame.get());
    QCOMPARE(m_pFrame->statusBar()->currentMessage(), strPrompt);
}

void TestMainFrame::idleStatusText() {
    m_pFrame->show();
    QStatusBar* pStatus = m_pFrame->statusBar();
    // The idle label is found by its object name.
    auto* pIdle = pStatus->findChild<QLabel*>(QStringLiteral("idle"));
    QVERIFY(pIdle);
    QCOMPARE(pIdle->text(), QStringLiteral("Zentap - Loopback Test"));
    QVERIFY(pIdle->isVisible());
    // The whole message shows beside the state panes on a window wide enough for them.
    m_pFrame->resize(g_nRoomyWidth, m_pFrame->height());
    // Waits for the layout to settle after the resize before comparing widths.
    QTRY_VERIFY2(
        pIdle->width() >= pIdle->sizeHint().width(),
        qPrintable(QStringLiteral("%1 < %2").arg(pIdle->width()).arg(pIdle->sizeHint().width())));

    // A prompt covers it while shown; it comes back when the prompt goes.
    Action(ID_APP_ABOUT)->showStatusText(m_pFrame.get());
    // A status bar hides its normal widgets while it shows a temporary message, and shows them
    // again when the message is cleared.
    QVERIFY(!pIdle->isVisible());
    pStatus->clearMessage();
    QVERIFY(pIdle->isVisible());

    // An indicator reads its own name when its lock is on and is empty when off, whichever state
    // the machine's keys are in.
    for (const char* szIndicator : {"CAP", "NUM", "SCRL"}) {
        auto* pIndicator = pStatus->findChild<QLabel*>(QString::fromLatin1(szIndicator));
        QVERIFY2(pIndicator, szIndicator);
        QVERIFY(pIndicator->text().isEmpty() || pIndicator->text() == szIndicator);
    }
}

void TestMainFrame::logPanel() {
    QPlainTextEdit& log = m_pFrame->GetForm().LogEdit();
    // QFontInfo reports the font as actually resolved, not as requested, so family, pitch and size
    // must be really available.
    const QFontInfo info(log.font());
    QCOMPARE(info.family(), QStringLiteral("Liberation Mono"));
    QVERIFY(info.fixedPitch());
    QCOMPARE(info.pixelSize(), 15);
    QCOMPARE(info.weight(), int(QFont::Normal));
    // The log is editable; editKeysDoNotReachLog relies on a plain Delete changing it.
    QVERIFY(!log.isReadOnly());
    // Long lines are not wrapped; logShowsWholeLines relies on this for the horizontal scroll.
    QCOMPARE(log.lineWrapMode(), QPlainTextEdit::NoWrap);
    QVERIFY(log.toPlainText().isEmpty());
}

void TestMainFrame::progressWindowHiddenUntilShown_data() {
    QTest::addColumn<int>("nKey");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Esc") << int(Qt::Key_Escape) << Qt::KeyboardModifiers();
    QTest::newRow("Enter") << int(Qt::Key_Return) << Qt::KeyboardModifiers();
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter)
                                  << Qt::KeyboardModifiers(Qt::KeypadModifier);
}

void TestMainFrame::progressWindowHiddenUntilShown() {
    QFETCH(int, nKey);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    Activate();
    CProgressDlg& progress = m_pFrame->GetForm().ProgressDlg();
    QVERIFY(!progress.isVisible());
    QCOMPARE(progress.windowTitle(), QStringLiteral("Send Progressing..."));
    // The progress window has no close button; only the keys tested here put it away.
    QVERIFY(!(progress.windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(QFontInfo(progress.RateText().font()).pixelSize(), 20);

    // Two rounds show the window can be shown again after a key has hidden it.
    for (int nRound = 0; nRound < 2; ++nRound) {
        m_pFrame->GetHost().ShowProgress(true);
        QVERIFY(progress.isVisible());
        // The user clicks it to give it the keyboard.
        progress.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&progress));
        // Each of Esc, Enter and keypad Enter hides the window; the frame stays up.
        QTest::keyClick(&progress, Qt::Key(nKey), modifiers);
        QVERIFY(!progress.isVisible());
    }
    QVERIFY(m_pFrame->isVisible());
}

void TestMainFrame::keysOpenNoLinkCommand_data() {
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<QString>("strTitle");
    // Ctrl+L stands beside Listen and Ctrl+N beside Connect, yet neither opens its dialog:
    // Ctrl+L does nothing, Ctrl+N makes a new document.
    QTest::newRow("Ctrl+L") << QKeyCombination(Qt::CTRL | Qt::Key_L) << QString();
    QTest::newRow("Ctrl+N") << QKeyCombination(Qt::CTRL | Qt::Key_N)
                            << QStringLiteral("Untitled - Zentap");
}

void TestMainFrame::keysOpenNoLinkCommand() {
    QFETCH(QKeyCombination, key);
    QFETCH(QString, strTitle);
    Activate();
    // A known title makes "nothing happened" visible: Ctrl+L leaves it, Ctrl+N replaces it.
    const QString strStart = QStringLiteral("Varnix Loopback Test Program.");
    m_pFrame->setWindowTitle(strStart);
    m_pFrame->GetHost().SetLogText(QStringLiteral("line\r\n"));
    CModalAnswerer answerer;
    QTest::keyClick(m_pFrame.get(), key.key(), key.keyboardModifiers());
    // No dialog opened for either key.
    QCOMPARE(answerer.Seen(), QStringList());
    QCOMPARE(m_pFrame->windowTitle(), strTitle.isEmpty() ? strStart : strTitle);
    // A new document empties the log; Ctrl+L leaves it alone.
    QCOMPARE(m_pFrame->GetHost().GetLogText().isEmpty(), !strTitle.isEmpty());
    QVERIFY(!m_pFrame->GetForm().ProgressDlg().isVisible());
}

void TestMainFrame::editKeysDoNotReachLog_data() {
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<bool>("bReachesLog");
    QTest::newRow("Ctrl+Z") << QKeyCombination(Qt::CTRL | Qt::Key_Z) << false;
    QTest::newRow("Ctrl+X") << QKeyCombination(Qt::CTRL | Qt::Key_X) << false;
    QTest::newRow("Ctrl+C") << QKeyCombination(Qt::CTRL | Qt::Key_C) << false;
    QTest::newRow("Ctrl+V") << QKeyCombination(Qt::CTRL | Qt::Key_V) << false;
    QTest::newRow("Alt+Backspace") << QKeyCombination(Qt::ALT | Qt::Key_Backspace) << false;
    QTest::newRow("Shift+Del") << QKeyCombination(Qt::SHIFT | Qt::Key_Delete) << false;
    QTest::newRow("Ctrl+Ins") << QKeyCombination(Qt::CTRL | Qt::Key_Insert) << false;
    QTest::newRow("Shift+Ins") << QKeyCombination(Qt::SHIFT | Qt::Key_Insert) << false;
    QTest::newRow("F6") << QKeyCombination(Qt::Key_F6) << false;
    QTest::newRow("Shift+F6") << QKeyCombination(Qt::SHIFT | Qt::Key_F6) << false;
    // The log is not read-only: a plain key does reach it.
    QTest::newRow("Delete") << QKeyCombination(Qt::Key_Delete) << true;
}

void TestMainFrame::editKeysDoNotReachLog() {
    QFETCH(QKeyCombination, key);
    QFETCH(bool, bReachesLog);
    Activate();
    QPlainTextEdit& log = m_pFrame->GetForm().LogEdit();
    // Everything is selected, so a cut, delete or paste would change the text.
    log.setPlainText(QStringLiteral("first\nsecond"));
    log.selectAll();
    const QString strText = log.toPlainText();
    const QString strClip = QStringLiteral("from the clipboard");
    // A known clipboard text shows whether a copy or cut replaced it.
    QGuiApplication::clipboard()->setText(strClip);

    CModalAnswerer answerer;
    QTest::keyClick(&log, key.key(), key.keyboardModifiers());
    QCOMPARE(answerer.Seen(), QStringList());
    // Only the rows marked as reaching the log may change its text; Delete on a full selection
    // empties it.
    QCOMPARE(log.toPlainText() != strText, bReachesLog);
    QCOMPARE(QGuiApplication::clipboard()->text(), strClip);
}

void TestMainFrame::aboutBox() {
    Activate();
    QString strCaption;
    QStringList labels;
    QStringList buttons;
    bool bIcon = false;
    CModalAnswerer answerer;
    // Labels holding a pixmap count as the icon, the rest as text; Return closes the box through
    // its default button.
    answerer.Queue([&](QWidget* pBox) {
        strCaption = pBox->windowTitle();
        for (QLabel* pLabel : pBox->findChildren<QLabel*>()) {
            if (!pLabel->pixmap().isNull())
                bIcon = true;
            else
                labels << pLabel->text();
        }
        for (QAbstractButton* pButton : pBox->findChildren<QAbstractButton*>())
            buttons << pButton->text();
        QTest::keyClick(pBox, Qt::Key_Return);
    });
    Action(ID_APP_ABOUT)->trigger();
    QVERIFY(answerer.AllAnswered());
    QCOMPARE(strCaption, QStringLiteral("Zentap Information"));
    // The box has one text label, the version from g_szZentapVersion, and one OK button.
    QCOMPARE(
        labels,
        QStringList{QStringLiteral("Zentap Version %1").arg(QLatin1String(g_szZentapVersion))});
    QCOMPARE(buttons, QStringList{QStringLiteral("OK")});
    QVERIFY(bIcon);
    QVERIFY(m_pFrame->isVisible());
}

void TestMainFrame::saveWritesEmptyFileThenRewritesWithoutDialog() {
    Activate();
    const QString strPath = m_pDir->filePath(QStringLiteral("session.txt"));
    CModalAnswerer answerer;
    // The first Save of an untitled document asks where to write.
    answerer.Queue([&](QWidget* pModal) {
        auto* pDialog = qobject_cast<QFileDialog*>(pModal);
        QVERIFY(pDialog);
        pDialog->selectFile(strPath);
        static_cast<QDialog*>(pDialog)->accept();
    });
    QTest::keyClick(m_pFrame.get(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(answerer.AllAnswered());
    // The new document's contents are empty, so the file is written with 0 bytes and named in the
    // title and the recent list.
    QCOMPARE(QFileInfo(strPath).size(), 0);
    QCOMPARE(m_pFrame->windowTitle(), QStringLiteral("session.txt - Zentap"));
    QCOMPARE(
        m_pProfile->GetProfileString(QStringLiteral("Recent File List"), QStringLiteral("File1")),
        strPath);

    // Five bytes are written behind the window's back.
    QFile file(strPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("stale");
    file.close();
    Activate();
    QTest::keyClick(m_pFrame.get(), Qt::Key_S, Qt::ControlModifier);
    // The second Save asks nothing, since the document now has its path, and rewrites the file
    // back to 0 bytes.
    QCOMPARE(answerer.Seen().size(), 1);
    QCOMPARE(QFileInfo(strPath).size(), 0);
}

void TestMainFrame::acceleratorOpensDialog_data() {
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<QString>("strDialogClass");
    QTest::newRow("Ctrl+O") << QKeyCombination(Qt::CTRL | Qt::Key_O) << "QFileDialog";
    QTest::newRow("Ctrl+P") << QKeyCombination(Qt::CTRL | Qt::Key_P) << "QPrintDialog";
}

void TestMainFrame::acceleratorOpensDialog() {
    QFETCH(QKeyCombination, key);
    QFETCH(QString, strDialogClass);
    Activate();
    QString strClass;
    CModalAnswerer answerer;
    // Records which dialog class opened and rejects it, so nothing is opened or printed.
    answerer.Queue([&](QWidget* pModal) {
        strClass = QString::fromLatin1(pModal->metaObject()->className());
        static_cast<QDialog*>(pModal)->reject();
    });
    QTest::keyClick(m_pFrame.get(), key.key(), key.keyboardModifiers());
    QVERIFY(answerer.AllAnswered());
    QCOMPARE(strClass, strDialogClass);
    QCOMPARE(answerer.Seen().size(), 1);
}

void TestMainFrame::AnswerPortDialog(CModalAnswerer& answerer, quint16 nPort) {
    // Types the port into the port dialog and accepts it.
    answerer.Queue([nPort](QWidget* pDialog) {
        auto* pPort = pDialog->findChild<QLineEdit*>(QStringLiteral("IDC_PORT_NUMBER"));
        auto* pOk = pDialog->findChild<QAbstractButton*>(QStringLiteral("IDOK"));
        QVERIFY(pPort && pOk);
        pPort->setText(QString::number(nPort));
        pOk->click();
    });
}

void TestMainFrame::OpenFile(const QString& strFile) {
    CModalAnswerer answerer;
    // Captures the path by reference; the lambda runs inside trigger() below, while the caller's
    // string is alive.
    answerer.Queue([&strFile](QWidget* pDialog) {
        static_cast<QFileDialog*>(pDialog)->selectFile(strFile);
        static_cast<QDialog*>(pDialog)->accept();
    });
    Action(ID_FILE_OPEN)->trigger();
    QVERIFY(answerer.AllAnswered());
}

void TestMainFrame::greyingFollowsLinkState() {
    Activate();
    // A TCP port nothing listens on, so Listen succeeds; 0 means none could be found.
    const quint16 nPort = FreeLoopbackPort(true);
    QVERIFY(nPort != 0);

    // With no link only Listen and Connect are offered.
    QVERIFY(Action(ID_TCP_LISTEN)->isEnabled());
    QVERIFY(Action(ID_TCP_CONNECT)->isEnabled());
    QVERIFY(!Action(ID_TCP_CLOSE)->isEnabled());
    QVERIFY(!Action(ID_TCP_FILE_TEST)->isEnabled());
    QVERIFY(!Action(ID_STOP_TEST)->isEnabled());

    CModalAnswerer answerer;
    AnswerPortDialog(answerer, nPort);
    Action(ID_TCP_LISTEN)->trigger();
    QVERIFY(answerer.AllAnswered());
    // While listening, Listen and Connect are greyed and Close is offered.
    QVERIFY(!Action(ID_TCP_LISTEN)->isEnabled());
    QVERIFY(!Action(ID_TCP_CONNECT)->isEnabled());
    QVERIFY(Action(ID_TCP_CLOSE)->isEnabled());

    Action(ID_TCP_CLOSE)->trigger();
    QVERIFY(Action(ID_TCP_LISTEN)->isEnabled());
    QVERIFY(!Action(ID_TCP_CLOSE)->isEnabled());
    // Close asked nothing: the port dialog is still the one dialog seen.
    QCOMPARE(answerer.Seen().size(), 1);
}

void TestMainFrame::failedCommandShowsStopBoxAndWindowGoesOn() {
    Activate();
    QTcpServer busy;
    // Holding the port with a server of its own makes the window's Listen on it fail.
    QVERIFY(busy.listen(QHostAddress::Any));
    const quint16 nPort = busy.serverPort();

    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString strText;
    CModalAnswerer answerer;
    AnswerPortDialog(answerer, nPort);
    // The second answer takes the error box that follows the port dialog.
    answerer.Queue([&](QWidget* pModal) {
        auto* pBox = qobject_cast<QMessageBox*>(pModal);
        QVERIFY(pBox);
        icon = pBox->icon();
        strText = pBox->text();
        QCOMPARE(pBox->windowTitle(), QStringLiteral("Zentap"));
        pBox->button(QMessageBox::Ok)->click();
    });
    Action(ID_TCP_LISTEN)->trigger();
    QVERIFY(answerer.AllAnswered());
    QCOMPARE(icon, QMessageBox::Critical);
    QVERIFY(!strText.isEmpty());

    // The handler stopped at the failed call; the window goes on and Listen is offered again.
    QVERIFY(m_pFrame->isVisible());
    QVERIFY(Action(ID_TCP_LISTEN)->isEnabled());
    // Once the port is freed, the same Listen succeeds.
    busy.close();
    AnswerPortDialog(answerer, nPort);
    Action(ID_TCP_LISTEN)->trigger();
    QVERIFY(answerer.AllAnswered());
    QVERIFY(Action(ID_TCP_CLOSE)->isEnabled());
    // Three dialogs in all: the port, the error box, and the port again.
    QCOMPARE(answerer.Seen().size(), 3);
}

void TestMainFrame::menuMnemonics() {
    // Every menu and every item can be reached by Alt and a letter, none shared in a menu.
    QList<QList<QAction*>> levels{m_pFrame->menuBar()->actions()};
    for (QAction* pMenu : m_pFrame->menuBar()->actions())
        levels << pMenu->menu()->actions();
    for (const QList<QAction*>& level : levels) {
        QList<QKeySequence> mnemonics;
        for (QAction* pAction : level) {
            if (pAction->isSeparator())
                continue;
            // An empty mnemonic means the caption has no marked letter.
            const QKeySequence mnemonic = QKeySequence::mnemonic(pAction->text());
            QVERIFY2(!mnemonic.isEmpty(), qPrintable(pAction->text()));
            QVERIFY2(!mnemonics.contains(mnemonic), qPrintable(pAction->text()));
            mnemonics << mnemonic;
        }
    }
}

void TestMainFrame::testShortcuts_data() {
    QTest::addColumn<unsigned>("nID");
    QTest::addColumn<QKeyCombination>("key");
    QTest::newRow("TCP file") << unsigned(ID_TCP_FILE_TEST) << (Qt::CTRL | Qt::Key_T);
    QTest::newRow("UDP file") << unsigned(ID_UDP_FILE_TEST) << (Qt::CTRL | Qt::Key_U);
    QTest::newRow("TCP repeat") << unsigned(ID_TCP_REPEAT_TEST)
                                << (Qt::CTRL | Qt::SHIFT | Qt::Key_T);
    QTest::newRow("UDP repeat") << unsigned(ID_UDP_REPEAT_TEST)
                                << (Qt::CTRL | Qt::SHIFT | Qt::Key_U);
    QTest::newRow("infinite") << unsigned(ID_INFINITE_TEST) << (Qt::CTRL | Qt::Key_I);
    QTest::newRow("stop") << unsigned(ID_STOP_TEST) << (Qt::SHIFT | Qt::Key_F5);
    QTest::newRow("copy command") << unsigned(ID_COPY_COMMAND_LINE)
                                  << (Qt::CTRL | Qt::SHIFT | Qt::Key_C);
}

void TestMainFrame::testShortcuts() {
    QFETCH(unsigned, nID);
    QFETCH(QKeyCombination, key);
    // The shortcut is added beside any the action already had.
    QVERIFY(Action(nID)->shortcuts().contains(QKeySequence(key)));
    // No written accelerator is taken over.
    for (const CAccelerator& accel : MainAccelerators())
        QVERIFY(accel.key != key);
    // The key reaches its command even from the log, as the written keys do.
    Activate();
    // Enabled by hand, since a greyed action ignores its shortcut and most tests are greyed with
    // no link.
    Action(nID)->setEnabled(true);
    QSignalSpy triggered(Action(nID), &QAction::triggered);
    CModalAnswerer answerer;
    QTest::keyClick(&m_pFrame->GetForm().LogEdit(), key.key(), key.keyboardModifiers());
    // One key press triggers the action exactly once, although the log has focus.
    QCOMPARE(triggered.count(), 1);
}

void TestMainFrame::lockLightsFromDisplay_data() {
    QTest::addColumn<bool>("bCaps");
    QTest::addColumn<bool>("bNum");
    QTest::addColumn<bool>("bScroll");
    QTest::newRow("none") << false << false << false;
    QTest::newRow("caps") << true << false << false;
    QTest::newRow("num") << false << true << false;
    QTest::newRow("scroll") << false << false << true;
    QTest::newRow("all") << true << true << true;
}

void TestMainFrame::lockLightsFromDisplay() {
    QFETCH(bool, bCaps);
    QFETCH(bool, bNum);
    QFETCH(bool, bScroll);
    // Setting a source updates the indicators at once, without waiting for a refresh.
    m_pFrame->SetLockKeySource(std::make_unique<CFixedLockKeys>(CLockKeys{bCaps, bNum, bScroll}));
    QStatusBar* pStatus = m_pFrame->statusBar();
    QCOMPARE(pStatus->findChild<QLabel*>("CAP")->text(), bCaps ? "CAP" : "");
    QCOMPARE(pStatus->findChild<QLabel*>("NUM")->text(), bNum ? "NUM" : "");
    QCOMPARE(pStatus->findChild<QLabel*>("SCRL")->text(), bScroll ? "SCRL" : "");
}

void TestMainFrame::lockLightsFromKeysSeen() {
    // A display that cannot tell: the keys pressed in the window decide.
    m_pFrame->SetLockKeySource(std::make_unique<CFixedLockKeys>(std::nullopt));
    Activate();
    QLabel* pCaps = m_pFrame->statusBar()->findChild<QLabel*>("CAP");
    QLabel* pScrl = m_pFrame->statusBar()->findChild<QLabel*>("SCRL");
    QCOMPARE(pCaps->text(), QString());
    // Caps Lock and Scroll Lock each pressed once turn their lights on.
    QTest::keyClick(&m_pFrame->GetForm().LogEdit(), Qt::Key_CapsLock);
    QTest::keyClick(&m_pFrame->GetForm().LogEdit(), Qt::Key_ScrollLock);
    // Refreshes the indicators from the keys seen so far.
    m_pFrame->OnUpdateIndicators();
    QCOMPARE(pCaps->text(), QStringLiteral("CAP"));
    QCOMPARE(pScrl->text(), QStringLiteral("SCRL"));
    // A second Caps Lock press turns its light off again.
    QTest::keyClick(&m_pFrame->GetForm().LogEdit(), Qt::Key_CapsLock);
    m_pFrame->OnUpdateIndicators();
    QCOMPARE(pCaps->text(), QString());
}

void TestMainFrame::progressShowsWithoutTakingFocus() {
    Activate();
    CProgressDlg& progress = m_pFrame->GetForm().ProgressDlg();
    m_pFrame->GetHost().ShowProgress(true);
    QVERIFY(progress.isVisible());
    // What X11 and Wayland read to map a window without giving it the keyboard.
    QVERIFY(progress.testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(progress.windowHandle()->property("_q_showWithoutActivating").toBool());
    // The window still accepts focus, so a click can give it the keyboard, as
    // progressWindowHiddenUntilShown does.
    QVERIFY(!(progress.windowFlags() & Qt::WindowDoesNotAcceptFocus));
    m_pFrame->GetHost().ShowProgress(false);
}

void TestMainFrame::progressLeavesOpenMenuOpen() {
    Activate();
    CProgressDlg& progress = m_pFrame->GetForm().ProgressDlg();
    // The second menu of the bar is opened and left open.
    QMenu* pMenu = m_pFrame->menuBar()->actions().at(1)->menu();
    QVERIFY(pMenu);
    pMenu->popup(m_pFrame->mapToGlobal(QPoint(20, 20)));
    QTRY_VERIFY(pMenu->isVisible());
    // A round starts, and the next one, while the user reads the menu.
    for (int nRound = 0; nRound < 2; ++nRound) {
        // While the menu is open the progress window stays hidden and the menu stays up.
        m_pFrame->GetHost().ShowProgress(true);
        QVERIFY(pMenu->isVisible());
        QVERIFY(!progress.isVisible());
        m_pFrame->GetHost().ShowProgress(false);
    }
    // A window asked for while the menu is open appears once the menu closes.
    m_pFrame->GetHost().ShowProgress(true);
    pMenu->close();
    QTRY_VERIFY(progress.isVisible());
    m_pFrame->GetHost().ShowProgress(false);
    QVERIFY(!progress.isVisible());
}

void TestMainFrame::statusBarShowsProgress() {
    Activate();
    CStatusProgress& status = m_pFrame->GetStatusProgress();
    QVERIFY(!status.Bar().isVisible());
    CWidgetHost& host = m_pFrame->GetHost();
    // The status bar's copy follows the same range, position and text calls as the window.
    host.SetProgressRange(0, 100);
    host.ShowProgress(true);
    host.SetProgressPos(40);
    host.SetProgressText(QStringLiteral("12.50 Mbps(1000 Bytes)"));
    QVERIFY(status.Bar().isVisible());
    // Waits, since the bar may take the position after a pass of the event loop.
    QTRY_COMPARE(status.Bar().value(), 40);
    QTRY_COMPARE(status.Rate().text(), QStringLiteral("12.50 Mbps(1000 Bytes)"));
    // Esc put the window away: the bar keeps the round in view.
    m_pFrame->GetForm().ProgressDlg().hide();
    host.SetProgressPos(70);
    QTRY_COMPARE(status.Bar().value(), 70);
    QVERIFY(status.Rate().isVisible());
    // Ending the progress hides the bar and the rate text alike.
    host.ShowProgress(false);
    QVERIFY(!status.Bar().isVisible());
    QVERIFY(!status.Rate().isVisible());
}

void TestMainFrame::progressTextFits_data() {
    QTest::addColumn<QString>("strText");
    // The rows grow up to a ten-digit byte count and an eight-digit rate.
    QTest::newRow("9 digits") << "8123.45 Mbps(209715200 Bytes)";
    QTest::newRow("10 digits") << "8123.45 Mbps(4294967295 Bytes)";
    QTest::newRow("10 digits, 100 Gbps") << "99999.99 Mbps(4294967295 Bytes)";
}

void TestMainFrame::progressTextFits() {
    QFETCH(QString, strText);
    CProgressDlg& progress = m_pFrame->GetForm().ProgressDlg();
    m_pFrame->GetHost().SetProgressText(strText);
    QLabel& rate = progress.RateText();
    // The label's size hint must fit inside it, so no digit is cut off, and the label and bar sit
    // within the window.
    QVERIFY2(rate.sizeHint().width() <= rate.width(), qPrintable(strText));
    QVERIFY(rate.sizeHint().height() <= rate.height());
    QVERIFY(progress.rect().contains(rate.geometry()));
    QVERIFY(progress.rect().contains(progress.Progress().geometry()));
    // The window is wide enough for its whole title.
    QVERIFY(progress.width() >= TitleBarWidth(progress.windowTitle(), progress.font()));
}

void TestMainFrame::logShowsWholeLines_data() {
    QTest::addColumn<QString>("strLine");
    // The rows include the longest round number, byte count and rate the log is expected to print.
    QTest::newRow("round 200, 200 MiB")
        << "[200] Varnix Send: 8123.4567 Mbps(209715200 bytes, 0.0211 sec)";
    QTest::newRow("recv, 200 MiB") << "Varnix Recv: 7012.3456 Mbps(209715200 bytes, 0.0228 sec)";
    QTest::newRow("rule") << QString(60, QLatin1Char('-'));
    QTest::newRow("round 65536, 4 GiB")
        << "[65536] Varnix Send: 99999.9999 Mbps(4294967295 bytes, 9999.9999 sec)";
}

void TestMainFrame::logShowsWholeLines() {
    QFETCH(QString, strLine);
    m_pFrame->show();
    QPlainTextEdit& log = m_pFrame->GetForm().LogEdit();
    // The line is given with the log's \r\n ending.
    m_pFrame->GetHost().SetLogText(strLine + QStringLiteral("\r\n"));
    // The line's width in pixels in the log's own font.
    const int nLineWidth = log.fontMetrics().horizontalAdvance(strLine);
    // At its first size the window shows the whole line.
    QTRY_COMPARE(log.horizontalScrollBar()->maximum(), 0);
    QVERIFY2(log.viewport()->width() >= nLineWidth, qPrintable(strLine));

    // Made narrow, the line's end is a scroll away.
    m_pFrame->resize(m_pFrame->minimumSizeHint());
    m_pFrame->GetForm().resize(m_pFrame->GetForm().minimumSize());
    QCoreApplication::processEvents();
    QScrollBar* pBar = log.horizontalScrollBar();
    QVERIFY(log.horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff);
    // The scroll range plus the visible width still reaches the line's end.
    QVERIFY(pBar->maximum() + log.viewport()->width() >= nLineWidth);
}

void TestMainFrame::logGrowsWithWindow() {
    m_pFrame->show();
    QPlainTextEdit& log = m_pFrame->GetForm().LogEdit();
    const QSize before = log.size();
    m_pFrame->resize(m_pFrame->size() + QSize(200, 150));
    // The log takes every extra pixel, 200 wide and 150 high.
    QTRY_COMPARE(log.size(), before + QSize(200, 150));
}

void TestMainFrame::statusPanesFollowLink() {
    Activate();
    CStatusPanes& panes = m_pFrame->GetStatusPanes();
    // Before any link the panes read "No link", "No file" and the clock's figure.
    QCOMPARE(panes.LinkPane().text(), QStringLiteral("No link"));
    QCOMPARE(panes.FilePane().text(), QStringLiteral("No file"));
    QVERIFY2(panes.ClockPane().text().startsWith(QLatin1String("Clock ")),
             qPrintable(panes.ClockPane().text()));

    const quint16 nPort = FreeLoopbackPort(true);
    QVERIFY(nPort != 0);
    CModalAnswerer answerer;
    AnswerPortDialog(answerer, nPort);
    Action(ID_TCP_LISTEN)->trigger();
    QVERIFY(answerer.AllAnswered());
    QCOMPARE(panes.LinkPane().text(), QStringLiteral("Listening on port %1").arg(nPort));
    // Every pane shows its whole text on a window wide enough for them.
    m_pFrame->resize(g_nRoomyWidth, m_pFrame->height());
    // Each pane is waited on until it has its full size hint.
    for (QLabel* pPane : {&panes.LinkPane(), &panes.FilePane(), &panes.ClockPane()})
        QTRY_VERIFY2(pPane->width() >= pPane->sizeHint().width(), qPrintable(pPane->text()));
    Action(ID_TCP_CLOSE)->trigger();
    QCOMPARE(panes.LinkPane().text(), QStringLiteral("No link"));

    // UDP > Open makes a link of its own, before any peer is chosen.
    AnswerPortDialog(answerer, nPort);
    Action(ID_UDP_OPEN)->trigger();
    QVERIFY(answerer.AllAnswered());
    // Waited on, since the UDP pane may update after a pass of the event loop.
    QTRY_COMPARE(panes.LinkPane().text(), QStringLiteral("UDP port %1 open").arg(nPort));
}

void TestMainFrame::recentFilesOpenAgain() {
    Activate();
    QTemporaryDir dir;
    QStringList files;
    for (const char* pszName : {"first.bin", "second.bin"}) {
        files << dir.filePath(QString::fromLatin1(pszName));
        QFile file(files.last());
        // Each file gets ten bytes, so it opens as a real payload.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("0123456789") == 10);
    }
    for (const QString& strFile : files) {
        OpenFile(strFile);
        // The newest file is always the first entry of the recent test files.
        QTRY_COMPARE(CRecentFileList(*m_pProfile, g_strRecentTestFiles).GetPaths().value(0),
                     strFile);
    }
    const QString strProfile = dir.filePath(QStringLiteral("setup.json"));
    // Saving a profile adds it to the menu beside the files.
    QVERIFY(m_pFrame->SaveProfile(strProfile));

    auto* pRecent = m_pFrame->findChild<QMenu*>(QStringLiteral("recentFiles"));
    QVERIFY(pRecent);
    QVERIFY(pRecent->menuAction()->text().contains(QLatin1String("Recent")));
    // The menu fills its entries when it is about to show.
    Q_EMIT pRecent->aboutToShow();
    QStringList shown;
    for (QAction* pAction : pRecent->actions())
        shown << (pAction->isSeparator() ? QStringLiteral("-") : pAction->text());
    // Newest file first, then the older, then a separator and the saved profile.
    QCOMPARE(shown, (QStringList{files[1], files[0], "-", "Profile " + strProfile}));
    // The older file, chosen again, is loaded as File > Open loads it.
    pRecent->actions().at(1)->trigger();
    QCOMPARE(m_pFrame->GetView().State().m_strFilePath, files[0]);
}

void TestMainFrame::nextPaneKeyReachesPanel() {
    CResultsPanel& panel = m_pFrame->GetResultsPanel();
    // The panel is shown, so F6 has a second pane to go to.
    panel.setVisible(true);
    Activate();
    QPlainTextEdit& log = m_pFrame->GetForm().LogEdit();
    log.setFocus();
    QTRY_VERIFY(log.hasFocus());
    // The log keeps Tab for itself: F6 takes the keyboard to the panel's tabs.
    QTest::keyClick(&log, Qt::Key_F6);
    QTRY_VERIFY(QApplication::focusWidget() && panel.isAncestorOf(QApplication::focusWidget()));
    // From there Tab walks on through the panel, never back into the log: to the Rounds table
    // and on to the export buttons.
    QStringList walked;
    QWidget* pTable = &panel.Table();
    // At most four Tabs may pass before the table is reached; each step must stay inside the
    // panel.
    while (QApplication::focusWidget() != pTable && walked.size() < 4) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << QApplication::focusWidget()->metaObject()->className();
        QVERIFY2(panel.isAncestorOf(QApplication::focusWidget()), qPrintable(walked.join(' ')));
    }
    QVERIFY2(QApplication::focusWidget() == pTable, qPrintable(walked.join(' ')));
    // From the table, Tab goes on to a push button, still inside the panel.
    QTest::keyClick(pTable, Qt::Key_Tab);
    QTRY_VERIFY(qobject_cast<QPushButton*>(QApplication::focusWidget()));
    QVERIFY(panel.isAncestorOf(QApplication::focusWidget()));
    // Shift+F6 takes the keyboard back to the log.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
    QTRY_VERIFY(log.hasFocus());
    // With the panel hidden the log is the one pane, and keeps the keyboard.
    panel.hide();
    QTest::keyClick(&log, Qt::Key_F6);
    QVERIFY(log.hasFocus());
}

void TestMainFrame::droppedFileLoads_data() {
    QTest::addColumn<bool>("bOnLog");
    QTest::newRow("on the window") << false;
    QTest::newRow("on the log") << true;
}

void TestMainFrame::droppedFileLoads() {
    QFETCH(bool, bOnLog);
    Activate();
    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("payload.bin"));
    QFile file(strFile);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("0123456789") == 10);
    file.close();
    QPlainTextEdit& log = m_pFrame->GetForm().LogEdit();
    log.setPlainText(QStringLiteral("written by hand"));
    // A null target drops on the window; otherwise on the log's viewport.
    DropFile(*m_pFrame, strFile, bOnLog ? log.viewport() : nullptr);
    QVERIFY(m_pFrame->GetView().State().m_bFileLoaded);
    QCOMPARE(m_pFrame->GetView().State().m_strFilePath, strFile);
    // The file loads as the payload; its bytes are not pasted into the log.
    QCOMPARE(log.toPlainText(), QStringLiteral("written by hand"));
}

void TestMainFrame::narrowWindowKeepsEveryPane_data() {
    QTest::addColumn<bool>("bPanel");
    QTest::newRow("log alone") << false;
    QTest::newRow("results panel beside it") << true;
}

void TestMainFrame::narrowWindowKeepsEveryPane() {
    QFETCH(bool, bPanel);
    m_pFrame->GetResultsPanel().setVisible(bPanel);
    Activate();
    QTemporaryDir dir;
    // A long name, so the file pane must shorten it in an 800-wide window.
    const QString strFile =
        dir.filePath(QStringLiteral("firmware-image-for-the-second-board-revision.bin"));
    QFile file(strFile);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("0123456789") == 10);
    file.close();
    OpenFile(strFile);

    m_pFrame->resize(800, 600);
    // Waits until the window really has its new width.
    QTRY_COMPARE(m_pFrame->width(), 800);
    QStatusBar& bar = *m_pFrame->statusBar();
    QTRY_VERIFY(bar.width() <= 800);
    QList<QLabel*> shown;
    for (QLabel* pPane : bar.findChildren<QLabel*>())
        if (pPane->isVisible())
            shown << pPane;
    for (QLabel* pPane : shown) {
        const QString strName = pPane->objectName();
        // Every visible pane keeps at least its minimum, lies inside the bar and covers no other.
        QVERIFY2(pPane->width() >= pPane->minimumSizeHint().width(), qPrintable(strName));
        QVERIFY2(pPane->geometry().right() < bar.width(), qPrintable(strName));
        for (QLabel* pOther : shown)
            QVERIFY2(pPane == pOther || !pPane->geometry().intersects(pOther->geometry()),
                     qPrintable(strName + QLatin1String(" covers ") + pOther->objectName()));
        // A pane cut short keeps its whole text in its tooltip.
        if (auto* pElided = qobject_cast<CElidedLabel*>(pPane); pElided && pElided->IsElided())
            QVERIFY2(pPane->toolTip().startsWith(pPane->text()), qPrintable(strName));
    }
    const CElidedLabel& filePane = m_pFrame->GetStatusPanes().FilePane();
    // The shortened pane still starts with the file's name, and its tooltip holds the whole path.
    QVERIFY(filePane.text().startsWith(QFileInfo(strFile).fileName()));
    QVERIFY2(filePane.IsElided(), "a narrow window shortens a long file name");
    QVERIFY(filePane.toolTip().contains(strFile));
    if (bPanel) {
        CResultsPanel& panel = m_pFrame->GetResultsPanel();
        QVERIFY(panel.isVisible());
        // The panel ends inside the window and leaves the log some width.
        QVERIFY(panel.geometry().right() < m_pFrame->width());
        QVERIFY(m_pFrame->centralWidget()->width() > 0);
    }
}

void TestMainFrame::refusedCommandSaysWhy() {
    m_pFrame->show();
    // A command run when it cannot (its key pressed as the state moved on) says why.
    m_pFrame->GetView().OnCommand(ID_TCP_FILE_TEST);
    const QString strMessage = m_pFrame->statusBar()->currentMessage();
    QVERIFY2(strMessage.startsWith(QLatin1String("TCP File Test: ")), qPrintable(strMessage));
    QVERIFY2(strMessage.contains(QLatin1String("no device is connected")), qPrintable(strMessage));
}

void TestMainFrame::statusMessageShowsWhole_data() {
    QTest::addColumn<int>("nWidth");
    QTest::addColumn<int>("nChars");
    QTest::addColumn<bool>("bPanesGiveWay");
    QTest::addColumn<bool>("bWhole");
    // Each row gives the window width, the message length, whether the panes must shrink, and
    // whether the message shows whole.
    QTest::newRow("short, roomy window") << g_nRoomyWidth << 30 << false << true;
    QTest::newRow("long, the panes give way") << 800 << 70 << true << true;
    QTest::newRow("longer than the window") << 800 << 200 << true << false;
}

void TestMainFrame::statusMessageShowsWhole() {
    QFETCH(int, nWidth);
    QFETCH(int, nChars);
    QFETCH(bool, bPanesGiveWay);
    QFETCH(bool, bWhole);
    Activate();
    m_pFrame->resize(nWidth, 600);
    QTRY_COMPARE(m_pFrame->width(), nWidth);
    QStatusBar& bar = *m_pFrame->statusBar();
    const CElidedLabel& link = m_pFrame->GetStatusPanes().LinkPane();
    QTRY_VERIFY(link.width() > 0);
    // The link pane's width before any message, to compare after the message is cleared.
    const int nLinkWidth = link.width();
    // Padded with 'o' up to nChars: the 20-character prefix plus 10 for 30, plus 180 for 200.
    const QString strText = QStringLiteral("New socket options: ").leftJustified(nChars, u'o');
    bar.showMessage(strText);
    CStatusMessage& message = m_pFrame->GetStatusMessage();
    QTRY_COMPARE(message.IsWhole(), bWhole);
    if (bPanesGiveWay)
        QTRY_COMPARE(link.width(), link.minimumSizeHint().width());
    else
        QCOMPARE(link.width(), nLinkWidth);
    // What the bar cannot show stays whole in its tooltip.
    QTRY_COMPARE(bar.toolTip(), bWhole ? QString() : strText);
    bar.clearMessage();
    // Clearing the message gives the panes back their width and empties the tooltip.
    QTRY_COMPARE(link.width(), nLinkWidth);
    QVERIFY(bar.toolTip().isEmpty());
}

void TestMainFrame::boxTitleShows() {
    Activate();
    int nWidth = 0;
    int nNeeded = 0;
    CModalAnswerer answerer;
    answerer.Queue([&](QWidget* pBox) {
        nWidth = pBox->width();
        // The width the box's title needs in the box's own font.
        nNeeded = TitleBarWidth(pBox->windowTitle(), pBox->font());
        static_cast<QMessageBox*>(pBox)->button(QMessageBox::Ok)->click();
    });
    m_pFrame->GetHost().MessageBox(QStringLiteral("Connected"));
    QVERIFY(answerer.AllAnswered());
    // A width of 0 would mean the title was never measured.
    QVERIFY(nNeeded > 0);
    QVERIFY2(nWidth >= nNeeded, qPrintable(QStringLiteral("%1 < %2").arg(nWidth).arg(nNeeded)));
}

QTEST_MAIN(TestMainFrame)
#include "tst_main_frame.moc"
