#include <remote/packetreader.h>

#include <foundation/repository.h>

#include <QtCore/QDataStream>
#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QIODevice>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QTime>
#include <QtCore/QUrl>
#include <QtCore/QVariantHash>
#include <QtCore/QVariantMap>

namespace Ostra {

namespace {

// The smallest data of one item: a QString or QByteArray is at least its
// length field, a QVariant its type id and null flag.
constexpr qint64 SmallestStringSize = 4;
constexpr qint64 SmallestVariantSize = 5;
// The longest type name of a user type that is worth a look.
constexpr quint32 MaxTypeNameSize = 256;

QString text(const char *what)
{
    return QString::fromLatin1(what);
}

} // namespace

PacketReader::PacketReader(QDataStream &stream)
    : m_stream(stream)
{
}

bool PacketReader::atEnd() const
{
    return m_stream.atEnd();
}

qint64 PacketReader::remaining() const
{
    return m_stream.device() ? m_stream.device()->bytesAvailable() : 0;
}

void PacketReader::checkStatus()
{
    switch (m_stream.status()) {
    case QDataStream::Ok:
        return;
    case QDataStream::ReadPastEnd:
        throw PacketError(text("The data of the command ends before its last value."));
    default:
        throw PacketError(text("The data of the command holds a corrupt value."));
    }
}

bool PacketReader::readBool()
{
    bool value = false;
    m_stream >> value;
    checkStatus();
    return value;
}

qint32 PacketReader::readInt()
{
    qint32 value = 0;
    m_stream >> value;
    checkStatus();
    return value;
}

qint64 PacketReader::readInt64()
{
    qint64 value = 0;
    m_stream >> value;
    checkStatus();
    return value;
}

qint32 PacketReader::readIntInRange(qint32 first, qint32 last, const char *what)
{
    const qint32 value = readInt();
    if (value < first || value > last) {
        throw PacketError(QStringLiteral("%1 %2 is out of range (%3 to %4).")
                              .arg(text(what)).arg(value).arg(first).arg(last));
    }
    return value;
}

QString PacketReader::readString()
{
    // QString's reader takes its length from the data but never allocates
    // more than the data holds.
    QString value;
    m_stream >> value;
    checkStatus();
    return value;
}

QByteArray PacketReader::readByteArray()
{
    QByteArray value;
    m_stream >> value;
    checkStatus();
    return value;
}

quint32 PacketReader::readCount(qint64 smallestItemSize)
{
    quint32 count = 0;
    m_stream >> count;
    checkStatus();
    if (qint64(count) * smallestItemSize > remaining()) {
        throw PacketError(QStringLiteral("A list of %1 items does not fit in the %2 bytes left.")
                              .arg(count).arg(remaining()));
    }
    return count;
}

QStringList PacketReader::readStringList()
{
    const quint32 count = readCount(SmallestStringSize);
    QStringList list;
    list.reserve(qsizetype(count));
    for (quint32 i = 0; i < count; ++i)
        list.append(readString());
    return list;
}

QVariant PacketReader::readVariant()
{
    return readVariant(0);
}

QVariantList PacketReader::readVariantList(int depth)
{
    const quint32 count = readCount(SmallestVariantSize);
    QVariantList list;
    list.reserve(qsizetype(count));
    for (quint32 i = 0; i < count; ++i)
        list.append(readVariant(depth + 1));
    return list;
}

template <typename Map>
Map PacketReader::readVariantMap(int depth)
{
    const quint32 count = readCount(SmallestStringSize + SmallestVariantSize);
    Map map;
    for (quint32 i = 0; i < count; ++i) {
        const QString key = readString();
        map.insert(key, readVariant(depth + 1));
    }
    return map;
}

QVariant PacketReader::readVariant(int depth)
{
    if (depth > MaxVariantDepth)
        throw PacketError(QStringLiteral("Values nested deeper than %1 levels.").arg(MaxVariantDepth));

    // The form of QDataStream 6.x: type id, null flag, then the value; a user
    // type has its name between flag and value.
    quint32 typeId = 0;
    qint8 isNull = 0;
    m_stream >> typeId >> isNull;
    checkStatus();

    const auto read = [this](auto value) {
        m_stream >> value;
        checkStatus();
        return QVariant::fromValue(value);
    };

    switch (typeId) {
    case QMetaType::UnknownType:
        return QVariant();
    case QMetaType::Bool:
        return QVariant(readBool());
    case QMetaType::Int:
        return QVariant(readInt());
    case QMetaType::UInt:
        return read(quint32());
    case QMetaType::LongLong:
        return QVariant(qlonglong(readInt64()));
    case QMetaType::ULongLong:
        return read(quint64());
    case QMetaType::Double:
        return read(double());
    case QMetaType::Float:
        return read(float());
    case QMetaType::QChar:
        return read(QChar());
    case QMetaType::QString:
        return QVariant(readString());
    case QMetaType::QByteArray:
        return QVariant(readByteArray());
    case QMetaType::QStringList:
        return QVariant(readStringList());
    case QMetaType::QDate:
        return read(QDate());
    case QMetaType::QTime:
        return read(QTime());
    case QMetaType::QDateTime:
        return read(QDateTime());
    case QMetaType::QUrl:
        return read(QUrl());
    // QSettings reads these from "@Rect(...)", "@Size(...)" and "@Point(...)"
    // in INI files, so they come back in the old values of undo.
    case QMetaType::QRect:
        return read(QRect());
    case QMetaType::QRectF:
        return read(QRectF());
    case QMetaType::QSize:
        return read(QSize());
    case QMetaType::QSizeF:
        return read(QSizeF());
    case QMetaType::QPoint:
        return read(QPoint());
    case QMetaType::QPointF:
        return read(QPointF());
    case QMetaType::QVariantList:
        return QVariant(readVariantList(depth));
    case QMetaType::QVariantMap:
        return QVariant(readVariantMap<QVariantMap>(depth));
    case QMetaType::QVariantHash:
        return QVariant(readVariantMap<QVariantHash>(depth));
    case QMetaType::User: {
        quint32 size = 0;
        m_stream >> size;
        checkStatus();
        if (size > MaxTypeNameSize || qint64(size) > remaining())
            throw PacketError(QStringLiteral("A type name of %1 bytes is refused.").arg(size));
        QByteArray name(qsizetype(size), Qt::Uninitialized);
        if (m_stream.readRawData(name.data(), int(size)) != int(size))
            checkStatus();
        if (name.endsWith('\0'))
            name.chop(1);
        const QByteArray repositoryName(QMetaType::fromType<Repository>().name());
        if (name != repositoryName && name != "Repository") {
            throw PacketError(QStringLiteral("Values of type \"%1\" are refused.")
                                  .arg(QString::fromLatin1(name)));
        }
        return read(Repository());
    }
    default:
        break;
    }
    const QMetaType type(static_cast<int>(typeId));
    throw PacketError(QStringLiteral("Values of type %1 (%2) are refused.")
                          .arg(typeId)
                          .arg(type.isValid() ? QString::fromLatin1(type.name()) : text("unknown")));
}

} // namespace Ostra
