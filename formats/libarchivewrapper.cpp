/*
 * Sends archive operations either to the archive object in this process or to its counterpart in
 * the elevated server, as connectAndCreate() decides at the time of the call. A remote extraction
 * runs inside a nested event loop in extract(): a timer polls the server's queued signals,
 * processSignals() emits them again here, and two slots answer requests for data and seeks from
 * the local archive file. The loop ends with remoteWorkerFinished, which comes either from the
 * server or from abortRemoteExtraction() after a failed call. One lock keeps calls and polling
 * from mixing on the connection.
 */
#include <formats/libarchivewrapper.h>
#include <formats/libarchivewrapper_p.h>

#include <formats/extractworker.h>

#include <foundation/errors.h>
#include <foundation/loggingcategories.h>

#include <QtCore/QDataStream>
#include <QtCore/QDebug>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

namespace Ostra {

namespace {

// libarchive's fatal status, the answer to a seek that failed.
constexpr qint64 SeekFailed = -30;

} // namespace

// LibArchiveWrapperPrivate

LibArchiveWrapperPrivate::LibArchiveWrapperPrivate(const QString &filename)
    : RemoteObject(QStringLiteral("AbstractArchive"))
{
    init();
    setFilename(filename);
}

LibArchiveWrapperPrivate::LibArchiveWrapperPrivate()
    : RemoteObject(QStringLiteral("AbstractArchive"))
{
    init();
}

LibArchiveWrapperPrivate::~LibArchiveWrapperPrivate() = default;

void LibArchiveWrapperPrivate::init()
{
    connect(&m_archive, &LibArchiveArchive::currentEntryChanged,
            this, &LibArchiveWrapperPrivate::currentEntryChanged);
    connect(&m_archive, &LibArchiveArchive::completedChanged,
            this, &LibArchiveWrapperPrivate::completedChanged);
    // Both requests are emitted by processSignals(), which runs in this object's thread, so the
    // slots run directly inside the emit and have answered before the next signal of the batch is
    // handled.
    connect(this, &LibArchiveWrapperPrivate::dataBlockRequested,
            this, &LibArchiveWrapperPrivate::onDataBlockRequested);
    connect(this, &LibArchiveWrapperPrivate::seekRequested,
            this, &LibArchiveWrapperPrivate::onSeekRequested);
}

bool LibArchiveWrapperPrivate::open(QIODevice::OpenMode mode)
{
    return m_archive.open(mode);
}

void LibArchiveWrapperPrivate::close()
{
    m_archive.close();
}

void LibArchiveWrapperPrivate::setFilename(const QString &filename)
{
    if (connectAndCreate())
        call<QString>(QStringLiteral("AbstractArchive::setFilename"), packetData(filename));
    // Set locally in both cases: the local archive still does the listing and supplies the bytes
    // the server asks for.
    m_archive.setFilename(filename);
}

QString LibArchiveWrapperPrivate::errorString() const
{
    // A failure noted on this side wins over the server's text. It may come from the connection
    // itself, and asking through that connection could throw again.
    if (m_remoteExtractionFailed)
        return m_remoteError;
    if (const_cast<LibArchiveWrapperPrivate *>(this)->connectAndCreate())
        return call<QString>(QStringLiteral("AbstractArchive::errorString"));
    return m_archive.errorString();
}

bool LibArchiveWrapperPrivate::extract(const QString &dirPath, quint64 totalFiles)
{
    m_remoteExtractionFailed = false;
    m_remoteError.clear();

    // Locally the archive counts its entries beside the extraction itself.
    if (!connectAndCreate())
        return totalFiles == 0 ? m_archive.extract(dirPath) : m_archive.extract(dirPath, totalFiles);

    // Counted from the local file, as the server is given a total along with the target. A count
    // that fails gives 0, which is passed on unchanged.
    if (totalFiles == 0)
        totalFiles = m_archive.totalItems();

    // The server's worker asks for data and seeks through queued signals,
    // which are polled whenever this thread's event loop is idle.
    QTimer timer;
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, this, &LibArchiveWrapperPrivate::processSignals);
    QEventLoop loop;
    connect(this, &LibArchiveWrapperPrivate::remoteWorkerFinished, &loop, &QEventLoop::quit);

    timer.start();
    call<QString>(QStringLiteral("AbstractArchive::extract"), packetData(dirPath, totalFiles));
    loop.exec();
    timer.stop();

    // The loop ends for two reasons. After an abort no further call is made, since the connection
    // may be gone; after the server's own finish signal, its worker status tells success from any
    // other outcome.
    if (m_remoteExtractionFailed)
        return false;
    return call<qint32>(QStringLiteral("AbstractArchive::workerStatus")) == ExtractWorker::Success;
}

bool LibArchiveWrapperPrivate::create(const QStringList &data)
{
    if (connectAndCreate())
        return call<bool>(QStringLiteral("AbstractArchive::create"), packetData(data));
    return m_archive.create(data);
}

QList<ArchiveItemInfo> LibArchiveWrapperPrivate::list()
{
    return m_archive.list();
}

bool LibArchiveWrapperPrivate::isSupported()
{
    return m_archive.isSupported();
}

void LibArchiveWrapperPrivate::setCompressionLevel(AbstractArchive::CompressionLevel level)
{
    if (connectAndCreate()) {
        call<QString>(QStringLiteral("AbstractArchive::setCompressionLevel"),
                      packetData(qint32(level)));
        return;
    }
    m_archive.setCompressionLevel(level);
}

void LibArchiveWrapperPrivate::cancel()
{
    if (connectAndCreate()) {
        // A slot, usually reached from the event loop of a running extraction:
        // a lost connection ends that extraction instead of escaping.
        try {
            call<QString>(QStringLiteral("AbstractArchive::cancel"));
        } catch (const Error &error) {
            abortRemoteExtraction(error.message());
        }
        return;
    }
    m_archive.cancel();
}

void LibArchiveWrapperPrivate::abortRemoteExtraction(const QString &error)
{
    // The first failure is kept: later ones in the same extraction neither replace its text nor
    // emit the signal again. extract() clears the state before the next run.
    if (m_remoteExtractionFailed)
        return;
    qCWarning(lcInstallerInstallLog()).noquote() << error;
    // Both members are set before the signal, because extract() reads the flag as soon as its loop
    // has quit.
    m_remoteExtractionFailed = true;
    m_remoteError = error;
    emit remoteWorkerFinished();
}

void LibArchiveWrapperPrivate::callFromLoop(const QString &command, const QByteArray &arguments)
{
    try {
        call<QString>(command, arguments);
    } catch (const Error &error) {
        abortRemoteExtraction(error.message());
    }
}

void LibArchiveWrapperPrivate::processSignals()
{
    if (m_remoteExtractionFailed || !hasServerConnection())
        return;
    // Only a try: if this slot ran while a call() further down the same stack held the write lock,
    // waiting here would never end.
    if (!m_lock.tryLockForRead())
        return; // a call is on the socket; try again on the next round

    QVariantList receivedSignals;
    try {
        // Uses exchange() directly, because call() would wait for the write lock while this
        // function holds the read lock.
        receivedSignals = decodeReply<QVariantList>(exchange(QStringLiteral("GetAbstractArchiveSignals")));
    } catch (const Error &error) {
        m_lock.unlock();
        abortRemoteExtraction(error.message());
        return;
    }
    // Released before the signals are emitted: the slots that answer data and seek requests go
    // through call(), which needs the write lock.
    m_lock.unlock();

    // A flat list: each signal's name followed by its arguments.
    for (int i = 0; i < receivedSignals.size();) {
        // After this line i points at the first argument. For completedChanged, 3, 10,
        // dataBlockRequested the name is at 0, the arguments are read at 1 and 2, and adding 2
        // puts i on the next name at 3.
        const QString name = receivedSignals.at(i++).toString();
        // An argument past the end becomes an invalid QVariant, which converts to an empty string
        // or 0, so a short list does not index out of range.
        const auto argument = [&](int n) {
            return i + n < receivedSignals.size() ? receivedSignals.at(i + n) : QVariant();
        };
        if (name == QLatin1String("AbstractArchive::currentEntryChanged")) {
            emit currentEntryChanged(argument(0).toString());
            i += 1;
        } else if (name == QLatin1String("AbstractArchive::completedChanged")) {
            emit completedChanged(argument(0).value<quint64>(), argument(1).value<quint64>());
            i += 2;
        } else if (name == QLatin1String("AbstractArchive::dataBlockRequested")) {
            emit dataBlockRequested();
        } else if (name == QLatin1String("AbstractArchive::seekRequested")) {
            emit seekRequested(argument(0).value<qint64>(), argument(1).toInt());
            i += 2;
        } else if (name == QLatin1String("AbstractArchive::workerFinished")) {
            emit remoteWorkerFinished();
        } else {
            // Arguments of an unknown signal cannot be skipped reliably.
            abortRemoteExtraction(tr("Unknown signal \"%1\" from the elevated server.").arg(name));
            return;
        }
        if (m_remoteExtractionFailed)
            return;
    }
}

void LibArchiveWrapperPrivate::onDataBlockRequested()
{
    // A slot of the extraction's event loop: no exception may leave it. The
    // archive's own file may be read through the elevated server, too.
    try {
        // The same file-read rule as the local read callback.
        QFile &file = m_archive.m_data->file;
        QByteArray &buffer = m_archive.m_data->buffer;
        // A 2.5 MiB archive read from its start goes out as two blocks of 1 MiB and one of 0.5
        // MiB; the fourth request then reads 0 and reports the end.
        buffer.resize(LibArchiveArchive::ReadBlockSize);
        const qint64 read = readArchiveFile(&file, buffer.data(), buffer.size());
        if (read > 0) {
            // The view shares the buffer's memory instead of copying it, so it must be used up
            // before the next request refills the buffer.
            callFromLoop(QStringLiteral("AbstractArchive::addDataBlock"),
                         packetData(QByteArray::fromRawData(buffer.constData(), read)));
            return;
        }
        if (read < 0)
            qCWarning(lcInstallerInstallLog()).noquote() << file.errorString();
        // Reached at the end of the file and after a read error alike, so the server's request is
        // answered in both cases.
        callFromLoop(QStringLiteral("AbstractArchive::setClientDataAtEnd"));
    } catch (const Error &error) {
        abortRemoteExtraction(error.message());
    }
}

void LibArchiveWrapperPrivate::onSeekRequested(qint64 offset, int whence)
{
    try {
        QFile &file = m_archive.m_data->file;
        // This only logs. seekArchiveFile() refuses the same files with -1, which becomes
        // SeekFailed below, so the server gets an answer here too.
        if (!file.isOpen() || file.isSequential())
            qCWarning(lcInstallerInstallLog()).noquote() << file.errorString();
        const qint64 position = seekArchiveFile(&file, offset, whence);
        callFromLoop(QStringLiteral("AbstractArchive::setFilePosition"),
                     packetData(position < 0 ? SeekFailed : position));
    } catch (const Error &error) {
        abortRemoteExtraction(error.message());
    }
}

// LibArchiveWrapper

LibArchiveWrapper::LibArchiveWrapper(const QString &filename, QObject *parent)
    : AbstractArchive(parent)
    , d(new LibArchiveWrapperPrivate(filename))
{
    init();
}

LibArchiveWrapper::LibArchiveWrapper(QObject *parent)
    : AbstractArchive(parent)
    , d(new LibArchiveWrapperPrivate)
{
    init();
}

LibArchiveWrapper::~LibArchiveWrapper()
{
    delete d;
}

void LibArchiveWrapper::init()
{
    connect(d, &LibArchiveWrapperPrivate::currentEntryChanged,
            this, &LibArchiveWrapper::currentEntryChanged);
    connect(d, &LibArchiveWrapperPrivate::completedChanged,
            this, &LibArchiveWrapper::completedChanged);
}

bool LibArchiveWrapper::open(QIODevice::OpenMode mode)
{
    return d->open(mode);
}

void LibArchiveWrapper::close()
{
    d->close();
}

void LibArchiveWrapper::setFilename(const QString &filename)
{
    d->setFilename(filename);
}

QString LibArchiveWrapper::errorString() const
{
    return d->errorString();
}

bool LibArchiveWrapper::extract(const QString &dirPath)
{
    // 0 stands for an unknown count; it makes the remote path count the entries first.
    return extract(dirPath, 0);
}

bool LibArchiveWrapper::extract(const QString &dirPath, quint64 totalFiles)
{
    return d->extract(dirPath, totalFiles);
}

bool LibArchiveWrapper::create(const QStringList &data)
{
    return d->create(data);
}

QList<ArchiveItemInfo> LibArchiveWrapper::list()
{
    return d->list();
}

bool LibArchiveWrapper::isSupported()
{
    return d->isSupported();
}

void LibArchiveWrapper::setDigestsRecorded(bool recorded)
{
    d->localArchive().setDigestsRecorded(recorded);
}

QHash<QString, QByteArray> LibArchiveWrapper::entryDigests() const
{
    return d->localArchive().entryDigests();
}

// Only where this process writes the files itself: the elevated server
// extracts with its general extraction.
bool LibArchiveWrapper::extractPlainInParallel(const QString &dirPath, const FileWritten &fileWritten)
{
    if (d->connectAndCreate())
        return false;
    return d->localArchive().extractPlainInParallel(dirPath, fileWritten);
}

void LibArchiveWrapper::setCompressionLevel(CompressionLevel level)
{
    AbstractArchive::setCompressionLevel(level);
    d->setCompressionLevel(level);
}

void LibArchiveWrapper::cancel()
{
    d->cancel();
}

} // namespace Ostra
