#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>

// Rollback of a failed run, the shared undo loop and the uninstallation run.

namespace Ostra {

bool PackageManagerCore::runUninstaller()
{
    return d->runUninstallation();
}

void PackageManagerCore::rollBackFailedRun()
{
}

void PackageManagerCorePrivate::rollBackOperations(const QList<NyUpdater::UpdateOperation *> &, double, bool)
{
}

bool PackageManagerCorePrivate::runUninstallation()
{
    setStatus(PackageManagerCore::Failure, tr("This run is not available in this build."));
    return false;
}

void PackageManagerCorePrivate::removeMaintenanceFiles()
{
}

void PackageManagerCorePrivate::deleteFilesScheduledForDeletion()
{
}

} // namespace Ostra
