#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>
#include <memory>

// A private X display with a real window manager, for what only a window manager decides
// (which window gets the keyboard). Started before the application, so Qt connects to it;
// where a tool is missing it is not started, and Missing() names what to install.
class CX11Session {
public:
    CX11Session() {
        for (const char* szTool : {"Xvfb", "openbox", "xdotool", "xmessage", "xprop"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(szTool)).isEmpty())
                m_missing << QString::fromLatin1(szTool);
        }
        if (m_missing.isEmpty())
            Start();
    }

    ~CX11Session() {
        for (QProcess* pProcess : {m_pWindowManager.get(), m_pServer.get()}) {
            if (pProcess && pProcess->state() != QProcess::NotRunning) {
                pProcess->terminate();
                pProcess->waitForFinished(5000);
            }
        }
    }

    bool IsUp() const { return m_strError.isEmpty() && m_missing.isEmpty(); }
    // Why there is no session: the tools missing, or what failed.
    QString WhyNot() const {
        if (!m_missing.isEmpty())
            return QStringLiteral("needs %1 (Debian: xvfb, openbox, xdotool, x11-utils)")
                .arg(m_missing.join(QStringLiteral(", ")));
        return m_strError;
    }

    // Runs an X tool on the display; its standard output, trimmed.
    static QString Run(const QString& strTool, const QStringList& args) {
        QProcess process;
        process.start(strTool, args);
        // Generous: a loaded machine (a sanitizer build beside others) starts clients slowly.
        process.waitForFinished(60000);
        return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    }

private:
    void Start() {
        // The server picks a free display and writes its number, so parallel runs never meet.
        m_pServer = std::make_unique<QProcess>();
        m_pServer->start(QStringLiteral("Xvfb"),
                         {QStringLiteral("-displayfd"), QStringLiteral("1"),
                          QStringLiteral("-screen"), QStringLiteral("0"),
                          QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp")});
        if (!m_pServer->waitForReadyRead(20000)) {
            m_strError = QStringLiteral("Xvfb did not start: %1").arg(m_pServer->errorString());
            return;
        }
        const QString strDisplay =
            QLatin1Char(':') + QString::fromLatin1(m_pServer->readLine()).trimmed();
        qputenv("DISPLAY", strDisplay.toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
        // No session bus: one autolaunched for the private display would outlive the test.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zentap-test-bus");
        m_pWindowManager = std::make_unique<QProcess>();
        m_pWindowManager->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        // The manager is up once it names itself on the root window.
        for (int i = 0; i < 200; ++i) {
            const QString strCheck =
                Run(QStringLiteral("xprop"),
                    {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            if (strCheck.contains(QLatin1String("window id")))
                return;
            QThread::msleep(50);
        }
        m_strError = QStringLiteral("openbox did not take the display %1").arg(strDisplay);
    }

    QStringList m_missing;
    QString m_strError;
    std::unique_ptr<QProcess> m_pServer;
    std::unique_ptr<QProcess> m_pWindowManager;
};
