// File > Open Profile and Save Profile: the window's test setup as a file zentap-cli runs.
#include "app/main_frame.h"

#include "app/advanced_settings.h"
#include "app/app_resource.h"
#include "app/command_table.h"
#include "app/limits_verdict.h"
#include "app/recent_file_list.h"
#include "app/widget_host.h"
#include "app/window_profile.h"
#include "dialogs/dialog_settings.h"
#include "dialogs/limits_dlg.h"
#include "engine/payload.h"
#include "engine/zentap_view.h"

#include <QFile>
#include <QFileDialog>
#include <QStatusBar>

namespace {
// Both file dialogs use this filter; its second entry lets a profile with any extension be picked.
const QString kProfileFilter = QStringLiteral("Zentap profiles (*.json);;All files (*)");
} // namespace

void CMainFrame::OnFileOpenProfile() {
    const QString strPath =
        QFileDialog::getOpenFileName(this, tr("Open Profile"), QString(), kProfileFilter);
    // The dialog returns an empty path on cancel, and then nothing is opened.
    if (!strPath.isEmpty())
        OpenProfile(strPath);
}

void CMainFrame::OnFileSaveProfile() {
    const QString strPath =
        QFileDialog::getSaveFileName(this, tr("Save Profile"), QString(), kProfileFilter);
    if (!strPath.isEmpty())
        SaveProfile(strPath);
}

bool CMainFrame::OpenProfile(const QString& strPath) {
    QString strError;
    // strError keeps the first failure. A failed read leaves profile empty, so setup is empty too
    // and the message shows the read's reason. If the setup cannot be built, the message shows
    // that reason instead.
    const std::optional<CRunProfile> profile = ReadTestProfile(strPath, strError);
    const std::optional<CWindowSetup> setup =
        profile ? WindowSetupOf(*profile, strError) : std::nullopt;
    // All or nothing: a file that cannot be loaded refuses the profile before any of it is
    // taken, and the file loaded now stays.
    if (setup && !setup->run.strFile.isEmpty()) {
        QFile file(setup->run.strFile);
        // Only the answer is used here; the window loads the file later, through LoadTestFile in
        // OpenFileTestSetup, once the profile is accepted. While File > Open is disabled the
        // profile is refused with the text below.
        strError = IsCommandEnabled(ID_FILE_OPEN)
                       ? OpenTestFile(file)
                       : tr("The profile names a test file, and no file can be opened while a "
                            "test runs; stop it first.");
    }
    if (!setup || !strError.isEmpty()) {
        m_pHost->MessageBox(strError, MB_OK | MB_ICONSTOP);
        return false;
    }
    // The dialogs propose what the profile names, as if the user had typed it last.
    const CWindowRun& run = setup->run;
    CProfile& store = m_pHost->GetProfile();
    // The profile's test decides what is stored. Latency stores only its dialog's data. A sweep
    // stores its dialog's data, its peer and its transport. Any other value is handled as a file
    // test. Only the file test sets m_nLastTest, so after a latency or sweep profile the command
    // line still repeats the earlier test.
    m_nProfileTest = setup->nLastTest;
    m_carriedProfile = setup->carried;
    StoreKnobs(setup->nKnobs, run.knobs);
    if (m_nProfileTest == ID_LATENCY_TEST) {
        StoreLatencyDlgData(store, setup->latency);
    } else if (m_nProfileTest == ID_SIZE_SWEEP) {
        StoreSweepDlgData(store, setup->sweep, setup->strSizes);
        StorePeer(run);
        m_bProfileTcp = run.bTcp;
    } else {
        OpenFileTestSetup(*setup);
    }
    // This is reached only when the whole profile was taken, so a refused profile never enters the
    // recent list.
    CRecentFileList(store, g_strRecentProfiles).Add(strPath);
    statusBar()->showMessage(tr("Profile opened: %1").arg(strPath));
    return true;
}

void CMainFrame::StorePeer(const CWindowRun& run) {
    CProfile& store = m_pHost->GetProfile();
    // A listening TCP side wins over a peer host. A run of either transport with an empty host
    // stores nothing, so the earlier destination stays. Only a TCP peer is also remembered by the
    // host.
    if (run.bTcp && run.bListen) {
        m_pHost->RememberTcpListen(unsigned(run.nListenPort));
    } else if (run.bTcp && !run.strPeerHost.isEmpty()) {
        store.WriteProfileString(g_strSection, g_strTcpDestIp, run.strPeerHost);
        store.WriteProfileInt(g_strSection, g_strTcpDestPort, unsigned(run.nPeerPort));
        m_pHost->RememberTcpPeer(CPeerDlgData{true, run.strPeerHost, unsigned(run.nPeerPort)});
    } else if (!run.bTcp && !run.strPeerHost.isEmpty()) {
        store.WriteProfileString(g_strSection, g_strUdpDestIp, run.strPeerHost);
        store.WriteProfileInt(g_strSection, g_strUdpDestPortPeer, unsigned(run.nPeerPort));
    }
}

void CMainFrame::StoreKnobs(unsigned nKnobs, const QList<QPair<QString, QString>>& knobs) {
    // The settings its test takes are the profile's, unset when it names none; the others
    // stay as they were.
    CProfile& store = m_pHost->GetProfile();
    // Worked case: the test's knobs are A and B, and the profile names only A=5. Then B is removed
    // and A becomes 5, while settings outside KnobNames(nKnobs) keep their values.
    CAdvancedDlgData advanced = LoadAdvanced(store);
    for (const QString& strName : KnobNames(nKnobs))
        advanced.remove(strName);
    for (const auto& [strName, strValue] : knobs)
        advanced.insert(strName, strValue);
    StoreAdvanced(store, advanced);
    // Reloaded so the advanced settings show what was just stored.
    m_pAdvanced->Reload();
}

void CMainFrame::OpenFileTestSetup(const CWindowSetup& setup) {
    const CWindowRun& run = setup.run;
    CProfile& store = m_pHost->GetProfile();
    StorePeer(run);
    if (!run.bTcp)
        m_pHost->RememberUdpPort(unsigned(run.nUdpLocalPort));
    m_pHost->RememberTestCount(run.nRounds);
    m_nLastTest = setup.nLastTest;
    m_bProfileTcp = run.bTcp;
    // The file test's limits are the window's own; the others ride along in the carried keys.
    CLimitsDlgData limits = LoadLimits(store);
    // A limit the profile leaves out becomes 0; the mismatch count is taken as it stands.
    limits.dMinEchoMbps = run.limits.dMinEchoMbps.value_or(0);
    limits.dMinSendMbps = run.limits.dMinSendMbps.value_or(0);
    limits.dMinRoundTripMbps = run.limits.dMinRoundTripMbps.value_or(0);
    limits.nMaxMismatches = unsigned(run.limits.nMaxMismatches);
    StoreLimits(store, limits);
    m_pVerdict->Reload();
    // The file is loaded last, after the peer, rounds and limits are stored.
    if (!run.strFile.isEmpty())
        LoadTestFile(run.strFile);
}

CRunProfile CMainFrame::DescribeProfile() {
    CProfile& store = m_pHost->GetProfile();
    // A latency profile uses the stored dialog data and the advanced arguments for that dialog's
    // transport. Every branch passes the carried keys, so keys the window has no field for survive
    // a save.
    if (m_nProfileTest == ID_LATENCY_TEST) {
        const CLatencyDlgData latency = StoredLatencyDlgData(store);
        return LatencyProfile(latency, AdvancedArguments(LoadAdvanced(store), latency.bTcp),
                              m_carriedProfile);
    }
    // A sweep runs on the link that is up, of either transport.
    const bool bSweep = m_nProfileTest == ID_SIZE_SWEEP;
    // A sweep passes 0 rather than the last file test. m_bProfileTcp still holds the opened
    // profile's transport if no test has been chosen since.
    const CWindowRun run = DescribeWindowRun(*m_pView, *m_pHost, bSweep ? 0 : m_nLastTest,
                                             m_pVerdict->Limits(), m_bProfileTcp);
    if (!bSweep)
        return WindowProfile(run, m_carriedProfile);
    QString strSizes;
    const CSweepDlgData sweep = StoredSweepDlgData(store, strSizes);
    return SweepProfile(run, sweep, strSizes, m_carriedProfile);
}

bool CMainFrame::SaveProfile(const QString& strPath) {
    const CRunProfile profile = DescribeProfile();
    if (const QString strWhy = WriteTestProfile(strPath, profile); !strWhy.isEmpty()) {
        // The message names both the path and the writer's reason. The recent list and the status
        // bar change only on success.
        m_pHost->MessageBox(tr("Cannot save the profile %1: %2").arg(strPath, strWhy),
                            MB_OK | MB_ICONSTOP);
        return false;
    }
    CRecentFileList(m_pHost->GetProfile(), g_strRecentProfiles).Add(strPath);
    statusBar()->showMessage(tr("Profile saved: %1").arg(strPath));
    return true;
}
