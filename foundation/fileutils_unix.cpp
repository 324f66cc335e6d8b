#include <foundation/fileutils.h>

#include <QtCore/QFile>

#include <sys/stat.h>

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

} // namespace Ostra

namespace NyUpdater {

bool pathIsOnLocalDrive(const QString &path)
{
    Q_UNUSED(path)
    return true;
}

} // namespace NyUpdater
