/*
 * Declares the base for long operations that are driven through slots and watched through signals.
 * Callers use run(), stop(), pause() and resume(); these call the matching protected step of the
 * subclass, which answers through the report functions.
 */
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

namespace NyUpdater {

// A long operation that reports progress, can be stopped or paused, and
// announces its life by signals. Subclasses implement the four steps.
class Task : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(Task)

public:
    // Bit flags, passed on as an int: Resumable | Stoppable gives 3, which passes the tests of
    // both pause() and stop().
    enum TaskCapability {
        NoCapability = 0,
        Resumable = 0x1,
        Stoppable = 0x2
    };

    ~Task() override;

    QString name() const;
    int capabilities() const;

    int error() const;
    QString errorString() const;

    bool isRunning() const;
    bool isFinished() const;
    bool isPaused() const;
    bool isStopped() const;

    int progressPercent() const;
    QString progressMessage() const;

    bool autoDelete() const;
    void setAutoDelete(bool autoDelete);

public Q_SLOTS:
    void run();
    void stop();
    void pause();
    void resume();

Q_SIGNALS:
    void error(int code, const QString &errorText);
    void progressValue(int percent);
    void progressText(const QString &progressText);
    void started();
    void paused();
    void resumed();
    void stopped();
    void finished();

protected:
    Task(const QString &name, int capabilities = NoCapability, QObject *parent = nullptr);

    void reportProgress(int percent, const QString &progressText);
    void reportError(int errorCode, const QString &errorText);
    void reportError(const QString &errorText);
    void reportDone();

protected Q_SLOTS:
    // run() does nothing after this returns, so the subclass must call reportDone() or
    // reportError() itself, during the call or later.
    virtual void runTask() = 0;
    virtual bool stopTask() = 0;
    virtual bool pauseTask() = 0;
    virtual bool resumeTask() = 0;

private:
    int m_capabilities;
    QString m_name;
    int m_errorCode = 0;
    QString m_errorText;
    bool m_started = false;
    bool m_finished = false;
    bool m_paused = false;
    bool m_stopped = false;
    int m_progressPc = 0;
    QString m_progressText;
    // On by default: a task that is not created with new, or is used after its end, needs
    // setAutoDelete(false) first.
    bool m_autoDelete = true;
};

} // namespace NyUpdater
