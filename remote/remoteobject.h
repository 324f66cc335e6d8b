#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantList>

class QLocalSocket;

namespace Ostra {

// Base of the objects whose calls can go to the elevated server. No connection
// is made at construction; connectAndCreate() returning false tells the caller
// to act locally.
class RemoteObject : public QObject
{
    Q_OBJECT

public:
    explicit RemoteObject(const QString &remoteType, QObject *parent = nullptr);
    ~RemoteObject() override;

    QString remoteType() const { return m_type; }

    bool connectAndCreate(const QVariantList &arguments = QVariantList());
    bool hasServerConnection() const;

private:
    QString m_type;
    QLocalSocket *m_socket = nullptr;
};

} // namespace Ostra
