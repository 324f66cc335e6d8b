#include <remote/remoteobject.h>

#include <remote/remoteclient.h>

#include <foundation/errors.h>

#include <QtCore/QCoreApplication>
#include <QtNetwork/QLocalSocket>

#include <cstring>

namespace Ostra {

void writePacket(QLocalSocket *socket, const QByteArray &command, const QByteArray &data)
{
    const qint32 length = qint32(command.size() + 1 + data.size());
    QByteArray packet(sizeof(length), Qt::Uninitialized);
    std::memcpy(packet.data(), &length, sizeof(length));
    packet.append(command);
    packet.append('\0');
    packet.append(data);

    qint64 written = 0;
    while (written < packet.size()) {
        const qint64 n = socket->write(packet.constData() + written, packet.size() - written);
        if (n < 0)
            break;
        written += n;
    }
}

RemoteObject::RemoteObject(const QString &remoteType, QObject *parent)
    : QObject(parent)
    , m_type(remoteType)
{
}

RemoteObject::~RemoteObject() = default;

bool RemoteObject::connectAndCreate(const QVariantList &arguments)
{
    Q_UNUSED(arguments)
    if (!RemoteClient::instance().isActive())
        return false;
    // The elevated server is not part of this build yet.
    return false;
}

void RemoteObject::writePacket(const QString &command, const QByteArray &data) const
{
    if (!m_socket)
        return;
    Ostra::writePacket(m_socket, command.toLatin1(), data);
    m_socket->flush();
    while (m_socket->bytesToWrite() > 0) {
        if (!m_socket->waitForBytesWritten(30000))
            break;
    }
}

QByteArray RemoteObject::readPacketData(const QString &command) const
{
    const auto fail = [&] {
        return Error(QCoreApplication::translate("RemoteObject",
            "Cannot read all data after sending command: %1. Bytes expected: %2, "
            "Bytes received: %3. Error: %4")
            .arg(command).arg(0).arg(m_socket ? m_socket->bytesAvailable() : 0)
            .arg(m_socket ? m_socket->errorString() : QString()));
    };
    if (!m_socket)
        throw fail();

    qint32 length = 0;
    while (m_socket->bytesAvailable() < qint64(sizeof(length))) {
        if (!m_socket->waitForReadyRead(-1))
            throw fail();
    }
    m_socket->read(reinterpret_cast<char *>(&length), sizeof(length));
    while (m_socket->bytesAvailable() < length) {
        if (!m_socket->waitForReadyRead(-1))
            throw fail();
    }
    const QByteArray packet = m_socket->read(length);
    const int zero = packet.indexOf('\0');
    return zero < 0 ? QByteArray() : packet.mid(zero + 1);
}

bool RemoteObject::hasServerConnection() const
{
    return RemoteClient::instance().isActive() && m_socket
        && m_socket->state() == QLocalSocket::ConnectedState;
}

} // namespace Ostra
