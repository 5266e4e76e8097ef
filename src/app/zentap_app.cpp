/*
 * Sets the application up from its command line. It may first swap the settings store for one in a
 * temporary directory that a built-in echo device serves. It may instead wipe all settings and
 * end. Otherwise it builds the main window over the store and either opens the named document or
 * starts a new one. The store has to be settled before the frame is made, because the frame is
 * built from whatever m_pProfile holds at that moment.
 */
#include "app/zentap_app.h"

#include "app/command_line_info.h"
#include "app/main_frame.h"
#include "dialogs/message_box.h"
#include "echo/threaded_echo_device.h"
#include "view/profile.h"
#include "view/resource.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {
const QString g_strSection = QStringLiteral("Zentap");
const QString g_strLocalHost = QStringLiteral("127.0.0.1");
} // namespace

CZentapApp::CZentapApp(const QString& strIniPath)
    : m_pProfile(strIniPath.isEmpty() ? std::make_unique<CProfile>()
                                      : std::make_unique<CProfile>(strIniPath)) {}

CZentapApp::~CZentapApp() = default;

bool CZentapApp::InitInstance(const QStringList& args) {
    const CCommandLineInfo info = ParseCommandLine(args);
    // The demo starts before anything else so the frame made below reads the temporary store with
    // the echo device's ports; a failed start ends the application after its reason has been
    // shown.
    if (info.m_bDemo && !StartDemo())
        return false;
    if (info.m_nShellCommand == CCommandLineInfo::AppUnregister)
        return Unregister();

    // From here on m_pProfile is not replaced, since the frame was built over the store it points
    // to now.
    m_pFrame = std::make_unique<CMainFrame>(*m_pProfile);
    if (info.m_nShellCommand == CCommandLineInfo::FileOpen) {
        if (!m_pFrame->OpenDocument(info.m_strFileName))
            return false;
    } else {
        m_pFrame->OnFileNew();
    }
    m_pFrame->show();
    m_pFrame->setWindowTitle(QStringLiteral("Varnix Loopback Test Program."));
    return true;
}

bool CZentapApp::Unregister() {
    m_pProfile->RemoveAll();
    ShowZentapMessage(
        nullptr,
        QCoreApplication::translate("CZentapApp", "The settings of Zentap have been removed."),
        MB_OK);
    // The switch only removes the settings: the application ends without a window.
    return false;
}

bool CZentapApp::StartDemo() {
    m_pEchoDevice = std::make_unique<CThreadedEchoDevice>();
    m_pEchoDevice->Start();
    const quint16 nTcpPort = m_pEchoDevice->TcpPort();
    const quint16 nUdpPort = m_pEchoDevice->UdpPort();
    m_pDemoDir = std::make_unique<QTemporaryDir>();
    // Only the UDP port is tested against 0 as the sign that the echo device failed; when the
    // directory itself is invalid, its own error is shown rather than the device's.
    if (nUdpPort == 0 || !m_pDemoDir->isValid()) {
        const QString strError =
            m_pDemoDir->isValid() ? m_pEchoDevice->ErrorString() : m_pDemoDir->errorString();
        ShowZentapMessage(nullptr, strError, MB_OK);
        return false;
    }
    // This drops the store made in the constructor; the new ini file sits in the temporary
    // directory, which QTemporaryDir removes when m_pDemoDir is destroyed.
    m_pProfile = std::make_unique<CProfile>(m_pDemoDir->filePath(QStringLiteral("zentap.ini")));
    m_pProfile->WriteProfileString(g_strSection, QStringLiteral("TCP_DEST_IP"), g_strLocalHost);
    m_pProfile->WriteProfileInt(g_strSection, QStringLiteral("TCP_DEST_Port"), nTcpPort);
    m_pProfile->WriteProfileString(g_strSection, QStringLiteral("UDP_DEST_IP"), g_strLocalHost);
    m_pProfile->WriteProfileInt(g_strSection, QStringLiteral("UDP_DEST_Port"), nUdpPort);
    return true;
}
