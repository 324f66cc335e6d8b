#include <remote/protocol.h>

#include <QtCore/QDir>
#include <QtCore/QIODevice>

#include <cstring>

// Both come from the build (remote/CMakeLists.txt).
#if !defined(OKT_DEFAULT_SOCKET_NAME) || !defined(OKT_DEFAULT_AUTHORIZATION_KEY)
#error "The build sets OKT_DEFAULT_SOCKET_NAME and OKT_DEFAULT_AUTHORIZATION_KEY"
#endif

namespace Ostra {

namespace Protocol {

QString defaultSocketName()
{
    return QStringLiteral(OKT_DEFAULT_SOCKET_NAME);
}

QString defaultAuthorizationKey()
{
    return QStringLiteral(OKT_DEFAULT_AUTHORIZATION_KEY);
}

QString normalizedSocketName(const QString &name)
{
    if (name.contains(QLatin1Char('/')))
        return name;
    return QDir::tempPath() + QLatin1Char('/') + name;
}

} // namespace Protocol

void writePacket(QIODevice *device, const QByteArray &command, const QByteArray &data)
{
    const qint32 length = qint32(command.size() + 1 + data.size());
    QByteArray packet;
    packet.reserve(qsizetype(sizeof(length)) + length);
    packet.append(reinterpret_cast<const char *>(&length), sizeof(length));
    packet.append(command);
    packet.append('\0');
    packet.append(data);

    qint64 written = 0;
    while (written < packet.size()) {
        const qint64 n = device->write(packet.constData() + written, packet.size() - written);
        if (n <= 0)
            return; // a closed or failed device takes nothing more
        written += n;
    }
}

qint32 peekPacketLength(QIODevice *device)
{
    qint32 length = 0;
    if (device->bytesAvailable() < qint64(sizeof(length)))
        return 0;
    if (device->peek(reinterpret_cast<char *>(&length), sizeof(length)) != qint64(sizeof(length)))
        return 0;
    return length;
}

bool readPacket(QIODevice *device, QByteArray &command, QByteArray &data)
{
    qint32 length = 0;
    if (device->bytesAvailable() < qint64(sizeof(length)))
        return false;
    // Peeking leaves the device as it was while the packet is incomplete.
    if (device->peek(reinterpret_cast<char *>(&length), sizeof(length)) != qint64(sizeof(length)))
        return false;
    if (length > 0 && device->bytesAvailable() - qint64(sizeof(length)) < length)
        return false;

    device->skip(sizeof(length));
    command.clear();
    data.clear();
    if (length <= 0)
        return true;

    const QByteArray packet = device->read(length);
    const qsizetype zero = packet.indexOf('\0');
    if (zero < 0) {
        data = packet;
    } else {
        command = packet.left(zero);
        data = packet.mid(zero + 1);
    }
    return true;
}

} // namespace Ostra
