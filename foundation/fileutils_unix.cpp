#include <foundation/fileutils.h>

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

} // namespace Ostra

namespace NyUpdater {

bool pathIsOnLocalDrive(const QString &path)
{
    Q_UNUSED(path)
    return true;
}

} // namespace NyUpdater
