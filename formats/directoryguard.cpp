/*
 * Ties two kinds of cleanup to object lifetime: a directory made for an extraction, and the claim
 * on a path in use. DirectoryGuard acts only after tryCreate() made the target, and release()
 * tells it to keep the result. FileInUseLock polls a FileInUseRegistry, whose mutex guards the
 * shared path list, and gives the path back when destroyed.
 */
#include <formats/directoryguard.h>

#include <foundation/errors.h>
#include <foundation/fileutils.h>
#include <foundation/loggingcategories.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QMutexLocker>
#include <QtCore/QTimer>

namespace Ostra {

// DirectoryGuard

DirectoryGuard::DirectoryGuard(const QString &path)
    : m_path(path)
{
    // One separator style lets the code below search for '/' alone.
    m_path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// m_created is set only when tryCreate() found the target missing and made it, so a directory that
// existed before is never removed.
DirectoryGuard::~DirectoryGuard()
{
    if (!m_created || m_released)
        return;
    // Only the target itself goes, and only while it is empty; parents made
    // along the way stay.
    QDir dir(m_path);
    if (!dir.rmdir(m_path))
        qCWarning(lcInstallerInstallLog()) << "Cannot delete directory" << m_path;
}

QStringList DirectoryGuard::tryCreate()
{
    if (m_path.isEmpty())
        return QStringList();

    const QFileInfo fi(m_path);
    if (fi.exists() && fi.isDir())
        return QStringList();
    if (fi.exists()) {
        throw Error(QCoreApplication::translate("DirectoryGuard",
            "Path \"%1\" exists but is not a directory.").arg(m_path));
    }

    // The missing levels are collected before anything is created, as afterwards they would all
    // exist. If only /a exists, the target /a/b/c gives /a/b/c first and then /a/b in front of it.
    QStringList created;
    QString dirPath = m_path;
    while (!dirPath.isEmpty()) {
        const QFileInfo info(dirPath);
        if (info.exists())
            break;
        const QString absolute = info.absoluteFilePath();
        created.prepend(absolute);
        const int slash = absolute.lastIndexOf(QLatin1Char('/'));
        // A slash at index 0 means the parent is the root, so the walk ends.
        if (slash <= 0)
            break;
        dirPath = absolute.left(slash);
    }

    m_created = createDirectoryWithParents(QFileInfo(m_path).absoluteFilePath());
    if (!m_created) {
        throw Error(QCoreApplication::translate("DirectoryGuard",
            "Cannot create directory \"%1\".").arg(m_path));
    }
    return created;
}

void DirectoryGuard::release()
{
    m_released = true;
}

// FileInUseRegistry

Q_GLOBAL_STATIC(FileInUseRegistry, globalRegistry)

FileInUseRegistry *FileInUseRegistry::globalObject()
{
    if (globalRegistry.isDestroyed())
        return nullptr;
    return globalRegistry();
}

// Test and insertion happen under one mutex hold, so two threads cannot both get the path. An
// empty path is never granted.
bool FileInUseRegistry::tryLock(const QString &path)
{
    QMutexLocker locker(&m_mutex);
    if (path.isEmpty() || m_paths.contains(path))
        return false;
    m_paths.append(path);
    return true;
}

void FileInUseRegistry::release(const QString &path)
{
    QMutexLocker locker(&m_mutex);
    // tryLock() admits no duplicates, so one removal frees the path; an unknown path changes
    // nothing.
    m_paths.removeOne(path);
}

bool FileInUseRegistry::isLocked(const QString &path) const
{
    QMutexLocker locker(&m_mutex);
    return m_paths.contains(path);
}

// FileInUseLock

FileInUseLock::FileInUseLock(const QString &path, FileInUseRegistry *registry, int timeoutMs)
    : m_path(path)
    , m_registry(registry)
{
    if (!m_registry) {
        // The registry is gone at process exit: nothing can compete any more.
        m_locked = true;
        return;
    }
    if (m_registry->tryLock(m_path)) {
        m_locked = true;
        return;
    }

    // Wait in a local event loop so the thread keeps processing its events,
    // retrying every 100 ms, but give up after timeoutMs.
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(100);
    // The lock is tried before the deadline is checked, so even a timeout of 0 gets one retry
    // after about 100 ms.
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (m_registry->tryLock(m_path)) {
            m_locked = true;
            loop.quit();
        } else if (deadline.hasExpired()) {
            loop.quit();
        }
    }, Qt::DirectConnection);
    timer.start();
    loop.exec();
    timer.stop();

    // Giving up does not throw: the object exists without the path, and the caller has to ask
    // isLocked().
    if (!m_locked) {
        qCWarning(lcInstallerInstallLog()) << "Gave up waiting for" << m_path
                                           << "which another operation is using.";
    }
}

FileInUseLock::~FileInUseLock()
{
    // After a timeout the path belongs to another holder and must not be released here.
    if (m_locked && m_registry)
        m_registry->release(m_path);
}

} // namespace Ostra
