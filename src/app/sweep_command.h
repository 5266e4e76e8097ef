#pragma once

#include "engine/session_record.h"
#include "engine/sweep_driver.h"

#include <QList>
#include <QObject>
#include <memory>

class CLatencyCommand;
class CWidgetHost;
class CZentapView;
class QWidget;

// The window's size sweep: asks its sizes and rounds, then the sweep driver runs on the link
// that is up a series of rounds of counting bytes per size, through the view's own repeat
// test. The user's file, datagram size and pause between rounds are put back when it ends.
// While it runs the view's commands wait, and Stop ends it.
class CSweepCommand : public QObject, private CSweepSizeRunner {
    Q_OBJECT
public:
    CSweepCommand(QWidget& owner, CZentapView& view, CWidgetHost& host,
                  const CLatencyCommand& latency, QObject* pParent = nullptr);
    ~CSweepCommand() override;

    // Asks the sizes and starts, or says why it cannot (Refused).
    void OnSizeSweep();
    // Ends the sweep once the round in flight has ended; a second Stop ends that round too.
    void Stop();
    bool IsRunning() const { return m_driver.IsRunning(); }
    // What the status bar says while it runs; empty when it does not.
    QString StatusText() const;
    // Whether the running sweep holds back the window's command nID (greyed until it ends).
    bool Holds(unsigned nID) const;
    // Why a sweep cannot start now; empty when it can.
    QString WhyUnavailable() const;
    // Runs the sweep over these sizes, as the dialog's answer would, once WhyUnavailable() has
    // nothing against it.
    void Start(const QList<quint32>& sizes, quint32 nRounds);

Q_SIGNALS:
    void Refused(const QString& strReason);
    void Started(const CSweepEntry& sweep);
    void RowAdded(const CSweepRow& row);
    // strEnding: why it ended before its last size; empty when it ran them all.
    void Finished(const QString& strEnding);
    void StateChanged();

private:
    struct CSaved;

    QString RunSize(quint32 nSize) override;
    void StopSize(bool bNow) override;
    quint64 EchoedInSize() const override;

    bool IsTcpLinkUp() const;
    bool IsUdpLinkUp() const;
    QString LinkText(bool bTcp) const;
    QString Transport() const; // of the sweep running
    void OnSizeStarted(quint32 nSize, qsizetype nIndex, qsizetype nCount);
    void OnViewStateChanged();
    void EndSize();
    void Fail(const QString& strReason);
    void OnDriverFinished(const QString& strEnding);

    QWidget& m_owner;
    CZentapView& m_view;
    CWidgetHost& m_host;
    const CLatencyCommand& m_latency; // runs beside the view, which cannot tell of it
    CSweepDriver m_driver;
    bool m_bSizeRunning = false;                       // its rounds are on their way
    QString m_strError;                                // why it could not go on
    CSessionRecord m_size{CSessionRecord::kUnbounded}; // the rounds of the size in flight
    std::unique_ptr<CSaved> m_pSaved; // what the sweep lent the view and gives back
};
