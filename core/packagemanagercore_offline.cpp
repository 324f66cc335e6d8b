#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>

// Generation of an offline installer from the selected components.

namespace Ostra {

bool PackageManagerCore::runOfflineGenerator()
{
    return d->runOfflineGeneration();
}

bool PackageManagerCorePrivate::runOfflineGeneration()
{
    setStatus(PackageManagerCore::Failure, tr("This run is not available in this build."));
    return false;
}

void PackageManagerCorePrivate::writeOfflineBaseExecutable()
{
}

void PackageManagerCore::setOfflineGenerator()
{
}

void PackageManagerCore::setPackageViewer()
{
}

void PackageManagerCore::clearGeneratorMode()
{
}

bool PackageManagerCore::prepareOfflineGeneration(const QStringList &, qint64)
{
    return false;
}

void PackageManagerCore::setOfflineBinaryName(const QString &)
{
}

QString PackageManagerCore::offlineBinaryName() const
{
    return QString();
}

bool PackageManagerCore::isHybridGeneration() const
{
    return d->m_hybridGeneration != 0;
}

} // namespace Ostra
