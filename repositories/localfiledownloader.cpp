/*
 * Copies a file named by a local URL to a result file in small blocks driven by a zero timer, so
 * the event loop keeps running between blocks. doDownload() opens both ends and starts the timer,
 * and timerEvent() then moves one block per tick, feeding the progress, speed and checksum
 * functions of the base class. A run ends in finishDownload() at the end of the source, or in
 * handleFailure() after an error or cancellation. The timer id doubles as the state: -1 means that
 * no copy is running.
 */
#include <repositories/localfiledownloader.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryFile>
#include <QtCore/QTimerEvent>

namespace NyUpdater {

namespace {
constexpr qint64 BlockSize = 32768;
}

class LocalFileDownloader::Private
{
public:
    QFile *source = nullptr;
    QFile *destination = nullptr;
    // Before a download this is the wanted target, empty for a temporary file; handleSuccess()
    // replaces it with the name actually written.
    QString resultFileName;
    bool downloaded = false;
    int copyTimerId = -1;
};

LocalFileDownloader::LocalFileDownloader(QObject *parent)
    : FileDownloader(QStringLiteral("file"), parent)
    , d(new Private)
{
}

LocalFileDownloader::~LocalFileDownloader()
{
    if (autoRemoveDownloadedFile() && !d->resultFileName.isEmpty())
        QFile::remove(d->resultFileName);
    delete d;
}

bool LocalFileDownloader::canFetch() const
{
    // A URL that is not a local file gives an empty path, which does not exist, so the answer is
    // false.
    const QFileInfo fi(url().toLocalFile());
    return fi.exists() && fi.isReadable();
}

bool LocalFileDownloader::hasDownloadedFile() const
{
    return d->downloaded;
}

QString LocalFileDownloader::resultFileName() const
{
    return d->resultFileName;
}

void LocalFileDownloader::setResultFileName(const QString &fileName)
{
    d->resultFileName = fileName;
}

LocalFileDownloader *LocalFileDownloader::duplicate(QObject *parent) const
{
    return new LocalFileDownloader(parent);
}

void LocalFileDownloader::doDownload()
{
    // A second call during a copy, or after a finished one, changes nothing.
    if (d->downloaded || d->copyTimerId != -1)
        return;

    const QString localFile = url().toLocalFile();
    delete d->source;
    d->source = new QFile(localFile, this);
    if (!d->source->open(QIODevice::ReadOnly)) {
        setDownloadAborted(tr("Cannot open file \"%1\" for reading: %2")
                               .arg(QFileInfo(localFile).fileName(), d->source->errorString()));
        handleFailure();
        return;
    }

    delete d->destination;
    if (d->resultFileName.isEmpty()) {
        auto *file = new QTemporaryFile(this);
        // The result of open() is not looked at here because the isOpen() test below covers both
        // kinds of destination.
        file->open();
        d->destination = file;
    } else {
        d->destination = new QFile(d->resultFileName, this);
        // Like the HTTP downloader, make the folder of a named result first.
        QDir().mkpath(QFileInfo(d->resultFileName).absolutePath());
        d->destination->open(QIODevice::ReadWrite | QIODevice::Truncate);
    }
    if (!d->destination->isOpen()) {
        setDownloadAborted(tr("Cannot open file \"%1\" for writing: %2")
                               .arg(QFileInfo(d->destination->fileName()).fileName(),
                                    d->destination->errorString()));
        handleFailure();
        return;
    }

    startSpeedTimer();
    d->copyTimerId = startTimer(0, Qt::CoarseTimer);
    emit downloadStarted();
    emit downloadProgress(0.0);
}

void LocalFileDownloader::cancelDownload()
{
    if (d->copyTimerId == -1)
        return;
    killTimer(d->copyTimerId);
    d->copyTimerId = -1;
    handleFailure();
    emitDownloadCanceled();
}

// A file of 70000 bytes takes four ticks: blocks of 32768, 32768 and 4464 bytes, then a read of 0
// that finishes the download.
void LocalFileDownloader::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == d->copyTimerId) {
        if (!d->source || !d->destination)
            return;

        char buffer[BlockSize];
        const qint64 read = d->source->read(buffer, BlockSize);
        qint64 written = 0;
        // write() may take less than asked: if 20000 of 32768 bytes go out, the next pass writes
        // 12768 from offset 20000.
        while (read > 0 && written < read) {
            const qint64 n = d->destination->write(buffer + written, read - written);
            if (n < 0) {
                killTimer(d->copyTimerId);
                d->copyTimerId = -1;
                setDownloadAborted(tr("Writing to file \"%1\" failed: %2")
                                       .arg(d->destination->fileName(), d->destination->errorString()));
                handleFailure();
                return;
            }
            written += n;
        }
        if (read > 0) {
            addSample(read);
            addCheckSumData(buffer, read);
        }

        if (read <= 0) {
            if (read < 0) {
                // A read error is not the end of the file: report it instead of
                // passing a truncated copy to the checksum test.
                killTimer(d->copyTimerId);
                d->copyTimerId = -1;
                setDownloadAborted(tr("Cannot read file \"%1\": %2")
                                       .arg(d->source->fileName(), d->source->errorString()));
                handleFailure();
                return;
            }
            d->destination->flush();
            killTimer(d->copyTimerId);
            d->copyTimerId = -1;
            finishDownload();
        } else {
            const qint64 size = d->source->size();
            const qint64 pos = d->source->pos();
            setProgress(pos, size);
            emit downloadProgress(size == 0 ? 0.0 : double(pos) / double(size));
        }
    } else if (isSpeedTimer(event->timerId())) {
        reportSpeedTick();
    }
}

// Deletes both files, so callers must fetch their errorString() first. An unfinished temporary
// file disappears with its object, as auto-removal is still on.
void LocalFileDownloader::handleFailure()
{
    d->downloaded = false;
    d->resultFileName.clear();
    delete d->destination;
    d->destination = nullptr;
    delete d->source;
    d->source = nullptr;
    stopSpeedTimer();
}

void LocalFileDownloader::handleSuccess()
{
    d->downloaded = true;
    d->resultFileName = d->destination->fileName();
    if (qobject_cast<QTemporaryFile *>(d->destination)) {
        // Without this, deleting the object below would also delete the downloaded file.
        static_cast<QTemporaryFile *>(d->destination)->setAutoRemove(false);
    }
    d->destination->close();
    delete d->destination;
    d->destination = nullptr;
    delete d->source;
    d->source = nullptr;
    stopSpeedTimer();
}

} // namespace NyUpdater
