#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>

// Writing of the maintenance tool, its data file and installer.dat.

namespace Ostra {

void PackageManagerCore::saveMaintenanceTool()
{
}

QString PackageManagerCore::maintenanceToolName() const
{
    return d->maintenanceToolName();
}

QString PackageManagerCorePrivate::maintenanceToolName() const
{
    return QString();
}

void PackageManagerCorePrivate::writeMaintenanceToolFiles(QList<NyUpdater::UpdateOperation *>)
{
}

QList<NyUpdater::UpdateOperation *>
PackageManagerCorePrivate::sortOperationsByDependencies(const QList<NyUpdater::UpdateOperation *> &operations) const
{
    return operations;
}

} // namespace Ostra
