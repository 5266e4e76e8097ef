#pragma once

#include "app/recent_file_list.h"
#include "app/zentap_doc.h"
#include "view/run_profile.h"

#include <QMainWindow>
#include <QPointer>
#include <map>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QScrollArea;
class CAdvancedSettings;
struct CWindowRun;
struct CWindowSetup;
class CLatencyCommand;
class CLimitsVerdict;
class CLockKeyState;
class CStatusMessage;
class CStatusPanes;
class CStatusProgress;
class ILockKeySource;
class CProfile;
class CProbeWindow;
class CRefreshPacer;
class CResultsPanel;
class CSweepCommand;
class CWidgetHost;
class CZentapForm;
class CZentapView;

// The main window: menu, toolbar and status bar around the view's form. Every command
// carries its id; the view runs the ones it handles, the frame the rest (new, save, print,
// about, exit), and a command that nobody handles is greyed.
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(CProfile& profile, QWidget* pParent = nullptr);
    ~CMainFrame() override;

    // The documents of start-up: a new one, or the named file opened for reading (false
    // after the failure has been shown). Both end in the view's initial update.
    void OnFileNew();
    bool OpenDocument(const QString& strPath);

    CZentapView& GetView() { return *m_pView; }
    CWidgetHost& GetHost() { return *m_pHost; }
    CZentapForm& GetForm() { return *m_pForm; }
    const CRecentFileList& GetRecentFiles() const { return m_recentFiles; }
    // The action of a menu item, toolbar button or key; null when the frame has none.
    QAction* GetCommandAction(unsigned nID) const;
    CStatusPanes& GetStatusPanes() { return *m_pPanes; }
    CStatusMessage& GetStatusMessage() { return *m_pMessage; }
    CStatusProgress& GetStatusProgress() { return *m_pProgress; }
    CResultsPanel& GetResultsPanel() { return *m_pResults; }
    CLatencyCommand& GetLatency() { return *m_pLatency; }
    CSweepCommand& GetSweep() { return *m_pSweep; }
    // The probe window opened last; null before Test > Probe Device...
    CProbeWindow* GetProbeWindow() const;
    CLimitsVerdict& GetLimitsVerdict() { return *m_pVerdict; }
    CAdvancedSettings& GetAdvanced() { return *m_pAdvanced; }
    // Where the lock lights are read from; the display server's unless replaced.
    void SetLockKeySource(std::unique_ptr<ILockKeySource> pSource);
    void OnUpdateIndicators();
    // The zentap-cli command that repeats the current test, as Copy as Command Line puts it.
    QString RepeatCommandLine();
    // File > Open Profile and Save Profile once the file is chosen; false after the failure
    // has been shown.
    bool OpenProfile(const QString& strPath);
    bool SaveProfile(const QString& strPath);
    // Loads the file as File > Open loads it, with its checks and messages, and no dialog:
    // a file dropped, chosen from the recent ones or named by a profile.
    void LoadTestFile(const QString& strPath);

protected:
    void closeEvent(QCloseEvent* pEvent) override;
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void dragMoveEvent(QDragMoveEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;

private:
    using FrameHandler = void (CMainFrame::*)();
    static FrameHandler FindFrameHandler(unsigned nID);

    void CreateMenus();
    // File > Recent Files: the test files and profiles opened last, to open again.
    QMenu* CreateRecentMenu(const QString& strCaption);
    void CreateToolBar();
    // The toolbar's images, readable on the palette's toolbar.
    void SetToolBarIcons();
    void ConnectResultsToLimits();
    void CreateStatusBar();
    QLabel* AddIndicator(const QString& strText);
    void CreateAccelerators();
    QAction* CommandAction(unsigned nID);

    void OnCommand(unsigned nID);
    bool IsCommandEnabled(unsigned nID) const;
    void RefreshCommandUI();
    void InitialUpdate();
    void FitToForm();
    void ShowCommandNotice(unsigned nID, const QString& strReason);
    void RememberTestFile();
    void OnCopyCommandLine();
    void OnFileOpenProfile();
    void OnFileSaveProfile();
    // Parts of an opened profile the window takes: the dialogs' proposals and the settings.
    void StorePeer(const CWindowRun& run);
    void StoreKnobs(unsigned nKnobs, const QList<QPair<QString, QString>>& knobs);
    void OpenFileTestSetup(const CWindowSetup& setup);
    // The profile Save Profile writes: the test chosen last, as the window would repeat it.
    CRunProfile DescribeProfile();
    void OnLatencyTest();
    void OnLimits();
    void OnAdvancedSettings();
    // F6 and Shift+F6: with the results panel shown there are two panes, and the keyboard goes
    // between the log, which keeps Tab for itself, and the panel; alone, the log keeps it.
    void OnNextPane();
    void OnSizeSweep();
    // Test > Probe Device...: asks the peers, then probes beside the window.
    void OnProbeDevice();
    // The sweep's start and end: the status bar says so, the results panel keeps its rows.
    void ConnectSweep();

    void OnAppAbout();
    void OnAppExit();
    void OnFileSave();
    void OnFilePrint();
    void OnKeyWithoutHandler();

    CZentapDoc m_doc;
    CRecentFileList m_recentFiles;
    QScrollArea* m_pFormScroll;
    CZentapForm* m_pForm;
    std::unique_ptr<CWidgetHost> m_pHost;
    std::unique_ptr<CZentapView> m_pView;
    std::map<unsigned, QAction*> m_actions;
    QLabel* m_pCaps = nullptr;
    QLabel* m_pNum = nullptr;
    QLabel* m_pScrl = nullptr;
    CLockKeyState* m_pLockKeys = nullptr;
    CRefreshPacer* m_pPacer = nullptr; // the view's state changes, at the pace the window redraws
    CStatusPanes* m_pPanes = nullptr;
    CStatusMessage* m_pMessage = nullptr;
    CStatusProgress* m_pProgress = nullptr;
    unsigned m_nLastTest = 0;          // the test command given last, for the command line
    CRunProfile m_carriedProfile;      // the opened profile's keys the window has no field for
    std::optional<bool> m_bProfileTcp; // the opened profile's transport, until a test is chosen
    unsigned m_nProfileTest = 0;       // what Save Profile writes: a file test, latency or sweep
    CResultsPanel* m_pResults = nullptr;
    CLatencyCommand* m_pLatency = nullptr;
    CSweepCommand* m_pSweep = nullptr;
    CLimitsVerdict* m_pVerdict = nullptr;
    CAdvancedSettings* m_pAdvanced = nullptr;
    QPointer<CProbeWindow> m_pProbe;
};
