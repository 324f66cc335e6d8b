#pragma once

#include <formats/abstractarchive.h>

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QThread>

#include <atomic>

struct archive;
struct archive_entry;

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

// The archive handler over libarchive: reading, listing and extraction in the
// calling thread, creation, and extraction from fed data through a worker
// thread (used by the elevated server).
//
// Extraction never writes outside its target directory: entries with an
// absolute path or a ".." element, entries whose path passes through a
// symbolic link below the target, hard links that point outside the target
// and device nodes are refused and end the extraction with an error.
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

    // Driving the worker; each call only emits the matching signal, so the
    // work happens in the worker thread.
    void workerExtract(const QString &dirPath, quint64 totalFiles);
    void workerAddDataBlock(const QByteArray &buffer);
    void workerSetDataAtEnd();
    void workerSetFilePosition(qint64 pos);
    void workerCancel();
    int workerStatus() const;

    // Building blocks shared with the worker.
    static void configureReader(archive *reader);
    static void configureDiskWriter(archive *writer);
    void configureWriter(archive *writer);

    // How an entry header maps onto the disk below a target directory.
    enum class EntryDisposition {
        Write,  // write the entry; its paths were rewritten to full paths
        Skip,   // the target directory itself ("./"): nothing to write
        Refuse  // unsafe or invalid: the reason says why
    };
    // Checks the entry against targetDir (absolute, clean) and rewrites its
    // path and hard-link target to full paths. An existing symbolic link at
    // the entry's own path is removed so that it is replaced, not followed.
    static EntryDisposition prepareEntry(archive_entry *entry, const QString &targetDir,
                                         QString *fullPath, QString *reason);
    // The target directory as extraction uses it: absolute and clean.
    static QString extractionTarget(const QString &dirPath);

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
    void rewind();
    bool hasEntries();
    bool extractEntries(const QString &dirPath, quint64 totalFiles, EntryCounter *counter);
    bool openArchive(archive *reader);
    bool writeEntry(archive *reader, archive *writer, archive_entry *entry, const QString &fullPath);

    ArchiveFileData *m_data = nullptr;
    ExtractWorker *m_worker = nullptr;
    QThread m_workerThread;
    std::atomic<bool> m_cancelScheduled { false };
};

} // namespace Ostra
