#include "cli/metrics_report.h"

#include "cli/cli_log.h"
#include "cli/console_output.h"
#include "cli/json_stream.h"
#include "view/report_file.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonObject>
#include <QNetworkReply>

namespace {

// A push that takes longer is stuck: the next interval sends a fresher one anyway, and the
// end of a run waits no longer than this for its last.
constexpr int kPushTimeoutMs = 5000;

// The Pushgateway's grouping: job zentap, the run's name as its instance. Base64 carries any
// name, a slash included, through the path.
QUrl PushUrl(QUrl gateway, const QString& strRunName) {
    QString strPath = gateway.path();
    if (!strPath.endsWith(QLatin1Char('/')))
        strPath += QLatin1Char('/');
    strPath += QStringLiteral("metrics/job/zentap/instance@base64/") +
               QString::fromLatin1(strRunName.toUtf8().toBase64(QByteArray::Base64UrlEncoding |
                                                                QByteArray::OmitTrailingEquals));
    gateway.setPath(strPath);
    return gateway;
}

bool IsNode(const QString& strPath) {
    const QFileInfo info(strPath);
    return info.exists() && !info.isFile() && !info.isDir();
}

} // namespace

CMetricsReport::CMetricsReport(const CStreamOptions& stream, const QString& strRunName,
                               CConsoleOutput& out, FSnapshot snapshot, QObject* pParent)
    : QObject(pParent), m_options(stream.metrics), m_bJsonStream(stream.bJsonStream), m_out(out),
      m_snapshot(std::move(snapshot)) {
    if (!m_options.gateway.isEmpty())
        m_pushUrl = PushUrl(m_options.gateway, strRunName);
    m_timer.setInterval(int(m_options.dIntervalSec * 1000));
    connect(&m_timer, &QTimer::timeout, this, [this] { Publish(m_snapshot()); });
}

CMetricsReport::~CMetricsReport() = default;

QString CMetricsReport::Begin() {
    if (!m_options.IsWanted())
        return QString();
    const QByteArray text = m_snapshot();
    if (!m_options.strFile.isEmpty()) {
        if (IsNode(m_options.strFile)) {
            m_pNode = std::make_unique<CReportFile>(m_options.strFile);
            if (!m_pNode->Open())
                return FileError(m_pNode->Error());
        }
        if (const QString strWhy = WriteFile(text); !strWhy.isEmpty())
            return strWhy;
    }
    m_bBegun = true;
    if (!m_pushUrl.isEmpty())
        Push(text, false);
    m_timer.start();
    return QString();
}

QString CMetricsReport::End(const QByteArray& text) {
    m_timer.stop();
    if (!m_bBegun)
        return QString();
    m_bBegun = false;
    QString strWhy = m_options.strFile.isEmpty() ? QString() : WriteFile(text);
    if (m_pNode)
        strWhy = m_pNode->Close().isEmpty() ? strWhy : FileError(m_pNode->Error());
    if (!strWhy.isEmpty())
        m_out.Message(strWhy);
    if (m_pushUrl.isEmpty())
        return strWhy;
    // The last figures replace whatever push is still under way.
    if (m_pReply) {
        m_pReply->disconnect(this);
        m_pReply->abort();
        m_pReply->deleteLater();
    }
    QNetworkReply* pReply = Push(text, true);
    QEventLoop loop;
    connect(pReply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!pReply->isFinished())
        loop.exec();
    return strWhy;
}

void CMetricsReport::Publish(const QByteArray& text) {
    if (!m_options.strFile.isEmpty()) {
        // A file that failed now may take the next snapshot: only the last one decides.
        if (const QString strWhy = WriteFile(text); !strWhy.isEmpty() && !m_bFileFailTold) {
            m_bFileFailTold = true;
            m_out.Message(QStringLiteral("%1; trying again every %2 s")
                              .arg(strWhy)
                              .arg(m_options.dIntervalSec));
        }
    }
    // A push still under way holds the gateway: this one would only queue behind it.
    if (!m_pReply && !m_pushUrl.isEmpty())
        Push(text, false);
}

QString CMetricsReport::WriteFile(const QByteArray& text) {
    if (m_pNode)
        return m_pNode->Write(text) ? QString() : FileError(m_pNode->Error());
    const QString strWhy = WriteReportFile(m_options.strFile, text);
    return strWhy.isEmpty() ? QString() : FileError(strWhy);
}

QNetworkReply* CMetricsReport::Push(const QByteArray& text, bool bEnded) {
    QNetworkRequest request(m_pushUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8"));
    request.setTransferTimeout(kPushTimeoutMs);
    // PUT: the snapshot replaces every figure the run pushed before.
    m_pReply = m_net.put(request, text);
    connect(m_pReply, &QNetworkReply::finished, this,
            [this, pReply = m_pReply.data(), bEnded] { OnPushed(pReply, bEnded); });
    return m_pReply;
}

void CMetricsReport::OnPushed(QNetworkReply* pReply, bool bEnded) {
    pReply->deleteLater();
    const auto nError = pReply->error();
    qCDebug(lcCli) << "metrics pushed to" << m_pushUrl << "status"
                   << pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() << nError;
    if (nError == QNetworkReply::NoError || m_bPushFailTold)
        return;
    m_bPushFailTold = true;
    // Only the transfer timeout cancels a push that is still told.
    QString strWhy = nError == QNetworkReply::OperationCanceledError
                         ? QStringLiteral("no answer within %1 s").arg(kPushTimeoutMs / 1000)
                         : pReply->errorString();
    // A gateway that refuses the figures says why in its answer.
    if (const QByteArray answer = pReply->isOpen() ? pReply->readAll().trimmed() : QByteArray();
        !answer.isEmpty())
        strWhy += QStringLiteral(": ") + QString::fromUtf8(answer.left(200)).section('\n', 0, 0);
    const QString strGateway = m_options.gateway.toString();
    m_out.Message(QStringLiteral("cannot push metrics to %1: %2%3")
                      .arg(strGateway, strWhy,
                           bEnded ? QString()
                                  : QStringLiteral("; the run goes on and pushes again every %1 s")
                                        .arg(m_options.dIntervalSec)));
    if (m_bJsonStream)
        WriteStreamObject(
            m_out, "push",
            QJsonObject{{QStringLiteral("url"), strGateway}, {QStringLiteral("error"), strWhy}});
}

QString CMetricsReport::FileError(const QString& strWhy) const {
    return QStringLiteral("cannot write --metrics-file %1: %2").arg(m_options.strFile, strWhy);
}
