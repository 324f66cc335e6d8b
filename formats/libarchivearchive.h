#pragma once

#include <formats/abstractarchive.h>

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QFile>
#include <QtCore/QThread>

#include <atomic>
#include <functional>

struct archive;
struct archive_entry;

QT_BEGIN_NAMESPACE
class QCryptographicHash;
QT_END_NAMESPACE

namespace Ostra {

class EntryCounter;
class ExtractWorker;

// libarchive's callback data: the archive file and the reused read buffer.
struct ArchiveFileData
{
    QFile file;
    QByteArray buffer;
};

// "%1: %2." with libarchive's error text of the handle and the system message
// of its error number; empty without a handle.
QString archiveErrorString(archive *a);
// The entry's path (or hard-link target) as UTF-8 when libarchive can give
// one, else the raw bytes as Latin-1. The hard-link form is empty without one.
QString entryPathName(archive_entry *entry);
QString entryHardLinkName(archive_entry *entry);
void setEntryPathName(archive_entry *entry, const QString &name);
void setEntryHardLinkName(archive_entry *entry, const QString &name);

// Splits a stored entry path into its elements. Empty and "." elements are
// dropped; an absolute path or one with a ".." element is refused (false,
// with the reason).
bool splitEntryPath(const QString &stored, QStringList *elements, QString *reason);
// targetDir, "/" and the elements.
QString joinPath(const QString &targetDir, const QStringList &elements);
// Adds the zeros of a hole in a sparse file (from *hashed up to offset) to
// the digest of its content.
void hashHole(QCryptographicHash *hash, qint64 *hashed, qint64 offset);

// The file-read rule of the read callback, archive creation and the remote
// wrapper: a file that is not open or is sequential gives -1; at its end the
// file is rewound and the read gives 0; otherwise the bytes read (-1 on error).
qint64 readArchiveFile(QFile *file, char *data, qint64 maxSize);
// Positions the file as lseek()'s whence says: the new position, or -1 when
// the file is not open, is sequential, the whence is unknown or the seek fails.
qint64 seekArchiveFile(QFile *file, qint64 offset, int whence);

// The archive handler over libarchive: reading, listing and extraction in the
// calling thread, creation, and extraction from fed data through a worker
// thread (used by the elevated server).
//
// Extraction never writes outside its target directory: entries with an
// absolute path or a ".." element, entries whose path passes through a
// symbolic link below the target, hard links that point outside the target
// and device nodes are refused and end the extraction with an error. What is
// on disk is checked while the entry's path is held in the file-in-use
// registry, right before the entry is written.
class LibArchiveArchive : public AbstractArchive
{
    Q_OBJECT
    Q_DISABLE_COPY(LibArchiveArchive)

public:
    static constexpr qint64 ReadBlockSize = 1024 * 1024;

    LibArchiveArchive(const QString &filename, QObject *parent = nullptr);
    explicit LibArchiveArchive(QObject *parent = nullptr);
    ~LibArchiveArchive() override;

    bool open(QIODevice::OpenMode mode) override;
    void close() override;
    void setFilename(const QString &filename) override;

    bool extract(const QString &dirPath) override;
    bool extract(const QString &dirPath, quint64 totalFiles) override;
    bool create(const QStringList &data) override;
    QList<ArchiveItemInfo> list() override;
    bool isSupported() override;

    // Number of members; 0 (with the error text set) on error.
    quint64 totalItems();

    void setDigestsRecorded(bool recorded) override;
    QHash<QString, QByteArray> entryDigests() const override;
    bool extractPlainInParallel(const QString &dirPath, const FileWritten &fileWritten) override;

    // Driving the worker; each call only emits the matching signal, so the
    // work happens in the worker thread.
    void workerExtract(const QString &dirPath, quint64 totalFiles);
    void workerAddDataBlock(const QByteArray &buffer);
    void workerSetDataAtEnd();
    void workerSetFilePosition(qint64 pos);
    void workerCancel();
    int workerStatus() const;

    // Building blocks shared with the worker. configureReader() enables the
    // formats and the bzip2, gzip and xz filters; configureFormats() the
    // formats alone, for data whose compression is undone before.
    static void configureReader(archive *reader);
    static void configureFormats(archive *reader);
    static void configureDiskWriter(archive *writer);
    void configureWriter(archive *writer);

    // What an extraction needs from its driver: where the archive's bytes
    // come from, whether a cancel arrived, and where paths and progress go.
    struct ExtractionSteps
    {
        // The next raw block (its size; 0 at the end, below 0 on error) and
        // a seek as lseek() does it (the new position, or below 0).
        std::function<qint64(const void **buffer)> read;
        std::function<qint64(qint64 offset, int whence)> seek;
        std::function<bool()> isCanceled;
        // Each directory made for the target, outermost first, then the full
        // path of each entry about to be written.
        std::function<void(const QString &path)> entryStarted;
        std::function<void(quint64 completed)> entryDone;
        const char *context = "LibArchiveArchive"; // translation context of the messages
        // Clears the setuid and setgid bits of every entry (an extraction
        // with administrator rights, whose files belong to root).
        bool dropSetIdBits = false;
        // When set: the SHA-1 (lower-case hex) of every plain file's data as
        // written, by full path.
        QHash<QString, QByteArray> *digests = nullptr;
    };
    // Extracts every entry below dirPath, the one extraction loop of both the
    // calling thread's extraction and the worker's. Throws Ostra::Error with
    // the first failure; returns false when canceled between entries. The
    // target directory is removed again (when the guard made it and it is
    // empty) unless the extraction succeeded.
    //
    // A compressed archive is read to the end of its stream and every check
    // of the compression is made. An entry that fails leaves no file behind;
    // when the compressed data turns out damaged, every file written from it
    // is removed, since the damage may lie in any of them.
    static bool extractEntries(const QString &dirPath, const ExtractionSteps &steps);

Q_SIGNALS:
    void dataBlockRequested();
    void seekRequested(qint64 offset, int whence);
    void workerFinished();

    void workerAboutToExtract(const QString &dirPath, quint64 totalFiles);
    void workerAboutToAddDataBlock(const QByteArray &buffer);
    void workerAboutToSetDataAtEnd();
    void workerAboutToSetFilePosition(qint64 pos);
    void workerAboutToCancel();

public Q_SLOTS:
    void cancel() override;

private Q_SLOTS:
    void onWorkerFinished(const QString &errorString);

private:
    friend class LibArchiveWrapperPrivate;

    void initialize();
    ExtractWorker *worker();
    void rewind();
    bool hasEntries();
    bool extractCounting(const QString &dirPath, quint64 totalFiles, EntryCounter *counter);
    bool openArchive(archive *reader);
    // Calls visit for every header of the file; false, with the error text
    // set, when the file cannot be read. Warnings are logged on request.
    bool visitEntries(const std::function<void(archive_entry *)> &visit, bool logWarnings);

    ArchiveFileData *m_data = nullptr;
    ExtractWorker *m_worker = nullptr;
    QThread m_workerThread;
    std::atomic<bool> m_cancelScheduled { false };
    bool m_recordDigests = false;
    QHash<QString, QByteArray> m_digests;
};

} // namespace Ostra
