#include <core/installationlock.h>

#include <foundation/fileutils.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ostra {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Ostra::InstallationLock", text);
}

// The command line of a running process, as it was started.
QString commandLineOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray text = file.readAll();
    while (text.endsWith('\0'))
        text.chop(1);
    return QString::fromLocal8Bit(text.replace('\0', ' '));
}

} // namespace

InstallationLock::~InstallationLock()
{
    unlock();
}

QString InstallationLock::fileName(const QString &directory)
{
    return QDir(directory).absoluteFilePath(QStringLiteral(".installation.lock"));
}

InstallationLock::Result InstallationLock::lock(const QString &directory)
{
    unlock();
    m_path = fileName(directory);
    // The holder removes the file before it lets go, so a file that was
    // removed between our open and our lock is tried again.
    for (int attempt = 0; attempt < 16; ++attempt) {
        bool replaced = false;
        const Result result = lockOnce(directory, &replaced);
        if (!replaced)
            return result;
    }
    m_error = tr("Cannot lock \"%1\": the file keeps being replaced.").arg(m_path);
    return Unavailable;
}

InstallationLock::Result InstallationLock::lockOnce(const QString &directory, bool *replaced)
{
    Access access = Access::ReadWrite;
    const QByteArray name = QFile::encodeName(m_path);
    int handle = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (handle < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM || error == EROFS) {
            // Not ours to write: the lock is taken on a descriptor for
            // reading, on a file the elevated server makes when it is missing.
            access = Access::ReadOnly;
            handle = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (handle < 0 && errno == ENOENT) {
                QFile file(m_path);
                if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
                    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                        | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
                    file.close();
                    handle = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                }
            }
        }
        if (handle < 0) {
            m_error = tr("Cannot create lock file \"%1\": %2").arg(m_path, errnoToString(error));
            return Unavailable;
        }
    }
    if (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        QByteArray holder(64, '\0');
        const ssize_t count = ::pread(handle, holder.data(), size_t(holder.size()), 0);
        ::close(handle);
        if (error != EWOULDBLOCK) {
            m_error = tr("Cannot lock \"%1\": %2").arg(m_path, errnoToString(error));
            return Unavailable;
        }
        holder.truncate(count > 0 ? count : 0);
        const qint64 pid = holder.trimmed().toLongLong();
        const QString program = commandLineOf(pid);
        m_error = tr("Another run is changing the installation in \"%1\": process %2 (%3). "
                     "Try again when it has finished.")
                      .arg(QDir::toNativeSeparators(directory), QString::number(pid),
                           program.isEmpty() ? tr("unknown program") : program);
        return HeldByOther;
    }
    struct stat opened;
    struct stat current;
    if (::fstat(handle, &opened) != 0 || ::lstat(name.constData(), &current) != 0
        || opened.st_dev != current.st_dev || opened.st_ino != current.st_ino) {
        ::close(handle);
        *replaced = true;
        return Unavailable;
    }
    // The holder's name in the file, for the refusal of another run; the
    // lock holds without it.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (access == Access::ReadWrite) {
        // Readable by all, so that runs of other users can take the lock too.
        const bool named = ::fchmod(handle, 0644) == 0 && ::ftruncate(handle, 0) == 0
            && ::pwrite(handle, pid.constData(), size_t(pid.size()), 0) == ssize_t(pid.size());
        Q_UNUSED(named)
    } else {
        QFile file(m_path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(pid);
    }
    m_handle = handle;
    m_access = access;
    m_error.clear();
    return Locked;
}

void InstallationLock::unlock()
{
    if (m_handle < 0)
        return;
    // Removed while still held, so that nobody locks the old file after we
    // let go. A file made by the elevated server goes through it, while
    // the rights last; else it stays for the next run.
    if (m_access == Access::ReadWrite)
        ::unlink(QFile::encodeName(m_path).constData());
    else
        QFile::remove(m_path);
    ::close(m_handle);
    m_handle = -1;
}

} // namespace Ostra
