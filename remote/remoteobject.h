#pragma once

#include <remote/protocol.h>

#include <QtCore/QByteArray>
#include <QtCore/QDataStream>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantList>

#include <memory>
#include <type_traits>

namespace Ostra {

class ClientSocket;

// Base of the objects whose calls can go to the elevated server. Each object
// opens its own connection when it first needs the server; while the remote
// client is inactive, connectAndCreate() returns false and the caller acts
// locally.
//
// Any thread may use an object: every exchange on its connection (command
// out, reply in) holds the object's lock, and every wait has a time limit
// after which the call throws Ostra::Error and the connection is dropped.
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
    // Throws Ostra::Error while the client's server is lost.
    bool connectAndCreate(const QVariantList &arguments = QVariantList());
    // Connects (30000 ms at most), checks that the server is root or this
    // process's own user, and sends the key.
    bool connectAndAuthorize();
    bool hasServerConnection() const;

    // True while this thread connects a remote object: file access that Qt
    // makes meanwhile must not be handed to the server again.
    static bool isConnecting();

    // How long a reply may take before the call fails (milliseconds); one
    // value for the process. Commands that ask the server to wait for
    // something add their own wait to it.
    static int replyTimeout();
    static void setReplyTimeout(int milliseconds);

protected:
    // One command exchange under the object's lock: the packet out, the data
    // of the reply in. The reply may take replyTimeout() plus extraWait
    // milliseconds. Throws Ostra::Error, naming the command, when the
    // connection fails or the time runs out; the connection is then closed,
    // so that a later call starts on a fresh one.
    QByteArray exchange(const QString &command, const QByteArray &data = QByteArray(),
                        int extraWait = 0) const;

    template <typename T>
    static T decodeReply(const QByteArray &data)
    {
        QDataStream stream(data);
        stream.setVersion(Protocol::DataStreamVersion);
        T value {};
        stream >> value;
        return value;
    }

    // One command exchange: the arguments out, one reply of type R in. A
    // reply type of void reads the default reply and drops it.
    template <typename R, typename... Args>
    R callRemote(const QString &command, const Args &...args) const
    {
        return callRemoteWithin<R>(0, command, args...);
    }
    // The same for a command that makes the server wait up to extraWait
    // milliseconds before it answers.
    template <typename R, typename... Args>
    R callRemoteWithin(int extraWait, const QString &command, const Args &...args) const
    {
        QByteArray data;
        if constexpr (sizeof...(Args) > 0)
            data = packetData(args...);
        const QByteArray reply = exchange(command, data, extraWait);
        if constexpr (std::is_void_v<R>)
            return;
        else
            return decodeReply<R>(reply);
    }

private:
    bool isSocketConnected() const;
    void deleteSocket() const;
    QByteArray exchangeLocked(const QString &command, const QByteArray &data, int replyWait) const;

    QString m_type;
    mutable QRecursiveMutex m_mutex;
    mutable std::unique_ptr<ClientSocket> m_socket;
};

} // namespace Ostra
