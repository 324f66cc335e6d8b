#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDataStream>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantList>

class QLocalSocket;

namespace Ostra {

// Writes one packet of the elevated-server protocol: a 32-bit length in host
// byte order (command length + 1 + data length), the command, a zero byte and
// the data. Loops until everything is handed to the socket.
void writePacket(QLocalSocket *socket, const QByteArray &command, const QByteArray &data);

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

protected:
    // Sends one command with its stream-encoded arguments and waits until the
    // bytes are written (30000 ms at a time).
    void writePacket(const QString &command, const QByteArray &data = QByteArray()) const;

    // Waits without a time limit for the next packet on the object's socket
    // and reads one value of T from its data. Throws Ostra::Error when the
    // connection is lost.
    template <typename T>
    T readReply(const QString &command) const
    {
        const QByteArray data = readPacketData(command);
        QDataStream stream(data);
        stream.setVersion(QDataStream::Qt_6_4);
        T value {};
        stream >> value;
        return value;
    }
    // The queued signals of a remote archive ("GetAbstractArchiveSignals").
    QVariantList readSignalsReply(const QString &command) const
    {
        return readReply<QVariantList>(command);
    }

private:
    QByteArray readPacketData(const QString &command) const;

    QString m_type;
    QLocalSocket *m_socket = nullptr;
};

} // namespace Ostra
