/*
 * Tells whether a second copy of the application runs, either by counting the processes that match
 * this executable or by taking the lock file. A lock once taken is held until the destructor
 * releases it, so the guard has to live as long as the run it stands for.
 */
#include <foundation/instanceguard.h>

#include <foundation/loggingcategories.h>
#include <foundation/sysinfo.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>

#include <algorithm>

namespace NyUpdater {

namespace {

QString ownExecutablePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

} // namespace

InstanceGuard::InstanceGuard(const QString &lockFilePath)
    : m_lockFile(lockFilePath)
{
}

InstanceGuard::~InstanceGuard()
{
    if (!m_lockFile.unlock())
        qCWarning(Ostra::lcInstallerInstallLog()).noquote() << m_lockFile.errorString();
}

QString InstanceGuard::lockFileError() const
{
    return m_lockFile.isHeldElsewhere() ? QString() : m_lockFile.errorString();
}

bool InstanceGuard::anotherInstanceRunning(CheckModes mode)
{
    // The process list takes precedence: with both flags set the lock file is not tried.
    if (mode.testFlag(ProcessListCheck)) {
        const QString executable = ownExecutablePath();
        const QList<ProcessInfo> processes = listRunningProcesses();
        const auto count = std::count_if(processes.cbegin(), processes.cend(), [&executable](const ProcessInfo &process) {
            return processMatchesName(process, executable);
        });
        // This process matches too, so a count of 1 means alone and 2 means another one.
        return count > 1;
    }
    if (mode.testFlag(LockFileCheck)) {
        if (m_lockFile.lock())
            return false;
        qCWarning(Ostra::lcInstallerInstallLog()).noquote() << m_lockFile.errorString();
        // An unusable lock file gives true as well; lockFileError() tells the two cases apart.
        return true;
    }
    return false;
}

} // namespace NyUpdater
