#pragma once

#include <remote/remoteserver.h>

#include <QtCore/QSet>
#include <QtCore/QThread>
#include <QtNetwork/QLocalServer>

QT_BEGIN_NAMESPACE
class QTimer;
QT_END_NAMESPACE

namespace Ostra {

// The listening socket, living in the server thread. Every connection is
// checked by the peer's credentials before anything is read from it.
class LocalServer : public QLocalServer
{
    Q_OBJECT
    Q_DISABLE_COPY(LocalServer)

public:
    LocalServer(const QString &authorizationKey, const QSet<qint64> &allowedUsers);
    ~LocalServer() override;

Q_SIGNALS:
    void shutdownRequested();
    void newIncomingConnection();

public Q_SLOTS:
    void shutdown();

protected:
    void incomingConnection(quintptr socketDescriptor) override;

private:
    QString m_authorizationKey;
    QSet<qint64> m_allowedUsers;
    bool m_shutdown = false;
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
