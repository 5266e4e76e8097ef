/*
 * Builds the main window from a scrollable form, a widget host and the view, and around them the
 * latency command, advanced settings, results dock, size sweep, status-bar panes, limits verdict
 * and lock-key indicators. Every menu item, toolbar button and shortcut shares one action per
 * command ID, created by CommandAction. Each action triggers OnCommand, which gives Stop to a
 * running latency test or sweep first, refuses what the sweep holds, then passes the ID to the
 * view or to the frame's own table. IsCommandEnabled checks in a similar order, and
 * RefreshCommandUI applies it to every action when the pacer's state changes, when a menu opens
 * and after a frame handler runs. The constructor's order matters: the verdict exists only after
 * CreateStatusBar, which ConnectResultsToLimits needs.
 */
#include "app/main_frame.h"
#include "app/app_log.h"

#include "app/about_dlg.h"
#include "app/accelerator_filter.h"
#include "app/advanced_settings.h"
#include "app/app_icon.h"
#include "app/baseline_compare.h"
#include "app/chart_palette.h"
#include "app/cli_invocation.h"
#include "app/command_table.h"
#include "app/latency_command.h"
#include "app/limits_verdict.h"
#include "app/lock_keys.h"
#include "app/refresh_pacer.h"
#include "app/results_panel.h"
#include "app/status_message.h"
#include "app/status_panes.h"
#include "app/status_progress.h"
#include "app/sweep_command.h"
#include "app/widget_host.h"
#include "app/zentap_form.h"
#include "dialogs/limits_dlg.h"
#include "engine/session_recorder.h"
#include "engine/zentap_view.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <algorithm>

namespace {
// Polled, since the display's indicator state can change through a lock pressed in another window,
// which sends this window no event.
constexpr int g_nIndicatorPollMs = 500;
// A single-shot delay: the first sample starts it and later ones leave it running, so the panel
// redraws at most every 250 ms while replies come.
constexpr int g_nLiveChartMs = 250;
// Borders a window manager adds beside and (times four, with the title) above a window.
constexpr int g_nDecorationGuess = 8;

// One row of the frame's own command table: an ID and the member that handles it.
struct CFrameCommand {
    unsigned nID;
    void (CMainFrame::*pHandler)();
};

// These IDs become m_nLastTest, which the repeated command line and the run description are built
// from.
bool IsTestCommand(unsigned nID) {
    return nID == ID_TCP_FILE_TEST || nID == ID_UDP_FILE_TEST || nID == ID_TCP_REPEAT_TEST ||
           nID == ID_UDP_REPEAT_TEST || nID == ID_INFINITE_TEST;
}

// The toolbar's glyphs are black on clear, lost on a dark toolbar: there they take the palette's
// text colour, drawn at the usual scales so they stay sharp. Coloured ones (Stop) stay as drawn.
QIcon ToolBarIcon(const QString& strImage, const QPalette& palette) {
    const QIcon drawn(strImage);
    if (!IsDarkPalette(palette))
        return drawn;
    const QColor text = palette.color(QPalette::WindowText);
    QIcon icon;
    for (qreal dScale : {1.0, 1.25, 1.5, 2.0, 3.0}) {
        // 16x15 is the toolbar's icon size; each scale adds its own pixmap.
        QImage image = drawn.pixmap(QSize(16, 15), dScale).toImage();
        image.convertTo(QImage::Format_ARGB32);
        // Only pixels whose colour is pure black and not fully transparent take the text colour,
        // and each keeps its alpha, so coloured icons stay as they are and edges stay smooth.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & RGB_MASK) == 0 && qAlpha(image.pixel(x, y)) > 0)
                    image.setPixel(
                        x, y,
                        qRgba(text.red(), text.green(), text.blue(), qAlpha(image.pixel(x, y))));
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

// Puts a mnemonic on a caption that has none, at its first letter not taken in its menu.
QString WithMnemonic(const QString& strCaption, QString& strTaken) {
    // A caption that has a mnemonic keeps it and reserves its letter. For example, with "s"
    // already taken, "Save" skips S and becomes "S&ave". A caption with no free letter or digit is
    // returned unchanged.
    const qsizetype nAmp = strCaption.indexOf(QLatin1Char('&'));
    if (nAmp >= 0 && nAmp + 1 < strCaption.size()) {
        strTaken += strCaption.at(nAmp + 1).toLower();
        return strCaption;
    }
    for (qsizetype i = 0; i < strCaption.size(); ++i) {
        const QChar ch = strCaption.at(i);
        if (ch.isLetterOrNumber() && !strTaken.contains(ch.toLower())) {
            strTaken += ch.toLower();
            return strCaption.left(i) + QLatin1Char('&') + strCaption.mid(i);
        }
    }
    return strCaption;
}

// The single local file a drag carries; empty for anything else.
QString DroppedFile(const QMimeData* pMime) {
    // No URLs, several URLs, or a URL that is not a local file all give an empty path.
    if (pMime == nullptr || !pMime->hasUrls() || pMime->urls().size() != 1)
        return QString();
    const QUrl url = pMime->urls().first();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}
} // namespace

CMainFrame::CMainFrame(CProfile& profile, QWidget* pParent)
    : QMainWindow(pParent), m_recentFiles(profile), m_pFormScroll(new QScrollArea(this)),
      m_pForm(new CZentapForm) {
    setWindowIcon(AppIcon());
    setAcceptDrops(true);
    m_pFormScroll->setFrameShape(QFrame::NoFrame);
    m_pFormScroll->setWidgetResizable(true);
    m_pFormScroll->setWidget(m_pForm);
    setCentralWidget(m_pFormScroll);

    m_pHost = std::make_unique<CWidgetHost>(*this, *m_pForm, profile);
    m_pView = std::make_unique<CZentapView>(*m_pHost, m_pHost.get());
    m_pPacer = new CRefreshPacer(*m_pView, this);
    connect(m_pPacer, &CRefreshPacer::StateChanged, this, &CMainFrame::RefreshCommandUI);
    connect(m_pPacer, &CRefreshPacer::StateChanged, this, &CMainFrame::RememberTestFile);
    connect(m_pView.get(), &CZentapView::TestRefused, this, &CMainFrame::ShowCommandNotice);
    connect(m_pView.get(), &CZentapView::TestDeferred, this, &CMainFrame::ShowCommandNotice);
    // The written "Connect Fail" box names no reason: the bar gives it beside the box.
    connect(m_pView.get(), &CZentapView::LinkFailed, this,
            [this](bool bUdp, ELinkFailure /*nFailure*/, const QString& strReason) {
                statusBar()->showMessage(bUdp ? tr("UDP link failed: %1").arg(strReason)
                                              : tr("Connect Fail: %1").arg(strReason));
            });
    m_pLatency = new CLatencyCommand(*this, *m_pView, *m_pHost, this);
    // Refusals are shown under the latency command's ID so the notice names that command.
    connect(m_pLatency, &CLatencyCommand::Refused, this,
            [this](const QString& strReason) { ShowCommandNotice(ID_LATENCY_TEST, strReason); });
    connect(m_pLatency, &CLatencyCommand::StateChanged, this, [this] {
        RefreshCommandUI();
        // The run shows nothing else until its summary: the bar says it is on.
        if (m_pLatency->IsRunning())
            statusBar()->showMessage(tr("Latency test running (Stop ends it)"));
        else
            statusBar()->clearMessage();
    });

    m_pAdvanced = new CAdvancedSettings(*m_pView, profile, this);
    connect(m_pAdvanced, &CAdvancedSettings::Notice, this,
            [this](const QString& strText) { statusBar()->showMessage(strText); });
    connect(m_pAdvanced, &CAdvancedSettings::LatencySocketsChanged, m_pLatency,
            &CLatencyCommand::SetSocketSettings);
    // Read only after its signals are connected, so the stored socket settings and any notice
    // reach their receivers.
    m_pAdvanced->Reload();

    // The table's menus come first, so the View and Results menus added below follow them in the
    // bar.
    CreateMenus();
    // The results are an addition: a panel of their own, under a menu of their own.
    m_pResults = new CResultsPanel(*m_pView, profile, this);
    addDockWidget(Qt::RightDockWidgetArea, m_pResults);
    connect(m_pLatency, &CLatencyCommand::Finished, this,
            [this](const CLatencyCounts& counts, const CRttHistogram& rtt, bool bLinked) {
                // A run that never linked leaves the recorder untouched.
                if (bLinked)
                    m_pResults->Recorder().AddLatency(counts, rtt);
            });
    connect(m_pLatency, &CLatencyCommand::Started, &m_pResults->Recorder(),
            &CSessionRecorder::BeginLatency);
    connect(m_pLatency, &CLatencyCommand::Sampled, &m_pResults->Recorder(),
            &CSessionRecorder::AddLatencySample);
    // The latency chart grows as the replies come, at a pace the panel can draw.
    auto* pLiveChart = new QTimer(this);
    pLiveChart->setSingleShot(true);
    pLiveChart->setInterval(g_nLiveChartMs);
    connect(pLiveChart, &QTimer::timeout, m_pResults, &CResultsPanel::Refresh);
    connect(m_pLatency, &CLatencyCommand::Sampled, pLiveChart, [pLiveChart] {
        if (!pLiveChart->isActive())
            pLiveChart->start();
    });
    // The sweep is given the latency command too, so each can see when the other is running.
    m_pSweep = new CSweepCommand(*this, *m_pView, *m_pHost, *m_pLatency, this);
    ConnectSweep();
    menuBar()->addMenu(QStringLiteral("View(&V)"))->addAction(m_pResults->toggleViewAction());
    menuBar()->addMenu(QStringLiteral("&Results"))->addActions(m_pResults->BaselineActions());
    CreateToolBar();
    CreateStatusBar();
    // Must follow CreateStatusBar, which creates m_pVerdict.
    ConnectResultsToLimits();
    CreateAccelerators();
    // Sets every action's first enabled state.
    RefreshCommandUI();
}

void CMainFrame::ConnectResultsToLimits() {
    // The record judges its rounds by the limits the verdict pane holds them to, and its
    // export says what they were, beside the run as the command line would repeat it.
    CSessionRecord& record = m_pResults->Recorder().Record();
    // Set once by hand, because the verdict's constructor emitted LimitsChanged before this
    // connection existed.
    record.SetLimits(m_pVerdict->Limits());
    connect(m_pVerdict, &CLimitsVerdict::LimitsChanged, this,
            [&record](const CLimits& limits) { record.SetLimits(limits); });
    // The maximum regression holds the session to the baseline the panel compares it with.
    CBaselineCompare& baseline = m_pResults->Baseline();
    connect(&baseline, &CBaselineCompare::Loaded, this,
            [this, &baseline] { m_pVerdict->SetBaseline(baseline.Path(), baseline.Baseline()); });
    connect(&baseline, &CBaselineCompare::Compared, m_pVerdict,
            &CLimitsVerdict::OnBaselineCompared);
    // Gives a port only when the described run is TCP and listening; otherwise nullopt.
    m_pResults->SetListenSource([this]() -> std::optional<long> {
        const CWindowRun run =
            DescribeWindowRun(*m_pView, *m_pHost, m_nLastTest, m_pVerdict->Limits(), m_bProfileTcp);
        return run.bTcp && run.bListen ? std::optional<long>(run.nListenPort) : std::nullopt;
    });
    m_pResults->SetMetaSource([this, &record] {
        CJsonMeta meta = RunMeta(DescribeWindowRun(*m_pView, *m_pHost, m_nLastTest,
                                                   m_pVerdict->Limits(), m_bProfileTcp));
        // The start time comes from the first recorded round when there is one; the end time is
        // always now.
        if (!record.Rounds().empty())
            meta.started = record.Rounds().front().started;
        meta.ended = QDateTime::currentDateTimeUtc();
        meta.nTicksPerSec = m_pView->State().m_nTicksPerSec;
        return meta;
    });
}

CMainFrame::~CMainFrame() = default;

// A linear search of a small static table; nullptr means the frame has no handler, which
// IsCommandEnabled reads as disabled. Undo, cut, copy and paste share one no-op handler, and next
// and previous pane share OnNextPane.
CMainFrame::FrameHandler CMainFrame::FindFrameHandler(unsigned nID) {
    static constexpr CFrameCommand commands[] = {
        {ID_APP_ABOUT, &CMainFrame::OnAppAbout},
        {ID_APP_EXIT, &CMainFrame::OnAppExit},
        {ID_FILE_NEW, &CMainFrame::OnFileNew},
        {ID_FILE_SAVE, &CMainFrame::OnFileSave},
        {ID_FILE_PRINT, &CMainFrame::OnFilePrint},
        {ID_EDIT_UNDO, &CMainFrame::OnKeyWithoutHandler},
        {ID_EDIT_CUT, &CMainFrame::OnKeyWithoutHandler},
        {ID_EDIT_COPY, &CMainFrame::OnKeyWithoutHandler},
        {ID_EDIT_PASTE, &CMainFrame::OnKeyWithoutHandler},
        {ID_NEXT_PANE, &CMainFrame::OnNextPane},
        {ID_PREV_PANE, &CMainFrame::OnNextPane},
        {ID_COPY_COMMAND_LINE, &CMainFrame::OnCopyCommandLine},
        {ID_FILE_OPEN_PROFILE, &CMainFrame::OnFileOpenProfile},
        {ID_FILE_SAVE_PROFILE, &CMainFrame::OnFileSaveProfile},
        {ID_LATENCY_TEST, &CMainFrame::OnLatencyTest},
        {ID_LIMITS, &CMainFrame::OnLimits},
        {ID_ADVANCED_SETTINGS, &CMainFrame::OnAdvancedSettings},
        {ID_SIZE_SWEEP, &CMainFrame::OnSizeSweep},
        {ID_PROBE_DEVICE, &CMainFrame::OnProbeDevice},
    };
    for (const CFrameCommand& command : commands) {
        if (command.nID == nID)
            return command.pHandler;
    }
    return nullptr;
}

QAction* CMainFrame::GetCommandAction(unsigned nID) const {
    const auto it = m_actions.find(nID);
    return it == m_actions.end() ? nullptr : it->second;
}

// One action per ID, made on first request and reused by the menus, toolbar and accelerators, so
// they all share one enabled state and one set of shortcuts.
QAction* CMainFrame::CommandAction(unsigned nID) {
    if (QAction* pAction = GetCommandAction(nID))
        return pAction;
    auto* pAction = new QAction(this);
    pAction->setData(nID);
    pAction->setStatusTip(CommandPrompt(nID));
    connect(pAction, &QAction::triggered, this, [this, nID] { OnCommand(nID); });
    m_actions.emplace(nID, pAction);
    return pAction;
}

void CMainFrame::CreateMenus() {
    QString strMenusTaken;
    for (const CMenuDef& menuDef : MainMenu()) {
        QMenu* pMenu =
            menuBar()->addMenu(WithMnemonic(QString::fromLatin1(menuDef.szCaption), strMenusTaken));
        // Enabled states are worked out again each time a menu opens.
        connect(pMenu, &QMenu::aboutToShow, this, &CMainFrame::RefreshCommandUI);
        // Mnemonic letters are tracked per menu for the items, and across the bar for the menu
        // captions.
        QString strTaken;
        for (const CMenuItem& item : menuDef.items) {
            if (item.nID == 0) {
                pMenu->addSeparator();
                continue;
            }
            QAction* pAction = CommandAction(item.nID);
            pAction->setText(WithMnemonic(QString::fromLatin1(item.szCaption), strTaken));
            pMenu->addAction(pAction);
            // The recent-files submenu goes right after Save Profile, and its caption takes a
            // letter from the same menu.
            if (item.nID == ID_FILE_SAVE_PROFILE)
                pMenu->addMenu(CreateRecentMenu(WithMnemonic(tr("Recent &Files"), strTaken)));
        }
    }
}

QMenu* CMainFrame::CreateRecentMenu(const QString& strCaption) {
    auto* pRecent = new QMenu(strCaption, this);
    pRecent->setObjectName(QStringLiteral("recentFiles"));
    // Read when it opens: the lists change as files and profiles are opened and saved.
    connect(pRecent, &QMenu::aboutToShow, this, [this, pRecent] {
        // Rebuilt from the profile each time the menu opens.
        pRecent->clear();
        const QStringList files =
            CRecentFileList(m_pHost->GetProfile(), g_strRecentTestFiles).GetPaths();
        const QStringList profiles =
            CRecentFileList(m_pHost->GetProfile(), g_strRecentProfiles).GetPaths();
        // Test files are greyed when File Open is disabled; profile entries are always enabled.
        const bool bCanOpen = IsCommandEnabled(ID_FILE_OPEN);
        for (const QString& strPath : files) {
            QAction* pAction =
                pRecent->addAction(strPath, this, [this, strPath] { LoadTestFile(strPath); });
            pAction->setEnabled(bCanOpen);
        }
        if (!files.isEmpty() && !profiles.isEmpty())
            pRecent->addSeparator();
        for (const QString& strPath : profiles)
            pRecent->addAction(tr("Profile %1").arg(strPath), this,
                               [this, strPath] { OpenProfile(strPath); });
        // With both lists empty, a disabled placeholder keeps the submenu from opening empty.
        if (files.isEmpty() && profiles.isEmpty())
            pRecent->addAction(tr("(none)"))->setEnabled(false);
    });
    return pRecent;
}

void CMainFrame::CreateToolBar() {
    QToolBar* pToolBar = addToolBar(QStringLiteral("Standard"));
    pToolBar->setObjectName(QStringLiteral("toolbar"));
    pToolBar->setIconSize(QSize(16, 15));
    pToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (const CToolButton& button : MainToolBar()) {
        if (button.nID == 0) {
            pToolBar->addSeparator();
            continue;
        }
        QAction* pAction = CommandAction(button.nID);
        pAction->setToolTip(CommandToolTip(button.nID));
        pToolBar->addAction(pAction);
    }
    // Kept apart from building the toolbar so a palette change can redraw the icons alone.
    SetToolBarIcons();
}

void CMainFrame::SetToolBarIcons() {
    for (const CToolButton& button : MainToolBar())
        if (button.nID != 0)
            CommandAction(button.nID)
                ->setIcon(ToolBarIcon(QString::fromLatin1(button.szImage), palette()));
}

void CMainFrame::changeEvent(QEvent* pEvent) {
    // A switch between light and dark palettes recolours the toolbar glyphs.
    if (pEvent->type() == QEvent::PaletteChange)
        SetToolBarIcons();
    QMainWindow::changeEvent(pEvent);
}

void CMainFrame::CreateStatusBar() {
    auto* pIdle = new QLabel(QStringLiteral("Zentap - Loopback Test"));
    pIdle->setObjectName(QStringLiteral("idle"));
    // The idle text stays whole: the state panes elide before it.
    pIdle->setMinimumWidth(pIdle->sizeHint().width());
    statusBar()->addWidget(pIdle, 1);
    m_pMessage = new CStatusMessage(*statusBar(), this);
    m_pProgress = new CStatusProgress(*statusBar(), m_pForm->ProgressDlg(), this);
    m_pPanes = new CStatusPanes(*statusBar(), *m_pView, *m_pPacer, this);
    // The verdict is created here, after the other panes, and is the object ConnectResultsToLimits
    // later uses.
    m_pVerdict = new CLimitsVerdict(*statusBar(), *m_pView, m_pHost->GetProfile(), this);
    connect(m_pLatency, &CLatencyCommand::Finished, m_pVerdict, &CLimitsVerdict::OnLatencyFinished);
    m_pCaps = AddIndicator(QStringLiteral("CAP"));
    m_pNum = AddIndicator(QStringLiteral("NUM"));
    m_pScrl = AddIndicator(QStringLiteral("SCRL"));
    // The lock state installs an application-wide event filter to see lock keys pressed in this
    // application.
    m_pLockKeys = new CLockKeyState(MakeDisplayLockKeySource(), this);
    auto* pTimer = new QTimer(this);
    connect(pTimer, &QTimer::timeout, this, &CMainFrame::OnUpdateIndicators);
    pTimer->start(g_nIndicatorPollMs);
    // Called at once so the indicators are right before the first 500 ms tick.
    OnUpdateIndicators();
}

QLabel* CMainFrame::AddIndicator(const QString& strText) {
    // As wide as its text, which shows only while the lock is on.
    auto* pIndicator = new QLabel;
    pIndicator->setObjectName(strText);
    pIndicator->setAlignment(Qt::AlignCenter);
    // The width is fixed by the text plus 8 pixels, so the bar does not shift when the text
    // appears or clears.
    pIndicator->setMinimumWidth(pIndicator->fontMetrics().horizontalAdvance(strText) + 8);
    statusBar()->addPermanentWidget(pIndicator);
    return pIndicator;
}

void CMainFrame::CreateAccelerators() {
    QList<QKeyCombination> keys;
    // Shortcuts are appended, so an ID found in both tables keeps every key. Adding the action to
    // the window makes its keys work without a menu.
    for (const auto& table : {MainAccelerators(), TestShortcuts()}) {
        for (const CAccelerator& accel : table) {
            QAction* pAction = CommandAction(accel.nID);
            pAction->setShortcuts(pAction->shortcuts() << QKeySequence(accel.key));
            addAction(pAction);
            keys.append(accel.key);
        }
    }
    // The log is given every key bound here.
    m_pForm->LogEdit().installEventFilter(new CAcceleratorFilter(keys, this));
    // The log would paste a dropped file's URL into itself: the window loads the file instead.
    m_pForm->LogEdit().viewport()->installEventFilter(this);
}

void CMainFrame::OnCommand(unsigned nID) {
    // Stop goes to the latency test first, then to the sweep; only when neither runs does it reach
    // the view.
    if (nID == ID_STOP_TEST && m_pLatency->IsRunning()) {
        m_pLatency->Stop();
        return;
    }
    if (nID == ID_STOP_TEST && m_pSweep->IsRunning()) {
        m_pSweep->Stop();
        return;
    }
    // Checked before anything is recorded, so a held command leaves m_nLastTest and m_nProfileTest
    // unchanged.
    if (m_pSweep->Holds(nID)) {
        ShowCommandNotice(nID, m_pSweep->WhyUnavailable());
        return;
    }
    // A new file, repeat or infinite test forgets the TCP choice a profile made.
    if (IsTestCommand(nID)) {
        m_nLastTest = nID;
        m_bProfileTcp.reset();
    }
    if (IsTestCommand(nID) || nID == ID_LATENCY_TEST || nID == ID_SIZE_SWEEP)
        m_nProfileTest = nID;
    // The view's commands come before the frame's table; this path does not call RefreshCommandUI
    // itself.
    if (m_pView->HasCommand(nID)) {
        m_pView->OnCommand(nID);
        return;
    }
    if (const FrameHandler pHandler = FindFrameHandler(nID)) {
        (this->*pHandler)();
        RefreshCommandUI();
    }
}

// While a sweep runs only Stop and what it does not hold are enabled. The sweep and latency
// commands answer through their own WhyUnavailable, latency asked with bTcp false, before a
// running latency test holds the rest.
bool CMainFrame::IsCommandEnabled(unsigned nID) const {
    if (m_pSweep->IsRunning())
        return nID == ID_STOP_TEST || !m_pSweep->Holds(nID);
    if (nID == ID_SIZE_SWEEP)
        return m_pSweep->WhyUnavailable().isEmpty();
    if (nID == ID_LATENCY_TEST)
        return m_pLatency->WhyUnavailable(false).isEmpty();
    if (m_pLatency->IsRunning())
        return nID == ID_STOP_TEST || !m_pLatency->Holds(nID);
    if (m_pView->HasCommand(nID))
        return m_pView->IsCommandEnabled(nID);
    // A frame command that nothing holds is always enabled.
    return FindFrameHandler(nID) != nullptr;
}

void CMainFrame::RefreshCommandUI() {
    for (const auto& [nID, pAction] : m_actions)
        pAction->setEnabled(IsCommandEnabled(nID));
}

void CMainFrame::OnUpdateIndicators() {
    // Current asks the display source first and falls back to the keys seen pressed.
    const CLockKeys keys = m_pLockKeys->Current();
    m_pCaps->setText(keys.bCaps ? QStringLiteral("CAP") : QString());
    m_pNum->setText(keys.bNum ? QStringLiteral("NUM") : QString());
    m_pScrl->setText(keys.bScroll ? QStringLiteral("SCRL") : QString());
}

void CMainFrame::SetLockKeySource(std::unique_ptr<ILockKeySource> pSource) {
    // The old state and the application filter it installed go first, so only one lock-key filter
    // is installed.
    delete m_pLockKeys;
    m_pLockKeys = new CLockKeyState(std::move(pSource), this);
    OnUpdateIndicators();
}

void CMainFrame::ShowCommandNotice(unsigned nID, const QString& strReason) {
    qCDebug(lcApp) << "command" << nID << "not carried out now:" << strReason;
    // The prompt is used unless the action has text. Text is cleaned to its plain caption:
    // "&Latency Test...\tCtrl+L" becomes "Latency Test".
    QString strCommand = CommandPrompt(nID);
    if (QAction* pAction = GetCommandAction(nID); pAction && !pAction->text().isEmpty())
        strCommand = pAction->text()
                         .remove(QLatin1Char('&'))
                         .section(QLatin1Char('\t'), 0, 0)
                         .remove(QStringLiteral("..."));
    statusBar()->showMessage(strCommand + QStringLiteral(": ") + strReason);
}

// Runs on every pacer state change; a path already at the top of the list is not added again.
void CMainFrame::RememberTestFile() {
    if (!m_pView->State().m_bFileLoaded)
        return;
    CRecentFileList recent(m_pHost->GetProfile(), g_strRecentTestFiles);
    const QString strPath = QFileInfo(m_pView->State().m_strFilePath).absoluteFilePath();
    if (recent.GetPaths().value(0) != strPath)
        recent.Add(strPath);
}

// Rebuilt each time from the last test command, the current limits and any TCP choice a profile
// made.
QString CMainFrame::RepeatCommandLine() {
    return CliCommandLine(
        DescribeWindowRun(*m_pView, *m_pHost, m_nLastTest, m_pVerdict->Limits(), m_bProfileTcp));
}

void CMainFrame::OnCopyCommandLine() {
    const QString strCommand = RepeatCommandLine();
    QGuiApplication::clipboard()->setText(strCommand);
    statusBar()->showMessage(tr("Copied: %1").arg(strCommand));
}

void CMainFrame::OnLatencyTest() {
    m_pLatency->OnLatencyTest();
}

void CMainFrame::OnSizeSweep() {
    m_pSweep->OnSizeSweep();
}

void CMainFrame::ConnectSweep() {
    // While a sweep runs, the verdict counts all its tests as one.
    connect(m_pSweep, &CSweepCommand::Started, this, [this] { m_pVerdict->SetSpanning(true); });
    connect(m_pSweep, &CSweepCommand::Refused, this,
            [this](const QString& strReason) { ShowCommandNotice(ID_SIZE_SWEEP, strReason); });
    connect(m_pSweep, &CSweepCommand::StateChanged, this, [this] {
        RefreshCommandUI();
        if (m_pSweep->IsRunning())
            statusBar()->showMessage(m_pSweep->StatusText());
    });
    connect(m_pSweep, &CSweepCommand::Finished, this, [this](const QString& strEnding) {
        m_pVerdict->SetSpanning(false);
        // The user's file is back in the view, which tells of no command for it.
        m_pPanes->Refresh();
        statusBar()->showMessage(strEnding.isEmpty() ? tr("Size sweep ended")
                                                     : tr("Size sweep %1").arg(strEnding));
    });
    CSessionRecorder& recorder = m_pResults->Recorder();
    connect(m_pSweep, &CSweepCommand::Started, &recorder, &CSessionRecorder::BeginSweep);
    connect(m_pSweep, &CSweepCommand::RowAdded, &recorder, &CSessionRecorder::AddSweepRow);
    connect(m_pSweep, &CSweepCommand::Finished, &recorder, &CSessionRecorder::EndSweep);
}

void CMainFrame::OnLimits() {
    // Limits are read again only when the dialog returns true.
    if (RunLimitsDlg(this, m_pHost->GetProfile()))
        m_pVerdict->Reload();
}

void CMainFrame::OnAdvancedSettings() {
    m_pAdvanced->OnAdvancedSettings(this);
}

void CMainFrame::OnNextPane() {
    // Moves focus to the results tabs when they are visible and not already focused, otherwise to
    // the log.
    if (m_pResults->isVisible() && !m_pResults->isAncestorOf(QApplication::focusWidget()))
        m_pResults->FocusTabs();
    else
        m_pForm->LogEdit().setFocus(Qt::ShortcutFocusReason);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* pEvent) {
    // Entering is judged exactly as moving is.
    dragMoveEvent(pEvent);
}

void CMainFrame::dragMoveEvent(QDragMoveEvent* pEvent) {
    // Accepted only for a single local file while File Open is enabled.
    if (!DroppedFile(pEvent->mimeData()).isEmpty() && IsCommandEnabled(ID_FILE_OPEN))
        pEvent->acceptProposedAction();
    else
        pEvent->ignore();
}

// Installed on the log's viewport: drag events go to the window's own handlers, and returning true
// keeps each of them from the log.
bool CMainFrame::eventFilter(QObject* pWatched, QEvent* pEvent) {
    switch (pEvent->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
        dragMoveEvent(static_cast<QDragMoveEvent*>(pEvent));
        return true;
    case QEvent::DragLeave:
        return true;
    case QEvent::Drop:
        dropEvent(static_cast<QDropEvent*>(pEvent));
        return true;
    default:
        return QMainWindow::eventFilter(pWatched, pEvent);
    }
}

void CMainFrame::dropEvent(QDropEvent* pEvent) {
    const QString strPath = DroppedFile(pEvent->mimeData());
    if (strPath.isEmpty())
        return;
    // The drop is accepted before loading, whatever the load then does.
    pEvent->acceptProposedAction();
    LoadTestFile(strPath);
}

void CMainFrame::LoadTestFile(const QString& strPath) {
    // A sweep that holds File Open refuses the drop or recent file with its reason; otherwise the
    // view loads it.
    if (m_pSweep->Holds(ID_FILE_OPEN)) {
        ShowCommandNotice(ID_FILE_OPEN, m_pSweep->WhyUnavailable());
        return;
    }
    m_pView->LoadFile(strPath);
}

void CMainFrame::OnFileNew() {
    m_doc.OnNewDocument();
    InitialUpdate();
}

bool CMainFrame::OpenDocument(const QString& strPath) {
    // On failure a box is shown and the path is not added to the recent files.
    if (!m_doc.OnOpenDocument(strPath)) {
        m_pHost->MessageBox(tr("Failed to open document."));
        return false;
    }
    m_recentFiles.Add(strPath);
    InitialUpdate();
    return true;
}

// Fitted first, then the view is updated, then the title and enabled states follow the new
// document.
void CMainFrame::InitialUpdate() {
    FitToForm();
    m_pView->OnInitialUpdate();
    setWindowTitle(m_doc.GetFrameTitle());
    RefreshCommandUI();
}

void CMainFrame::FitToForm() {
    // The frame takes the form's size; once shown it only shrinks, and the form scrolls.
    const QSize bars = sizeHint() - m_pFormScroll->sizeHint();
    QSize fitted = bars + m_pForm->sizeHint();
    // Wide enough for every status pane's usual text where the screen has the room; on a
    // smaller screen, or a larger scale, the panes elide and the form scrolls.
    // (The bar lays itself out only once shown, so its panes are summed here.)
    int nPanes = 0;
    // Every label directly in the status bar adds its hint width plus 8 pixels.
    for (QLabel* pPane : statusBar()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        nPanes += pPane->sizeHint().width() + 8;
    fitted.setWidth(std::max(fitted.width(), nPanes));
    if (const QScreen* pScreen = screen()) {
        // The title bar and borders the window manager adds are not in the frame's size.
        const QSize decoration = frameGeometry().size() - geometry().size();
        const QSize room = pScreen->availableGeometry().size() -
                           decoration.expandedTo(QSize(g_nDecorationGuess, 4 * g_nDecorationGuess));
        fitted = fitted.boundedTo(room);
    }
    // A shown window only ever shrinks here; a hidden one takes the fitted size.
    resize(isVisible() ? size().boundedTo(fitted) : fitted);
}

void CMainFrame::OnFileSave() {
    QString strPath = m_doc.GetPathName();
    // An untitled document asks for a path; a cancelled dialog leaves the path empty and the save
    // is dropped.
    if (strPath.isEmpty())
        strPath = QFileDialog::getSaveFileName(this, QString(), m_doc.GetTitle());
    if (strPath.isEmpty())
        return;
    if (!m_doc.OnSaveDocument(strPath)) {
        m_pHost->MessageBox(tr("Failed to save document."));
        return;
    }
    // Only a successful save is added to the recent files.
    m_recentFiles.Add(strPath);
    setWindowTitle(m_doc.GetFrameTitle());
}

void CMainFrame::OnFilePrint() {
    // The form's controls are not printed: the job is one empty page.
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The painter is opened and closed at once, which sends the one empty page.
    QPainter painter;
    if (painter.begin(&printer))
        painter.end();
}

void CMainFrame::OnAppAbout() {
    CAboutDlg dialog(this);
    dialog.exec();
}

void CMainFrame::OnAppExit() {
    close();
}

void CMainFrame::OnKeyWithoutHandler() {
    // The key is taken by the frame so it never reaches the log; nothing else happens.
}

void CMainFrame::closeEvent(QCloseEvent* pEvent) {
    // The window goes first; the view's destruction then takes its pause.
    hide();
    m_pView->OnDestroy();
    pEvent->accept();
}
