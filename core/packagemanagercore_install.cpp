#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>

// The installation run and the installation of one component.

namespace Ostra {

bool PackageManagerCore::runInstaller()
{
    return d->runInstallation();
}

bool PackageManagerCorePrivate::runInstallation()
{
    setStatus(PackageManagerCore::Failure, tr("This run is not available in this build."));
    return false;
}

QString PackageManagerCorePrivate::targetDir() const
{
    return m_core->value(QStringLiteral("TargetDir"));
}

void PackageManagerCorePrivate::installComponents(const QList<Component *> &, double)
{
}

void PackageManagerCorePrivate::installComponent(Component *, double)
{
}

void PackageManagerCorePrivate::callBeginInstallation(const QList<Component *> &)
{
}

void PackageManagerCorePrivate::askToStopProcesses(const QList<Component *> &)
{
}

void PackageManagerCorePrivate::registerPathsForUninstallation(const QList<QPair<QString, bool>> &,
                                                               const QString &)
{
}

NyUpdater::UpdateOperation *PackageManagerCorePrivate::createPathOperation(const QFileInfo &,
                                                                           const QString &)
{
    return nullptr;
}

} // namespace Ostra
