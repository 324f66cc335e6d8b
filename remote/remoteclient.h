#pragma once

#include <QtCore/QString>

namespace Ostra {

// The process-wide client of the elevated server. While it is active, file,
// process, settings and archive work of the remote objects is forwarded to the
// server; otherwise everything acts locally.
class RemoteClient
{
public:
    static RemoteClient &instance();

    bool isActive() const;
    void setActive(bool active);

    QString socketName() const;
    QString authorizationKey() const;
    void init(const QString &socketName, const QString &key);

private:
    RemoteClient() = default;
    Q_DISABLE_COPY(RemoteClient)

    bool m_active = false;
    QString m_socketName;
    QString m_key;
};

} // namespace Ostra
