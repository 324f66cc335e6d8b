#include <remote/remoteserver.h>
#include <remote/remoteserver_p.h>

#include <remote/remoteserverconnection.h>

#include <foundation/loggingcategories.h>
#include <foundation/repository.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace Ostra {

namespace {

constexpr int WatchdogInterval = 30000;
// How long a shutdown waits for all connection threads together.
constexpr int ConnectionShutdownTimeout = 5000;

qint64 directoryOwner(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return qint64(info.st_uid);
}

} // namespace

// LocalServer

LocalServer::LocalServer(const QString &authorizationKey, const QSet<qint64> &allowedUsers)
    : m_authorizationKey(authorizationKey)
    , m_allowedUsers(allowedUsers)
{
}

LocalServer::~LocalServer()
{
    if (!m_shutdown)
        shutdown();
    for (QSocketNotifier *notifier : std::as_const(m_clients)) {
        ::close(int(notifier->socket()));
        delete notifier;
    }
}

void LocalServer::setEndWithClients(bool end)
{
    m_endWithClients = end;
}

void LocalServer::incomingConnection(quintptr socketDescriptor)
{
    if (m_shutdown) {
        ::close(int(socketDescriptor));
        return;
    }
    const qint64 uid = peerUserId(qintptr(socketDescriptor));
    if (!m_allowedUsers.contains(uid)) {
        qCDebug(lcServer) << "Refusing a connection of user id" << uid;
        ::close(int(socketDescriptor));
        return;
    }
    if (m_unauthorized.size() >= MaxUnauthorizedConnections) {
        qCDebug(lcServer) << "Refusing a connection:" << m_unauthorized.size()
                          << "connections are still to authorise.";
        ::close(int(socketDescriptor));
        return;
    }

    auto *connection = new RemoteServerConnection(qintptr(socketDescriptor), m_authorizationKey, this);
    m_unauthorized.insert(connection);
    connect(connection, &RemoteServerConnection::authorized, this,
            [this, connection](qint64 client, int handle) {
                connectionAuthorized(connection, client, handle);
            });
    connect(connection, &QThread::finished, this, [this, connection] { connectionFinished(connection); });
    connect(connection, &QThread::finished, connection, &QObject::deleteLater);
    connect(connection, &RemoteServerConnection::shutdownRequested, this, &LocalServer::shutdown);
    connection->start(QThread::InheritPriority);
    emit newIncomingConnection();
}

void LocalServer::connectionAuthorized(RemoteServerConnection *connection, qint64 client, int handle)
{
    if (!m_unauthorized.remove(connection) || m_shutdown) {
        if (handle >= 0)
            ::close(handle);
        return;
    }
    m_authorized.insert(connection);
    if (handle >= 0 && m_endWithClients && !m_clients.contains(client)) {
        auto *notifier = new QSocketNotifier(handle, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, client] { clientEnded(client); });
        m_clients.insert(client, notifier);
    } else if (handle >= 0) {
        ::close(handle);
    }
    emit authorizedClientsChanged(authorizedClients());
}

int LocalServer::authorizedClients() const
{
    return int(m_authorized.size() + m_clients.size());
}

void LocalServer::connectionFinished(RemoteServerConnection *connection)
{
    m_unauthorized.remove(connection);
    if (m_authorized.remove(connection))
        emit authorizedClientsChanged(authorizedClients());
}

void LocalServer::clientEnded(qint64 client)
{
    QSocketNotifier *notifier = m_clients.take(client);
    if (!notifier)
        return;
    notifier->setEnabled(false);
    ::close(int(notifier->socket()));
    notifier->deleteLater();
    qCDebug(lcServer) << "The client process" << client << "has ended.";
    if (m_clients.isEmpty() && m_endWithClients)
        shutdown();
    else
        emit authorizedClientsChanged(authorizedClients());
}

void LocalServer::shutdown()
{
    if (m_shutdown)
        return;
    m_shutdown = true;
    close();

    const QList<RemoteServerConnection *> connections = findChildren<RemoteServerConnection *>();
    for (RemoteServerConnection *connection : connections) {
        connection->requestInterruption();
        connection->quit();
    }
    const QDeadlineTimer deadline(ConnectionShutdownTimeout);
    for (RemoteServerConnection *connection : connections) {
        if (!connection->wait(deadline)) {
            // Stuck in a blocking command; it ends with the process.
            qCWarning(lcServer).noquote() << connection->objectName()
                                          << "did not end within the shutdown time.";
            disconnect(connection, nullptr, this, nullptr);
            connection->setParent(nullptr);
        }
    }
    emit shutdownRequested();
}

// RemoteServerPrivate

RemoteServerPrivate::RemoteServerPrivate(RemoteServer *server)
    : q(server)
    , m_key(Protocol::defaultAuthorizationKey())
{
}

// RemoteServer

RemoteServer::RemoteServer(QObject *parent)
    : QObject(parent)
    , d(new RemoteServerPrivate(this))
{
    Repository::registerMetaType();
    d->m_thread.setObjectName(QStringLiteral("RemoteServer"));
}

RemoteServer::~RemoteServer()
{
    d->m_thread.quit();
    d->m_thread.wait();
    delete d->m_watchdog;
    delete d;
}

void RemoteServer::init(const QString &socketName, const QString &key, Protocol::Mode mode)
{
    d->m_socketName = Protocol::normalizedSocketName(socketName);
    d->m_key = key;
    d->m_mode = mode;

    d->m_allowedUsers = { qint64(0), qint64(::geteuid()) };
    if (mode == Protocol::Production) {
        bool ok = false;
        const qint64 invoker = qEnvironmentVariable("PKEXEC_UID").toLongLong(&ok);
        if (ok && invoker >= 0)
            d->m_allowedUsers.insert(invoker);
    } else {
        const qint64 owner = directoryOwner(QFileInfo(d->m_socketName).absolutePath());
        if (owner >= 0)
            d->m_allowedUsers.insert(owner);
    }
}

bool RemoteServer::start()
{
    if (d->m_localServer)
        return true;

    auto *server = new LocalServer(d->m_key, d->m_allowedUsers);
    // Who may connect is decided by the peer check of each connection and by
    // the socket's directory, which the client made for it.
    server->setSocketOptions(QLocalServer::WorldAccessOption);
    if (!server->listen(d->m_socketName)) {
        d->m_error = tr("Cannot listen on the socket \"%1\": %2")
                         .arg(d->m_socketName, server->errorString());
        delete server;
        return false;
    }
    d->m_localServer = server;
    // A Production server is there for the process that started it.
    server->setEndWithClients(d->m_mode == Protocol::Production);

    server->moveToThread(&d->m_thread);
    connect(&d->m_thread, &QThread::finished, server, &QObject::deleteLater);
    // Only authorised clients keep the server alive: the watchdog waits
    // while one is there and runs from when the last one has gone.
    connect(server, &LocalServer::authorizedClientsChanged, this, [this](int count) {
        if (!d->m_watchdog)
            return;
        if (count > 0)
            d->m_watchdog->stop();
        else
            restartWatchdog();
    });
    connect(server, &LocalServer::shutdownRequested, this, &QObject::deleteLater);
    d->m_thread.start(QThread::InheritPriority);

    if (d->m_mode == Protocol::Production) {
        d->m_watchdog = new QTimer;
        d->m_watchdog->setSingleShot(true);
        d->m_watchdog->setInterval(WatchdogInterval);
        connect(d->m_watchdog, &QTimer::timeout, this, &QObject::deleteLater);
        d->m_watchdog->start();
    }
    return true;
}

QString RemoteServer::errorString() const
{
    return d->m_error;
}

QString RemoteServer::socketName() const
{
    return d->m_socketName;
}

QString RemoteServer::authorizationKey() const
{
    return d->m_key;
}

void RemoteServer::restartWatchdog()
{
    if (d->m_watchdog)
        d->m_watchdog->start();
}

} // namespace Ostra
