/*
 * Reads and writes the content appended to an executable or kept in a data file: meta resources,
 * operations, resource collections and a closing trailer. Reading starts at the end: the cookie is
 * searched backwards, the fields before it are read, and their ranges lead to the blocks. Ranges
 * are stored relative to the content's start and turned into absolute positions by readLayout(),
 * on which readContent() builds. writeContent() has to emit the trailer fields in exactly the
 * order readLayout() consumes them. A caller that has only a program path asks findContentFile()
 * first for the file and cookie to read with.
 */
#include <formats/binarycontent.h>

#include <foundation/errors.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace Ostra {

namespace {

QString layoutTr(const char *text)
{
    return QCoreApplication::translate("BinaryLayout", text);
}

QString contentTr(const char *text)
{
    return QCoreApplication::translate("BinaryContent", text);
}

// The message must carry a %1 for the position. Positions are computed by subtraction and can drop
// below zero: a cookie at position 0 makes readMarker() ask for -8.
void seekOrThrow(QFileDevice *file, qint64 position, QString message)
{
    if (position < 0 || !file->seek(position))
        throw Error(message.arg(QString::number(position)));
}

Error damaged(QFileDevice *file, const QString &reason)
{
    return Error(layoutTr("The binary content of \"%1\" is damaged: %2")
                     .arg(file->fileName(), reason));
}

// The fixed part of a trailer: index range, operations range, meta count,
// content size, marker and cookie.
constexpr qint64 FixedTrailerSize = 64;
constexpr qint64 RangeSize = 16;

} // namespace

// Keeps all ranges relative to the content until every check has passed, and only then moves them
// to absolute positions. The file position ends up behind the cookie, so callers must seek before
// reading on.
BinaryLayout BinaryContent::readLayout(QFileDevice *file, qint64 cookie)
{
    BinaryLayout layout;
    const qint64 cookiePosition = locateTrailerMarker(file, cookie);
    layout.contentEnd = cookiePosition + qint64(sizeof(qint64));

    // Meta count, content size, marker and cookie take 8 bytes each, so the count stands 32 bytes
    // before the end however many segments precede it.
    seekOrThrow(file, layout.contentEnd - 32,
                layoutTr("Cannot seek to %1 to read the embedded meta data count."));
    const qint64 metaCount = readInt64(file);
    // The trailer must fit in front of the cookie: a damaged count must not
    // make the reader seek before the file or allocate for ever.
    if (metaCount < 0 || metaCount > (layout.contentEnd - FixedTrailerSize) / RangeSize) {
        throw damaged(file, layoutTr("the meta resource count %1 is invalid.")
                                .arg(QString::number(metaCount)));
    }

    // With contentEnd at 1000 and two meta resources the trailer begins at 1000 - 32 - 64 = 904.
    // The fields are then read without another seek, so the order of the reads below is the file
    // format.
    seekOrThrow(file, layout.contentEnd - RangeSize * metaCount - FixedTrailerSize,
                layoutTr("Cannot seek to %1 to read the resource collection segment."));
    layout.collectionIndexBlock = readRange(file);
    for (qint64 i = 0; i < metaCount; ++i)
        layout.metaSegments.append(readRange(file));
    if (layout.metaSegments.size() != metaCount) {
        throw Error(layoutTr("Unexpected mismatch of meta resources. Read %1, expected: %2.")
                        .arg(QString::number(layout.metaSegments.size()),
                             QString::number(metaCount)));
    }

    layout.operationsBlock = readRange(file);
    readInt64(file); // the meta count again
    layout.contentSize = readInt64(file);
    layout.marker = readInt64(file);
    layout.cookie = readInt64(file);

    // A content includes its own trailer, 96 bytes with two meta resources, and cannot reach back
    // before the file's first byte. The upper bound keeps executableEnd from going negative.
    if (layout.contentSize < FixedTrailerSize + RangeSize * metaCount
        || layout.contentSize > layout.contentEnd) {
        throw damaged(file, layoutTr("the content size %1 does not fit the file.")
                                .arg(QString::number(layout.contentSize)));
    }
    layout.executableEnd = layout.contentEnd - layout.contentSize;

    // Every range must lie inside the content.
    const qint64 contentSize = layout.contentSize;
    // Must run before the ranges are moved, because comparing with the content's size makes sense
    // for relative offsets only.
    auto check = [&](const Range &range, const QString &what) {
        if (!range.liesWithin(contentSize)) {
            throw damaged(file, layoutTr("the %1 range (%2, %3) lies outside the content.")
                                    .arg(what, QString::number(range.start()),
                                         QString::number(range.length())));
        }
    };
    check(layout.collectionIndexBlock, layoutTr("collection index"));
    check(layout.operationsBlock, layoutTr("operations"));
    for (const Range &segment : std::as_const(layout.metaSegments))
        check(segment, layoutTr("meta resource"));

    // Behind an executable of 5000 bytes, a segment stored as (0, 120) becomes 5000 to 5120.
    const qint64 start = layout.executableEnd;
    for (Range &segment : layout.metaSegments)
        segment = segment.moved(start);
    layout.operationsBlock = layout.operationsBlock.moved(start);
    layout.collectionIndexBlock = layout.collectionIndexBlock.moved(start);
    if (!layout.metaSegments.isEmpty()) {
        layout.metaBlock = Range::fromStartAndEnd(layout.metaSegments.constFirst().start(),
                                                  layout.metaSegments.constLast().end());
    } else {
        // No meta resource: an empty block where the operations begin.
        layout.metaBlock = Range::fromStartAndLength(layout.operationsBlock.start(), 0);
    }
    return layout;
}

// The layout is checked before any output is touched. collections is emptied first, but operations
// is appended to, so entries already in the list stay. An error thrown later can leave both partly
// filled; marker is set last.
void BinaryContent::readContent(QFileDevice *file, QList<OperationRecord> *operations,
                                ResourceCollectionManager *collections, qint64 *marker,
                                qint64 cookie)
{
    const BinaryLayout layout = readLayout(file, cookie);

    if (collections) {
        collections->clear();
        // The meta resources are rebuilt from the trailer's segments, since writeContent() keeps
        // them out of the collection index.
        ResourceBundle meta;
        meta.setName(metaResourcesCollectionName());
        for (const Range &segment : layout.metaSegments)
            meta.appendResource(QSharedPointer<Resource>::create(file->fileName(), segment));
        collections->insertCollection(meta);
    }

    if (operations) {
        seekOrThrow(file, layout.operationsBlock.start(),
                    layoutTr("Cannot seek to %1 to read the operation data."));
        // An operations block of 100 bytes has room for 6 entries at most, so a larger count is
        // refused before the loop starts.
        const qint64 count = readInt64(file);
        // Each entry holds two length fields at least.
        if (count < 0 || count > layout.operationsBlock.length() / 16) {
            throw damaged(file, layoutTr("the operation count %1 is invalid.")
                                    .arg(QString::number(count)));
        }
        for (qint64 i = 0; i < count; ++i) {
            OperationRecord record;
            record.name = readString(file);
            record.xml = readString(file);
            operations->append(record);
        }
        readInt64(file); // the count again
    }

    if (collections) {
        // Needed even after the operations were read, because that step is skipped for a null
        // output. executableEnd is the counterpart of the -start that writeContent() hands to
        // write().
        seekOrThrow(file, layout.collectionIndexBlock.start(),
                    layoutTr("Cannot seek to %1 to read the resource collection block."));
        collections->read(file, layout.executableEnd);
    }

    if (marker)
        *marker = layout.marker;
}

// The current position becomes the content's start, and subtracting it makes the stored ranges
// independent of what lies in front. The blocks go first because their ranges are known only once
// they are written. An error undoes nothing: bytes already written stay in the file.
void BinaryContent::writeContent(QFileDevice *file, const QList<OperationRecord> &operations,
                                 ResourceCollectionManager collections, qint64 marker,
                                 qint64 cookie)
{
    const qint64 start = file->pos();
    qint64 segmentStart = start;

    QList<Range> metaSegments;
    const ResourceBundle meta = collections.collectionByName(metaResourcesCollectionName());
    for (const QSharedPointer<Resource> &resource : meta.resources()) {
        if (!resource->copyAllData(file))
            throw Error(contentTr("Cannot open meta resource %1.").arg(resource->errorString()));
        metaSegments.append(Range::fromStartAndEnd(segmentStart, file->pos()));
        segmentStart = file->pos();
    }
    // These resources are already in the file as segments and would otherwise be handed to
    // collections.write() as well. The removal acts on the by-value parameter.
    collections.removeCollection(metaResourcesCollectionName());

    writeInt64(file, operations.size());
    for (const OperationRecord &record : operations) {
        writeString(file, record.name);
        writeString(file, record.xml);
    }
    writeInt64(file, operations.size());
    // segmentStart is now the end of the last meta resource, or start if there was none, which is
    // where the operations begin.
    const Range operationsBlock = Range::fromStartAndEnd(segmentStart, file->pos());

    const Range index = collections.write(file, -start);

    writeRange(file, index.moved(-start));
    for (const Range &segment : std::as_const(metaSegments))
        writeRange(file, segment.moved(-start));
    writeRange(file, operationsBlock.moved(-start));
    writeInt64(file, metaSegments.size());
    // The position is taken before this field is written, so 24 covers the size, marker and cookie
    // still to come. With start 1000 and position 1500 the stored size is 524 and the content ends
    // at 1524.
    writeInt64(file, file->pos() - start + 24);
    writeInt64(file, marker);
    writeInt64(file, cookie);
}

// Checks nothing but the cookie's presence, so it accepts trailers that readLayout() refuses.
qint64 BinaryContent::readMarker(QFileDevice *file, qint64 cookie)
{
    const qint64 cookiePosition = locateTrailerMarker(file, cookie);
    seekOrThrow(file, cookiePosition - qint64(sizeof(qint64)),
                layoutTr("Cannot seek to %1 to read the marker."));
    return readInt64(file);
}

namespace {

// An unreadable file and one without the marker both give false, so the search in
// findContentFile() goes on with the next candidate.
bool holdsMaintenanceToolMarker(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    try {
        locateTrailerMarker(&file, BinaryContent::MaintenanceToolMarker);
        return true;
    } catch (const Error &) {
        return false;
    }
}

} // namespace

// A binary file without the installer cookie makes readMarker() throw; it does not start the
// search for a data file. Only the maintenance-tool marker does that.
BinaryContent::ContentFile BinaryContent::findContentFile(const QString &executablePath,
                                                         const QString &applicationName)
{
    ContentFile result;
    const QFileInfo executable(executablePath);
    const QDir executableDir = executable.absoluteDir();

    const QString installerDat = executableDir.absoluteFilePath(QStringLiteral("installer.dat"));
    result.binaryFile = QFileInfo::exists(installerDat) ? installerDat
                                                        : executable.absoluteFilePath();
    result.contentFile = result.binaryFile;
    result.cookie = InstallerCookie;

    QFile binary(result.binaryFile);
    openDeviceForReading(&binary);
    result.marker = readMarker(&binary, InstallerCookie);
    binary.close();

    if (result.marker != MaintenanceToolMarker)
        return result;

    const QDir dir = QFileInfo(result.binaryFile).absoluteDir();
    QString dataFile = dir.absoluteFilePath(applicationName + QLatin1String(".dat"));
    if (!QFileInfo::exists(dataFile)) {
        // Another data file of this folder, but only one that belongs to the
        // owner of the executable: a file someone else dropped here must
        // never become this program's content.
        const uint owner = executable.ownerId();
        // The listing is unsorted and the first match ends the loop, so among several fitting
        // files the directory order decides.
        const QFileInfoList candidates = dir.entryInfoList(
            { QStringLiteral("*.dat") }, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
            QDir::Unsorted);
        for (const QFileInfo &candidate : candidates) {
            if (candidate.isSymLink() || !candidate.isFile())
                continue;
            // installer.dat and its copies (old-installer.dat, ...) hold an
            // installer's content, never a maintenance tool's data.
            if (candidate.fileName().endsWith(QLatin1String("installer.dat")))
                continue;
            if (candidate.ownerId() != owner)
                continue;
            if (holdsMaintenanceToolMarker(candidate.absoluteFilePath())) {
                dataFile = candidate.absoluteFilePath();
                break;
            }
        }
    }
    // If no candidate fitted, this is still the path of the missing applicationName.dat, so
    // callers must expect that the file may not exist. marker keeps the value found in binaryFile.
    result.contentFile = dataFile;
    result.cookie = DataFileCookie;
    return result;
}

} // namespace Ostra

namespace OstraTools {

// The third zero stands where readLayout() expects the meta count. The size of 32 is below the 64
// bytes of a full trailer, so this layout serves readMarker() only.
void writeEmptyBinaryLayout(QIODevice *file)
{
    Ostra::writeInt64(file, 0);
    Ostra::writeInt64(file, 0);
    Ostra::writeInt64(file, 0);
    Ostra::writeInt64(file, 32);
    Ostra::writeInt64(file, Ostra::BinaryContent::MaintenanceToolMarker);
    Ostra::writeInt64(file, Ostra::BinaryContent::InstallerCookie);
}

} // namespace OstraTools
