#include <formats/libarchivearchive.h>

#include <formats/archivestream.h>
#include <formats/directoryguard.h>
#include <formats/extractworker.h>
#include <formats/parallelextractor.h>

#include <foundation/errors.h>
#include <foundation/loggingcategories.h>
#include <foundation/temppaths.h>
#include <foundation/threadpriority.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QReadWriteLock>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace Ostra {

namespace {

struct ReadFree
{
    void operator()(archive *a) const { archive_read_free(a); }
};
struct WriteFree
{
    void operator()(archive *a) const { archive_write_free(a); }
};
struct EntryFree
{
    void operator()(archive_entry *e) const { archive_entry_free(e); }
};
using ReaderPtr = std::unique_ptr<archive, ReadFree>;
using WriterPtr = std::unique_ptr<archive, WriteFree>;
using EntryPtr = std::unique_ptr<archive_entry, EntryFree>;

// The next block of the archive file into the reused buffer.
qint64 readFileBlock(ArchiveFileData *data, const void **buffer)
{
    data->buffer.resize(LibArchiveArchive::ReadBlockSize);
    const qint64 read = readArchiveFile(&data->file, data->buffer.data(), data->buffer.size());
    *buffer = data->buffer.constData();
    return read;
}

la_ssize_t readCallback(archive *, void *clientData, const void **buffer)
{
    auto *data = static_cast<ArchiveFileData *>(clientData);
    if (!data)
        return ARCHIVE_FATAL;
    const qint64 read = readFileBlock(data, buffer);
    return read < 0 ? ARCHIVE_FATAL : la_ssize_t(read);
}

la_int64_t seekCallback(archive *, void *clientData, la_int64_t offset, int whence)
{
    auto *data = static_cast<ArchiveFileData *>(clientData);
    if (!data)
        return ARCHIVE_FATAL;
    const qint64 position = seekArchiveFile(&data->file, offset, whence);
    return position < 0 ? ARCHIVE_FATAL : position;
}

QString fromArchiveText(const char *utf8, const char *raw)
{
    if (utf8)
        return QString::fromUtf8(utf8);
    if (raw)
        return QString::fromLatin1(raw);
    return QString();
}

// Whether a warning of libarchive is logged: once per entry, so a second
// pass over the same headers stays quiet.
enum class HeaderWarnings { Log, Ignore };

// Reads the next header: true for an entry, false at the end of the archive.
// ARCHIVE_WARN leaves a usable entry (a malformed pax attribute, say) and is
// logged; anything worse throws "Cannot read entry header: %1".
bool readNextHeader(archive *reader, archive_entry **entry, const char *context,
                    HeaderWarnings warnings = HeaderWarnings::Log)
{
    const int status = archive_read_next_header(reader, entry);
    if (status == ARCHIVE_EOF)
        return false;
    if (status < ARCHIVE_WARN) {
        throw Error(QCoreApplication::translate(context, "Cannot read entry header: %1")
                        .arg(archiveErrorString(reader)));
    }
    if (status == ARCHIVE_WARN && warnings == HeaderWarnings::Log)
        qCWarning(lcInstallerInstallLog()).noquote() << entryPathName(*entry) << archiveErrorString(reader);
    return true;
}

bool isSymLink(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Checks that none of the directories between the target and the last element
// is a symbolic link (one already there or one the archive created earlier).
bool checkNoSymLinkParents(const QString &targetDir, const QStringList &elements, QString *reason)
{
    QString path = targetDir;
    for (int i = 0; i + 1 < elements.size(); ++i) {
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += elements.at(i);
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return true; // nothing below exists yet; the disk writer creates directories
        if (S_ISLNK(st.st_mode)) {
            *reason = QCoreApplication::translate("LibArchiveArchive",
                "the path leads through the symbolic link \"%1\".").arg(path);
            return false;
        }
        if (!S_ISDIR(st.st_mode))
            return true; // a file in the way; the disk writer replaces it by a directory
    }
    return true;
}

// How an entry header maps onto the disk below a target directory.
enum class EntryDisposition {
    Write,  // write the entry; its paths were rewritten to full paths
    Skip,   // the target directory itself ("./"): nothing to write
    Refuse  // unsafe or invalid: the reason says why
};

// An entry's place below the target, as far as its stored names tell.
struct EntryPlace
{
    QString fullPath;          // target, "/" and the clean path elements
    QStringList elements;
    QString linkPath;          // full hard-link target; empty without one
    QStringList linkElements;
};

// Checks the entry's stored path and hard-link target and rewrites both to
// full paths below targetDir. What is on disk is looked at only once the
// entry's path is held, right before the write (checkPlaceOnDisk()).
EntryDisposition prepareEntry(archive_entry *entry, const QString &targetDir, EntryPlace *place,
                              QString *reason)
{
    const QString stored = entryPathName(entry);
    // The path named in messages: the target and the stored path, as stored.
    place->fullPath = joinPath(targetDir, QStringList(stored));

    if (!splitEntryPath(stored, &place->elements, reason))
        return EntryDisposition::Refuse;

    const mode_t type = archive_entry_filetype(entry);
    if (place->elements.isEmpty()) {
        if (type == AE_IFDIR)
            return EntryDisposition::Skip; // "./": the target itself is left as it is
        *reason = QCoreApplication::translate("LibArchiveArchive", "the entry has no name.");
        return EntryDisposition::Refuse;
    }
    if (type == AE_IFCHR || type == AE_IFBLK) {
        *reason = QCoreApplication::translate("LibArchiveArchive",
            "device files are not extracted.");
        return EntryDisposition::Refuse;
    }

    const QString hardLink = entryHardLinkName(entry);
    if (!hardLink.isEmpty()) {
        QString linkReason;
        if (!splitEntryPath(hardLink, &place->linkElements, &linkReason) || place->linkElements.isEmpty()) {
            *reason = QCoreApplication::translate("LibArchiveArchive",
                "the hard link target \"%1\" is outside the target directory.").arg(hardLink);
            return EntryDisposition::Refuse;
        }
        place->linkPath = joinPath(targetDir, place->linkElements);
    }

    place->fullPath = joinPath(targetDir, place->elements);
    // The checks of what is on disk look at each folder on the way with one
    // system call; a path that the system refuses as too long would pass
    // them unseen, and the disk writer would reach it by changing into its
    // folders, following any link among them.
    for (const QString &path : { place->fullPath, place->linkPath }) {
        if (QFile::encodeName(path).size() >= PATH_MAX) {
            *reason = QCoreApplication::translate("LibArchiveArchive",
                "the path is longer than the system allows (%1 bytes).").arg(PATH_MAX - 1);
            return EntryDisposition::Refuse;
        }
    }
    if (!place->linkPath.isEmpty())
        setEntryHardLinkName(entry, place->linkPath);
    setEntryPathName(entry, place->fullPath);
    return EntryDisposition::Write;
}

// The checks of what is on disk, made while the entry's path is held and
// right before the disk writer opens it, so that a link put in the way since
// the entry was announced (by another extraction into the same target, say)
// is still seen: no symbolic link on the way to the entry or to its hard-link
// target, below the target directory (one already there or one the archive
// made); a hard link with data of its own must not rewrite a link's target;
// a symbolic link at the entry's own path is replaced, never followed.
bool checkPlaceOnDisk(archive_entry *entry, const QString &targetDir, const EntryPlace &place,
                      QString *reason)
{
    if (!checkNoSymLinkParents(targetDir, place.elements, reason))
        return false;
    if (!place.linkPath.isEmpty()) {
        if (!checkNoSymLinkParents(targetDir, place.linkElements, reason))
            return false;
        if (archive_entry_size(entry) > 0 && isSymLink(QFile::encodeName(place.linkPath))) {
            *reason = QCoreApplication::translate("LibArchiveArchive",
                "the hard link target \"%1\" is a symbolic link.").arg(place.linkPath);
            return false;
        }
    }
    const QByteArray nativePath = QFile::encodeName(place.fullPath);
    if (isSymLink(nativePath) && ::unlink(nativePath.constData()) != 0) {
        *reason = QCoreApplication::translate("LibArchiveArchive",
            "cannot remove the symbolic link in the way: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

// The checks of what is on disk hold only while nothing puts a link on the
// entry's way before the disk writer opens its path. Other extractions of
// this process may write into the same target at the same time (the unpack
// phase runs several; the elevated server serves several clients), so every
// entry is checked and opened under this lock: shared by entries that make
// no link, exclusive for those that do (a symbolic link, or a hard link,
// which may name a symbolic link).
class PlaceLock
{
    Q_DISABLE_COPY(PlaceLock)

public:
    explicit PlaceLock(archive_entry *entry)
    {
        if (archive_entry_filetype(entry) == AE_IFLNK || archive_entry_hardlink(entry)
            || archive_entry_hardlink_utf8(entry)) {
            lock().lockForWrite();
        } else {
            lock().lockForRead();
        }
    }
    ~PlaceLock() { lock().unlock(); }

private:
    static QReadWriteLock &lock()
    {
        static QReadWriteLock places;
        return places;
    }
};

// ARCHIVE_WARN of the disk writer (a time or permission not restored) gets a
// log line; anything worse ends the entry with libarchive's reason.
void checkWriteStatus(int status, archive *a, const QString &fullPath, const char *context)
{
    if (status == ARCHIVE_WARN) {
        qCWarning(lcInstallerInstallLog()).noquote() << fullPath << archiveErrorString(a);
    } else if (status < ARCHIVE_WARN) {
        throw Error(QCoreApplication::translate(context, "Cannot write entry \"%1\" to disk: %2")
                        .arg(fullPath, archiveErrorString(a)));
    }
}

// Removes a file (or link, never what it points to) that an entry put on
// disk. Directories stay: they may hold what other entries or the user put
// there.
void removeWrittenFile(const QString &fullPath)
{
    const QByteArray nativePath = QFile::encodeName(fullPath);
    if (::unlink(nativePath.constData()) != 0 && errno != ENOENT) {
        qCWarning(lcInstallerInstallLog()).noquote()
            << QStringLiteral("Cannot remove \"%1\" of a failed extraction: %2")
                   .arg(fullPath, QString::fromLocal8Bit(std::strerror(errno)));
    }
}

// Copies an entry's data block by block at libarchive's offsets into the file
// the disk writer opened at writtenPath; messages name the entry's path. On a
// failure the written file goes.
void writeEntryData(archive *reader, archive *writer, archive_entry *entry, const QString &writtenPath,
                    const QString &fullPath, const char *context, QCryptographicHash *hash = nullptr)
{
    const QString failure = QCoreApplication::translate(context, "Cannot write entry \"%1\" to disk: %2");
    try {
        const void *buffer = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        qint64 hashed = 0; // bytes of the file's content hashed so far
        // On the data, a warning is damage: libarchive reports a zip or 7-Zip
        // CRC mismatch, and the disk writer a file cut to its header's size,
        // with ARCHIVE_WARN. Either fails the entry.
        for (;;) {
            const int status = archive_read_data_block(reader, &buffer, &size, &offset);
            if (status == ARCHIVE_EOF)
                break;
            if (status != ARCHIVE_OK)
                throw Error(failure.arg(fullPath, archiveErrorString(reader)));
            if (archive_write_data_block(writer, buffer, size, offset) != ARCHIVE_OK)
                throw Error(failure.arg(fullPath, archiveErrorString(writer)));
            if (hash) {
                hashHole(hash, &hashed, offset);
                hash->addData(QByteArrayView(static_cast<const char *>(buffer), qsizetype(size)));
                hashed = offset + qint64(size);
            }
        }
        // A file that ends in a hole is zeros up to its size on disk.
        if (hash)
            hashHole(hash, &hashed, archive_entry_size(entry));
        checkWriteStatus(archive_write_finish_entry(writer), writer, fullPath, context);
    } catch (const Error &) {
        // The disk writer would leave the file at its declared size, with
        // wrong or zero bytes where the data failed.
        archive_write_finish_entry(writer);
        if (archive_entry_filetype(entry) != AE_IFDIR)
            removeWrittenFile(writtenPath);
        throw;
    }
}

// Writes one prepared entry, its data block by block at libarchive's offsets,
// while holding its path in the file-in-use registry.
void writeEntry(archive *reader, archive *writer, archive_entry *entry, const QString &targetDir,
                const EntryPlace &place, const char *context, QCryptographicHash *hash)
{
    const QString &fullPath = place.fullPath;
    const QString failure = QCoreApplication::translate(context, "Cannot write entry \"%1\" to disk: %2");
    FileInUseLock lock(fullPath);
    if (!lock.isLocked()) {
        throw Error(failure.arg(fullPath, QCoreApplication::translate(context,
                                              "The file is in use by another operation.")));
    }
    {
        const PlaceLock placeLock(entry);
        QString reason;
        if (!checkPlaceOnDisk(entry, targetDir, place, &reason))
            throw Error(failure.arg(fullPath, reason));
        checkWriteStatus(archive_write_header(writer, entry), writer, fullPath, context);
    }
    writeEntryData(reader, writer, entry, fullPath, fullPath, context, hash);
}

// Whether an entry is written beside its path first: a plain file with data
// whose path another extraction is writing right now (two components that
// install the same file). Waiting for it would run the extractions one after
// another; instead the data goes to a file of its own, and only the move into
// place waits.
bool writesAside(archive_entry *entry, const EntryPlace &place)
{
    FileInUseRegistry *registry = FileInUseRegistry::globalObject();
    return registry && archive_entry_filetype(entry) == AE_IFREG && place.linkPath.isEmpty()
        && archive_entry_size(entry) > 0 && registry->isLocked(place.fullPath);
}

// Writes a plain file's data to a new file in the entry's folder, then (once
// entryStarted has prepared the path, and while holding it) renames it over
// the entry's path. The checks of what is on disk are made before each step.
void writeEntryAside(archive *reader, archive *writer, archive_entry *entry, const QString &targetDir,
                     const EntryPlace &place, const std::function<void(const QString &)> &entryStarted,
                     const char *context, QCryptographicHash *hash)
{
    const QString &fullPath = place.fullPath;
    const QString failure = QCoreApplication::translate(context, "Cannot write entry \"%1\" to disk: %2");
    QString reason;
    const QString aside = fullPath.left(fullPath.lastIndexOf(QLatin1Char('/')) + 1) + QLatin1String(".okt-extract-")
        + randomName();
    setEntryPathName(entry, aside);
    try {
        {
            const PlaceLock placeLock(entry);
            if (!checkNoSymLinkParents(targetDir, place.elements, &reason))
                throw Error(failure.arg(fullPath, reason));
            checkWriteStatus(archive_write_header(writer, entry), writer, fullPath, context);
        }
        writeEntryData(reader, writer, entry, aside, fullPath, context, hash);
    } catch (const Error &) {
        setEntryPathName(entry, fullPath);
        throw;
    }
    setEntryPathName(entry, fullPath);

    try {
        entryStarted(fullPath);
        FileInUseLock lock(fullPath);
        if (!lock.isLocked())
            throw Error(failure.arg(fullPath, QCoreApplication::translate(context, "The file is in use by another operation.")));
        const PlaceLock placeLock(entry);
        if (!checkPlaceOnDisk(entry, targetDir, place, &reason))
            throw Error(failure.arg(fullPath, reason));
        if (std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(fullPath).constData()) != 0)
            throw Error(failure.arg(fullPath, QString::fromLocal8Bit(std::strerror(errno))));
    } catch (const Error &) {
        removeWrittenFile(aside);
        throw;
    }
}

} // namespace

// Free helpers

bool splitEntryPath(const QString &stored, QStringList *elements, QString *reason)
{
    if (stored.startsWith(QLatin1Char('/'))) {
        *reason = QCoreApplication::translate("LibArchiveArchive",
            "absolute paths are not allowed in an archive.");
        return false;
    }
    const QStringList parts = stored.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    elements->clear();
    for (const QString &part : parts) {
        if (part == QLatin1String(".."))  {
            *reason = QCoreApplication::translate("LibArchiveArchive",
                "the path contains a parent-directory element (\"..\").");
            return false;
        }
        if (part != QLatin1String("."))
            elements->append(part);
    }
    return true;
}

QString joinPath(const QString &targetDir, const QStringList &elements)
{
    if (elements.isEmpty())
        return targetDir;
    const QString rest = elements.join(QLatin1Char('/'));
    if (targetDir.endsWith(QLatin1Char('/')))
        return targetDir + rest;
    return targetDir + QLatin1Char('/') + rest;
}

void hashHole(QCryptographicHash *hash, qint64 *hashed, qint64 offset)
{
    static const char zeros[65536] = {};
    while (*hashed < offset) {
        const qint64 chunk = std::min<qint64>(offset - *hashed, qint64(sizeof(zeros)));
        hash->addData(QByteArrayView(zeros, qsizetype(chunk)));
        *hashed += chunk;
    }
}

QString archiveErrorString(archive *a)
{
    if (!a)
        return QString();
    const char *text = archive_error_string(a);
    return QStringLiteral("%1: %2.").arg(text ? QString::fromLocal8Bit(text) : QString(),
                                         QString::fromLocal8Bit(std::strerror(archive_errno(a))));
}

QString entryPathName(archive_entry *entry)
{
    return fromArchiveText(archive_entry_pathname_utf8(entry), archive_entry_pathname(entry));
}

QString entryHardLinkName(archive_entry *entry)
{
    return fromArchiveText(archive_entry_hardlink_utf8(entry), archive_entry_hardlink(entry));
}

void setEntryPathName(archive_entry *entry, const QString &name)
{
    const QByteArray utf8 = name.toUtf8();
    if (!archive_entry_update_pathname_utf8(entry, utf8.constData())) {
        archive_entry_copy_pathname(entry, name.toLocal8Bit().constData());
        archive_entry_set_pathname_utf8(entry, utf8.constData());
    }
}

void setEntryHardLinkName(archive_entry *entry, const QString &name)
{
    const QByteArray utf8 = name.toUtf8();
    if (!archive_entry_update_hardlink_utf8(entry, utf8.constData())) {
        archive_entry_copy_hardlink(entry, name.toLocal8Bit().constData());
        archive_entry_set_hardlink_utf8(entry, utf8.constData());
    }
}

qint64 readArchiveFile(QFile *file, char *data, qint64 maxSize)
{
    if (!file->isOpen() || file->isSequential())
        return -1;
    if (file->atEnd()) {
        file->seek(0);
        return 0;
    }
    return file->read(data, maxSize);
}

qint64 seekArchiveFile(QFile *file, qint64 offset, int whence)
{
    if (!file->isOpen() || file->isSequential())
        return -1;
    qint64 target = 0;
    switch (whence) {
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = file->pos() + offset;
        break;
    case SEEK_END:
        target = file->size() + offset;
        break;
    default:
        return -1;
    }
    if (!file->seek(target))
        return -1;
    return file->pos();
}

// LibArchiveArchive

LibArchiveArchive::LibArchiveArchive(const QString &filename, QObject *parent)
    : AbstractArchive(parent)
{
    initialize();
    setFilename(filename);
}

LibArchiveArchive::LibArchiveArchive(QObject *parent)
    : AbstractArchive(parent)
{
    initialize();
}

void LibArchiveArchive::initialize()
{
    m_data = new ArchiveFileData;
}

// The worker extracts data blocks fed in from outside (the elevated server's
// archives); most archives never use it, so its thread is started only by
// the first call that needs it, not for every archive that is listed or
// extracted directly.
ExtractWorker *LibArchiveArchive::worker()
{
    if (m_worker)
        return m_worker;
    m_worker = new ExtractWorker;
    m_worker->moveToThread(&m_workerThread);

    connect(this, &LibArchiveArchive::workerAboutToExtract, m_worker, &ExtractWorker::extract);
    connect(this, &LibArchiveArchive::workerAboutToAddDataBlock, m_worker, &ExtractWorker::addDataBlock);
    connect(this, &LibArchiveArchive::workerAboutToSetDataAtEnd, m_worker, &ExtractWorker::dataAtEnd);
    connect(this, &LibArchiveArchive::workerAboutToSetFilePosition, m_worker,
            &ExtractWorker::onFilePositionChanged);
    connect(this, &LibArchiveArchive::workerAboutToCancel, m_worker, &ExtractWorker::cancel);

    connect(m_worker, &ExtractWorker::dataBlockRequested, this, &LibArchiveArchive::dataBlockRequested);
    connect(m_worker, &ExtractWorker::seekRequested, this, &LibArchiveArchive::seekRequested);
    connect(m_worker, &ExtractWorker::finished, this, &LibArchiveArchive::onWorkerFinished);
    connect(m_worker, &ExtractWorker::currentEntryChanged, this, &LibArchiveArchive::currentEntryChanged);
    connect(m_worker, &ExtractWorker::completedChanged, this, &LibArchiveArchive::completedChanged);

    m_workerThread.setObjectName(QStringLiteral("ExtractWorker"));
    m_workerThread.start(); // inherits the creating thread's priority
    return m_worker;
}

LibArchiveArchive::~LibArchiveArchive()
{
    if (m_worker) {
        m_workerThread.quit();
        m_workerThread.wait();
        delete m_worker;
    }
    delete m_data;
}

bool LibArchiveArchive::open(QIODevice::OpenMode mode)
{
    const bool result = m_data->file.open(mode);
    if (!result)
        setErrorString(m_data->file.errorString());
    return result;
}

void LibArchiveArchive::rewind()
{
    if (m_data->file.isOpen())
        m_data->file.seek(0);
}

void LibArchiveArchive::close()
{
    m_data->file.close();
}

void LibArchiveArchive::setFilename(const QString &filename)
{
    m_data->file.setFileName(filename);
}

// Counts the entries of an archive file on a thread of its own, through a
// second handle on the file. For a compressed tar, counting means
// decompressing everything once; done beside the extraction instead of
// before it, it costs no extra time. The count only feeds the progress: the
// thread runs at the lowest priority, so that on a busy machine it does not
// take processor time from the extractions, and it reads small blocks, so
// that a stop is seen soon.
class EntryCounter
{
    Q_DISABLE_COPY(EntryCounter)

public:
    explicit EntryCounter(const QString &fileName)
        : m_thread([this, fileName] { run(fileName); })
    {
    }
    ~EntryCounter()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    // The count once known (0 when the archive could not be read), else -1.
    qint64 result() const { return m_result; }
    qint64 waitForResult()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_result;
    }

private:
    struct Data : ArchiveFileData
    {
        const std::atomic<bool> *stop = nullptr;
    };

    static constexpr qint64 ReadBlockSize = 64 * 1024;

    static la_ssize_t read(archive *, void *clientData, const void **buffer)
    {
        auto *data = static_cast<Data *>(clientData);
        if (!data || *data->stop)
            return ARCHIVE_FATAL;
        data->buffer.resize(ReadBlockSize);
        const qint64 read = readArchiveFile(&data->file, data->buffer.data(), data->buffer.size());
        *buffer = data->buffer.constData();
        return read < 0 ? ARCHIVE_FATAL : la_ssize_t(read);
    }
    static la_int64_t seek(archive *a, void *clientData, la_int64_t offset, int whence)
    {
        auto *data = static_cast<Data *>(clientData);
        return seekCallback(a, data ? static_cast<ArchiveFileData *>(data) : nullptr, offset, whence);
    }

    void run(const QString &fileName)
    {
        lowerCurrentThreadPriority();
        Data data;
        data.stop = &m_stop;
        data.file.setFileName(fileName);
        qint64 count = 0;
        if (data.file.open(QIODevice::ReadOnly)) {
            ReaderPtr reader(archive_read_new());
            LibArchiveArchive::configureReader(reader.get());
            archive_read_set_read_callback(reader.get(), read);
            archive_read_set_seek_callback(reader.get(), seek);
            archive_read_set_callback_data(reader.get(), static_cast<void *>(&data));
            if (archive_read_open1(reader.get()) == ARCHIVE_OK) {
                try {
                    archive_entry *entry = nullptr;
                    while (readNextHeader(reader.get(), &entry, "LibArchiveArchive", HeaderWarnings::Ignore))
                        ++count;
                } catch (const Error &) {
                    count = 0;
                }
            }
        }
        m_result = count;
    }

    std::atomic<bool> m_stop { false };
    std::atomic<qint64> m_result { -1 };
    std::thread m_thread; // last: starts once the members above exist
};

bool LibArchiveArchive::hasEntries()
{
    ReaderPtr reader(archive_read_new());
    configureReader(reader.get());
    bool result = false;
    try {
        archive_entry *entry = nullptr;
        result = openArchive(reader.get())
            && readNextHeader(reader.get(), &entry, "LibArchiveArchive", HeaderWarnings::Ignore);
    } catch (const Error &) {
        result = false;
    }
    reader.reset();
    rewind();
    return result;
}

namespace {

quint16 littleEndian16(const char *p)
{
    return quint16(quint8(p[0]) | quint8(p[1]) << 8);
}

quint64 littleEndian64(const char *p)
{
    quint64 value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | quint8(p[i]);
    return value;
}

// The number of entries a zip file's central directory lists, read from its
// end record (or the zip64 one it points to); 0 when the file has no such
// record. Reading it costs two small reads, where counting the headers means
// a seek and a read per entry.
quint64 zipDirectoryEntryCount(QFile *file)
{
    constexpr qint64 EndRecordSize = 22;
    constexpr qint64 MaxCommentSize = 0xffff;
    const qint64 size = file->size();
    if (size < EndRecordSize)
        return 0;
    const qint64 start = std::max<qint64>(0, size - EndRecordSize - MaxCommentSize);
    if (!file->seek(start))
        return 0;
    const QByteArray tail = file->read(size - start);
    if (tail.size() != size - start)
        return 0;
    // The record is the one whose comment ends the file: a comment can hold
    // the signature too.
    qsizetype end = tail.size() - EndRecordSize;
    for (; end >= 0; --end) {
        if (tail.at(end) == 'P' && tail.at(end + 1) == 'K' && tail.at(end + 2) == 5 && tail.at(end + 3) == 6
            && end + EndRecordSize + littleEndian16(tail.constData() + end + 20) == tail.size()) {
            break;
        }
    }
    if (end < 0)
        return 0;
    const quint16 entries = littleEndian16(tail.constData() + end + 10);
    if (entries != 0xffff)
        return entries;

    // Zip64: a locator right before the end record names the zip64 record.
    constexpr qint64 LocatorSize = 20;
    constexpr qint64 Zip64RecordSize = 56;
    if (end < LocatorSize)
        return 0;
    const char *locator = tail.constData() + end - LocatorSize;
    if (!(locator[0] == 'P' && locator[1] == 'K' && locator[2] == 6 && locator[3] == 7))
        return 0;
    const quint64 recordOffset = littleEndian64(locator + 8);
    if (recordOffset > quint64(size - Zip64RecordSize) || !file->seek(qint64(recordOffset)))
        return 0;
    const QByteArray record = file->read(Zip64RecordSize);
    if (record.size() != Zip64RecordSize
        || !(record.at(0) == 'P' && record.at(1) == 'K' && record.at(2) == 6 && record.at(3) == 6)) {
        return 0;
    }
    return littleEndian64(record.constData() + 32);
}

} // namespace

void LibArchiveArchive::setDigestsRecorded(bool recorded)
{
    m_recordDigests = recorded;
}

QHash<QString, QByteArray> LibArchiveArchive::entryDigests() const
{
    return m_digests;
}

bool LibArchiveArchive::extractPlainInParallel(const QString &dirPath, const FileWritten &fileWritten)
{
    m_cancelScheduled = false;
    if (!m_data->file.isOpen())
        return false;
    rewind();
    bool extracted = false;
    {
        ReaderPtr reader(archive_read_new());
        // The same reading as extract(), so that a compressed stream passes
        // every check of its format before anything of it is kept.
        ArchiveStream stream([this](const void **buffer) { return readFileBlock(m_data, buffer); },
                             [this](qint64 offset, int whence) { return seekArchiveFile(&m_data->file, offset, whence); });
        if (stream.open(reader.get())) {
            ParallelExtractor extractor(dirPath, fileWritten, [this] { return m_cancelScheduled.load(); });
            extracted = extractor.run(reader.get(), [&stream] { return stream.finish(); });
        }
    }
    rewind();
    return extracted;
}

bool LibArchiveArchive::extract(const QString &dirPath)
{
    // The same as extract(dirPath, totalItems()), with the count made where
    // it is cheap: from a zip file's central directory, else in parallel. An
    // archive without entries is refused before anything is touched, as a
    // count of 0 would be.
    m_cancelScheduled = false;
    if (!m_data->file.isOpen())
        return extract(dirPath, 0);
    const quint64 listed = zipDirectoryEntryCount(&m_data->file);
    rewind();
    if (listed > 0)
        return extractCounting(dirPath, listed, nullptr);
    if (!hasEntries())
        return extract(dirPath, 0);
    EntryCounter counter(m_data->file.fileName());
    return extractCounting(dirPath, 0, &counter);
}

void LibArchiveArchive::configureReader(archive *reader)
{
    archive_read_support_filter_bzip2(reader);
    archive_read_support_filter_gzip(reader);
    archive_read_support_filter_xz(reader);
    configureFormats(reader);
}

void LibArchiveArchive::configureFormats(archive *reader)
{
    archive_read_support_format_tar(reader);
    archive_read_support_format_zip_streamable(reader);
    archive_read_support_format_zip_seekable(reader);
    archive_read_support_format_7zip(reader);
}

void LibArchiveArchive::configureDiskWriter(archive *writer)
{
    // Ownership is not restored. Symbolic links on an entry's way are checked
    // below the target right before each write (checkPlaceOnDisk()), not with
    // ARCHIVE_EXTRACT_SECURE_SYMLINKS: that walks every element of the
    // absolute path, opening each directory, which refuses targets below a
    // link and costs a third of the time on archives of many small files.
    // The parent-directory check stays on as a second line of defence: the
    // full paths written are clean.
    archive_write_disk_set_options(writer, ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME
                                               | ARCHIVE_EXTRACT_ACL | ARCHIVE_EXTRACT_FFLAGS
                                               | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    archive_write_disk_set_standard_lookup(writer);
}

bool LibArchiveArchive::openArchive(archive *reader)
{
    archive_read_set_read_callback(reader, readCallback);
    archive_read_set_seek_callback(reader, seekCallback);
    archive_read_set_callback_data(reader, m_data);
    return archive_read_open1(reader) == ARCHIVE_OK;
}

bool LibArchiveArchive::extract(const QString &dirPath, quint64 totalFiles)
{
    m_cancelScheduled = false;
    if (totalFiles == 0) {
        setErrorString(QStringLiteral("The file count for current archive is null!"));
        return false;
    }
    return extractCounting(dirPath, totalFiles, nullptr);
}

bool LibArchiveArchive::extractCounting(const QString &dirPath, quint64 totalFiles, EntryCounter *counter)
{
    // Progress is reported with the total; while the counter still counts,
    // the numbers wait and are reported as soon as the total is known.
    quint64 completed = 0;
    quint64 reported = 0;
    const auto reportProgress = [&](bool wait) {
        if (totalFiles == 0 && counter) {
            const qint64 counted = wait ? counter->waitForResult() : counter->result();
            if (counted > 0)
                totalFiles = quint64(counted);
        }
        if (totalFiles == 0)
            return;
        // A directory count that falls short never reports more than all.
        while (reported < completed) {
            ++reported;
            emit completedChanged(reported, std::max(totalFiles, reported));
        }
    };

    ExtractionSteps steps;
    m_digests.clear();
    if (m_recordDigests)
        steps.digests = &m_digests;
    steps.read = [this](const void **buffer) { return readFileBlock(m_data, buffer); };
    steps.seek = [this](qint64 offset, int whence) { return seekArchiveFile(&m_data->file, offset, whence); };
    steps.isCanceled = [this] { return m_cancelScheduled.load(); };
    steps.entryStarted = [this](const QString &path) { emit currentEntryChanged(path); };
    // As root the files are root's, as they are when the elevated server
    // extracts them.
    steps.dropSetIdBits = ::geteuid() == 0;
    steps.entryDone = [&](quint64 done) {
        completed = done;
        reportProgress(false);
        QCoreApplication::processEvents();
    };
    try {
        if (!extractEntries(dirPath, steps))
            throw Error(QStringLiteral("Extract canceled."));
        // Once all is written the count is known without the counter, which
        // may still be at work.
        if (totalFiles == 0 && counter && counter->result() < 0)
            totalFiles = completed;
        reportProgress(true);
    } catch (const Error &error) {
        setErrorString(error.message());
        rewind();
        return false;
    }
    rewind();
    return true;
}

bool LibArchiveArchive::extractEntries(const QString &dirPath, const ExtractionSteps &steps)
{
    ReaderPtr reader(archive_read_new());
    WriterPtr writer(archive_write_disk_new());
    configureDiskWriter(writer.get());

    const QString targetDir = QDir::cleanPath(QFileInfo(dirPath).absoluteFilePath());
    DirectoryGuard guard(targetDir);
    const QStringList created = guard.tryCreate();
    for (const QString &dir : created)
        steps.entryStarted(dir);

    // When the reader fails on a compressed stream, damage found further on
    // is the better reason: a decoder may hand out wrong bytes before one of
    // its checks fails.
    ArchiveStream stream(steps.read, steps.seek);
    const auto isDamaged = [&stream] { return stream.isDamaged() || !stream.finish(); };
    if (!stream.open(reader.get())) {
        throw Error(QCoreApplication::translate(steps.context, "Cannot open archive for reading: %1")
                        .arg(isDamaged() ? stream.errorString() : archiveErrorString(reader.get())));
    }

    // Files written from a compressed stream are trusted only once the whole
    // stream passed its checks.
    QStringList written;
    QString current;
    const auto damaged = [&](bool inEntry) {
        for (const QString &path : std::as_const(written))
            removeWrittenFile(path);
        if (inEntry) {
            return Error(QCoreApplication::translate(steps.context, "Cannot write entry \"%1\" to disk: %2")
                             .arg(current, stream.errorString()));
        }
        if (current.isEmpty()) {
            return Error(QCoreApplication::translate(steps.context, "Cannot read entry header: %1")
                             .arg(stream.errorString()));
        }
        return Error(QCoreApplication::translate(steps.context, "Cannot read the archive after entry \"%1\": %2")
                         .arg(current, stream.errorString()));
    };

    quint64 completed = 0;
    while (!steps.isCanceled()) {
        archive_entry *entry = nullptr;
        try {
            if (!readNextHeader(reader.get(), &entry, steps.context))
                break;
        } catch (const Error &) {
            if (isDamaged())
                throw damaged(false);
            throw;
        }

        EntryPlace place;
        QString reason;
        switch (prepareEntry(entry, targetDir, &place, &reason)) {
        case EntryDisposition::Refuse:
            throw Error(QCoreApplication::translate(steps.context, "Cannot write entry \"%1\" to disk: %2")
                            .arg(place.fullPath, reason));
        case EntryDisposition::Skip:
            break;
        case EntryDisposition::Write:
            current = place.fullPath;
            if (steps.dropSetIdBits)
                archive_entry_set_perm(entry, archive_entry_perm(entry) & ~mode_t(S_ISUID | S_ISGID));
            try {
                // A hard link's data may be another entry's: it gets no digest.
                QCryptographicHash hash(QCryptographicHash::Sha1);
                QCryptographicHash *digest = steps.digests && archive_entry_filetype(entry) == AE_IFREG
                        && place.linkPath.isEmpty()
                    ? &hash
                    : nullptr;
                if (writesAside(entry, place)) {
                    writeEntryAside(reader.get(), writer.get(), entry, targetDir, place, steps.entryStarted,
                                    steps.context, digest);
                } else {
                    steps.entryStarted(place.fullPath);
                    writeEntry(reader.get(), writer.get(), entry, targetDir, place, steps.context, digest);
                }
                // A path written again without a digest loses the one of
                // its earlier entry.
                if (digest)
                    steps.digests->insert(place.fullPath, hash.result().toHex());
                else if (steps.digests)
                    steps.digests->remove(place.fullPath);
            } catch (const Error &) {
                if (isDamaged())
                    throw damaged(true);
                throw;
            }
            if (stream.compression() != ArchiveStream::Compression::None
                && archive_entry_filetype(entry) != AE_IFDIR) {
                written.append(place.fullPath);
            }
            break;
        }
        steps.entryDone(++completed);
    }
    if (steps.isCanceled())
        return false;
    if (!stream.finish())
        throw damaged(false);

    // Closing applies the deferred directory permissions and times.
    checkWriteStatus(archive_write_close(writer.get()), writer.get(), targetDir, steps.context);
    guard.release();
    return true;
}

bool LibArchiveArchive::visitEntries(const std::function<void(archive_entry *)> &visit,
                                     bool logWarnings)
{
    ReaderPtr reader(archive_read_new());
    configureReader(reader.get());
    bool result = true;
    try {
        if (!openArchive(reader.get()))
            throw Error(tr("Cannot open archive for reading: %1").arg(archiveErrorString(reader.get())));
        archive_entry *entry = nullptr;
        while (readNextHeader(reader.get(), &entry, "LibArchiveArchive",
                              logWarnings ? HeaderWarnings::Log : HeaderWarnings::Ignore)) {
            visit(entry);
        }
    } catch (const Error &error) {
        setErrorString(error.message());
        result = false;
    }
    reader.reset();
    rewind();
    return result;
}

QList<ArchiveItemInfo> LibArchiveArchive::list()
{
    QList<ArchiveItemInfo> items;
    const bool listed = visitEntries([&items](archive_entry *entry) {
        ArchiveItemInfo info;
        info.path = entryPathName(entry);
        info.lastModified = QDateTime::fromSecsSinceEpoch(archive_entry_mtime(entry), Qt::UTC);
        info.isDirectory = archive_entry_filetype(entry) == AE_IFDIR;
        info.isSymLink = archive_entry_filetype(entry) == AE_IFLNK;
        info.uncompressedSize = quint64(qMax<la_int64_t>(0, archive_entry_size(entry)));
        info.permissions = quint32(archive_entry_perm(entry));
        items.append(info);
    }, true);
    if (!listed)
        items.clear();
    return items;
}

bool LibArchiveArchive::isSupported()
{
    ReaderPtr reader(archive_read_new());
    configureReader(reader.get());
    const bool opened = openArchive(reader.get());
    if (!opened)
        setErrorString(tr("Cannot open archive for reading: %1").arg(archiveErrorString(reader.get())));
    reader.reset();
    rewind();
    return opened;
}

quint64 LibArchiveArchive::totalItems()
{
    // A count comes before a pass that reports the same warnings itself.
    quint64 count = 0;
    if (!visitEntries([&count](archive_entry *) { ++count; }, false))
        count = 0;
    return count;
}

void LibArchiveArchive::cancel()
{
    m_cancelScheduled = true;
}

// Creation

void LibArchiveArchive::configureWriter(archive *writer)
{
    const QString filename = m_data->file.fileName();
    int status;
    if (filename.endsWith(QLatin1String(".kpak"), Qt::CaseInsensitive))
        status = archive_write_set_format_7zip(writer);
    else
        status = archive_write_set_format_filter_by_ext(writer, filename.toUtf8().constData());
    if (status != ARCHIVE_OK) {
        throw Error(tr("Cannot open file \"%1\" for writing: %2")
                        .arg(filename, archiveErrorString(writer)));
    }

    archive_write_set_options(writer, "hdrcharset=UTF-8");

    if (compressionLevel() != Normal) {
        const QString option = QStringLiteral("compression-level=%1").arg(int(compressionLevel()));
        if (archive_write_set_options(writer, option.toLatin1().constData()) != ARCHIVE_OK) {
            qCWarning(lcInstallerInstallLog()) << "Could not set option" << option << "for archive"
                                               << filename << ":" << archiveErrorString(writer);
        }
    }
}

namespace {

QStringList expandCreationData(const QStringList &data)
{
    QStringList paths;
    for (const QString &element : data) {
        // A file that exists under the name given is that file, even with a
        // "*" or "?" in its name: names from a listing are passed as they are.
        const QFileInfo given(element);
        if (!element.contains(QLatin1Char('*')) || given.exists() || given.isSymLink()) {
            paths.append(element);
            continue;
        }
        const QFileInfo info(element);
        if (info.path().contains(QLatin1Char('*'))) {
            throw Error(QStringLiteral(
                "Invalid argument \"%1\": glob patterns are not supported between directory paths.")
                            .arg(element));
        }
        const QDir dir(info.path());
        const QFileInfoList matches = dir.entryInfoList(QStringList(info.fileName()),
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QFileInfo &match : matches)
            paths.append(match.absoluteFilePath());
    }
    return paths;
}

} // namespace

bool LibArchiveArchive::create(const QStringList &data)
{
    WriterPtr writer(archive_write_new());
    const QString filename = m_data->file.fileName();
    try {
        configureWriter(writer.get());
        const QStringList paths = expandCreationData(data);

        if (archive_write_open_filename(writer.get(), filename.toUtf8().constData()) != ARCHIVE_OK) {
            throw Error(tr("Cannot open file \"%1\" for writing: %2")
                            .arg(filename, archiveErrorString(writer.get())));
        }

        QByteArray block(64 * 1024, Qt::Uninitialized);
        for (const QString &givenPath : paths) {
            const QString path = QDir::cleanPath(givenPath);
            ReaderPtr diskReader(archive_read_disk_new());
            archive_read_disk_set_standard_lookup(diskReader.get());
            if (archive_read_disk_open(diskReader.get(), path.toUtf8().constData()) != ARCHIVE_OK) {
                throw Error(tr("Cannot open file \"%1\" for reading: %2")
                                .arg(path, archiveErrorString(diskReader.get())));
            }
            const QDir baseDir(QFileInfo(path).absolutePath());

            for (;;) {
                EntryPtr entry(archive_entry_new());
                const int status = archive_read_next_header2(diskReader.get(), entry.get());
                if (status == ARCHIVE_EOF)
                    break;
                if (status != ARCHIVE_OK) {
                    throw Error(tr("Cannot read entry header: %1")
                                    .arg(archiveErrorString(diskReader.get())));
                }

                const QByteArray nativeSource(archive_entry_sourcepath(entry.get()));
                const QString source = QString::fromLocal8Bit(nativeSource);
                // The entry is named by its UTF-8 path; other bytes would be
                // stored as replacement characters.
                if (source.toLocal8Bit() != nativeSource) {
                    throw Error(tr("Cannot archive \"%1\": its name is not valid UTF-8.").arg(source));
                }
                setEntryPathName(entry.get(), baseDir.relativeFilePath(QFileInfo(source).absoluteFilePath()));
                archive_read_disk_descend(diskReader.get());

                if (archive_write_header(writer.get(), entry.get()) < ARCHIVE_OK) {
                    throw Error(tr("Cannot write entry header for \"%1\": %2")
                                    .arg(source, archiveErrorString(writer.get())));
                }

                // Only regular files carry data; a directory or a link has none.
                const la_int64_t size = archive_entry_size(entry.get());
                if (archive_entry_filetype(entry.get()) != AE_IFREG || size <= 0)
                    continue;

                QFile file(source);
                if (!file.open(QIODevice::ReadOnly)) {
                    throw Error(tr("Cannot open file \"%1\" for reading: %2")
                                    .arg(file.fileName(), file.errorString()));
                }
                qint64 written = 0;
                for (;;) {
                    const qint64 read = readArchiveFile(&file, block.data(), block.size());
                    if (read < 0) {
                        throw Error(tr("Cannot read file \"%1\": %2")
                                        .arg(file.fileName(), file.errorString()));
                    }
                    if (read == 0)
                        break;
                    if (archive_write_data(writer.get(), block.constData(), size_t(read)) < 0) {
                        throw Error(tr("Cannot write data of \"%1\" to the archive: %2")
                                        .arg(source, archiveErrorString(writer.get())));
                    }
                    written += read;
                }
                // An entry with fewer bytes than its header announced would be
                // padded silently: the archive would hold a damaged file.
                if (written < size) {
                    throw Error(tr("Cannot read file \"%1\": it changed while it was archived.")
                                    .arg(file.fileName()));
                }
            }
        }

        // The last blocks and the compressor's trailer are written on close.
        if (archive_write_close(writer.get()) != ARCHIVE_OK) {
            throw Error(tr("Cannot write file \"%1\": %2")
                            .arg(filename, archiveErrorString(writer.get())));
        }
    } catch (const Error &error) {
        setErrorString(error.message());
        return false;
    }
    return true;
}

// Worker operations

void LibArchiveArchive::workerExtract(const QString &dirPath, quint64 totalFiles)
{
    worker();
    emit workerAboutToExtract(dirPath, totalFiles);
}

void LibArchiveArchive::workerAddDataBlock(const QByteArray &buffer)
{
    worker();
    emit workerAboutToAddDataBlock(buffer);
}

void LibArchiveArchive::workerSetDataAtEnd()
{
    worker();
    emit workerAboutToSetDataAtEnd();
}

void LibArchiveArchive::workerSetFilePosition(qint64 pos)
{
    worker();
    emit workerAboutToSetFilePosition(pos);
}

void LibArchiveArchive::workerCancel()
{
    worker();
    emit workerAboutToCancel();
}

int LibArchiveArchive::workerStatus() const
{
    // No worker yet: no extraction of data blocks has begun.
    return m_worker ? m_worker->status() : ExtractWorker::Unfinished;
}

void LibArchiveArchive::onWorkerFinished(const QString &errorString)
{
    setErrorString(errorString);
    emit workerFinished();
}

} // namespace Ostra
