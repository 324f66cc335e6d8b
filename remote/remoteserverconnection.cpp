#include <remote/remoteserverconnection.h>

#include <remote/abstractarchivesignalreceiver.h>
#include <remote/packetreader.h>
#include <remote/qprocesssignalreceiver.h>
#include <remote/qsettingswrapper.h>

#include <formats/libarchivearchive.h>

#include <foundation/loggingcategories.h>

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/private/qfsfileengine_p.h>
#include <QtNetwork/QLocalSocket>

#include <memory>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

namespace Ostra {

namespace {

constexpr int PacketWait = 250;
constexpr int WriteTimeout = 30000;
// A connection must authorise within this time after it was accepted.
constexpr int AuthorizationTimeout = 5000;
// How often a wait for a program looks whether its client is still there.
constexpr int ClientCheckInterval = 100;
// How long an ended program's group gets after SIGTERM, and after SIGKILL.
constexpr int ProgramEndGrace = 2000;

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
    bool everAuthorized = false;
    PermissionSettings *settings = nullptr;
    QElapsedTimer sinceAccepted;
    sinceAccepted.start();

    while (socket.state() == QLocalSocket::ConnectedState && !isInterruptionRequested()) {
        if (!everAuthorized && sinceAccepted.hasExpired(AuthorizationTimeout)) {
            qCDebug(lcServer) << "No authorization within" << AuthorizationTimeout << "ms.";
            socket.abort();
            break;
        }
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
        try {
            if (command == QLatin1String(Protocol::Authorize)) {
                const QString key = PacketReader(stream).readString();
                authorized = !key.isEmpty() && key == m_authorizationKey;
                guard.sendReply(authorized);
                if (!authorized) {
                    socket.close();
                    break;
                }
                if (!everAuthorized) {
                    everAuthorized = true;
                    const qint64 client = peerProcessId(m_socketDescriptor);
                    emit this->authorized(client, openProcessHandle(client));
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
        } catch (const PacketError &error) {
            guard.refuse(QStringLiteral("Refusing the command \"%1\": %2").arg(command, error.reason()));
            break;
        }
    }

    delete settings;
    socket.abort();
    // The objects belong to this thread; they go before it ends.
    deleteObjects();
}

void RemoteServerConnection::deleteObjects()
{
    endProgram();
    delete m_archive; // its receiver goes with it
    m_archive = nullptr;
    m_archiveSignalReceiver = nullptr;
    delete m_engine;
    m_engine = nullptr;
    delete m_process;
    m_process = nullptr;
    m_processSignalReceiver = nullptr;
}

bool RemoteServerConnection::isClientGone() const
{
    return isInterruptionRequested() || peerHasHungUp(m_socketDescriptor);
}

// QProcess's waits, in slices: between them the wait looks whether the
// client is still there. A client that is gone takes its program with it.
bool RemoteServerConnection::waitForProcess(ProcessWait wait, int msecs)
{
    const QDeadlineTimer deadline = msecs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                              : QDeadlineTimer(msecs);
    for (;;) {
        const qint64 left = deadline.remainingTime();
        const int slice = int(left < 0 ? ClientCheckInterval : qMin<qint64>(left, ClientCheckInterval));
        const bool done = wait == ProcessWait::Started ? m_process->waitForStarted(slice)
                                                       : m_process->waitForFinished(slice);
        if (done)
            return true;
        if (m_process->state() == QProcess::NotRunning || deadline.hasExpired())
            return false;
        if (isClientGone()) {
            qCDebug(lcServer).noquote() << objectName() << "lost its client while waiting for"
                                        << m_process->program();
            endProgram();
            return false;
        }
    }
}

// Ends the connection's program, if it still runs, together with everything
// it started in its process group.
void RemoteServerConnection::endProgram()
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    const pid_t group = pid_t(m_process->processId());
    if (group > 0)
        ::kill(-group, SIGTERM);
    m_process->terminate();
    m_process->waitForFinished(ProgramEndGrace);
    // Whatever of the group is left, also after the program itself ended.
    if (group > 0)
        ::kill(-group, SIGKILL);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(ProgramEndGrace);
    }
}

void RemoteServerConnection::create(QDataStream &stream, PermissionSettings **settings)
{
    PacketReader in(stream);
    const QString type = in.readString();
    if (type == QLatin1String("QSettings")) {
        const QVariant application = in.readVariant();
        const QVariant organization = in.readVariant();
        const QVariant scope = in.readVariant();
        const QVariant format = in.readVariant();
        const QVariant fileName = in.readVariant();
        delete *settings;
        if (!fileName.toString().isEmpty()) {
            *settings = new PermissionSettings(fileName.toString(), QSettings::Format(format.toInt()));
        } else {
            *settings = new PermissionSettings(QSettings::Format(format.toInt()),
                                               QSettings::Scope(scope.toInt()),
                                               organization.toString(), application.toString());
        }
    } else if (type == QLatin1String("QProcess")) {
        endProgram();
        delete m_process; // its receiver goes with it
        m_process = new QProcess;
        // Each program leads a process group of its own, so that it ends
        // together with what it started when its client is gone.
        m_process->setChildProcessModifier([] { ::setpgid(0, 0); });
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
