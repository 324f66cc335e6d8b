#pragma once

#include <remote/protocol.h>

#include <QtCore/QDataStream>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QThread>

QT_BEGIN_NAMESPACE
class QFSFileEngine;
class QLocalSocket;
class QProcess;
QT_END_NAMESPACE

namespace Ostra {

class AbstractArchiveSignalReceiver;
class LibArchiveArchive;
class PermissionSettings;
class QProcessSignalReceiver;

// Sends the one reply of a command: the first sendReply() wins, and when
// nothing was sent, the guard's destructor sends "DefaultReply".
class ReplyGuard
{
    Q_DISABLE_COPY(ReplyGuard)

public:
    explicit ReplyGuard(QLocalSocket *socket);
    ~ReplyGuard();

    template <typename... T>
    void sendReply(const T &...values)
    {
        send(packetData(values...));
    }

    // Ends the connection without a reply: the request broke a limit.
    void refuse(const QString &reason);

private:
    void send(const QByteArray &data);

    QLocalSocket *m_socket;
    bool m_sent = false;
};

// One client connection of the elevated server, served on a thread of its
// own. The objects that the client's remote objects mirror live here.
class RemoteServerConnection : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY(RemoteServerConnection)

public:
    RemoteServerConnection(qintptr socketDescriptor, const QString &authorizationKey,
                           QObject *parent);
    ~RemoteServerConnection() override;

Q_SIGNALS:
    void shutdownRequested();
    // The first successful "Authorize": the client's process id and a
    // descriptor that becomes readable when it ends (-1 when there is none),
    // which the receiver owns.
    void authorized(qint64 clientProcessId, int clientProcessHandle);

protected:
    void run() override;

private:
    enum class ProcessWait { Started, Finished };

    void create(QDataStream &stream, PermissionSettings **settings);
    void deleteObjects();
    bool isClientGone() const;
    bool waitForProcess(ProcessWait wait, int msecs);
    void endProgram();
    void handleQProcess(ReplyGuard &guard, const QString &command, QDataStream &data);
    void handleQSettings(ReplyGuard &guard, const QString &command, QDataStream &data,
                         PermissionSettings *settings);
    void handleQAbstractFileEngine(ReplyGuard &guard, const QString &command, QDataStream &data);
    void handleAbstractArchive(ReplyGuard &guard, const QString &command, QDataStream &data);

    qintptr m_socketDescriptor;
    QString m_authorizationKey;
    QProcess *m_process = nullptr;
    QFSFileEngine *m_engine = nullptr;
    LibArchiveArchive *m_archive = nullptr;
    QProcessSignalReceiver *m_processSignalReceiver = nullptr;
    AbstractArchiveSignalReceiver *m_archiveSignalReceiver = nullptr;
};

} // namespace Ostra
