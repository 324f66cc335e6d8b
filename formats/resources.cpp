/*
 * Serves byte ranges of files as read-only devices and packs them, grouped by name, into one
 * binary area with an index that can be read back. A Resource keeps its own position inside its
 * segment and turns it into a file position at each read. Bundles hold resources by shared
 * pointer, so the manager's copies of a bundle refer to the same devices. write() lays out a block
 * per collection and then the index; read() starts at such an index, follows it to the blocks and
 * creates resources that only note where their bytes lie.
 */
#include <formats/resources.h>

#include <foundation/errors.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>

namespace Ostra {

namespace {

constexpr qint64 CopyChunkSize = 4096;

// A missing file counts as empty, so constructing a Resource for it succeeds and the failure only
// shows in open(). The size is taken once: bytes appended to the file later lie outside the
// segment.
qint64 fileSizeOf(const QString &fileName)
{
    const QFileInfo info(fileName);
    return info.exists() ? info.size() : 0;
}

} // namespace

// -- Resource

Resource::Resource(const QString &fileName)
    : Resource(fileName, QFileInfo(fileName).fileName().toUtf8())
{
}

Resource::Resource(const QString &fileName, const QByteArray &name)
    : m_file(new QFile(fileName, this))
    , m_name(name)
    , m_segment(Range::fromStartAndLength(0, fileSizeOf(fileName)))
{
}

Resource::Resource(const QString &fileName, const Range &segment)
    : m_file(new QFile(fileName, this))
    , m_name(QFileInfo(fileName).fileName().toUtf8())
    , m_segment(segment)
{
}

// Within the destructor this call reaches the class's own close(). m_file is still alive here,
// since children are deleted later, by the QObject destructor.
Resource::~Resource()
{
    if (isOpen())
        close();
}

bool Resource::open()
{
    // Refuses without setting an error text, so a caller that may hold an open resource asks
    // isOpen() first, as copyAllData() does.
    if (isOpen())
        return false;

    if (!m_file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        setErrorString(m_file->errorString());
        return false;
    }
    // Unbuffered: pos() is then exactly where readData() continues.
    if (!QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        // Both layers are open or neither is: with m_file left open, the next open() would already
        // fail at the file.
        m_file->close();
        setErrorString(QCoreApplication::translate("Ostra::Resource",
            "Cannot open resource %1 for reading.").arg(QString::fromUtf8(m_name)));
        return false;
    }
    return true;
}

bool Resource::open(OpenMode mode)
{
    // ReadWrite contains the WriteOnly bit and is refused too. Other flags, such as Text, are
    // dropped, because open() sets its own mode.
    if (mode & QIODevice::WriteOnly) {
        setErrorString(QCoreApplication::translate("Ostra::Resource",
            "Cannot open resource %1 for writing: resources are read-only.")
                .arg(QString::fromUtf8(m_name)));
        return false;
    }
    return open();
}

void Resource::close()
{
    m_file->close();
    QIODevice::close();
}

qint64 Resource::size() const
{
    // The segment's length, not the file's: QIODevice derives atEnd() and bytesAvailable() from
    // it.
    return m_segment.length();
}

bool Resource::seek(qint64 pos)
{
    // Moves only the device's position; m_file follows in readData().
    return QIODevice::seek(pos);
}

QString Resource::fileName() const
{
    return m_file->fileName();
}

qint64 Resource::readData(char *data, qint64 maxSize)
{
    // For a segment starting at 1000 with length 50 and a position of 20, at most 30 bytes are
    // read, from file position 1020. At or past the segment's end the result is 0, even if the
    // file goes on.
    const qint64 n = qMin(maxSize, m_segment.length() - pos());
    if (n <= 0)
        return 0;
    if (!m_file->seek(m_segment.start() + pos())) {
        setErrorString(m_file->errorString());
        return -1;
    }
    const qint64 read = m_file->read(data, n);
    if (read < 0)
        setErrorString(m_file->errorString());
    return read;
}

qint64 Resource::writeData(const char *, qint64)
{
    return -1;
}

void Resource::copyData(QIODevice *target)
{
    char buffer[CopyChunkSize];
    const qint64 total = size() - pos();
    qint64 left = total;
    while (left > 0) {
        const qint64 chunk = qMin(left, CopyChunkSize);
        const qint64 read = this->read(buffer, chunk);
        // A short read is an error too, as when the file has shrunk since its size was taken:
        // write() has already stored the full length, and missing bytes would shift all that
        // follows. The count in the message covers whole chunks only. With 10000 bytes to copy,
        // the chunks are 4096, 4096 and 1808, and a failure in the last reports 8192.
        if (read != chunk) {
            throw Error(QCoreApplication::translate("Ostra::Resource",
                "Read failed after %1 bytes: %2").arg(QString::number(total - left), errorString()));
        }
        const qint64 written = target->write(buffer, read);
        if (written != read) {
            throw Error(QCoreApplication::translate("Ostra::Resource",
                "Write failed after %1 bytes: %2").arg(QString::number(total - left),
                                                       target->errorString()));
        }
        left -= written;
    }
}

bool Resource::copyAllData(QIODevice *target)
{
    const bool wasOpen = isOpen();
    if (!wasOpen && !open())
        return false;
    // Set up only after a successful open, so a failed one keeps its error text. When copyData()
    // throws, its message is complete before this runs, which matters because closing a QIODevice
    // resets errorString().
    const auto closer = qScopeGuard([this, wasOpen] {
        if (!wasOpen)
            close();
    });
    // A resource that was already open may stand anywhere; it stays open and ends up at the end of
    // its segment.
    seek(0);
    copyData(target);
    return true;
}

// -- ResourceBundle

void ResourceBundle::appendResource(const QSharedPointer<Resource> &resource)
{
    if (!resource)
        return;
    // The shared pointer must be the only owner: a QObject parent would delete the resource a
    // second time.
    resource->setParent(nullptr);
    m_resources.append(resource);
}

void ResourceBundle::appendResources(const QList<QSharedPointer<Resource>> &resources)
{
    for (const QSharedPointer<Resource> &resource : resources)
        appendResource(resource);
}

QSharedPointer<Resource> ResourceBundle::resourceByName(const QByteArray &name) const
{
    for (const QSharedPointer<Resource> &resource : m_resources) {
        if (resource->name() == name)
            return resource;
    }
    return QSharedPointer<Resource>();
}

// -- ResourceCollectionManager

void ResourceCollectionManager::insertCollection(const ResourceBundle &collection)
{
    // A collection of the same name is replaced, not merged.
    m_collections.insert(collection.name(), collection);
}

void ResourceCollectionManager::removeCollection(const QByteArray &name)
{
    m_collections.remove(name);
}

void ResourceCollectionManager::clear()
{
    m_collections.clear();
}

ResourceBundle ResourceCollectionManager::collectionByName(const QByteArray &name) const
{
    return m_collections.value(name);
}

QList<ResourceBundle> ResourceCollectionManager::collections() const
{
    // QHash keeps no order, so the list does not follow the order of insertion.
    return m_collections.values();
}

// Adds to the collections already present, replacing those of the same name. The offset undoes the
// one given to write(): a block at device position 1500 written with offset -1000 is stored as
// 500, and reading with offset 1000 finds it at 1500 again.
void ResourceCollectionManager::read(QFileDevice *file, qint64 offset)
{
    const qint64 count = readInt64(file);
    if (count < 1)
        return;

    // Every stored range must lie inside the file: a damaged index never
    // produces resources that read someone else's bytes or beyond the end.
    const qint64 fileSize = file->size();
    // Each index entry takes at least 24 bytes (a name length and a range):
    // a damaged count must not make the reader run on past the end of the
    // file, where every read yields 0, for billions of rounds.
    if (count > (fileSize - file->pos()) / 24) {
        throw Error(QCoreApplication::translate("ResourceCollectionManager",
            "Invalid collection count %1 in \"%2\".")
                .arg(QString::number(count), file->fileName()));
    }
    auto checkRange = [&](const Range &range, const char *what) {
        if (!range.liesWithin(fileSize)) {
            throw Error(QCoreApplication::translate("ResourceCollectionManager",
                "Invalid %1 range (%2, %3) in \"%4\": the file has %5 bytes.")
                    .arg(QLatin1String(what), QString::number(range.start()),
                         QString::number(range.length()), file->fileName(),
                         QString::number(fileSize)));
        }
    };

    for (qint64 i = 0; i < count; ++i) {
        const QByteArray collectionName = readByteArray(file);
        const Range block = readRange(file).moved(offset);
        checkRange(block, "collection");

        // The block lies elsewhere in the file, so the place in the index is kept here and
        // restored before the next entry is read.
        const qint64 position = file->pos();
        if (!file->seek(block.start())) {
            throw Error(QCoreApplication::translate("ResourceCollectionManager",
                "Cannot seek to %1 to read a resource collection.")
                    .arg(QString::number(block.start())));
        }

        ResourceBundle collection;
        collection.setName(collectionName);
        const qint64 resourceCount = readInt64(file);
        // Each entry takes at least 24 bytes of the block.
        if (resourceCount < 0 || resourceCount > block.length() / 24) {
            throw Error(QCoreApplication::translate("ResourceCollectionManager",
                "Invalid resource count %1 in collection \"%2\" of \"%3\".")
                    .arg(QString::number(resourceCount), QString::fromUtf8(collectionName),
                         file->fileName()));
        }
        for (qint64 j = 0; j < resourceCount; ++j) {
            const QByteArray name = readByteArray(file);
            const Range segment = readRange(file).moved(offset);
            checkRange(segment, "resource");
            auto resource = QSharedPointer<Resource>::create(file->fileName(), segment);
            resource->setName(name);
            collection.appendResource(resource);
        }
        if (!file->seek(position)) {
            throw Error(QCoreApplication::translate("ResourceCollectionManager",
                "Cannot seek to %1 to read the resource collection index.")
                    .arg(QString::number(position)));
        }
        insertCollection(collection);
    }
}

Range ResourceCollectionManager::write(QIODevice *out, qint64 offset) const
{
    writeInt64(out, m_collections.size());

    QList<QPair<QByteArray, Range>> index;
    index.reserve(m_collections.size());
    for (auto it = m_collections.cbegin(); it != m_collections.cend(); ++it) {
        const QList<QSharedPointer<Resource>> resources = it->resources();

        const qint64 blockStart = out->pos();
        writeInt64(out, resources.size());

        // The table holds absolute positions of data not yet written, so its own length is added
        // up first: each entry takes its name plus 24 bytes. If the table starts at 108, offset 0,
        // with resources "a" of 10 bytes and "bc" of 5, the data starts at 108 + 25 + 26 = 159,
        // and the ranges are (159, 10) and (169, 5).
        qint64 dataStart = out->pos() + offset;
        for (const QSharedPointer<Resource> &resource : resources)
            dataStart += resource->name().size() + 24;
        for (const QSharedPointer<Resource> &resource : resources) {
            writeByteArray(out, resource->name());
            writeRange(out, Range::fromStartAndLength(dataStart, resource->size()));
            dataStart += resource->size();
        }

        // Must run in the order of the table above and write exactly size() bytes for each
        // resource, or the stored ranges point at the wrong data.
        for (const QSharedPointer<Resource> &resource : resources) {
            // Closes what it opened, also when the copy fails.
            if (!resource->copyAllData(out)) {
                throw Error(QCoreApplication::translate("ResourceCollectionManager",
                    "Cannot open resource %1: %2").arg(QString::fromUtf8(resource->name()),
                                                      resource->errorString()));
            }
        }

        index.append(qMakePair(it.key(),
                               Range::fromStartAndEnd(blockStart + offset, out->pos() + offset)));
    }

    // From here on the layout is what read() expects: a count, then a name and a block range for
    // each collection. The returned range also takes in the count repeated after the entries.
    const qint64 indexStart = out->pos();
    writeInt64(out, index.size());
    for (const auto &entry : std::as_const(index)) {
        writeByteArray(out, entry.first);
        writeRange(out, entry.second);
    }
    writeInt64(out, index.size());
    return Range::fromStartAndEnd(indexStart, out->pos());
}

} // namespace Ostra
