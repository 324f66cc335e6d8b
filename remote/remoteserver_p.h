#pragma once

#include <remote/remoteserver.h>

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QThread>
#include <QtNetwork/QLocalServer>

QT_BEGIN_NAMESPACE
class QSocketNotifier;
class QTimer;
QT_END_NAMESPACE

namespace Ostra {

class RemoteServerConnection;

// The listening socket, living in the server thread. Every connection is
// checked by the peer's credentials before anything is read from it, and
// only a few connections at a time may wait to authorise.
class LocalServer : public QLocalServer
{
    Q_OBJECT
    Q_DISABLE_COPY(LocalServer)

public:
    // Connections accepted but not yet authorised; further ones are closed.
    static constexpr int MaxUnauthorizedConnections = 32;

    LocalServer(const QString &authorizationKey, const QSet<qint64> &allowedUsers);
    ~LocalServer() override;

    // When set, the server shuts down as soon as every client process that
    // has authorised has ended.
    void setEndWithClients(bool end);

Q_SIGNALS:
    void shutdownRequested();
    void newIncomingConnection();
    // The number of authorised clients, whenever it changes: open
    // authorised connections, and client processes that authorised and
    // still run.
    void authorizedClientsChanged(int count);

public Q_SLOTS:
    void shutdown();

protected:
    void incomingConnection(quintptr socketDescriptor) override;

private:
    void connectionAuthorized(RemoteServerConnection *connection, qint64 client, int handle);
    void connectionFinished(RemoteServerConnection *connection);
    void clientEnded(qint64 client);
    int authorizedClients() const;

    QString m_authorizationKey;
    QSet<qint64> m_allowedUsers;
    bool m_shutdown = false;
    bool m_endWithClients = false;
    QSet<RemoteServerConnection *> m_unauthorized;
    QSet<RemoteServerConnection *> m_authorized;
    // The client processes that have authorised, by process id, with the
    // notifier of their process handle.
    QHash<qint64, QSocketNotifier *> m_clients;
};

class RemoteServerPrivate
{
public:
    explicit RemoteServerPrivate(RemoteServer *server);

    RemoteServer *const q;
    LocalServer *m_localServer = nullptr;
    QString m_key;
    QString m_socketName;
    QThread m_thread;
    Protocol::Mode m_mode = Protocol::Debug;
    QTimer *m_watchdog = nullptr;
    QSet<qint64> m_allowedUsers;
    QString m_error;
};

} // namespace Ostra
