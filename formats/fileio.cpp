/*
 * Provides the primitives for the binary format: opening files, moving exact byte counts, storing
 * integers, ranges and strings, and finding a trailer value. Everything stored goes through
 * readExactly() and writeExactly(), which turn short transfers into Error. Integers are copied as
 * they lie in memory, so files carry the byte order of the machine that wrote them.
 */
#include <formats/fileio.h>

#include <foundation/errors.h>
#include <foundation/utils.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFileDevice>
#include <QtCore/QIODevice>

#include <cstring>

namespace Ostra {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Ostra", text);
}

// The message takes the file name as %1 and the device's error as %2. Both are filled in one arg()
// call, so a percent sign in the name is not taken for a placeholder.
void openDevice(QFileDevice *device, QIODevice::OpenMode mode, const char *message)
{
    if (!device->open(mode))
        throw Error(tr(message).arg(device->fileName(), device->errorString()));
}

constexpr qint64 CopyChunkSize = 4096;
constexpr qint64 TrailerSearchSize = 1024 * 1024;

} // namespace

void openDeviceForReading(QFileDevice *device)
{
    openDevice(device, QIODevice::ReadOnly, "Cannot open file \"%1\" for reading: %2");
}

// WriteOnly without Append truncates an existing file; openDeviceForAppending() keeps its data.
void openDeviceForWriting(QFileDevice *device)
{
    openDevice(device, QIODevice::WriteOnly, "Cannot open file \"%1\" for writing: %2");
}

void openDeviceForAppending(QFileDevice *device)
{
    openDevice(device, QIODevice::WriteOnly | QIODevice::Append,
               "Cannot open file \"%1\" for writing: %2");
}

// Knows three outcomes: 0 when the device is already at its end, size when all was read, and an
// error in between. With 5 bytes left, a request for 8 throws after 5.
qint64 readExactly(QIODevice *in, char *data, qint64 size)
{
    if (in->atEnd())
        return 0;
    qint64 done = 0;
    while (done < size) {
        const qint64 n = in->read(data + done, size - done);
        if (n <= 0) {
            throw Error(tr("Read failed after %1 bytes: %2")
                            .arg(QString::number(done), in->errorString()));
        }
        done += n;
    }
    return size;
}

qint64 writeExactly(QIODevice *out, const char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 n = out->write(data + done, size - done);
        // A write that moves nothing would loop for ever: treat it as failed.
        if (n <= 0) {
            throw Error(tr("Write failed after %1 bytes: %2")
                            .arg(QString::number(done), out->errorString()));
        }
        done += n;
    }
    return size;
}

// At the end of the device readExactly() leaves value alone, so the result is 0 and no error is
// raised.
qint64 readInt64(QIODevice *in)
{
    qint64 value = 0;
    readExactly(in, reinterpret_cast<char *>(&value), sizeof(value));
    return value;
}

void writeInt64(QIODevice *out, qint64 value)
{
    writeExactly(out, reinterpret_cast<const char *>(&value), sizeof(value));
}

Range readRange(QIODevice *in)
{
    // Two separate statements fix the order of the reads; as arguments of one call they could be
    // evaluated in either order.
    const qint64 start = readInt64(in);
    const qint64 length = readInt64(in);
    return Range::fromStartAndLength(start, length);
}

void writeRange(QIODevice *out, const Range &range)
{
    writeInt64(out, range.start());
    writeInt64(out, range.length());
}

// A stored length of zero or less gives an empty array. Sequential devices cannot tell how much is
// left, so the length is checked on the others only.
QByteArray readByteArray(QIODevice *in)
{
    const qint64 size = readInt64(in);
    if (size <= 0)
        return QByteArray();
    // Never allocate more than the device can still deliver: a damaged length
    // must end in a read error, not in an attempt to allocate terabytes.
    if (!in->isSequential() && size > in->size() - in->pos()) {
        throw Error(tr("Read failed after %1 bytes: %2")
                        .arg(QString::number(0),
                             tr("A stored length of %1 bytes exceeds the data left.")
                                 .arg(QString::number(size))));
    }
    QByteArray data(size, Qt::Uninitialized);
    readExactly(in, data.data(), size);
    return data;
}

// An empty array still takes 8 bytes for its length. The length counts bytes, not characters: a
// string of one "é" is stored as length 2 plus two UTF-8 bytes.
void writeByteArray(QIODevice *out, const QByteArray &data)
{
    writeInt64(out, data.size());
    writeExactly(out, data.constData(), data.size());
}

QString readString(QIODevice *in)
{
    return QString::fromUtf8(readByteArray(in));
}

void writeString(QIODevice *out, const QString &text)
{
    writeByteArray(out, text.toUtf8());
}

// The size comes from the caller, as no length is stored with the data. At the end of the device
// the result is size zero bytes, not a shorter array.
QByteArray readBytes(QIODevice *in, qint64 size)
{
    if (size <= 0)
        return QByteArray();
    QByteArray data(size, '\0');
    readExactly(in, data.data(), size);
    return data;
}

void writeRawBytes(QIODevice *out, const QByteArray &data)
{
    writeExactly(out, data.constData(), data.size());
}

// Copies piecewise to keep memory use constant: 10000 bytes go as 4096, 4096 and 1808. A size of
// zero or less copies nothing. After an error the target keeps the chunks already written.
void copyExactly(QIODevice *in, QIODevice *out, qint64 size)
{
    char buffer[CopyChunkSize];
    try {
        qint64 left = size;
        while (left > 0) {
            const qint64 chunk = qMin(left, CopyChunkSize);
            // readExactly gives 0 at the end of the source: that is a short read too.
            if (readExactly(in, buffer, chunk) != chunk) {
                throw Error(tr("Read failed after %1 bytes: %2")
                                .arg(QString::number(size - left), in->errorString()));
            }
            writeExactly(out, buffer, chunk);
            left -= chunk;
        }
    } catch (const Error &error) {
        throw Error(tr("Copy failed: %1").arg(error.message()));
    }
}

// Takes the target first, the reverse of copyExactly().
void copyDeviceData(QIODevice *target, QIODevice *source, qint64 size)
{
    copyExactly(source, target, size);
}

// Returns the absolute position of the last occurrence and leaves the file position as it was. In
// a 3 MiB file the search covers 2 MiB to the end, so other data may follow the value as long as
// it stays within that region.
qint64 locateTrailerMarker(QFileDevice *file, qint64 value)
{
    const qint64 fileSize = file->size();
    const qint64 length = qMin(fileSize, TrailerSearchSize);
    const qint64 regionStart = fileSize - length;

    QByteArray tail;
    if (uchar *mapped = file->map(regionStart, length)) {
        // Makes a deep copy, because the mapped memory is gone after unmap().
        tail = QByteArray(reinterpret_cast<const char *>(mapped), length);
        file->unmap(mapped);
    } else {
        // Mapping does not move the file position but this fallback does, so it is put back on
        // success and on error.
        const qint64 position = file->pos();
        try {
            if (!file->seek(regionStart)) {
                throw Error(tr("Read failed after %1 bytes: %2")
                                .arg(QString::number(0), file->errorString()));
            }
            tail = readBytes(file, length);
        } catch (const Error &) {
            file->seek(position);
            throw;
        }
        file->seek(position);
    }

    const char *bytes = tail.constData();
    // Goes backwards because the same bytes may also occur in earlier data, while the trailer
    // stands last. A file of 5 bytes starts at -3, so the loop is skipped and the error below is
    // thrown.
    for (qint64 i = tail.size() - qint64(sizeof(qint64)); i >= 0; --i) {
        qint64 candidate;
        // The value can begin at any byte offset, and memcpy reads it without needing alignment.
        std::memcpy(&candidate, bytes + i, sizeof(candidate));
        if (candidate == value)
            return regionStart + i;
    }
    throw Error(tr("No marker found, stopped after %1.").arg(formatByteSize(length, 2)));
}

} // namespace Ostra
