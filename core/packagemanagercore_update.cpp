#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>

// The update run of the maintenance tool.

namespace Ostra {

bool PackageManagerCore::runPackageUpdater()
{
    return d->runUpdate();
}

bool PackageManagerCorePrivate::runUpdate()
{
    setStatus(PackageManagerCore::Failure, tr("This run is not available in this build."));
    return false;
}

} // namespace Ostra
