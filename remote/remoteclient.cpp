#include <remote/remoteclient.h>
#include <remote/remoteclient_p.h>

#include <remote/elevation.h>

#include <foundation/errors.h>
#include <foundation/loggingcategories.h>
#include <foundation/temppaths.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtCore/QUuid>
#include <QtNetwork/QLocalSocket>

#include <atomic>
#include <cstdlib>

#include <unistd.h>

namespace Ostra {

namespace {

constexpr int KeepAliveInterval = 5000;
constexpr int ServerStartPollInterval = 100;
constexpr int ServerStartTimeout = 30000;

std::atomic<RemoteClient *> s_instance { nullptr };

// Starts the server as this user, with the key on its standard input; the
// server forks and its first process ends at once.
bool startAsUser(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.setWorkingDirectory(QCoreApplication::applicationDirPath());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments, QIODevice::WriteOnly);
    if (!process.waitForStarted(ServerStartTimeout))
        return false;
    process.write(input);
    process.closeWriteChannel();
    return process.waitForFinished(ServerStartTimeout) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// The arguments of a Production server on the socket; the key goes to its
// standard input, never onto its command line.
QStringList serverArguments(const QString &socketName)
{
    return QStringList {
        QStringLiteral("--start-server"),
        QStringLiteral("%1,%2,%3").arg(QLatin1String(Protocol::ModeProduction), socketName,
                                       QLatin1String(Protocol::KeyFromStandardInput))
    };
}

} // namespace

// KeepAliveObject

KeepAliveObject::KeepAliveObject(const QString &socketName)
    : m_socketName(socketName)
{
}

void KeepAliveObject::start()
{
    delete m_timer;
    delete m_socket;
    m_timer = new QTimer(this);
    m_socket = new QLocalSocket(this);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_socket->state() == QLocalSocket::UnconnectedState)
            m_socket->connectToServer(m_socketName, QIODevice::ReadWrite);
    });
    connect(m_socket, &QLocalSocket::connected, m_socket, &QLocalSocket::close);
    m_timer->setInterval(KeepAliveInterval);
    m_timer->start();
}

// RemoteClientPrivate

RemoteClientPrivate::RemoteClientPrivate(RemoteClient *client)
    : RemoteObject(QStringLiteral("RemoteClientPrivate"))
    , q(client)
    , m_key(Protocol::defaultAuthorizationKey())
{
    m_thread.setObjectName(QStringLiteral("KeepAlive"));
}

RemoteClientPrivate::~RemoteClientPrivate()
{
    m_thread.quit();
    m_thread.wait();
    shutdownServer();
    // The server may be removing its socket file at the same moment; the
    // folder goes with what is left in it.
    m_socketDirectory.reset();
}

void RemoteClientPrivate::init(const QString &socketName, const QString &key, Protocol::Mode mode,
                               Protocol::StartAs startAs)
{
    m_socketName = Protocol::normalizedSocketName(socketName);
    m_key = key;
    m_mode = mode;
    if (mode != Protocol::Production)
        return;

    if (!socketName.contains(QLatin1Char('/'))) {
        // Mode 0700, for a socket that no other user may reach.
        auto directory = std::make_unique<RunDirectory>(QStringLiteral("okt-"));
        if (directory->isValid()) {
            m_socketName = directory->filePath(socketName);
            m_socketDirectory = std::move(directory);
        } else {
            qCWarning(lcServer).noquote() << "Cannot create a directory for the server socket:"
                                          << directory->errorString();
        }
    }
    m_startAs = startAs;
    m_serverCommand = QCoreApplication::applicationFilePath();
    m_serverArguments = serverArguments(m_socketName);

    auto *keepAlive = new KeepAliveObject(m_socketName);
    keepAlive->moveToThread(&m_thread);
    connect(&m_thread, &QThread::started, keepAlive, &KeepAliveObject::start);
    connect(&m_thread, &QThread::finished, keepAlive, &QObject::deleteLater);
    m_thread.start(QThread::InheritPriority);
}

void RemoteClientPrivate::renewSocketName()
{
    // The old socket file is the dead server's (root's); the folder is this
    // user's, so it can go. Removed directly: no file access of this
    // process may go to the file engines of the client here.
    const QString old = RemoteClient::instance().socketName();
    ::unlink(QFile::encodeName(old).constData());
    const QString name = old.left(old.lastIndexOf(QLatin1Char('/')) + 1) + QUuid::createUuid().toString();
    QMutexLocker locker(&m_nameMutex);
    m_socketName = name;
    m_serverArguments = serverArguments(m_socketName);
}

void RemoteClientPrivate::setActive(bool active)
{
    if (active && m_socketName.isEmpty()) {
        // Never initialised: there is no server to forward to.
        qCDebug(lcServer) << "The remote client has no server socket; calls stay local.";
        QMutexLocker locker(&m_mutex);
        m_errorString = QCoreApplication::translate("RemoteClient",
                                                    "no elevated helper is set up for this program.");
        m_active = false;
        return;
    }
    if (!active && m_serverLost) {
        // Switched off after a loss: later calls act locally again, and a
        // later switch-on starts a new server.
        QMutexLocker locker(&m_mutex);
        m_serverLost = false;
        m_lostCause.clear();
    }
    m_active = active;
    if (active) {
        maybeStartServer();
        m_active = m_serverStarted.load();
    }
}

bool RemoteClientPrivate::startServerProcess()
{
    const QByteArray input = m_key.toUtf8() + '\n';
    if (m_startAs == Protocol::Administrator)
        return executeElevated(nullptr, m_serverCommand, m_serverArguments, m_key, input, &m_errorString);
    if (startAsUser(m_serverCommand, m_serverArguments, input))
        return true;
    m_errorString = QCoreApplication::translate("RemoteClient", "the helper process could not be started.");
    return false;
}

void RemoteClientPrivate::waitForServer()
{
    const QDeadlineTimer deadline(ServerStartTimeout);
    QTimer timer;
    QEventLoop loop;
    timer.setInterval(ServerStartPollInterval);
    connect(&timer, &QTimer::timeout, &loop, [&] {
        m_serverStarted = connectAndAuthorize();
        if (m_serverStarted || deadline.hasExpired())
            loop.quit();
    });
    timer.start();
    loop.exec();
}

void RemoteClientPrivate::maybeStartServer()
{
    if (m_mode == Protocol::Debug) {
        // A Debug server is started by hand; without one the objects act locally.
        m_serverStarted = true;
        return;
    }
    if (m_serverStarted)
        return;

    QMutexLocker locker(&m_mutex);
    if (m_serverStarted)
        return;
    m_errorString.clear();
    // No box here: the caller reports the failure once, in its own words.
    // There is no fallback either: a server started by hand would admit
    // this user only with the key, which is never shown.
    if (!startServerProcess())
        return;
    waitForServer();
    if (!m_serverStarted) {
        m_errorString = QCoreApplication::translate("RemoteClient",
            "the elevated helper did not answer within %1 seconds.").arg(ServerStartTimeout / 1000);
    }
}

void RemoteClientPrivate::shutdownServer()
{
    if (m_mode == Protocol::Debug) {
        m_serverStarted = false;
        return;
    }
    if (!m_serverStarted)
        return;

    QMutexLocker locker(&m_mutex);
    if (!m_serverStarted || !connectAndAuthorize())
        return;
    try {
        m_serverStarted = !callRemote<bool>(QString::fromLatin1(Protocol::Shutdown));
    } catch (const Error &error) {
        qCWarning(lcServer).noquote() << error.message();
    }
}

// RemoteClient

RemoteClient::RemoteClient()
    : d(new RemoteClientPrivate(this))
{
}

RemoteClient::~RemoteClient()
{
    delete d;
}

RemoteClient &RemoteClient::instance()
{
    RemoteClient *client = s_instance.load();
    if (!client) {
        auto *created = new RemoteClient;
        if (s_instance.compare_exchange_strong(client, created))
            client = created;
        else
            delete created;
    }
    return *client;
}

void RemoteClient::destroyInstance()
{
    delete s_instance.exchange(nullptr);
}

void RemoteClient::init(const QString &socketName, const QString &key, Protocol::Mode mode,
                        Protocol::StartAs startAs)
{
    d->init(socketName, key, mode, startAs);
}

void RemoteClient::reset()
{
    delete d;
    d = new RemoteClientPrivate(this);
}

QString RemoteClient::socketName() const
{
    QMutexLocker locker(&d->m_nameMutex);
    return d->m_socketName;
}

QString RemoteClient::authorizationKey() const
{
    return d->m_key;
}

bool RemoteClient::isActive() const
{
    return d->m_active;
}

void RemoteClient::setActive(bool active)
{
    d->setActive(active);
}

void RemoteClient::setDisableAuthorizationFallback(bool disabled)
{
    d->m_authorizationFallbackDisabled = disabled;
}

QString RemoteClient::errorString() const
{
    QMutexLocker locker(&d->m_mutex);
    return d->m_errorString;
}

bool RemoteClient::isServerLost() const
{
    return d->m_serverLost;
}

QString RemoteClient::lostServerMessage() const
{
    QMutexLocker locker(&d->m_mutex);
    return QCoreApplication::translate("RemoteClient",
                                       "The elevated helper that holds administrator rights has stopped: %1")
        .arg(d->m_lostCause);
}

void RemoteClient::reportBrokenConnection(const QString &cause)
{
    if (d->m_mode != Protocol::Production || !d->m_active || !d->m_serverStarted)
        return;
    QMutexLocker locker(&d->m_mutex);
    if (d->m_serverLost)
        return;
    d->m_lostCause = cause;
    d->m_serverLost = true;
    // A new server must be started, under a new socket name.
    d->m_serverStarted = false;
    qCCritical(lcServer).noquote() << lostServerMessage();
}

bool RemoteClient::restartServer()
{
    if (!d->m_serverLost)
        return isActive();
    {
        QMutexLocker locker(&d->m_mutex);
        d->renewSocketName();
        d->m_serverLost = false;
        d->m_lostCause.clear();
    }
    d->setActive(true);
    return isActive();
}

} // namespace Ostra
