#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QIODevice>
#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

QT_BEGIN_NAMESPACE
class QDataStream;
QT_END_NAMESPACE

namespace Ostra {

// One member of an archive as a handler lists it.
class ArchiveItemInfo
{
public:
    QString path;               // member path as stored in the archive
    QDateTime lastModified;     // modification time, UTC
    bool isDirectory = false;
    bool isSymLink = false;
    quint64 compressedSize = 0; // 0 when the handler does not know it
    quint64 uncompressedSize = 0;
    quint32 permissions = 0;    // POSIX permission bits, without the file type
    qint32 permissionFlags = 0; // -1 means "unknown" when two records are compared
};

// Equal when path, time, directory flag, both sizes and permissions match and
// the permission flags match or one side is -1. isSymLink is not compared.
bool operator==(const ArchiveItemInfo &lhs, const ArchiveItemInfo &rhs);
inline bool operator!=(const ArchiveItemInfo &lhs, const ArchiveItemInfo &rhs)
{
    return !(lhs == rhs);
}

// The stream form crosses the process boundary to the elevated server: path,
// time, directory flag, uncompressed size, permissions, permission flags.
// isSymLink and compressedSize are not part of it.
QDataStream &operator<<(QDataStream &stream, const ArchiveItemInfo &info);
QDataStream &operator>>(QDataStream &stream, ArchiveItemInfo &info);

// The interface of every archive handler. Handlers come from ArchiveFactory.
// Usage: open() read-only before extract(), list() or isSupported(), write-only
// before create(); close(); delete. Handlers do not throw for archive errors:
// a false or empty result leaves the reason in errorString().
class AbstractArchive : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(AbstractArchive)

public:
    enum CompressionLevel {
        Non = 0,
        Fastest = 1,
        Fast = 3,
        Normal = 5,
        Maximum = 7,
        Ultra = 9
    };
    Q_ENUM(CompressionLevel)

    explicit AbstractArchive(QObject *parent = nullptr);
    ~AbstractArchive() override;

    virtual bool open(QIODevice::OpenMode mode) = 0;
    virtual void close() = 0;
    virtual void setFilename(const QString &filename) = 0;

    virtual QString errorString() const;

    virtual bool extract(const QString &dirPath) = 0;
    virtual bool extract(const QString &dirPath, quint64 totalFiles) = 0;
    virtual bool create(const QStringList &data) = 0;
    virtual QList<ArchiveItemInfo> list() = 0;
    virtual bool isSupported() = 0;

    virtual void setCompressionLevel(CompressionLevel level);

    // When on, extract() records the SHA-1 (lower-case hex) of the data of
    // every plain file it writes, by full path, as the data passes; a file
    // without a digest in entryDigests() (the last extraction's) is to be
    // read. The default handler records none.
    virtual void setDigestsRecorded(bool recorded);
    virtual QHash<QString, QByteArray> entryDigests() const;

    // Called on a writer thread of extractPlainInParallel() for every plain
    // file written, with its full path and the SHA-1 (lower-case hex) of its
    // data; false fails the extraction. A file it makes beside the written
    // one is named in made (its native path), so that a failure removes it
    // too.
    using FileWritten = std::function<bool(const QString &fullPath, const QByteArray &sha1, QByteArray *made)>;
    // Unpacks an archive of plain files and folders into dirPath, a folder
    // that nothing else writes to while this runs, with several threads
    // writing; file times are not restored. Returns false, with nothing of
    // it left on disk, when the handler cannot do this or the archive holds
    // anything else, or on any error: then extract() is to be used, which
    // also tells what is wrong. The default handler always returns false.
    virtual bool extractPlainInParallel(const QString &dirPath, const FileWritten &fileWritten);

    void setErrorString(const QString &error);
    CompressionLevel compressionLevel() const;

Q_SIGNALS:
    // A file or directory is about to be written (its full target path), or a
    // directory was created for the extraction.
    void currentEntryChanged(const QString &filename);
    void completedChanged(quint64 completed, quint64 total);

public Q_SLOTS:
    virtual void cancel() = 0;

private:
    QString m_error;
    CompressionLevel m_compressionLevel = Normal;
};

} // namespace Ostra

Q_DECLARE_METATYPE(Ostra::ArchiveItemInfo)
