/*
 * Answers the path questions that depend on the platform: the removal, bundle, marking and drive
 * hooks give fixed results here, while identity and ownership come from stat(), which follows
 * links and so judges their target.
 */
#include <foundation/fileutils.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

// Platform hooks: on Linux nothing needs adjusting.

namespace Ostra {

QString preparePathForRemoval(const QString &path)
{
    return path;
}

bool isInsideAppBundle(const QString &path)
{
    Q_UNUSED(path)
    return false;
}

bool adminMarkingNotNeeded()
{
    return true;
}

QString fileIdentity(const QString &path)
{
    struct stat info;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QString();
    return QString::number(quint64(info.st_dev)) + QLatin1Char(':') + QString::number(quint64(info.st_ino));
}

bool belongsToCurrentUser(const QString &path)
{
    if (path.isEmpty())
        return false;
    for (QString existing = QDir::cleanPath(QDir(path).absolutePath());;) {
        struct stat info;
        // Where a link leads: the files go into the folder it names.
        if (::stat(QFile::encodeName(existing).constData(), &info) == 0)
            return info.st_uid == ::geteuid();
        // When stat() fails the parent is tried, so /a/new/x is judged by /a while /a/new does not
        // exist. The root is its own parent, which ends the walk with false.
        const QString parent = QFileInfo(existing).absolutePath();
        if (parent == existing)
            return false;
        existing = parent;
    }
}

} // namespace Ostra

namespace NyUpdater {

bool pathIsOnLocalDrive(const QString &path)
{
    Q_UNUSED(path)
    return true;
}

} // namespace NyUpdater
