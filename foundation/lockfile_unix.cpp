#include <foundation/lockfile_p.h>

#include <foundation/fileutils.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NyUpdater {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("LockFile", text);
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

void LockFile::Private::close_sys()
{
    if (handle >= 0)
        ::close(handle);
    handle = -1;
}

bool LockFile::Private::lock_sys()
{
    const QByteArray name = QFile::encodeName(fileName);

    // The lock file lies in a shared directory under a predictable name: never
    // follow a link there and never take over somebody else's file. The lock is
    // taken before anything is written, and the holder unlinks the file before
    // releasing it; a file that was unlinked between our open and our lock is
    // stale, so we try again on whatever is at the path now.
    const auto cannotCreate = [this](const QString &reason) {
        errorString = tr("Cannot create lock file \"%1\": %2").arg(fileName, reason);
        close_sys();
        return false;
    };
    for (int attempt = 0; attempt < 16; ++attempt) {
        close_sys();
        errno = 0;
        handle = ::open(name.constData(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC,
                        0600);
        if (handle < 0)
            return cannotCreate(Ostra::errnoToString(errno));

        struct stat opened;
        if (::fstat(handle, &opened) != 0)
            return cannotCreate(Ostra::errnoToString(errno));
        if (!S_ISREG(opened.st_mode))
            return cannotCreate(tr("The file is not a regular file."));
        if (opened.st_uid != ::geteuid())
            return cannotCreate(tr("The file belongs to another user."));

        errno = 0;
        if (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
            heldElsewhere = errno == EWOULDBLOCK;
            errorString = tr("Cannot obtain the lock for file \"%1\": %2")
                              .arg(fileName, Ostra::errnoToString(errno));
            close_sys();
            return false;
        }

        struct stat current;
        if (::lstat(name.constData(), &current) != 0 || !sameFile(opened, current))
            continue; // the file we locked is no longer the one at the path

        // We hold the lock: replace whatever an earlier holder left.
        const QByteArray pid = QByteArray::number(qint64(::getpid()));
        errno = 0;
        bool written = ::ftruncate(handle, 0) == 0;
        qsizetype offset = 0;
        while (written && offset < pid.size()) {
            const ssize_t count = ::pwrite(handle, pid.constData() + offset,
                                           size_t(pid.size() - offset), off_t(offset));
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                written = false;
            } else {
                offset += count;
            }
        }
        if (!written) {
            errorString = tr("Cannot write PID to lock file \"%1\": %2")
                              .arg(fileName, Ostra::errnoToString(errno));
            ::unlink(name.constData());
            close_sys();
            return false;
        }
        return true;
    }

    errorString = tr("Cannot obtain the lock for file \"%1\": %2")
                      .arg(fileName, Ostra::errnoToString(EAGAIN));
    close_sys();
    return false;
}

bool LockFile::Private::unlock_sys()
{
    const QByteArray name = QFile::encodeName(fileName);

    // Unlink while the lock is still held, so that nobody can lock the old
    // file after we let go of it. Only our own file is removed.
    struct stat opened;
    struct stat current;
    if (::fstat(handle, &opened) == 0 && ::lstat(name.constData(), &current) == 0
        && sameFile(opened, current)) {
        ::unlink(name.constData());
    }

    errno = 0;
    if (::flock(handle, LOCK_UN | LOCK_NB) != 0) {
        errorString = tr("Cannot release the lock for file \"%1\": %2")
                          .arg(fileName, Ostra::errnoToString(errno));
        return false;
    }
    close_sys();
    return true;
}

} // namespace NyUpdater
