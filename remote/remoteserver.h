#pragma once

#include <remote/protocol.h>

#include <QtCore/QObject>
#include <QtCore/QString>

namespace Ostra {

class RemoteServerPrivate;

// The elevated server: listens on a local socket in a thread of its own and
// serves every client connection on a thread of its own. In Production mode
// it deletes itself as soon as every client process that authorised has
// ended, and 30 seconds after its start when no client authorised (or, where
// the system cannot watch a client process, after the last authorised
// connection closed); "Shutdown" deletes it in every mode.
class RemoteServer : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(RemoteServer)

public:
    explicit RemoteServer(QObject *parent = nullptr);
    ~RemoteServer() override;

    // Besides root and the server's own user, a connection is accepted from
    // the user that pkexec names (Production) or from the owner of the
    // socket's directory (Debug).
    void init(const QString &socketName, const QString &key, Protocol::Mode mode);
    // False, with errorString() set, when the socket cannot be listened on.
    bool start();
    QString errorString() const;

    QString socketName() const;
    QString authorizationKey() const;

public Q_SLOTS:
    void restartWatchdog();

private:
    RemoteServerPrivate *const d;
};

} // namespace Ostra
