#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

QT_BEGIN_NAMESPACE
class QFileDevice;
class QIODevice;
QT_END_NAMESPACE

namespace Ostra {

// A span of a file: held as start and end, stored on a device as start and
// length (two 64-bit integers).
class Range
{
public:
    constexpr Range() = default;
    static constexpr Range fromStartAndEnd(qint64 start, qint64 end) { return Range(start, end); }
    static constexpr Range fromStartAndLength(qint64 start, qint64 length)
    {
        // Stored lengths come from files: wrap on overflow (as the two's
        // complement sum does) instead of invoking undefined behaviour, so
        // that validators can see an end before the start.
        return Range(start, qint64(quint64(start) + quint64(length)));
    }

    // Whether the range starts at 0 or later, does not end before it starts
    // and ends at limit or earlier.
    constexpr bool liesWithin(qint64 limit) const
    {
        return m_start >= 0 && m_end >= m_start && m_end <= limit;
    }

    constexpr qint64 start() const { return m_start; }
    constexpr qint64 end() const { return m_end; }
    constexpr qint64 length() const { return m_end - m_start; }

    constexpr Range moved(qint64 offset) const
    {
        return Range(qint64(quint64(m_start) + quint64(offset)),
                     qint64(quint64(m_end) + quint64(offset)));
    }

    friend constexpr bool operator==(const Range &a, const Range &b) = default;

private:
    constexpr Range(qint64 start, qint64 end) : m_start(start), m_end(end) {}

    qint64 m_start = 0;
    qint64 m_end = 0;
};

// Blocking, all-or-nothing device operations. Each failure throws
// Ostra::Error with a translated message naming the cause; nothing returns a
// short count.

void openDeviceForReading(QFileDevice *device);   // read-only
void openDeviceForWriting(QFileDevice *device);   // write-only
void openDeviceForAppending(QFileDevice *device); // write-only, append

// Reads exactly size bytes into data and returns size; returns 0 without
// reading when the device is already at its end.
qint64 readExactly(QIODevice *in, char *data, qint64 size);
// Writes exactly size bytes and returns size.
qint64 writeExactly(QIODevice *out, const char *data, qint64 size);

// 8-byte signed integers in host byte order.
qint64 readInt64(QIODevice *in);
void writeInt64(QIODevice *out, qint64 value);

// A range as start, then length.
Range readRange(QIODevice *in);
void writeRange(QIODevice *out, const Range &range);

// An 8-byte length, then the bytes.
QByteArray readByteArray(QIODevice *in);
void writeByteArray(QIODevice *out, const QByteArray &data);

// A byte array holding UTF-8.
QString readString(QIODevice *in);
void writeString(QIODevice *out, const QString &text);

// Bytes with no length in front of them.
QByteArray readBytes(QIODevice *in, qint64 size);
void writeRawBytes(QIODevice *out, const QByteArray &data);

// Copies size bytes from in to out in 4096-byte chunks; failures surface as
// "Copy failed: %1" with the inner message.
void copyExactly(QIODevice *in, QIODevice *out, qint64 size);
// The same with the target first: append size bytes of source to target.
void copyDeviceData(QIODevice *target, QIODevice *source, qint64 size);

// Searches the last MiB of an open file backwards for the 8-byte value and
// returns its absolute position (the last occurrence wins). The file's
// position is left as it was.
qint64 locateTrailerMarker(QFileDevice *file, qint64 value);

} // namespace Ostra
