#pragma once

#include <repositories/filetaskitem.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QFutureInterface>
#include <QtCore/QHash>
#include <QtCore/QMultiHash>
#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QSslError>

#include <memory>

class QAuthenticator;
class QFile;
class QNetworkProxy;

namespace NyUpdater {
class FileDownloaderProxyFactory;
}

namespace Ostra {

class FileTaskObserver;

// The network engine of the download task: one network access manager, one
// GET per item, all started at once; redirects followed here (http and https
// only, never from https to http, at most ten hops, loops refused), server
// credentials answered once from the item, a 1000 ms poll for cancellation.
// A transfer that receives nothing for the stall timeout starts again, at
// most MaxStallRetries times, and then fails with a message that says so.
// Lives and runs in the pool thread of the task.
class Downloader : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(Downloader)

public:
    static constexpr int MaxRedirects = 10;
    static constexpr int MaxStallRetries = 3;
    static constexpr int DefaultStallTimeout = 30000;

    // Milliseconds without data after which a transfer counts as stalled;
    // for every downloader of the process.
    static int stallTimeout();
    static void setStallTimeout(int milliseconds);

    Downloader();
    ~Downloader() override;

    void download(QFutureInterface<FileTaskResult> &fi, const QList<FileTaskItem> &items,
                  NyUpdater::FileDownloaderProxyFactory *networkProxyFactory);

Q_SIGNALS:
    void finished();

private Q_SLOTS:
    void doDownload();
    void onReadyRead();
    void onFinished(QNetworkReply *reply);
    void errorOccurred(QNetworkReply::NetworkError error);
    void onSslErrors(const QList<QSslError> &sslErrors);
    void onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void onAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator);
    void onProxyAuthenticationRequired(const QNetworkProxy &proxy, QAuthenticator *authenticator);
    void onTimeout();

private:
    struct Data {
        Data() = default;
        explicit Data(const FileTaskItem &fti);
        ~Data();
        Q_DISABLE_COPY(Data)

        FileTaskItem taskItem;
        std::unique_ptr<QFile> file;
        std::unique_ptr<FileTaskObserver> observer;
        QElapsedTimer sinceData; // restarted with every byte received
        int stallRetries = 0;
        bool stalled = false; // given up: the abort that follows is no error of its own
        QString error; // why an Updates.xml could not be downloaded
    };

    bool testCanceled();
    void finishRun();
    QNetworkReply *startDownload(const FileTaskItem &item);
    bool writeToFile(Data &data, const char *buffer, qint64 length);
    bool openTargetFile(Data &data);
    bool followRedirect(QNetworkReply *reply, Data &data, const QUrl &target);
    void checkStalls();
    QNetworkReply *replaceReply(QNetworkReply *reply, Data &data, const FileTaskItem &item);
    void reportNetworkError(Data *data, const QString &source, const QString &errorText);
    void reportException(const QException &exception);

    QFutureInterface<FileTaskResult> *m_futureInterface = nullptr;
    QTimer m_timer;
    int m_finished = 0;
    bool m_runFinished = false;
    QNetworkAccessManager m_nam;
    QList<FileTaskItem> m_items;
    QMultiHash<QNetworkReply *, QUrl> m_redirects;
    QHash<QNetworkReply *, Data *> m_downloads;
};

} // namespace Ostra
