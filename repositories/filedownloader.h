#pragma once

#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtNetwork/QAuthenticator>

namespace NyUpdater {

class FileDownloaderProxyFactory;

// Base of the downloaders that fetch one file by URL. Holds what they share:
// the URL, a running SHA-1 of the received bytes with an optional expected
// checksum, the error text, credentials, a proxy factory, and the timer-driven
// speed, progress and status reports.
class FileDownloader : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(FileDownloader)
    Q_PROPERTY(bool autoRemoveDownloadedFile READ autoRemoveDownloadedFile WRITE setAutoRemoveDownloadedFile)
    Q_PROPERTY(QUrl url READ url WRITE setUrl)
    Q_PROPERTY(QString scheme READ scheme WRITE setScheme)

public:
    explicit FileDownloader(const QString &scheme, QObject *parent = nullptr);
    ~FileDownloader() override;

    QUrl url() const;
    void setUrl(const QUrl &url);

    QString scheme() const;
    void setScheme(const QString &scheme);

    bool autoRemoveDownloadedFile() const;
    void setAutoRemoveDownloadedFile(bool autoRemove);

    // Starts the transfer from the event loop and returns at once.
    void download();

    QString errorString() const;

    // Expected checksum as raw digest bytes; empty means no test.
    QByteArray checkSum() const;
    void setCheckSum(const QByteArray &checkSum);
    // Raw SHA-1 digest of the bytes received so far.
    QByteArray sha1Sum() const;

    bool followRedirects() const;
    void setFollowRedirects(bool follow);
    bool ignoreSslErrors() const;
    void setIgnoreSslErrors(bool ignore);

    // A new copy of the stored proxy factory, owned by the caller; null when none.
    FileDownloaderProxyFactory *proxyFactory() const;
    void setProxyFactory(FileDownloaderProxyFactory *factory);

    QAuthenticator authenticator() const;
    void setAuthenticator(const QAuthenticator &authenticator);

    qint64 bytesReceived() const;

    virtual bool canFetch() const = 0;
    virtual bool hasDownloadedFile() const = 0;
    virtual QString resultFileName() const = 0;
    virtual void setResultFileName(const QString &fileName) = 0;
    virtual FileDownloader *duplicate(QObject *parent) const = 0;

    // Builds the status line "R of T (S/sec) - ... remaining." shown to the user.
    static QString statusText(qint64 received, qint64 toReceive, qint64 bytesPerSecond);

public Q_SLOTS:
    virtual void cancelDownload();

Q_SIGNALS:
    void downloadStarted();
    void downloadCanceled();
    void downloadProgress(double progress);
    void estimatedDownloadTime(int seconds);
    void downloadSpeed(qint64 bytesPerSecond);
    void downloadStatus(const QString &status);
    void downloadProgress(qint64 bytesReceived, qint64 bytesToReceive);
    void authenticatorChanged(const QAuthenticator &authenticator);
    void downloadCompleted();
    void downloadAborted(const QString &errorMessage);

protected:
    virtual void handleFailure() = 0;
    virtual void handleSuccess() = 0;

    void addCheckSumData(const QByteArray &data);
    void addCheckSumData(const char *data, qint64 length);
    void resetCheckSumData();
    // A buffer of checkSumBufferSize() bytes to receive data into, then to
    // hand to addCheckSumBuffer(), which hashes it beside the caller and
    // takes the buffer back (with a length of 0, only takes it back).
    char *checkSumBuffer();
    static qint64 checkSumBufferSize();
    void addCheckSumBuffer(char *buffer, qint64 length);
    void addSample(qint64 sample);
    void setProgress(qint64 bytesReceived, qint64 bytesToReceive);

    void startSpeedTimer();
    void stopSpeedTimer();
    bool isSpeedTimer(int timerId) const;

    void updateDownloadSpeed();
    void emitDownloadStatus();
    void emitDownloadProgress();
    void emitEstimatedDownloadTime();
    // One tick of the speed timer: the four reports above, in that order.
    void reportSpeedTick();

    void setDownloadAborted(const QString &error);
    void emitDownloadCanceled();
    void finishDownload();

    // State used by the HTTP downloader only: the stall timer and resume bookkeeping.
    void startStallTimer();
    void stopStallTimer();
    bool isStallTimer(int timerId) const;
    int stallTimerInterval() const;
    void setStallTimerInterval(int milliseconds);
    bool isPausedByNetwork() const;
    void setPausedByNetwork(bool paused);
    bool isResumed() const;
    void setResumed(bool resumed);
    qint64 bytesWritten() const;
    void setBytesWritten(qint64 bytes);
    void addBytesWritten(qint64 bytes);
    qint64 bytesBeforeResume() const;
    void setBytesBeforeResume(qint64 bytes);

private Q_SLOTS:
    virtual void doDownload() = 0;

private:
    class Private;
    Private *const d;
};

} // namespace NyUpdater
