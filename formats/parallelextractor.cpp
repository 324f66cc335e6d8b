/*
 * Extracts an archive that holds only folders and regular files, with one reading thread and up to
 * eight writer threads, and removes what it made when it fails. run() turns entries into jobs in
 * archive order and chooses the writer by the first path element, so entries below one top-level
 * folder stay in order with one writer. The first entries and large files are written by the
 * reading thread itself. Setting the shared flag failed ends the reading and makes the writers
 * discard what is queued. Once the writers are joined, the caller's finish step, the folder modes
 * and any removal follow.
 */
#include <formats/parallelextractor.h>

#include <formats/libarchivearchive.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QThread>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Ostra {

namespace {

// Entries written by the reading thread before any writer thread starts: an
// archive of a few files is done before threads would be running.
constexpr int InlineEntries = 32;
// Files larger than this are written by the reading thread as their data
// comes, once the writer of their folder is idle, instead of being held in
// memory.
constexpr qint64 LargeFileSize = 1024 * 1024;
// Data read ahead of the writers at most.
constexpr qint64 MaxQueuedBytes = 32 * 1024 * 1024;
// File creation in one file system stops scaling after a few threads.
constexpr int MaxWriters = 8;

// Opens a path beneath a folder without following any symbolic link and
// without leaving the folder ("..", absolute links).
int openBeneath(int folder, const char *path, int flags, mode_t mode = 0)
{
    struct open_how how;
    std::memset(&how, 0, sizeof how);
    how.flags = quint64(flags) | O_CLOEXEC;
    // openat2() fails with EINVAL on a mode without O_CREAT, where open() would ignore it.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd;
    // EAGAIN does not mean a blocking file here: openat2() returns it when a concurrent rename or
    // mount keeps it from proving that the path stays beneath the folder, and the call can be
    // repeated.
    do {
        fd = ::syscall(SYS_openat2, folder, path, &how, sizeof how);
    } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    return int(fd);
}

// The process's file creation mask without changing it (which would race
// with other threads creating files); -1 when the system does not tell.
int creationMask()
{
    FILE *status = std::fopen("/proc/self/status", "re");
    if (!status)
        return -1;
    int mask = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        unsigned value = 0;
        // The value is octal and follows a tab, which the blank in the format matches: 0022 gives
        // 022. Without such a line mask stays -1 and run() gives up.
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = int(value & 0777);
            break;
        }
    }
    std::fclose(status);
    return mask;
}

bool writeAll(int fd, const char *data, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size_t(std::min<qint64>(size, 1 << 30)), off_t(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
        offset += written;
    }
    return true;
}

struct Job
{
    bool folder = false;
    QByteArray relative; // clean path below the target
    QString fullPath;
    mode_t mode = 0;
    QByteArray data;
};

struct Folder
{
    QByteArray relative;
    mode_t mode = 0;    // what it is to end with
    mode_t current = 0; // what it has now
    bool made = false;  // by this extraction, else it was there
};

// Hands each data block of the current entry to use, at its offset; false
// when the archive fails, a block lies outside the entry's size, or use
// returns false.
bool forEachDataBlock(archive *reader, qint64 size, const std::function<bool(const char *, qint64, qint64)> &use)
{
    for (;;) {
        const void *buffer = nullptr;
        size_t length = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader, &buffer, &length, &offset);
        if (status == ARCHIVE_EOF)
            return true;
        // Warnings count as failures too. The bounds are checked before use runs, since run()
        // copies blocks into a buffer of exactly size bytes: with size 10, a block of 4 bytes at
        // offset 8 would end at 12 and is refused.
        if (status != ARCHIVE_OK || offset < 0 || offset + la_int64_t(length) > size
            || !use(static_cast<const char *>(buffer), qint64(length), qint64(offset))) {
            return false;
        }
    }
}

} // namespace

// Each writer's mutex guards its jobs, busy and stop; budgetMutex guards queuedBytes and madeMutex
// guards madeBeside. The atomic failed is read without a lock, and writersStarted and entries
// belong to the reading thread alone.
class ParallelExtractor::Private
{
public:
    // The lists of files and folders have no lock. The writer's thread uses them while it runs a
    // job; the reading thread touches them only before the threads start, after waitIdle() or
    // after the join.
    struct Writer
    {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable idle;
        std::deque<Job> jobs;
        // Set from the moment a job leaves the queue until it is done; an empty queue alone does
        // not mean idle.
        bool busy = false;
        bool stop = false;
        std::thread thread;
        // What this writer made, for the removal after a failure.
        std::vector<QByteArray> files;
        // The folders it made or that have an entry, and where each is.
        std::vector<Folder> folders;
        QHash<QByteArray, size_t> folderIndex;
    };

    Private(const QString &targetDir, FileWritten fileWritten, std::function<bool()> isCanceled)
        : targetDir(QDir::cleanPath(QFileInfo(targetDir).absoluteFilePath()))
        , fileWritten(std::move(fileWritten))
        , isCanceled(std::move(isCanceled))
    {
    }

    bool run(archive *reader, const std::function<bool()> &finish);

    bool execute(Writer &writer, Job &job);
    bool makeFolder(Writer &writer, const QByteArray &relative, const mode_t *entryMode);
    int createFile(Writer &writer, const QByteArray &relative, mode_t mode);
    bool closeFile(int fd, mode_t mode);
    bool reportFile(const QString &fullPath, const QByteArray &sha1);
    bool streamFile(Writer &writer, archive *reader, archive_entry *entry, const QByteArray &relative,
                    const QString &fullPath, mode_t mode);

    void dispatch(int index, Job &&job);
    void waitIdle(Writer &writer);
    void startWriters();
    void stopWriters();
    void writerLoop(Writer &writer);
    bool finishFolders();
    void removeWritten();

    const QString targetDir;
    const FileWritten fileWritten;
    const std::function<bool()> isCanceled;
    int target = -1;
    int mask = -1;
    std::vector<std::unique_ptr<Writer>> writers;
    bool writersStarted = false;
    int entries = 0;
    std::atomic<bool> failed { false };

    std::mutex budgetMutex;
    std::condition_variable budgetFreed;
    qint64 queuedBytes = 0;

    std::mutex madeMutex;
    std::vector<QByteArray> madeBeside; // by the callback, full native paths
};

bool ParallelExtractor::Private::reportFile(const QString &fullPath, const QByteArray &sha1)
{
    if (!fileWritten)
        return true;
    QByteArray made;
    const bool ok = fileWritten(fullPath, sha1, &made);
    // Recorded even when the callback returns false, so removeWritten() also deletes what a failed
    // callback left. Writer threads may get here at the same time, hence the lock.
    if (!made.isEmpty()) {
        std::lock_guard<std::mutex> lock(madeMutex);
        madeBeside.push_back(made);
    }
    return ok;
}

// Makes a folder below the target, and the folders on its way that are
// missing. A folder's own entry gives its final mode; folders made on the
// way get the usual mode of new folders, with owner access so the entries
// below them can be written.
bool ParallelExtractor::Private::makeFolder(Writer &writer, const QByteArray &relative, const mode_t *entryMode)
{
    const int slash = relative.lastIndexOf('/');
    int parent = target;
    if (slash >= 0) {
        const QByteArray parentPath = relative.left(slash);
        // mkdirat() would follow links in a longer path, so the parent is opened beneath the
        // target first and only the last element is passed on. A missing parent is made by
        // recursion: for "a/b/c" first "a", then "a/b".
        parent = openBeneath(target, parentPath.constData(), O_PATH | O_DIRECTORY);
        if (parent < 0 && errno == ENOENT) {
            if (!makeFolder(writer, parentPath, nullptr))
                return false;
            parent = openBeneath(target, parentPath.constData(), O_PATH | O_DIRECTORY);
        }
        if (parent < 0)
            return false;
    }
    const char *name = relative.constData() + slash + 1;
    // Entry mode 0555 with mask 022 is created as 0755, so files can still go in, and ends as
    // 0555. For a folder made on the way, mask 002 gives 0775; with mask 0 the last term still
    // takes write access from others.
    const mode_t creation = entryMode ? (*entryMode | 0700) : (((0777 & ~mode_t(mask)) | 0700) & 0775);
    bool ok = true;
    if (::mkdirat(parent, name, creation) == 0) {
        const mode_t current = creation & ~mode_t(mask);
        writer.folderIndex.insert(relative, writer.folders.size());
        writer.folders.push_back({ relative, entryMode ? *entryMode : current, current, true });
    } else if (errno == EEXIST) {
        const auto known = writer.folderIndex.constFind(relative);
        if (known != writer.folderIndex.cend()) {
            // The folder was made earlier by this writer or already had an entry. Only the final
            // mode changes, so a later entry for the same path wins.
            if (entryMode)
                writer.folders[*known].mode = *entryMode;
        } else {
            struct stat st;
            ok = ::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            if (ok && entryMode) {
                const mode_t current = st.st_mode & 07777;
                writer.folderIndex.insert(relative, writer.folders.size());
                writer.folders.push_back({ relative, *entryMode, current, false });
            }
        }
    } else {
        ok = false;
    }
    if (parent != target)
        ::close(parent);
    return ok;
}

int ParallelExtractor::Private::createFile(Writer &writer, const QByteArray &relative, mode_t mode)
{
    // O_EXCL makes an existing file or link at this path an error. It also means that the paths in
    // writer.files were created here, so removeWritten() does not delete a file that was there
    // before.
    const int flags = O_WRONLY | O_CREAT | O_EXCL;
    int fd = openBeneath(target, relative.constData(), flags, mode);
    const int slash = relative.lastIndexOf('/');
    if (fd < 0 && errno == ENOENT && slash > 0) {
        if (!makeFolder(writer, relative.left(slash), nullptr))
            return -1;
        fd = openBeneath(target, relative.constData(), flags, mode);
    }
    // Noted before data is written, so a half-written file is removed as well.
    if (fd >= 0)
        writer.files.push_back(relative);
    return fd;
}

// Permissions are restored as stored, also the bits the creation mask took.
bool ParallelExtractor::Private::closeFile(int fd, mode_t mode)
{
    // Mode 0644 with mask 022 lost nothing on creation and needs no fchmod(); 0664 lost 020 and
    // gets it back here.
    bool ok = (mode & mode_t(mask)) == 0 || ::fchmod(fd, mode) == 0;
    // close() comes first in the expression, so the descriptor is released even when fchmod()
    // failed.
    ok = ::close(fd) == 0 && ok;
    return ok;
}

bool ParallelExtractor::Private::execute(Writer &writer, Job &job)
{
    if (job.folder)
        return makeFolder(writer, job.relative, &job.mode);
    const int fd = createFile(writer, job.relative, job.mode);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, job.data.constData(), job.data.size(), 0);
    if (!closeFile(fd, job.mode) || !written)
        return false;
    const QByteArray sha1 = QCryptographicHash::hash(job.data, QCryptographicHash::Sha1).toHex();
    job.data = QByteArray();
    return reportFile(job.fullPath, sha1);
}

// A large file, written as its data comes, holes included.
bool ParallelExtractor::Private::streamFile(Writer &writer, archive *reader, archive_entry *entry,
                                            const QByteArray &relative, const QString &fullPath, mode_t mode)
{
    const int fd = createFile(writer, relative, mode);
    if (fd < 0)
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha1);
    qint64 hashed = 0;
    const qint64 size = archive_entry_size(entry);
    bool ok = forEachDataBlock(reader, size, [&](const char *data, qint64 length, qint64 offset) {
        // The digest runs forward only, so a block that starts before the end of the bytes already
        // hashed is refused.
        if (offset < hashed || !writeAll(fd, data, length, offset))
            return false;
        hashHole(&hash, &hashed, offset);
        hash.addData(QByteArrayView(data, qsizetype(length)));
        hashed = offset + length;
        return true;
    });
    // No block arrives for a hole at the end. With size 500 and a last block ending at 400, 100
    // zeros go into the digest and ftruncate() extends the file to 500.
    if (ok && hashed < size) {
        hashHole(&hash, &hashed, size);
        ok = ::ftruncate(fd, off_t(size)) == 0;
    }
    ok = closeFile(fd, mode) && ok;
    return ok && reportFile(fullPath, hash.result().toHex());
}

void ParallelExtractor::Private::writerLoop(Writer &writer)
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(writer.mutex);
            writer.wake.wait(lock, [&writer] { return writer.stop || !writer.jobs.empty(); });
            // The wait ended with an empty queue, so stop is set. Jobs still queued at the stop
            // are worked off before the thread ends.
            if (writer.jobs.empty())
                return;
            job = std::move(writer.jobs.front());
            writer.jobs.pop_front();
            writer.busy = true;
        }
        // Taken now because execute() clears the data of a written file.
        const qint64 bytes = job.data.size();
        // After a failure the jobs are still taken out and dropped, so the queue empties and a
        // reading thread waiting for idle or for budget wakes up.
        if (!failed && !execute(writer, job))
            failed = true;
        {
            std::lock_guard<std::mutex> lock(writer.mutex);
            writer.busy = false;
        }
        writer.idle.notify_all();
        {
            std::lock_guard<std::mutex> lock(budgetMutex);
            queuedBytes -= bytes;
        }
        budgetFreed.notify_all();
    }
}

void ParallelExtractor::Private::startWriters()
{
    writersStarted = true;
    for (auto &writer : writers) {
        Writer *w = writer.get();
        w->thread = std::thread([this, w] { writerLoop(*w); });
    }
}

void ParallelExtractor::Private::stopWriters()
{
    if (!writersStarted)
        return;
    for (auto &writer : writers) {
        {
            std::lock_guard<std::mutex> lock(writer->mutex);
            writer->stop = true;
        }
        writer->wake.notify_all();
    }
    for (auto &writer : writers)
        writer->thread.join();
    writersStarted = false;
}

void ParallelExtractor::Private::waitIdle(Writer &writer)
{
    std::unique_lock<std::mutex> lock(writer.mutex);
    writer.idle.wait(lock, [&writer] { return writer.jobs.empty() && !writer.busy; });
}

void ParallelExtractor::Private::dispatch(int index, Job &&job)
{
    Writer &writer = *writers[size_t(index)];
    if (!writersStarted) {
        // Entries 1 to 32 are carried out here; the 33rd starts the threads and is queued like
        // those after it.
        if (++entries <= InlineEntries) {
            if (!execute(writer, job))
                failed = true;
            return;
        }
        startWriters();
    }
    const qint64 bytes = job.data.size();
    {
        std::unique_lock<std::mutex> lock(budgetMutex);
        // With 31.5 MiB outstanding, a 1 MiB file waits until at most 31 MiB remain. After a
        // failure nothing waits, since the writers drop the jobs.
        budgetFreed.wait(lock, [this, bytes] { return failed || queuedBytes == 0 || queuedBytes + bytes <= MaxQueuedBytes; });
        queuedBytes += bytes;
    }
    {
        std::lock_guard<std::mutex> lock(writer.mutex);
        writer.jobs.push_back(std::move(job));
    }
    writer.wake.notify_one();
}

// Folders get the modes of their entries once everything in them is
// written (a read-only folder must first take its files).
bool ParallelExtractor::Private::finishFolders()
{
    for (auto &writer : writers) {
        for (const Folder &folder : writer->folders) {
            if (folder.current == folder.mode)
                continue;
            // Opened for reading rather than with O_PATH, because fchmod() refuses an O_PATH
            // descriptor.
            const int fd = openBeneath(target, folder.relative.constData(), O_RDONLY | O_DIRECTORY);
            if (fd < 0)
                return false;
            const bool changed = ::fchmod(fd, folder.mode) == 0;
            ::close(fd);
            if (!changed)
                return false;
        }
    }
    return true;
}

void ParallelExtractor::Private::removeWritten()
{
    for (const QByteArray &path : madeBeside)
        ::unlink(path.constData());
    // Files go before folders, since only an empty folder can be removed; one that holds something
    // else stays. Errors are ignored throughout.
    std::vector<QByteArray> folders;
    for (auto &writer : writers) {
        for (const QByteArray &file : writer->files)
            ::unlinkat(target, file.constData(), 0);
        for (const Folder &folder : writer->folders) {
            if (folder.made)
                folders.push_back(folder.relative);
        }
    }
    // Innermost first.
    std::sort(folders.begin(), folders.end(), [](const QByteArray &a, const QByteArray &b) {
        return a.count('/') > b.count('/');
    });
    for (const QByteArray &folder : folders)
        ::unlinkat(target, folder.constData(), AT_REMOVEDIR);
}

bool ParallelExtractor::Private::run(archive *reader, const std::function<bool()> &finish)
{
    mask = creationMask();
    if (mask < 0)
        return false;
    // The target has to exist. Links in its own path are followed; the ban on links applies only
    // below it.
    target = ::open(QFile::encodeName(targetDir).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (target < 0)
        return false;
    // A kernel without openat2() leaves this to the general extraction.
    {
        const int probe = openBeneath(target, ".", O_PATH | O_DIRECTORY);
        if (probe < 0) {
            ::close(target);
            return false;
        }
        ::close(probe);
    }
    const int count = std::clamp(QThread::idealThreadCount(), 1, MaxWriters);
    for (int i = 0; i < count; ++i)
        writers.push_back(std::make_unique<Writer>());

    bool ok = true;
    while (ok && !failed) {
        if (isCanceled && isCanceled()) {
            ok = false;
            break;
        }
        archive_entry *entry = nullptr;
        const int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK) {
            ok = false;
            break;
        }
        // Only what the plain case can take; the general extraction
        // refuses or handles the rest.
        const mode_t type = archive_entry_filetype(entry);
        const mode_t mode = mode_t(archive_entry_perm(entry));
        // Set-user-ID, set-group-ID and sticky bits are outside 0777 and refused. A file needs a
        // stored size, because its buffer is allocated before its data is read.
        if ((type != AE_IFDIR && type != AE_IFREG) || (mode & ~mode_t(0777)) != 0
            || archive_entry_hardlink(entry) || archive_entry_hardlink_utf8(entry)
            || (type == AE_IFREG && !archive_entry_size_is_set(entry))) {
            ok = false;
            break;
        }
        QStringList elements;
        QString reason;
        if (!splitEntryPath(entryPathName(entry), &elements, &reason)) {
            ok = false;
            break;
        }
        if (elements.isEmpty()) {
            if (type == AE_IFDIR)
                continue; // "./": the target stays as it is
            ok = false;
            break;
        }
        const QString fullPath = joinPath(targetDir, elements);
        Job job;
        job.relative = QFile::encodeName(elements.join(QLatin1Char('/')));
        if (QFile::encodeName(fullPath).size() >= PATH_MAX) {
            ok = false;
            break;
        }
        job.fullPath = fullPath;
        job.mode = mode;
        job.folder = type == AE_IFDIR;
        // "usr/bin/x" and "usr/lib" both hash "usr" and go to one writer, which keeps their order
        // from the archive. An archive with a single top-level folder therefore keeps just one
        // writer busy.
        const int index = int(qHash(elements.first()) % writers.size());
        if (!job.folder) {
            const la_int64_t size = archive_entry_size(entry);
            if (size < 0) {
                ok = false;
                break;
            }
            if (size > LargeFileSize) {
                Writer &writer = *writers[size_t(index)];
                // Queued jobs may still have to make this file's folder, and streamFile() uses the
                // writer's lists from this thread.
                if (writersStarted)
                    waitIdle(writer);
                ok = streamFile(writer, reader, entry, job.relative, fullPath, mode);
                continue;
            }
            // Filled with zeros, so parts the archive leaves out as holes are right without
            // further work.
            job.data = QByteArray(qsizetype(size), '\0');
            char *data = job.data.data();
            ok = forEachDataBlock(reader, size, [data](const char *block, qint64 length, qint64 offset) {
                std::memcpy(data + offset, block, size_t(length));
                return true;
            });
            if (!ok)
                break;
        }
        dispatch(index, std::move(job));
    }
    stopWriters();
    // finish() runs only when reading and writing went through without a failure, and the folder
    // modes come last. A false from either leads to the removal below, as a failed entry does.
    ok = ok && !failed && (!finish || finish()) && finishFolders();
    if (!ok)
        removeWritten();
    ::close(target);
    target = -1;
    return ok;
}

ParallelExtractor::ParallelExtractor(const QString &targetDir, FileWritten fileWritten,
                                     std::function<bool()> isCanceled)
    : d(new Private(targetDir, std::move(fileWritten), std::move(isCanceled)))
{
}

ParallelExtractor::~ParallelExtractor()
{
    delete d;
}

// One object serves one extraction: the writers, the entry count and failed keep their state after
// the call.
bool ParallelExtractor::run(archive *reader, const std::function<bool()> &finish)
{
    return d->run(reader, finish);
}

} // namespace Ostra
