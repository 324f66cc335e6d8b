/*
 * Compares archive items, streams them, and holds the state shared by archive handlers. The error
 * text and compression level are only stored here; a handler reads the level through
 * compressionLevel() to apply it. The remaining defaults answer that an optional ability is
 * absent.
 */
#include <formats/abstractarchive.h>

#include <QtCore/QDataStream>

namespace Ostra {

// The -1 wildcard makes this comparison non-transitive: flags 3 equal -1 and -1 equals 5, yet 3
// and 5 differ.
bool operator==(const ArchiveItemInfo &lhs, const ArchiveItemInfo &rhs)
{
    return lhs.path == rhs.path
        && lhs.lastModified == rhs.lastModified
        && lhs.isDirectory == rhs.isDirectory
        && lhs.compressedSize == rhs.compressedSize
        && lhs.uncompressedSize == rhs.uncompressedSize
        && lhs.permissions == rhs.permissions
        && (lhs.permissionFlags == rhs.permissionFlags
            || lhs.permissionFlags == -1 || rhs.permissionFlags == -1);
}

QDataStream &operator<<(QDataStream &stream, const ArchiveItemInfo &info)
{
    // The casts fix the width of each number, so they must match the local types that operator>>
    // reads into.
    stream << info.path << info.lastModified << info.isDirectory
           << quint64(info.uncompressedSize) << quint32(info.permissions)
           << qint32(info.permissionFlags);
    return stream;
}

QDataStream &operator>>(QDataStream &stream, ArchiveItemInfo &info)
{
    quint64 size = 0;
    quint32 permissions = 0;
    qint32 flags = 0;
    // Fields not in the stream keep what info held before, so pass a fresh record.
    stream >> info.path >> info.lastModified >> info.isDirectory >> size >> permissions >> flags;
    info.uncompressedSize = size;
    info.permissions = permissions;
    info.permissionFlags = flags;
    return stream;
}

AbstractArchive::AbstractArchive(QObject *parent)
    : QObject(parent)
{
}

AbstractArchive::~AbstractArchive() = default;

QString AbstractArchive::errorString() const
{
    return m_error;
}

void AbstractArchive::setCompressionLevel(CompressionLevel level)
{
    m_compressionLevel = level;
}

void AbstractArchive::setDigestsRecorded(bool recorded)
{
    Q_UNUSED(recorded)
}

bool AbstractArchive::extractPlainInParallel(const QString &, const FileWritten &)
{
    return false;
}

QHash<QString, QByteArray> AbstractArchive::entryDigests() const
{
    return {};
}

void AbstractArchive::setErrorString(const QString &error)
{
    m_error = error;
}

AbstractArchive::CompressionLevel AbstractArchive::compressionLevel() const
{
    return m_compressionLevel;
}

} // namespace Ostra
