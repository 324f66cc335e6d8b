#include <formats/extractworker.h>

#include <formats/directoryguard.h>
#include <formats/libarchivearchive.h>

#include <foundation/errors.h>
#include <foundation/loggingcategories.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace Ostra {

namespace {

// How long a read or seek waits for the party that feeds the data.
constexpr int FeedTimeout = 30000;

struct ReadFree
{
    void operator()(archive *a) const { archive_read_free(a); }
};
struct WriteFree
{
    void operator()(archive *a) const { archive_write_free(a); }
};

} // namespace

struct ExtractWorkerCallbacks
{
    static la_ssize_t read(archive *, void *clientData, const void **buffer)
    {
        auto *worker = static_cast<ExtractWorker *>(clientData);
        if (!worker)
            return ARCHIVE_FATAL;
        return la_ssize_t(worker->readBlock(buffer));
    }

    static la_int64_t seek(archive *, void *clientData, la_int64_t offset, int whence)
    {
        auto *worker = static_cast<ExtractWorker *>(clientData);
        if (!worker)
            return ARCHIVE_FATAL;
        return worker->seekTo(offset, whence);
    }
};

ExtractWorker::ExtractWorker(QObject *parent)
    : QObject(parent)
{
}

ExtractWorker::~ExtractWorker() = default;

void ExtractWorker::addDataBlock(const QByteArray &buffer)
{
    m_buffer.append(buffer);
    emit dataReadyForRead();
}

void ExtractWorker::onFilePositionChanged(qint64 pos)
{
    m_lastPos = pos;
    emit seekReady();
}

void ExtractWorker::cancel()
{
    m_status = Canceled;
}

qint64 ExtractWorker::readBlock(const void **buffer)
{
    // Pieces of the answer to the last request that arrived after the block
    // was handed out (while an entry was written) are the stream's next
    // bytes: hand them out instead of dropping them and asking again.
    if (m_buffer.isEmpty()) {
        emit dataBlockRequested();

        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(this, &ExtractWorker::dataReadyForRead, &loop, &QEventLoop::quit);
        connect(this, &ExtractWorker::dataAtEnd, &loop, &QEventLoop::quit);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(FeedTimeout);
        loop.exec();
    }

    // libarchive reads from the handed-out block until its next request, so
    // a late block must not grow (and move) the memory it points into.
    m_handedOut.clear();
    m_handedOut.swap(m_buffer);
    *buffer = m_handedOut.constData();
    return m_handedOut.size();
}

qint64 ExtractWorker::seekTo(qint64 offset, int whence)
{
    m_buffer.clear(); // bytes from before the seek are not wanted any more
    emit seekRequested(offset, whence);

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(this, &ExtractWorker::seekReady, &loop, &QEventLoop::quit);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(FeedTimeout);
    loop.exec();

    return m_lastPos;
}

void ExtractWorker::fail(const QString &message)
{
    m_status = Failure;
    emit finished(message);
}

bool ExtractWorker::writeEntry(archive *reader, archive *writer, archive_entry *entry,
                               const QString &fullPath)
{
    const QString failure = tr("Cannot write entry \"%1\" to disk: %2");

    FileInUseLock lock(fullPath);
    if (!lock.isLocked()) {
        fail(failure.arg(fullPath, tr("The file is in use by another operation.")));
        return false;
    }

    // A symbolic link at the entry's own path is replaced, never followed.
    const QByteArray nativePath = QFile::encodeName(fullPath);
    struct stat st;
    if (::lstat(nativePath.constData(), &st) == 0 && S_ISLNK(st.st_mode)
        && ::unlink(nativePath.constData()) != 0) {
        fail(failure.arg(fullPath, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }

    int status = archive_write_header(writer, entry);
    if (status < ARCHIVE_WARN) {
        fail(failure.arg(fullPath, archiveErrorString(writer)));
        return false;
    }
    if (status == ARCHIVE_WARN)
        qCWarning(lcInstallerInstallLog()).noquote() << fullPath << archiveErrorString(writer);

    const void *buffer = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        status = archive_read_data_block(reader, &buffer, &size, &offset);
        if (status == ARCHIVE_EOF) {
            status = archive_write_finish_entry(writer);
            if (status < ARCHIVE_WARN) {
                fail(failure.arg(fullPath, archiveErrorString(writer)));
                return false;
            }
            return true;
        }
        if (status != ARCHIVE_OK) {
            fail(failure.arg(fullPath, archiveErrorString(reader)));
            return false;
        }
        if (archive_write_data_block(writer, buffer, size, offset) < ARCHIVE_OK) {
            fail(failure.arg(fullPath, archiveErrorString(writer)));
            return false;
        }
    }
}

void ExtractWorker::extract(const QString &dirPath, quint64 totalFiles)
{
    m_status = Unfinished;
    m_buffer.clear();
    m_handedOut.clear();

    if (totalFiles == 0) {
        fail(QStringLiteral("The file count for current archive is null!"));
        return;
    }

    std::unique_ptr<archive, ReadFree> reader(archive_read_new());
    std::unique_ptr<archive, WriteFree> writer(archive_write_disk_new());
    LibArchiveArchive::configureReader(reader.get());
    LibArchiveArchive::configureDiskWriter(writer.get());

    const QString targetDir = LibArchiveArchive::extractionTarget(dirPath);
    DirectoryGuard guard(targetDir);
    try {
        const QStringList created = guard.tryCreate();
        for (const QString &dir : created)
            emit currentEntryChanged(dir);
    } catch (const Error &error) {
        fail(error.message());
        return;
    }

    archive_read_set_read_callback(reader.get(), &ExtractWorkerCallbacks::read);
    archive_read_set_seek_callback(reader.get(), &ExtractWorkerCallbacks::seek);
    archive_read_set_callback_data(reader.get(), this);
    if (archive_read_open1(reader.get()) != ARCHIVE_OK) {
        fail(tr("Cannot open archive for reading: %1").arg(archiveErrorString(reader.get())));
        return;
    }

    quint64 completed = 0;
    while (m_status != Canceled) {
        archive_entry *entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK) {
            fail(tr("Cannot read entry header: %1").arg(archiveErrorString(reader.get())));
            return;
        }

        QString fullPath;
        QString reason;
        switch (LibArchiveArchive::prepareEntry(entry, targetDir, &fullPath, &reason)) {
        case LibArchiveArchive::EntryDisposition::Refuse:
            fail(tr("Cannot write entry \"%1\" to disk: %2").arg(fullPath, reason));
            return;
        case LibArchiveArchive::EntryDisposition::Skip:
            break;
        case LibArchiveArchive::EntryDisposition::Write:
            emit currentEntryChanged(fullPath);
            if (!writeEntry(reader.get(), writer.get(), entry, fullPath))
                return;
            break;
        }
        emit completedChanged(++completed, totalFiles);
        QCoreApplication::processEvents();
    }

    if (m_status == Canceled) {
        emit finished(QStringLiteral("Extract canceled."));
        return;
    }

    // Closing applies the deferred directory permissions and times.
    if (archive_write_close(writer.get()) < ARCHIVE_WARN) {
        fail(tr("Cannot write entry \"%1\" to disk: %2").arg(targetDir, archiveErrorString(writer.get())));
        return;
    }
    guard.release();
    m_status = Success;
    emit finished();
}

} // namespace Ostra
