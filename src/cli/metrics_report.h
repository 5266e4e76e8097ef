#pragma once

#include "cli/stream_options.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

class CConsoleOutput;
class CReportFile;
class QNetworkReply;

// A run's figures for Prometheus, kept fresh while it runs: written to --metrics-file and
// pushed to --push-gateway when it starts, every --metrics-interval and when it ends. A
// gateway that cannot be reached is told once (and in the JSON stream) and never changes the
// run or its verdict; the file is a report like any other.
class CMetricsReport : public QObject {
    Q_OBJECT
public:
    using FSnapshot = std::function<QByteArray()>;

    CMetricsReport(const CStreamOptions& stream, const QString& strRunName, CConsoleOutput& out,
                   FSnapshot snapshot, QObject* pParent = nullptr);
    ~CMetricsReport() override;

    // Writes the first snapshot and starts the interval; why the file cannot be written, if
    // it cannot, before the run depends on it.
    QString Begin();
    // The run's last snapshot, written and pushed; the push is waited for, up to its timeout.
    // Why the file could not be kept (also printed), if it could not.
    QString End(const QByteArray& text);

private:
    void Publish(const QByteArray& text);
    QString WriteFile(const QByteArray& text);
    QNetworkReply* Push(const QByteArray& text, bool bEnded);
    void OnPushed(QNetworkReply* pReply, bool bEnded);
    QString FileError(const QString& strWhy) const;

    CMetricsOptions m_options;
    bool m_bJsonStream;
    CConsoleOutput& m_out;
    FSnapshot m_snapshot;
    QUrl m_pushUrl;
    QTimer m_timer;
    std::unique_ptr<CReportFile> m_pNode; // a FIFO or a device: each snapshot follows the last
    QNetworkAccessManager m_net;
    QPointer<QNetworkReply> m_pReply; // the push under way
    bool m_bBegun = false;
    bool m_bFileFailTold = false;
    bool m_bPushFailTold = false;
};
