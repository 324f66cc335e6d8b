#include <repositories/filedownloader.h>

#include <repositories/filedownloaderproxyfactory.h>
#include <repositories/filetaskobserver.h>
#include <repositories/sha1hash.h>

#include <foundation/utils.h>

#include <QtCore/QBasicTimer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QMetaObject>

#include <array>

namespace NyUpdater {

class FileDownloader::Private
{
public:
    Private() = default;

    QUrl url;
    QString scheme;
    Ostra::Sha1Pipeline hash;
    QByteArray expectedCheckSum;
    QString errorString;
    bool autoRemove = true;
    bool followRedirects = false;

    QBasicTimer speedTimer;
    int speedTimerInterval = 100;
    QBasicTimer stallTimer;
    int stallTimerInterval = 30000;

    bool pausedByNetwork = false;
    bool resumed = false;
    qint64 bytesReceived = 0;
    qint64 bytesToReceive = 0;
    qint64 bytesWritten = 0;
    qint64 bytesBeforeResume = 0;

    std::array<qint64, 50> samples {};
    qint64 bytesSinceLastSample = 0;
    unsigned int sampleCount = 0;
    qint64 bytesPerSecond = 0;

    QAuthenticator authenticator;
    FileDownloaderProxyFactory *proxyFactory = nullptr;
    bool ignoreSslErrors = false;
};

FileDownloader::FileDownloader(const QString &scheme, QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    d->scheme = scheme;
}

FileDownloader::~FileDownloader()
{
    delete d->proxyFactory;
    d->speedTimer.stop();
    d->stallTimer.stop();
    delete d;
}

QUrl FileDownloader::url() const { return d->url; }
void FileDownloader::setUrl(const QUrl &url) { d->url = url; }
QString FileDownloader::scheme() const { return d->scheme; }
void FileDownloader::setScheme(const QString &scheme) { d->scheme = scheme; }
bool FileDownloader::autoRemoveDownloadedFile() const { return d->autoRemove; }
void FileDownloader::setAutoRemoveDownloadedFile(bool autoRemove) { d->autoRemove = autoRemove; }

void FileDownloader::download()
{
    QMetaObject::invokeMethod(this, "doDownload", Qt::QueuedConnection);
}

QString FileDownloader::errorString() const { return d->errorString; }
QByteArray FileDownloader::checkSum() const { return d->expectedCheckSum; }
void FileDownloader::setCheckSum(const QByteArray &checkSum) { d->expectedCheckSum = checkSum; }
QByteArray FileDownloader::sha1Sum() const { return d->hash.result(); }
bool FileDownloader::followRedirects() const { return d->followRedirects; }
void FileDownloader::setFollowRedirects(bool follow) { d->followRedirects = follow; }
bool FileDownloader::ignoreSslErrors() const { return d->ignoreSslErrors; }
void FileDownloader::setIgnoreSslErrors(bool ignore) { d->ignoreSslErrors = ignore; }

FileDownloaderProxyFactory *FileDownloader::proxyFactory() const
{
    return d->proxyFactory ? d->proxyFactory->clone() : nullptr;
}

void FileDownloader::setProxyFactory(FileDownloaderProxyFactory *factory)
{
    if (factory == d->proxyFactory)
        return;
    delete d->proxyFactory;
    d->proxyFactory = factory;
}

QAuthenticator FileDownloader::authenticator() const { return d->authenticator; }

void FileDownloader::setAuthenticator(const QAuthenticator &authenticator)
{
    if (d->authenticator.isNull() || d->authenticator != authenticator) {
        d->authenticator = authenticator;
        emit authenticatorChanged(authenticator);
    }
}

qint64 FileDownloader::bytesReceived() const { return d->bytesReceived; }

void FileDownloader::cancelDownload()
{
}

void FileDownloader::addCheckSumData(const QByteArray &data) { d->hash.addData(data); }

void FileDownloader::addCheckSumData(const char *data, qint64 length)
{
    d->hash.addData(data, length);
}

void FileDownloader::resetCheckSumData() { d->hash.reset(); }

qint64 FileDownloader::checkSumBufferSize()
{
    return Ostra::Sha1Pipeline::BufferSize;
}

char *FileDownloader::checkSumBuffer()
{
    return d->hash.acquire();
}

void FileDownloader::addCheckSumBuffer(char *buffer, qint64 length)
{
    d->hash.submit(buffer, length);
}

void FileDownloader::addSample(qint64 sample) { d->bytesSinceLastSample += sample; }

void FileDownloader::setProgress(qint64 bytesReceived, qint64 bytesToReceive)
{
    d->bytesReceived = bytesReceived;
    d->bytesToReceive = bytesToReceive;
}

void FileDownloader::startSpeedTimer()
{
    if (!d->speedTimer.isActive())
        d->speedTimer.start(d->speedTimerInterval, this);
}

void FileDownloader::stopSpeedTimer() { d->speedTimer.stop(); }

bool FileDownloader::isSpeedTimer(int timerId) const
{
    return d->speedTimer.isActive() && d->speedTimer.timerId() == timerId;
}

void FileDownloader::startStallTimer() { d->stallTimer.start(d->stallTimerInterval, this); }
void FileDownloader::stopStallTimer() { d->stallTimer.stop(); }

bool FileDownloader::isStallTimer(int timerId) const
{
    return d->stallTimer.isActive() && d->stallTimer.timerId() == timerId;
}

int FileDownloader::stallTimerInterval() const { return d->stallTimerInterval; }
void FileDownloader::setStallTimerInterval(int milliseconds) { d->stallTimerInterval = milliseconds; }
bool FileDownloader::isPausedByNetwork() const { return d->pausedByNetwork; }
void FileDownloader::setPausedByNetwork(bool paused) { d->pausedByNetwork = paused; }
bool FileDownloader::isResumed() const { return d->resumed; }
void FileDownloader::setResumed(bool resumed) { d->resumed = resumed; }
qint64 FileDownloader::bytesWritten() const { return d->bytesWritten; }
void FileDownloader::setBytesWritten(qint64 bytes) { d->bytesWritten = bytes; }
void FileDownloader::addBytesWritten(qint64 bytes) { d->bytesWritten += bytes; }
qint64 FileDownloader::bytesBeforeResume() const { return d->bytesBeforeResume; }
void FileDownloader::setBytesBeforeResume(qint64 bytes) { d->bytesBeforeResume = bytes; }

void FileDownloader::updateDownloadSpeed()
{
    d->samples[d->sampleCount % d->samples.size()] = d->bytesSinceLastSample;
    d->bytesSinceLastSample = 0;
    ++d->sampleCount;

    const size_t n = qMin<size_t>(d->sampleCount, d->samples.size());
    qint64 sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += d->samples[i];
    const qint64 average = sum / qint64(n);
    d->bytesPerSecond = qint64((1000.0 / d->speedTimerInterval) * average);
    emit downloadSpeed(d->bytesPerSecond);
}

QString FileDownloader::statusText(qint64 received, qint64 toReceive, qint64 bytesPerSecond)
{
    static const char context[] = "NyUpdater::FileDownloader";
    QString status;
    if (toReceive > 0) {
        status = Ostra::transferredOfTotalText(received, toReceive, context);
    } else if (received > 0) {
        status = tr("%1 downloaded.").arg(Ostra::formatByteSize(received, 2));
    }
    status += QLatin1Char(' ') + tr("(%1/sec)").arg(Ostra::formatByteSize(bytesPerSecond, 2));

    if (toReceive < 1 || bytesPerSecond < 1) {
        status += tr(" - unknown time remaining.");
    } else {
        const qint64 s = (toReceive - received) / bytesPerSecond;
        status += Ostra::remainingTimeText(s, context);
    }
    return status;
}

void FileDownloader::emitDownloadStatus()
{
    emit downloadStatus(statusText(d->bytesReceived, d->bytesToReceive, d->bytesPerSecond));
}

void FileDownloader::emitDownloadProgress()
{
    emit downloadProgress(d->bytesReceived, d->bytesToReceive);
}

void FileDownloader::emitEstimatedDownloadTime()
{
    if (d->bytesToReceive > 0 && d->bytesPerSecond > 0)
        emit estimatedDownloadTime(int((d->bytesToReceive - d->bytesReceived) / d->bytesPerSecond));
    else
        emit estimatedDownloadTime(-1);
}

void FileDownloader::reportSpeedTick()
{
    updateDownloadSpeed();
    emitDownloadStatus();
    emitDownloadProgress();
    emitEstimatedDownloadTime();
}

void FileDownloader::setDownloadAborted(const QString &error)
{
    d->errorString = error;
    emit downloadStatus(error);
    emit downloadAborted(error);
}

void FileDownloader::emitDownloadCanceled()
{
    emit downloadCanceled();
    emit downloadStatus(tr("Download canceled."));
}

void FileDownloader::finishDownload()
{
    if (!d->expectedCheckSum.isEmpty() && d->expectedCheckSum != d->hash.result()) {
        handleFailure();
        setDownloadAborted(tr("Cryptographic hashes do not match."));
        return;
    }
    handleSuccess();
    emit downloadCompleted();
    emit downloadStatus(tr("Download finished."));
}

} // namespace NyUpdater
