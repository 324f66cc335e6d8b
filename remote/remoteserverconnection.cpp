#include <remote/remoteserverconnection.h>

#include <remote/abstractarchivesignalreceiver.h>
#include <remote/qprocesssignalreceiver.h>
#include <remote/qsettingswrapper.h>

#include <formats/libarchivearchive.h>

#include <foundation/loggingcategories.h>

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/private/qfsfileengine_p.h>
#include <QtNetwork/QLocalSocket>

#include <memory>

namespace Ostra {

namespace {

constexpr int PacketWait = 250;
constexpr int WriteTimeout = 30000;

} // namespace

// ReplyGuard

ReplyGuard::ReplyGuard(QLocalSocket *socket)
    : m_socket(socket)
{
}

ReplyGuard::~ReplyGuard()
{
    send(packetData(QString::fromLatin1(Protocol::DefaultReply)));
}

void ReplyGuard::send(const QByteArray &data)
{
    if (m_sent || m_socket->state() != QLocalSocket::ConnectedState)
        return;
    writePacket(m_socket, QByteArray(Protocol::Reply), data);
    m_socket->flush();
    while (m_socket->bytesToWrite() > 0 && m_socket->waitForBytesWritten(WriteTimeout)) {}
    m_sent = true;
}

void ReplyGuard::refuse(const QString &reason)
{
    qCDebug(lcServer).noquote() << reason;
    m_sent = true;
    m_socket->abort();
}

// RemoteServerConnection

RemoteServerConnection::RemoteServerConnection(qintptr socketDescriptor,
                                               const QString &authorizationKey, QObject *parent)
    : QThread(parent)
    , m_socketDescriptor(socketDescriptor)
    , m_authorizationKey(authorizationKey)
{
    setObjectName(QStringLiteral("RemoteServerConnection(%1)").arg(socketDescriptor));
}

RemoteServerConnection::~RemoteServerConnection()
{
    deleteObjects();
}

void RemoteServerConnection::run()
{
    QLocalSocket socket;
    socket.setSocketDescriptor(m_socketDescriptor, QLocalSocket::ConnectedState, QIODevice::ReadWrite);
    bool authorized = false;
    PermissionSettings *settings = nullptr;

    while (socket.state() == QLocalSocket::ConnectedState && !isInterruptionRequested()) {
        const qint32 limit = authorized ? Protocol::MaxPacketSize : Protocol::MaxUnauthorizedPacketSize;
        if (peekPacketLength(&socket) > limit) {
            qCDebug(lcServer) << "Packet of" << peekPacketLength(&socket)
                              << "bytes refused; the limit is" << limit;
            socket.abort();
            break;
        }
        QByteArray commandBytes;
        QByteArray data;
        if (!readPacket(&socket, commandBytes, data)) {
            socket.waitForReadyRead(PacketWait);
            QCoreApplication::processEvents();
            continue;
        }

        const QString command = QString::fromLatin1(commandBytes);
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QDataStream stream(&buffer);
        stream.setVersion(Protocol::DataStreamVersion);
        ReplyGuard guard(&socket);

        if (!authorized && command != QLatin1String(Protocol::Authorize)) {
            guard.refuse(QStringLiteral("Authorization failed."));
            break;
        }
        if (command == QLatin1String(Protocol::Authorize)) {
            QString key;
            stream >> key;
            authorized = !key.isEmpty() && key == m_authorizationKey;
            guard.sendReply(authorized);
            if (!authorized) {
                socket.close();
                break;
            }
        } else if (command == QLatin1String(Protocol::Shutdown)) {
            authorized = false;
            guard.sendReply(true);
            socket.close();
            emit shutdownRequested();
            break;
        } else if (command.isEmpty()) {
            // the default reply follows
        } else if (command == QLatin1String(Protocol::Create)) {
            create(stream, &settings);
        } else if (command == QLatin1String(Protocol::GetQProcessSignals)) {
            if (m_processSignalReceiver)
                guard.sendReply(m_processSignalReceiver->takeSignals());
        } else if (command == QLatin1String(Protocol::GetAbstractArchiveSignals)) {
            if (m_archiveSignalReceiver)
                guard.sendReply(m_archiveSignalReceiver->takeSignals());
        } else if (command.startsWith(QLatin1String("QProcess"))) {
            handleQProcess(guard, command, stream);
        } else if (command.startsWith(QLatin1String("QSettings"))) {
            handleQSettings(guard, command, stream, settings);
        } else if (command.startsWith(QLatin1String("QAbstractFileEngine"))) {
            handleQAbstractFileEngine(guard, command, stream);
        } else if (command.startsWith(QLatin1String("AbstractArchive"))) {
            handleAbstractArchive(guard, command, stream);
        } else {
            qCDebug(lcServer).noquote() << "Unknown command:" << command;
        }
    }

    delete settings;
    socket.abort();
    // The objects belong to this thread; they go before it ends.
    deleteObjects();
}

void RemoteServerConnection::deleteObjects()
{
    delete m_archive; // its receiver goes with it
    m_archive = nullptr;
    m_archiveSignalReceiver = nullptr;
    delete m_engine;
    m_engine = nullptr;
    delete m_process;
    m_process = nullptr;
    m_processSignalReceiver = nullptr;
}

void RemoteServerConnection::create(QDataStream &stream, PermissionSettings **settings)
{
    QString type;
    stream >> type;
    if (type == QLatin1String("QSettings")) {
        QVariant application, organization, scope, format, fileName;
        stream >> application >> organization >> scope >> format >> fileName;
        delete *settings;
        if (!fileName.toString().isEmpty()) {
            *settings = new PermissionSettings(fileName.toString(), QSettings::Format(format.toInt()));
        } else {
            *settings = new PermissionSettings(QSettings::Format(format.toInt()),
                                               QSettings::Scope(scope.toInt()),
                                               organization.toString(), application.toString());
        }
    } else if (type == QLatin1String("QProcess")) {
        delete m_process; // its receiver goes with it
        m_process = new QProcess;
        m_processSignalReceiver = new QProcessSignalReceiver(m_process);
    } else if (type == QLatin1String("QAbstractFileEngine")) {
        delete m_engine;
        m_engine = new QFSFileEngine;
    } else if (type == QLatin1String("AbstractArchive")) {
        delete m_archive;
        m_archive = new LibArchiveArchive;
        m_archiveSignalReceiver = new AbstractArchiveSignalReceiver(m_archive, m_archive);
    } else {
        qCDebug(lcServer).noquote() << "Unknown type for Create command:" << type;
    }
}

} // namespace Ostra
