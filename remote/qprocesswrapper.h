#pragma once

#include <remote/remoteobject.h>

#include <QtCore/QProcess>
#include <QtCore/QReadWriteLock>
#include <QtCore/QTimer>

namespace Ostra {

// A process that runs locally or, while the remote client is active, on the
// elevated server. Users see the same signals either way.
class QProcessWrapper : public RemoteObject
{
    Q_OBJECT
    Q_DISABLE_COPY(QProcessWrapper)

public:
    explicit QProcessWrapper(QObject *parent = nullptr);
    ~QProcessWrapper() override;

    QString workingDirectory() const;
    void setWorkingDirectory(const QString &dir);
    void setProcessChannelMode(QProcess::ProcessChannelMode mode);
    QProcess::ProcessChannelMode processChannelMode() const;
    void setReadChannel(QProcess::ProcessChannel channel);
    QProcess::ProcessChannel readChannel() const;

    void start(const QString &program, QIODevice::OpenMode mode = QIODevice::ReadWrite);
    void start(const QString &program, const QStringList &arguments,
               QIODevice::OpenMode mode = QIODevice::ReadWrite);

    void setEnvironment(const QStringList &environment);
    QStringList environment() const;

    void closeWriteChannel();
    void kill();
    void terminate();
    QString errorString() const;
    bool waitForStarted(int msecs = 30000);
    bool waitForFinished(int msecs = 30000);
    qint64 write(const QByteArray &data);
    int exitCode() const;
    QProcess::ExitStatus exitStatus() const;
    QProcess::ProcessState state() const;
    QByteArray readAllStandardOutput();
    QByteArray readAllStandardError();
    QByteArray readAll();

    static bool startDetached(const QString &program, const QStringList &arguments,
                              const QString &workingDirectory, qint64 *pid = nullptr);
    static bool startDetached(const QString &program, const QStringList &arguments);
    static bool startDetached(const QString &program);
    // The same, with QProcess::startDetached instead of the framework's start
    // when local.
    static bool startDetached2(const QString &program, const QStringList &arguments,
                               const QString &workingDirectory, qint64 *pid = nullptr);
    static bool startDetached2(const QString &program, const QStringList &arguments);
    static bool startDetached2(const QString &program);

Q_SIGNALS:
    void bytesWritten(qint64 bytes);
    void aboutToClose();
    void readChannelFinished();
    void errorOccurred(QProcess::ProcessError error);
    void readyReadStandardOutput();
    void readyReadStandardError();
    void finished(int exitCode, QProcess::ExitStatus exitStatus);
    void readyRead();
    void started();
    void stateChanged(QProcess::ProcessState newState);

public Q_SLOTS:
    void cancel();
    void processSignals();

private:
    bool remoteWait(const char *operation, int msecs);
    template <typename R, typename Local, typename... Args>
    R forward(const char *operation, Local local, const Args &...args) const;
    static bool startDetachedRemote(const char *command, const QString &program,
                                    const QStringList &arguments, const QString &workingDirectory,
                                    qint64 *pid, bool *started);

    QTimer m_timer;
    QProcess m_process;
    // Orders the exchanges on the socket: commands write-lock, the poll
    // read-locks without waiting.
    mutable QReadWriteLock m_lock;
};

} // namespace Ostra
