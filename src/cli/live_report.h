#pragma once

#include "cli/round_slicer.h"
#include "cli/test_plan.h"

#include <QFile>
#include <QJsonObject>
#include <QObject>
#include <memory>

class CConsoleOutput;
class CTestSession;
struct CSessionResult;
struct CRoundEntry;

// What a test run shows while it runs, besides its log: a JSON object per event on stdout,
// interval reports of the round in flight, and the CSV table.
class CLiveReport : public QObject {
    Q_OBJECT
public:
    CLiveReport(const CTestPlan& plan, CConsoleOutput& out, const CTestSession& session,
                QObject* pParent = nullptr);

    // Opens the CSV table and tells the run has started; the reason when the table cannot be
    // written.
    QString Begin();
    // The summary and the end of the run, once its result is known.
    void End(const CSessionResult& result);
    // Why the CSV table lost rows, if it did.
    const QString& CsvError() const { return m_strCsvError; }

private:
    void OnStateChanged();
    void OnRoundRecorded(const CRoundEntry& round);
    void OnSliced(const CRoundInterval& interval);
    void Emit(const char* pszType, QJsonObject json);
    void WriteCsv(const QString& strRows);

    const CTestPlan& m_plan;
    CConsoleOutput& m_out;
    const CTestSession& m_session;
    std::unique_ptr<CRoundSlicer> m_pSlicer;
    QFile m_csv;
    QString m_strCsvError;
};
