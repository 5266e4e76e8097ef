#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QTemporaryDir;
class CThreadedEchoDevice;
class CMainFrame;
class CProfile;

// The application: opens the settings store, carries out the command line, and makes and
// shows the main window.
class CZentapApp {
public:
    // The user's own settings store; or, for the tests, a store in the given ini file.
    explicit CZentapApp(const QString& strIniPath = QString());
    ~CZentapApp();

    // Start-up with the arguments after the program name. False when the application is to
    // end; the reason has then been shown.
    bool InitInstance(const QStringList& args);

    CProfile& GetProfile() { return *m_pProfile; }
    CMainFrame* GetMainFrame() const { return m_pFrame.get(); }
    CThreadedEchoDevice* GetEchoDevice() const { return m_pEchoDevice.get(); }

private:
    // Starts the built-in echo device and proposes it as the peer, in a store of its own.
    bool StartDemo();
    bool Unregister();

    std::unique_ptr<CProfile> m_pProfile;
    std::unique_ptr<QTemporaryDir> m_pDemoDir;
    std::unique_ptr<CThreadedEchoDevice> m_pEchoDevice;
    std::unique_ptr<CMainFrame> m_pFrame;
};
