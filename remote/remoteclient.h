#pragma once

#include <remote/protocol.h>

#include <QtCore/QString>

namespace Ostra {

class RemoteClientPrivate;

// The process-wide client of the elevated server. While it is active, file,
// process, settings and archive work of the remote objects is forwarded to the
// server; otherwise everything acts locally.
class RemoteClient
{
public:
    static RemoteClient &instance();
    // Deletes the instance, which shuts down a server it started.
    static void destroyInstance();

    // In Production mode a socket name without "/" is placed in a directory
    // of its own (mode 0700) that the client makes for it.
    void init(const QString &socketName, const QString &key, Protocol::Mode mode,
              Protocol::StartAs startAs);
    // Stops the keep-alive, shuts the server down and starts afresh: default
    // key, Debug mode, inactive.
    void reset();

    QString socketName() const;
    QString authorizationKey() const;

    bool isActive() const;
    // Switching on starts the server when needed; the client stays active
    // only when the server answers. A client that was never initialised has
    // no server and stays inactive.
    void setActive(bool active);
    // No failure shows a box of the client's own, so this changes nothing
    // any more; the configuration key is still read.
    void setDisableAuthorizationFallback(bool disabled);
    // Why the last switch-on could not start the server (pkexec missing,
    // authentication cancelled or refused, no answer), as a clause for the
    // caller's message; empty after a success.
    QString errorString() const;

    // A server that this client started and used went away (it was killed,
    // or stopped answering) while the client was active. From then on no
    // call is forwarded, and none is done locally either: the remote objects
    // fail with lostServerMessage(), until restartServer() brings up a new
    // server or the client is switched off.
    bool isServerLost() const;
    // "The elevated helper that holds administrator rights has stopped: CAUSE"
    QString lostServerMessage() const;
    // Starts a new server after a lost one, asking for the rights again;
    // true when it answers, and the client is active on it then.
    bool restartServer();
    // Called by the remote objects when an exchange with the server failed:
    // in Production mode, while active, the server counts as lost.
    void reportBrokenConnection(const QString &cause);

private:
    RemoteClient();
    ~RemoteClient();
    Q_DISABLE_COPY(RemoteClient)

    RemoteClientPrivate *d;
};

} // namespace Ostra
