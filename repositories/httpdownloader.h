#pragma once

#include <repositories/filedownloader.h>

#include <QtNetwork/QNetworkInformation>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QSslError>

class QAuthenticator;

namespace NyUpdater {

// Downloads one URL over http or https into the result file. Follows
// redirects itself (http and https only, never from https to http, at most
// ten hops, loops refused), asks for credentials when a server wants them,
// asks about certificate errors, and continues a stalled transfer with a
// range request. The downloaders of a thread share one network access
// manager (one HTTP thread, reused connections); one that ignores certificate
// errors uses a manager of its own.
class HttpDownloader : public FileDownloader
{
    Q_OBJECT
    Q_DISABLE_COPY(HttpDownloader)

public:
    explicit HttpDownloader(QObject *parent = nullptr);
    ~HttpDownloader() override;

    bool canFetch() const override;
    bool hasDownloadedFile() const override;
    QString resultFileName() const override;
    void setResultFileName(const QString &fileName) override;
    HttpDownloader *duplicate(QObject *parent) const override;

    // Time without progress after which the transfer is continued with a
    // range request (30 seconds by default).
    int stallTimeout() const;
    void setStallTimeout(int milliseconds);

    static constexpr int MaxRedirects = 10;
    // Range requests (and fresh starts) per download before it fails.
    static constexpr int MaxResumeAttempts = 10;

public Q_SLOTS:
    void cancelDownload() override;

protected:
    void timerEvent(QTimerEvent *event) override;
    void handleFailure() override;
    void handleSuccess() override;

private Q_SLOTS:
    void doDownload() override;
    void httpReadyRead();
    void httpReadProgress(qint64 done, qint64 total);
    void httpError(QNetworkReply::NetworkError error);
    void httpDone(bool error);
    void httpReqFinished();
    void onAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator);
    void onReachabilityChanged(QNetworkInformation::Reachability newReachability);
    void onSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);

private:
    class Private;
    Private *const d;
};

} // namespace NyUpdater
