#pragma once

#include <remote/remoteclient.h>
#include <remote/remoteobject.h>

#include <foundation/temppaths.h>

#include <QtCore/QMutex>
#include <QtCore/QStringList>
#include <QtCore/QThread>

#include <atomic>
#include <memory>

QT_BEGIN_NAMESPACE
class QLocalSocket;
class QTimer;
QT_END_NAMESPACE

namespace Ostra {

// Connects to the server every 5 seconds, from a thread of its own, and
// closes the connection at once: each connection restarts the server's
// watchdog.
class KeepAliveObject : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KeepAliveObject)

public:
    explicit KeepAliveObject(const QString &socketName);

public Q_SLOTS:
    void start();

private:
    QString m_socketName;
    QTimer *m_timer = nullptr;
    QLocalSocket *m_socket = nullptr;
};

class RemoteClientPrivate : public RemoteObject
{
    Q_OBJECT
    Q_DISABLE_COPY(RemoteClientPrivate)

public:
    explicit RemoteClientPrivate(RemoteClient *client);
    ~RemoteClientPrivate() override;

    void init(const QString &socketName, const QString &key, Protocol::Mode mode,
              Protocol::StartAs startAs);
    void setActive(bool active);

    void maybeStartServer();
    void shutdownServer();

    RemoteClient *const q;
    QRecursiveMutex m_mutex;
    // Guards the socket name, which a new server after a lost one changes
    // while other threads may read it.
    mutable QMutex m_nameMutex;
    QString m_socketName;
    Protocol::StartAs m_startAs = Protocol::User;
    std::atomic<bool> m_serverStarted { false };
    std::atomic<bool> m_active { false };
    QString m_serverCommand;
    QStringList m_serverArguments;
    QString m_key;
    QThread m_thread;
    Protocol::Mode m_mode = Protocol::Debug;
    // Kept for the configuration key; no failure offers a fallback.
    std::atomic<bool> m_authorizationFallbackDisabled { false };
    // Why the last start of the server failed, for the user.
    QString m_errorString;
    // Set when a server in use went away; the cause of the first failure
    // that showed it, under m_mutex.
    std::atomic<bool> m_serverLost { false };
    QString m_lostCause;
    // The private directory of a Production socket; removed with the client,
    // or by a later run when this one was killed.
    std::unique_ptr<RunDirectory> m_socketDirectory;

    // A fresh socket name beside the old one, for a server started after a
    // lost one: the socket file of the old one may still be there.
    void renewSocketName();

private:
    bool startServerProcess();
    void waitForServer();
};

} // namespace Ostra
