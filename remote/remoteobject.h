#pragma once

#include <remote/protocol.h>

#include <QtCore/QByteArray>
#include <QtCore/QDataStream>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantList>

#include <type_traits>

QT_BEGIN_NAMESPACE
class QLocalSocket;
QT_END_NAMESPACE

namespace Ostra {

// Base of the objects whose calls can go to the elevated server. Each object
// opens its own connection when it first needs the server; while the remote
// client is inactive, connectAndCreate() returns false and the caller acts
// locally.
class RemoteObject : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(RemoteObject)

public:
    explicit RemoteObject(const QString &remoteType, QObject *parent = nullptr);
    ~RemoteObject() override = 0;

    QString remoteType() const { return m_type; }

    // True when the call is to be forwarded: the client is active and this
    // object's connection is authorised, with "Create" sent when it was made.
    bool connectAndCreate(const QVariantList &arguments = QVariantList());
    // Connects (30000 ms at most), checks that the server is root or this
    // process's own user, and sends the key.
    bool connectAndAuthorize();
    bool hasServerConnection() const;

    // True while this thread connects a remote object: file access that Qt
    // makes meanwhile must not be handed to the server again.
    static bool isConnecting();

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
        stream.setVersion(Protocol::DataStreamVersion);
        T value {};
        stream >> value;
        return value;
    }
    // The queued signals of a remote process or archive.
    QVariantList readSignalsReply(const QString &command) const
    {
        return readReply<QVariantList>(command);
    }

    // One command exchange: the arguments out, one reply of type R in. A
    // reply type of void reads the default reply and drops it.
    template <typename R, typename... Args>
    R callRemote(const QString &command, const Args &...args) const
    {
        writePacket(command, packetData(args...));
        if constexpr (std::is_void_v<R>)
            readReply<QString>(command);
        else
            return readReply<R>(command);
    }

    // The data of the next packet; throws Ostra::Error when the connection
    // fails first or the packet is larger than the protocol allows.
    QByteArray readPacketData(const QString &command) const;

private:
    void deleteSocket();

    QString m_type;
    QLocalSocket *m_socket = nullptr;
};

} // namespace Ostra
