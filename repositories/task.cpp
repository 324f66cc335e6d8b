/*
 * Keeps the state of a pausable, stoppable operation and guards the moves between its states. The
 * public slots check the capabilities and flags, call the subclass's step, and change the flags
 * and emit a signal only if that step agrees. The subclass reports back through reportProgress(),
 * reportError() and reportDone(), and the last of these marks the task finished.
 */
#include <repositories/task.h>

#include <foundation/loggingcategories.h>

#include <QtCore/QDebug>

namespace NyUpdater {

Task::Task(const QString &name, int capabilities, QObject *parent)
    : QObject(parent), m_capabilities(capabilities), m_name(name)
{
}

Task::~Task() = default;

QString Task::name() const { return m_name; }
int Task::capabilities() const { return m_capabilities; }
int Task::error() const { return m_errorCode; }
QString Task::errorString() const { return m_errorText; }
bool Task::isRunning() const { return m_started; }
bool Task::isFinished() const { return m_finished; }
bool Task::isPaused() const { return m_paused; }
bool Task::isStopped() const { return m_stopped; }
int Task::progressPercent() const { return m_progressPc; }
QString Task::progressMessage() const { return m_progressText; }
bool Task::autoDelete() const { return m_autoDelete; }
void Task::setAutoDelete(bool autoDelete) { m_autoDelete = autoDelete; }

void Task::run()
{
    if (m_started) {
        qCDebug(Ostra::lcInstallerInstallLog) << "Trying to start an already started task";
        return;
    }
    if (m_stopped) {
        qCDebug(Ostra::lcInstallerInstallLog) << "Trying to start a finished or canceled task";
        return;
    }
    // Set before started() is emitted, so a slot that calls run() again is turned away. A task
    // that finished earlier may run again if it still exists; a stopped one may not.
    m_started = true;
    m_finished = false;
    emit started();
    reportProgress(0, tr("%1 started").arg(m_name));
    runTask();
}

void Task::stop()
{
    if (!(m_capabilities & Stoppable)) {
        reportError(4, tr("%1 cannot be stopped").arg(m_name));
        return;
    }
    if (!m_started) {
        qCDebug(Ostra::lcInstallerInstallLog) << "Trying to stop an unstarted task";
        return;
    }
    if (m_finished || m_stopped) {
        qCDebug(Ostra::lcInstallerInstallLog) << "Trying to stop a finished or canceled task";
        return;
    }
    if (!stopTask()) {
        reportError(4, tr("Cannot stop task %1").arg(m_name));
        return;
    }
    m_stopped = true;
    m_started = false;
    emit stopped();
    if (m_autoDelete)
        deleteLater();
}

void Task::pause()
{
    if (!(m_capabilities & Resumable)) {
        reportError(2, tr("%1 cannot be paused").arg(m_name));
        return;
    }
    if (!m_started) {
        qCDebug(Ostra::lcInstallerInstallLog) << "Trying to pause an unstarted task";
        return;
    }
    if (m_finished || m_stopped) {
        qCDebug(Ostra::lcInstallerInstallLog) << "Trying to pause a finished or canceled task";
        return;
    }
    if (!pauseTask()) {
        reportError(2, tr("Cannot pause task %1").arg(m_name));
        return;
    }
    // m_started stays true during a pause, so isRunning() still holds and a paused task can be
    // stopped.
    m_paused = true;
    m_stopped = false;
    emit paused();
}

void Task::resume()
{
    // No capability check is needed here: only pause() sets m_paused, and it has already required
    // Resumable.
    if (!m_paused) {
        qCDebug(Ostra::lcInstallerInstallLog) << "Trying to resume an unpaused task";
        return;
    }
    if (!resumeTask()) {
        reportError(3, tr("Cannot resume task %1").arg(m_name));
        return;
    }
    m_started = true;
    m_finished = false;
    m_paused = false;
    m_stopped = false;
    emit resumed();
}

void Task::reportProgress(int percent, const QString &text)
{
    // A repeated percentage is dropped together with its text: after 40 with "a", a report of 40
    // with "b" leaves "a" in place and emits nothing.
    if (m_progressPc == percent)
        return;
    m_progressPc = percent;
    m_progressText = text;
    emit progressValue(m_progressPc);
    emit progressText(m_progressText);
}

void Task::reportError(int errorCode, const QString &errorText)
{
    m_errorCode = errorCode;
    m_errorText = errorText;
    emit error(m_errorCode, m_errorText);
    // Deletion is deferred to the event loop, so the callers up the stack can still return through
    // this object. Refused stops, pauses and resumes come through here as well.
    if (m_autoDelete)
        deleteLater();
}

void Task::reportError(const QString &errorText)
{
    reportError(5, errorText);
}

void Task::reportDone()
{
    reportProgress(100, tr("%1 done").arg(m_name));
    m_errorCode = 0;
    m_errorText.clear();
    // The flags are settled before finished() goes out, so its slots already see the final state.
    m_started = false;
    m_finished = true;
    m_paused = false;
    m_stopped = false;
    emit finished();
    if (m_autoDelete)
        deleteLater();
}

} // namespace NyUpdater
