#pragma once

#include "cli/console_output.h"
#include "cli/run_session.h"
#include "echo/threaded_echo_device.h"

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QTemporaryDir>
#include <memory>

// The demo: the built-in echo device on free loopback ports, a generated test file, and
// every test run against them one after the other.
class CDemoRun : public QObject {
    Q_OBJECT
public:
    CDemoRun(const CRunPlan& options, CConsoleOutput& out, CProfile& profile);

    // Makes the file and starts the device; false (reason printed) when either fails.
    bool Prepare();
    void Start() { StartNext(); }
    void Interrupt();
    int ExitCode() const { return m_nExitCode; }
    QJsonObject ToJson() const;

Q_SIGNALS:
    void Finished();

private:
    bool Refuse(const QString& strReason);
    bool WriteTestFile();
    void StartNext();
    void OnSessionFinished();
    static QString Heading(const CRunPlan& plan);

    CRunPlan m_options;
    CConsoleOutput& m_out;
    CProfile& m_profile;
    QTemporaryDir m_dir;
    CThreadedEchoDevice m_device;
    QList<CRunPlan> m_plans;
    std::unique_ptr<CRunSession> m_pSession;
    QJsonArray m_results;
    int m_nExitCode = 0;
    QString m_strIncomplete;
    QString m_strError;
    qsizetype m_nTestCount = 0;
    bool m_bInterrupted = false;
};
