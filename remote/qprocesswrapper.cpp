#include "qprocesswrapper.h"

#include <foundation/errors.h>
#include <foundation/loggingcategories.h>
#include <foundation/utils.h>

#include <QtCore/QDir>

namespace Ostra {

namespace {

constexpr int SignalPollInterval = 250;
constexpr int CancelGrace = 10000;
// The piece of a wait without limit that the server makes at a time.
constexpr int UnboundedWaitSlice = 30000;

} // namespace

QProcessWrapper::QProcessWrapper(QObject *parent)
    : RemoteObject(QStringLiteral("QProcess"), parent)
{
    qRegisterMetaType<QProcess::ExitStatus>();
    qRegisterMetaType<QProcess::ProcessError>();
    qRegisterMetaType<QProcess::ProcessState>();

    connect(&m_process, &QIODevice::bytesWritten, this, &QProcessWrapper::bytesWritten);
    connect(&m_process, &QIODevice::aboutToClose, this, &QProcessWrapper::aboutToClose);
    connect(&m_process, &QIODevice::readChannelFinished, this, &QProcessWrapper::readChannelFinished);
    connect(&m_process, &QProcess::errorOccurred, this, &QProcessWrapper::errorOccurred);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &QProcessWrapper::readyReadStandardOutput);
    connect(&m_process, &QProcess::readyReadStandardError, this, &QProcessWrapper::readyReadStandardError);
    connect(&m_process, &QProcess::finished, this, &QProcessWrapper::finished);
    connect(&m_process, &QIODevice::readyRead, this, &QProcessWrapper::readyRead);
    connect(&m_process, &QProcess::started, this, &QProcessWrapper::started);
    connect(&m_process, &QProcess::stateChanged, this, &QProcessWrapper::stateChanged);

    connect(&m_timer, &QTimer::timeout, this, &QProcessWrapper::processSignals);
    m_timer.setInterval(SignalPollInterval);
    m_timer.start();
}

QProcessWrapper::~QProcessWrapper()
{
    m_timer.stop();
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(CancelGrace);
    }
}

// The operation on the server's process while the client is active, else on
// the local one.
template <typename R, typename Local, typename... Args>
R QProcessWrapper::forward(const char *operation, Local local, const Args &...args) const
{
    if (!const_cast<QProcessWrapper *>(this)->connectAndCreate())
        return local();
    QWriteLocker locker(&m_lock);
    return callRemote<R>(QLatin1String("QProcess::") + QLatin1String(operation), args...);
}

QString QProcessWrapper::workingDirectory() const
{
    return forward<QString>("workingDirectory", [&] { return m_process.workingDirectory(); });
}

void QProcessWrapper::setWorkingDirectory(const QString &dir)
{
    forward<void>("setWorkingDirectory", [&] { m_process.setWorkingDirectory(dir); }, dir);
}

void QProcessWrapper::setProcessChannelMode(QProcess::ProcessChannelMode mode)
{
    forward<void>("setProcessChannelMode", [&] { m_process.setProcessChannelMode(mode); }, qint32(mode));
}

QProcess::ProcessChannelMode QProcessWrapper::processChannelMode() const
{
    return QProcess::ProcessChannelMode(forward<qint32>("processChannelMode",
        [&] { return qint32(m_process.processChannelMode()); }));
}

void QProcessWrapper::setReadChannel(QProcess::ProcessChannel channel)
{
    forward<void>("setReadChannel", [&] { m_process.setReadChannel(channel); }, qint32(channel));
}

QProcess::ProcessChannel QProcessWrapper::readChannel() const
{
    return QProcess::ProcessChannel(forward<qint32>("readChannel",
        [&] { return qint32(m_process.readChannel()); }));
}

void QProcessWrapper::start(const QString &program, QIODevice::OpenMode mode)
{
    forward<void>("start2", [&] { m_process.start(program, QStringList(), mode); }, program,
                  qint32(mode.toInt()));
}

void QProcessWrapper::start(const QString &program, const QStringList &arguments, QIODevice::OpenMode mode)
{
    forward<void>("start3", [&] { m_process.start(program, arguments, mode); }, program, arguments,
                  qint32(mode.toInt()));
}

void QProcessWrapper::setEnvironment(const QStringList &environment)
{
    forward<void>("setEnvironment", [&] { m_process.setEnvironment(environment); }, environment);
}

QStringList QProcessWrapper::environment() const
{
    return forward<QStringList>("environment", [&] { return m_process.environment(); });
}

void QProcessWrapper::closeWriteChannel()
{
    forward<void>("closeWriteChannel", [&] { m_process.closeWriteChannel(); });
}

void QProcessWrapper::kill()
{
    forward<void>("kill", [&] { m_process.kill(); });
}

void QProcessWrapper::terminate()
{
    forward<void>("terminate", [&] { m_process.terminate(); });
}

QString QProcessWrapper::errorString() const
{
    return forward<QString>("errorString", [&] { return m_process.errorString(); });
}

// A wait on the server's process, given the server's time to wait on top of
// the reply's own limit. A wait without limit is made of bounded waits for as
// long as the process runs.
bool QProcessWrapper::remoteWait(const char *operation, int msecs)
{
    const QString command = QLatin1String("QProcess::") + QLatin1String(operation);
    QWriteLocker locker(&m_lock);
    if (msecs >= 0)
        return callRemoteWithin<bool>(msecs, command, qint32(msecs));
    for (;;) {
        if (callRemoteWithin<bool>(UnboundedWaitSlice, command, qint32(UnboundedWaitSlice)))
            return true;
        if (callRemote<qint32>(QStringLiteral("QProcess::state")) == QProcess::NotRunning)
            return false;
    }
}

bool QProcessWrapper::waitForStarted(int msecs)
{
    if (!connectAndCreate())
        return m_process.waitForStarted(msecs);
    return remoteWait("waitForStarted", msecs);
}

bool QProcessWrapper::waitForFinished(int msecs)
{
    if (!connectAndCreate())
        return m_process.waitForFinished(msecs);
    return remoteWait("waitForFinished", msecs);
}

qint64 QProcessWrapper::write(const QByteArray &data)
{
    return forward<qint64>("write", [&] { return m_process.write(data); }, data);
}

int QProcessWrapper::exitCode() const
{
    return forward<qint32>("exitCode", [&] { return m_process.exitCode(); });
}

QProcess::ExitStatus QProcessWrapper::exitStatus() const
{
    return QProcess::ExitStatus(forward<qint32>("exitStatus",
        [&] { return qint32(m_process.exitStatus()); }));
}

QProcess::ProcessState QProcessWrapper::state() const
{
    return QProcess::ProcessState(forward<qint32>("state", [&] { return qint32(m_process.state()); }));
}

QByteArray QProcessWrapper::readAllStandardOutput()
{
    return forward<QByteArray>("readAllStandardOutput", [&] { return m_process.readAllStandardOutput(); });
}

QByteArray QProcessWrapper::readAllStandardError()
{
    return forward<QByteArray>("readAllStandardError", [&] { return m_process.readAllStandardError(); });
}

QByteArray QProcessWrapper::readAll()
{
    return forward<QByteArray>("readAll", [&] { return m_process.readAll(); });
}

// A detached start on the server through a wrapper of its own; false when the
// start is to be made locally.
bool QProcessWrapper::startDetachedRemote(const char *command, const QString &program,
                                          const QStringList &arguments,
                                          const QString &workingDirectory, qint64 *pid,
                                          bool *started)
{
    QProcessWrapper wrapper;
    if (!wrapper.connectAndCreate())
        return false;
    const auto reply = wrapper.callRemote<std::pair<bool, qint64>>(QLatin1String(command), program,
                                                                   arguments, workingDirectory);
    if (pid)
        *pid = reply.second;
    *started = reply.first;
    // Empties the queue the server kept for the connection's process.
    wrapper.processSignals();
    return true;
}

bool QProcessWrapper::startDetached(const QString &program, const QStringList &arguments,
                                    const QString &workingDirectory, qint64 *pid)
{
    bool started = false;
    if (startDetachedRemote("QProcess::startDetached", program, arguments, workingDirectory, pid, &started))
        return started;
    return Ostra::startDetached(program, arguments, workingDirectory, pid);
}

bool QProcessWrapper::startDetached(const QString &program, const QStringList &arguments)
{
    return startDetached(program, arguments, QDir::currentPath());
}

bool QProcessWrapper::startDetached(const QString &program)
{
    return startDetached(program, QStringList());
}

bool QProcessWrapper::startDetached2(const QString &program, const QStringList &arguments,
                                     const QString &workingDirectory, qint64 *pid)
{
    bool started = false;
    if (startDetachedRemote("QProcess::startDetached2", program, arguments, workingDirectory, pid, &started))
        return started;
    return QProcess::startDetached(program, arguments, workingDirectory, pid);
}

bool QProcessWrapper::startDetached2(const QString &program, const QStringList &arguments)
{
    return startDetached2(program, arguments, QDir::currentPath());
}

bool QProcessWrapper::startDetached2(const QString &program)
{
    return startDetached2(program, QStringList());
}

void QProcessWrapper::cancel()
{
    if (state() == QProcess::Running)
        terminate();
    if (!waitForFinished(CancelGrace))
        kill();
}

void QProcessWrapper::processSignals()
{
    if (!hasServerConnection())
        return;
    if (!m_lock.tryLockForRead())
        return; // a command is on the socket; the signals wait for the next pass

    QVariantList receivedSignals;
    try {
        receivedSignals = callRemote<QVariantList>(QString::fromLatin1(Protocol::GetQProcessSignals));
    } catch (const Error &error) {
        m_lock.unlock();
        // The connection is gone; polling it again would only fail again.
        qCWarning(lcServer).noquote() << error.message();
        m_timer.stop();
        return;
    }
    m_lock.unlock();

    // A flat list: each signal's name followed by its arguments.
    for (int i = 0; i < receivedSignals.size();) {
        const QString name = receivedSignals.at(i++).toString();
        const auto take = [&] { return i < receivedSignals.size() ? receivedSignals.at(i++) : QVariant(); };
        if (name == QLatin1String("QProcess::bytesWritten")) {
            emit bytesWritten(take().toLongLong());
        } else if (name == QLatin1String("QProcess::aboutToClose")) {
            emit aboutToClose();
        } else if (name == QLatin1String("QProcess::readChannelFinished")) {
            emit readChannelFinished();
        } else if (name == QLatin1String("QProcess::errorOccurred")) {
            emit errorOccurred(QProcess::ProcessError(take().toInt()));
        } else if (name == QLatin1String("QProcess::readyReadStandardOutput")) {
            emit readyReadStandardOutput();
        } else if (name == QLatin1String("QProcess::readyReadStandardError")) {
            emit readyReadStandardError();
        } else if (name == QLatin1String("QProcess::finished")) {
            const int code = take().toInt();
            emit finished(code, QProcess::ExitStatus(take().toInt()));
        } else if (name == QLatin1String("QProcess::readyRead")) {
            emit readyRead();
        } else if (name == QLatin1String("QProcess::started")) {
            emit started();
        } else if (name == QLatin1String("QProcess::stateChanged")) {
            emit stateChanged(QProcess::ProcessState(take().toInt()));
        }
    }
}

} // namespace Ostra
