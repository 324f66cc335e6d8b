#include <remote/remoteobject.h>

#include <remote/clientsocket.h>
#include <remote/remoteclient.h>

#include <foundation/errors.h>
#include <foundation/loggingcategories.h>

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QScopeGuard>

#include <atomic>
#include <cstring>

#include <unistd.h>

namespace Ostra {

namespace {

constexpr int ConnectTimeout = 30000;
// Authorising and creating the server-side object are quick on a server that
// works; a reply to any other command may take longer (a large copy, say).
constexpr int HandshakeTimeout = 30000;
constexpr int DefaultReplyTimeout = 120000;

std::atomic<int> s_replyTimeout { DefaultReplyTimeout };

thread_local bool t_connecting = false;

// The client's own connection, which only waits for a new server and shuts
// it down.
constexpr char ClientPrivateType[] = "RemoteClientPrivate";

// The server must be root, or this process's own user (a server started by
// hand for testing); a socket of any other user never gets the key.
bool isTrustedServer(const ClientSocket &socket, const QString &name)
{
    const qint64 uid = peerUserId(socket.descriptor());
    if (uid == 0 || uid == qint64(::getuid()))
        return true;
    qCWarning(lcServer).noquote() << "Refusing the elevated server on" << name << "run by user id" << uid;
    return false;
}

} // namespace

RemoteObject::RemoteObject(const QString &remoteType, QObject *parent)
    : QObject(parent)
    , m_type(remoteType)
{
}

// Closing the descriptor is all a disconnect needs, on any thread.
RemoteObject::~RemoteObject() = default;

int RemoteObject::replyTimeout()
{
    return s_replyTimeout.load();
}

void RemoteObject::setReplyTimeout(int milliseconds)
{
    s_replyTimeout = milliseconds > 0 ? milliseconds : DefaultReplyTimeout;
}

bool RemoteObject::isSocketConnected() const
{
    return m_socket && m_socket->isConnected();
}

void RemoteObject::deleteSocket() const
{
    m_socket.reset();
}

bool RemoteObject::connectAndAuthorize()
{
    QMutexLocker locker(&m_mutex);
    if (isSocketConnected())
        return true;

    deleteSocket();
    const bool outer = !t_connecting;
    t_connecting = true;
    const auto done = qScopeGuard([outer] {
        if (outer)
            t_connecting = false;
    });
    const QString name = RemoteClient::instance().socketName();
    m_socket = std::make_unique<ClientSocket>();
    const bool connected = m_socket->connectToServer(name, QDeadlineTimer(ConnectTimeout));
    if (!connected && m_type != QLatin1String(ClientPrivateType)) {
        // A server that answered before and is no longer there is lost;
        // one that was never started is no concern of this object's.
        RemoteClient::instance().reportBrokenConnection(
            QCoreApplication::translate("RemoteObject", "Cannot connect to \"%1\": %2")
                .arg(name, m_socket->errorString()));
    }
    if (connected && isTrustedServer(*m_socket, name)) {
        try {
            const QString command = QString::fromLatin1(Protocol::Authorize);
            const QByteArray reply = exchangeLocked(
                command, packetData(RemoteClient::instance().authorizationKey()), HandshakeTimeout);
            if (decodeReply<bool>(reply))
                return true;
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
    // Nothing is done locally in place of a lost server: that would be done
    // without the rights the run needs.
    if (RemoteClient::instance().isServerLost())
        throw Error(RemoteClient::instance().lostServerMessage());
    QMutexLocker locker(&m_mutex);
    if (isSocketConnected())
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
        exchangeLocked(QString::fromLatin1(Protocol::Create), data, HandshakeTimeout);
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
    QMutexLocker locker(&m_mutex);
    return RemoteClient::instance().isActive() && isSocketConnected();
}

QByteArray RemoteObject::exchange(const QString &command, const QByteArray &data, int extraWait) const
{
    QMutexLocker locker(&m_mutex);
    const qint64 wait = qint64(replyTimeout()) + qMax(0, extraWait);
    return exchangeLocked(command, data, int(qMin<qint64>(wait, std::numeric_limits<int>::max())));
}

QByteArray RemoteObject::exchangeLocked(const QString &command, const QByteArray &data, int replyWait) const
{
    qint64 expected = sizeof(qint32);
    qint64 received = 0;
    const auto fail = [&](const QString &reason) {
        // A reply that comes later would be taken for the answer to the next
        // command: the connection goes.
        deleteSocket();
        const QString message = QCoreApplication::translate("RemoteObject",
            "Cannot read all data after sending command: %1. Bytes expected: %2, "
            "Bytes received: %3. Error: %4")
            .arg(command).arg(expected).arg(received).arg(reason);
        // The server-side object is gone with the connection: whatever it
        // held (an open file, a process) cannot be picked up again.
        if (m_type != QLatin1String(ClientPrivateType))
            RemoteClient::instance().reportBrokenConnection(message);
        return Error(message);
    };
    if (!m_socket)
        throw fail(QCoreApplication::translate("RemoteObject", "Not connected."));

    QBuffer packet;
    packet.open(QIODevice::WriteOnly);
    Ostra::writePacket(&packet, command.toLatin1(), data);
    const QDeadlineTimer deadline(replyWait);
    if (!m_socket->writeAll(packet.data(), deadline))
        throw fail(m_socket->errorString());

    qint32 length = 0;
    if (!m_socket->readExactly(reinterpret_cast<char *>(&length), sizeof(length), deadline)) {
        if (m_socket->timedOut()) {
            throw fail(QCoreApplication::translate("RemoteObject", "No reply within %1 seconds.")
                           .arg(replyWait / 1000.0));
        }
        throw fail(m_socket->errorString());
    }
    received = sizeof(length);
    expected = qint64(sizeof(length)) + qMax(0, length);
    if (length > Protocol::MaxPacketSize)
        throw fail(QCoreApplication::translate("RemoteObject", "The reply is too large."));
    if (length <= 0)
        return QByteArray();
    QByteArray bytes(length, Qt::Uninitialized);
    if (!m_socket->readExactly(bytes.data(), length, deadline)) {
        if (m_socket->timedOut()) {
            throw fail(QCoreApplication::translate("RemoteObject", "No reply within %1 seconds.")
                           .arg(replyWait / 1000.0));
        }
        throw fail(m_socket->errorString());
    }
    received = expected;
    // The reply's command name is not looked at; its data follows the zero.
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.mid(zero + 1);
}

} // namespace Ostra
