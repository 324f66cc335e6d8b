#include "qprocesswrapper.h"

#include <QtCore/QDir>

// Calls act on the local process. The elevated server is not part of this
// build yet, so the remote client never becomes active and every call of the
// wrapper stays local.

namespace Ostra {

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
}

QProcessWrapper::~QProcessWrapper()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

QString QProcessWrapper::workingDirectory() const { return m_process.workingDirectory(); }
void QProcessWrapper::setWorkingDirectory(const QString &dir) { m_process.setWorkingDirectory(dir); }
void QProcessWrapper::setProcessChannelMode(QProcess::ProcessChannelMode mode) { m_process.setProcessChannelMode(mode); }
QProcess::ProcessChannelMode QProcessWrapper::processChannelMode() const { return m_process.processChannelMode(); }
void QProcessWrapper::setReadChannel(QProcess::ProcessChannel channel) { m_process.setReadChannel(channel); }
QProcess::ProcessChannel QProcessWrapper::readChannel() const { return m_process.readChannel(); }

void QProcessWrapper::start(const QString &program, QIODevice::OpenMode mode)
{
    m_process.start(program, QStringList(), mode);
}

void QProcessWrapper::start(const QString &program, const QStringList &arguments, QIODevice::OpenMode mode)
{
    m_process.start(program, arguments, mode);
}

void QProcessWrapper::setEnvironment(const QStringList &environment) { m_process.setEnvironment(environment); }
QStringList QProcessWrapper::environment() const { return m_process.environment(); }
void QProcessWrapper::closeWriteChannel() { m_process.closeWriteChannel(); }
void QProcessWrapper::kill() { m_process.kill(); }
void QProcessWrapper::terminate() { m_process.terminate(); }
QString QProcessWrapper::errorString() const { return m_process.errorString(); }
bool QProcessWrapper::waitForStarted(int msecs) { return m_process.waitForStarted(msecs); }
bool QProcessWrapper::waitForFinished(int msecs) { return m_process.waitForFinished(msecs); }
qint64 QProcessWrapper::write(const QByteArray &data) { return m_process.write(data); }
int QProcessWrapper::exitCode() const { return m_process.exitCode(); }
QProcess::ExitStatus QProcessWrapper::exitStatus() const { return m_process.exitStatus(); }
QProcess::ProcessState QProcessWrapper::state() const { return m_process.state(); }
QByteArray QProcessWrapper::readAllStandardOutput() { return m_process.readAllStandardOutput(); }
QByteArray QProcessWrapper::readAllStandardError() { return m_process.readAllStandardError(); }
QByteArray QProcessWrapper::readAll() { return m_process.readAll(); }

bool QProcessWrapper::startDetached(const QString &program, const QStringList &arguments,
                                    const QString &workingDirectory, qint64 *pid)
{
    return QProcess::startDetached(program, arguments, workingDirectory, pid);
}

bool QProcessWrapper::startDetached(const QString &program, const QStringList &arguments)
{
    return startDetached(program, arguments, QDir::currentPath());
}

bool QProcessWrapper::startDetached(const QString &program)
{
    return startDetached(program, QStringList());
}

void QProcessWrapper::cancel()
{
    if (state() != QProcess::Running)
        return;
    terminate();
    if (!waitForFinished(10000))
        kill();
}

void QProcessWrapper::processSignals()
{
    // Signals of a local process are re-emitted directly; only a process on
    // the elevated server needs polling.
}

} // namespace Ostra
