#include <remote/remoteobject.h>

#include <remote/remoteclient.h>

#include <foundation/errors.h>
#include <foundation/loggingcategories.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QScopeGuard>
#include <QtCore/QThread>
#include <QtNetwork/QLocalSocket>

#include <unistd.h>

namespace Ostra {

namespace {

constexpr int ConnectTimeout = 30000;
constexpr int WriteTimeout = 30000;
constexpr int DisconnectTimeout = 30000;

thread_local bool t_connecting = false;

// The server must be root, or this process's own user (a server started by
// hand for testing); a socket of any other user never gets the key.
bool isTrustedServer(QLocalSocket *socket)
{
    const qint64 uid = peerUserId(socket->socketDescriptor());
    if (uid == 0 || uid == qint64(::getuid()))
        return true;
    qCWarning(lcServer).noquote() << "Refusing the elevated server on" << socket->serverName()
                                  << "run by user id" << uid;
    return false;
}

} // namespace

RemoteObject::RemoteObject(const QString &remoteType, QObject *parent)
    : QObject(parent)
    , m_type(remoteType)
{
}

RemoteObject::~RemoteObject()
{
    if (!m_socket)
        return;
    if (m_socket->thread() != QThread::currentThread()) {
        // Only the owning thread may touch the socket.
        m_socket->deleteLater();
        m_socket = nullptr;
        return;
    }
    if (m_type != QLatin1String("RemoteClientPrivate")
        && m_socket->state() == QLocalSocket::ConnectedState) {
        while (m_socket->bytesToWrite() > 0 && m_socket->waitForBytesWritten(WriteTimeout)) {}
        m_socket->disconnectFromServer();
        if (m_socket->state() != QLocalSocket::UnconnectedState
            && !m_socket->waitForDisconnected(DisconnectTimeout)) {
            qCWarning(lcServer) << "Error while disconnecting from remote server:" << m_socket->error();
        }
    }
    deleteSocket();
}

void RemoteObject::deleteSocket()
{
    if (!m_socket)
        return;
    if (m_socket->thread() == QThread::currentThread())
        delete m_socket;
    else
        m_socket->deleteLater();
    m_socket = nullptr;
}

bool RemoteObject::connectAndAuthorize()
{
    if (m_socket && m_socket->state() == QLocalSocket::ConnectedState)
        return true;

    deleteSocket();
    const bool outer = !t_connecting;
    t_connecting = true;
    const auto done = qScopeGuard([outer] {
        if (outer)
            t_connecting = false;
    });
    m_socket = new QLocalSocket;
    m_socket->connectToServer(RemoteClient::instance().socketName(), QIODevice::ReadWrite);
    if (m_socket->waitForConnected(ConnectTimeout) && isTrustedServer(m_socket)) {
        try {
            if (callRemote<bool>(QString::fromLatin1(Protocol::Authorize),
                                 RemoteClient::instance().authorizationKey())) {
                return true;
            }
        } catch (const Error &error) {
            qCDebug(lcServer).noquote() << error.message();
        }
    }
    deleteSocket();
    return false;
}

bool RemoteObject::connectAndCreate(const QVariantList &arguments)
{
    if (!RemoteClient::instance().isActive())
        return false;
    if (m_socket && m_socket->state() == QLocalSocket::ConnectedState)
        return true;
    if (!connectAndAuthorize())
        return false;

    QByteArray data;
    {
        QDataStream stream(&data, QIODevice::WriteOnly);
        stream.setVersion(Protocol::DataStreamVersion);
        stream << m_type;
        for (const QVariant &argument : arguments)
            stream << argument;
    }
    try {
        writePacket(QString::fromLatin1(Protocol::Create), data);
        readReply<QString>(QString::fromLatin1(Protocol::Create));
    } catch (const Error &error) {
        qCWarning(lcServer).noquote() << error.message();
        deleteSocket();
        return false;
    }
    return true;
}

bool RemoteObject::isConnecting()
{
    return t_connecting;
}

bool RemoteObject::hasServerConnection() const
{
    return m_socket && RemoteClient::instance().isActive()
        && m_socket->state() == QLocalSocket::ConnectedState;
}

void RemoteObject::writePacket(const QString &command, const QByteArray &data) const
{
    if (!m_socket)
        return;
    Ostra::writePacket(m_socket, command.toLatin1(), data);
    m_socket->flush();
    while (m_socket->bytesToWrite() > 0) {
        if (!m_socket->waitForBytesWritten(WriteTimeout))
            break;
    }
}

QByteArray RemoteObject::readPacketData(const QString &command) const
{
    qint64 expected = sizeof(qint32);
    const auto fail = [&](const QString &reason) {
        return Error(QCoreApplication::translate("RemoteObject",
            "Cannot read all data after sending command: %1. Bytes expected: %2, "
            "Bytes received: %3. Error: %4")
            .arg(command).arg(expected).arg(m_socket ? m_socket->bytesAvailable() : 0)
            .arg(reason));
    };
    if (!m_socket)
        throw fail(QCoreApplication::translate("RemoteObject", "Not connected."));

    for (;;) {
        const qint32 length = peekPacketLength(m_socket);
        if (length > 0)
            expected = qint64(sizeof(qint32)) + length;
        if (length > Protocol::MaxPacketSize) {
            m_socket->abort();
            throw fail(QCoreApplication::translate("RemoteObject", "The reply is too large."));
        }
        QByteArray replyCommand;
        QByteArray data;
        if (Ostra::readPacket(m_socket, replyCommand, data))
            return data;
        if (!m_socket->waitForReadyRead(-1))
            throw fail(m_socket->errorString());
    }
}

} // namespace Ostra
