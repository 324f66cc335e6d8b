#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>

// Download of the archives of the components a run installs.

namespace Ostra {

int PackageManagerCore::downloadArchives(double)
{
    return 0;
}

void PackageManagerCorePrivate::addPathForDeletion(const QString &)
{
}

} // namespace Ostra
