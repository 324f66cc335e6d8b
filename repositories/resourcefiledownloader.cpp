#include <repositories/resourcefiledownloader.h>

#include <foundation/fileutils.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimerEvent>

namespace NyUpdater {

namespace {
constexpr qint64 BlockSize = 32768;
}

class ResourceFileDownloader::Private
{
public:
    int readTimerId = -1;
    QFile resourceFile;
    bool downloaded = false;
};

ResourceFileDownloader::ResourceFileDownloader(QObject *parent)
    : FileDownloader(QStringLiteral("resource"), parent)
    , d(new Private)
{
}

ResourceFileDownloader::~ResourceFileDownloader()
{
    delete d;
}

bool ResourceFileDownloader::canFetch() const
{
    const QFileInfo fi(Ostra::pathFromUrl(url()));
    return fi.exists() && fi.isReadable();
}

bool ResourceFileDownloader::hasDownloadedFile() const
{
    return d->downloaded;
}

QString ResourceFileDownloader::resultFileName() const
{
    return d->resourceFile.fileName();
}

void ResourceFileDownloader::setResultFileName(const QString &fileName)
{
    Q_UNUSED(fileName) // a resource is read in place, never copied
}

ResourceFileDownloader *ResourceFileDownloader::duplicate(QObject *parent) const
{
    return new ResourceFileDownloader(parent);
}

void ResourceFileDownloader::doDownload()
{
    if (d->downloaded || d->readTimerId != -1)
        return;

    QUrl resourceUrl = url();
    resourceUrl.setScheme(QStringLiteral("file"));
    d->resourceFile.setFileName(QStringLiteral(":%1").arg(resourceUrl.toLocalFile()));

    emit downloadStarted();
    emit downloadProgress(0.0);
    d->resourceFile.open(QIODevice::ReadOnly);
    d->readTimerId = startTimer(0, Qt::CoarseTimer);
}

void ResourceFileDownloader::cancelDownload()
{
    if (d->readTimerId == -1)
        return;
    killTimer(d->readTimerId);
    d->readTimerId = -1;
    emitDownloadCanceled();
}

void ResourceFileDownloader::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == d->readTimerId) {
        if (!d->resourceFile.isOpen()) {
            killTimer(d->readTimerId);
            d->readTimerId = -1;
            emit downloadProgress(1.0);
            setDownloadAborted(tr("Cannot read resource file \"%1\": %2")
                                   .arg(d->resourceFile.fileName(), d->resourceFile.errorString()));
            handleFailure();
            return;
        }

        char buffer[BlockSize];
        const qint64 read = d->resourceFile.read(buffer, BlockSize);
        if (read > 0) {
            addSample(read);
            addCheckSumData(buffer, read);
            const qint64 size = d->resourceFile.size();
            const qint64 pos = d->resourceFile.pos();
            setProgress(pos, size);
            emit downloadProgress(size == 0 ? 0.0 : double(pos) / double(size));
        } else {
            killTimer(d->readTimerId);
            d->readTimerId = -1;
            finishDownload();
        }
    } else if (isSpeedTimer(event->timerId())) {
        reportSpeedTick();
    }
}

void ResourceFileDownloader::handleFailure()
{
    d->resourceFile.close();
    d->downloaded = false;
    stopSpeedTimer();
    d->resourceFile.setFileName(QString());
}

void ResourceFileDownloader::handleSuccess()
{
    d->resourceFile.close();
    d->downloaded = true;
    stopSpeedTimer();
}

} // namespace NyUpdater
