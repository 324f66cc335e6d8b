#include <remote/remoteobject.h>

#include <remote/remoteclient.h>

#include <QtNetwork/QLocalSocket>

namespace Ostra {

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

bool RemoteObject::hasServerConnection() const
{
    return RemoteClient::instance().isActive() && m_socket
        && m_socket->state() == QLocalSocket::ConnectedState;
}

} // namespace Ostra
