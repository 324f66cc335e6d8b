#include <remote/remoteclient.h>

namespace Ostra {

RemoteClient &RemoteClient::instance()
{
    static RemoteClient client;
    return client;
}

bool RemoteClient::isActive() const
{
    return m_active;
}

void RemoteClient::setActive(bool active)
{
    // No elevated server exists in this build: forwarding cannot be switched on.
    Q_UNUSED(active)
    m_active = false;
}

QString RemoteClient::socketName() const
{
    return m_socketName;
}

QString RemoteClient::authorizationKey() const
{
    return m_key;
}

void RemoteClient::init(const QString &socketName, const QString &key)
{
    m_socketName = socketName;
    m_key = key;
}

} // namespace Ostra
