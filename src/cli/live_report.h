#pragma once

#include "cli/round_slicer.h"
#include "cli/run_plan.h"
#include "view/report_file.h"

#include <QJsonObject>
#include <QObject>
#include <memory>

class CConsoleOutput;
class CRunSession;
struct CSessionResult;
struct CRoundEntry;

// What a test run shows while it runs, besides its log: a JSON object per event on stdout,
// interval reports of the round in flight, and the CSV table.
class CLiveReport : public QObject {
    Q_OBJECT
public:
    CLiveReport(const CRunPlan& plan, CConsoleOutput& out, const CRunSession& session,
                QObject* pParent = nullptr);

    // Opens the CSV table and tells the run has started; the reason when the table cannot be
    // written.
    QString Begin();
    // Ends the CSV table; why it lost rows or could not be kept, if it did.
    QString CloseCsv();
    // The summary (of a run that began) and the end, once its result is known.
    void End(const CSessionResult& result);

private:
    void OnStateChanged();
    void OnRoundRecorded(const CRoundEntry& round);
    void OnSliced(const CRoundInterval& interval);
    void Emit(const char* pszType, QJsonObject json);
    void WriteCsv(const QString& strRows);

    const CRunPlan& m_plan;
    CConsoleOutput& m_out;
    const CRunSession& m_session;
    std::unique_ptr<CRoundSlicer> m_pSlicer;
    CReportFile m_csv;
    bool m_bStarted = false;
};
