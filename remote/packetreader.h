#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

QT_BEGIN_NAMESPACE
class QDataStream;
QT_END_NAMESPACE

namespace Ostra {

// Thrown by PacketReader when a command's data breaks the wire format or its
// limits. The server closes the connection that sent it; nothing of the
// command is done.
class PacketError
{
public:
    explicit PacketError(const QString &reason)
        : m_reason(reason)
    {
    }
    QString reason() const { return m_reason; }

private:
    QString m_reason;
};

// Reads the arguments of one command from the data of its packet. Each value
// is checked against what is left of the data before anything is made of
// it. A QVariant is decoded here, never by QVariant itself, and only when it
// holds a type that commands carry (numbers, texts, byte arrays, lists and
// maps of them, dates and times, URLs, the geometry types of INI files,
// repositories), nested at most MaxVariantDepth
// deep. Anything else throws PacketError.
class PacketReader
{
    Q_DISABLE_COPY(PacketReader)

public:
    static constexpr int MaxVariantDepth = 32;

    explicit PacketReader(QDataStream &stream);

    bool atEnd() const;

    bool readBool();
    qint32 readInt();
    qint64 readInt64();
    QString readString();
    QByteArray readByteArray();
    QStringList readStringList();
    QVariant readVariant();

    // An int that must lie in [first, last]; what names the value in the error.
    qint32 readIntInRange(qint32 first, qint32 last, const char *what);

private:
    QVariant readVariant(int depth);
    QVariantList readVariantList(int depth);
    template <typename Map>
    Map readVariantMap(int depth);
    quint32 readCount(qint64 smallestItemSize);
    qint64 remaining() const;
    void checkStatus();

    QDataStream &m_stream;
};

} // namespace Ostra
