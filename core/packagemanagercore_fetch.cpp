#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>

// The front door of every component tree from repositories: metadata
// fetch, update sources and the remote package tree.

namespace Ostra {

bool PackageManagerCore::loadRemoteComponentTree(const QStringList &)
{
    return false;
}

bool PackageManagerCore::loadCompressedRepositoryPackages()
{
    return false;
}

QList<NyUpdater::Update *> PackageManagerCore::remotePackages()
{
    return d->remotePackageTree();
}

QMap<QString, QVariant> PackageManagerCore::repositoryCategoriesByName() const
{
    return {};
}

bool PackageManagerCore::resetMetadataCache(bool)
{
    return false;
}

bool PackageManagerCore::clearLocalCache(QString *)
{
    return false;
}

bool PackageManagerCore::metadataCacheUsable() const
{
    return false;
}

bool PackageManagerCorePrivate::buildUpdateSources(bool)
{
    return false;
}

QList<NyUpdater::Update *> PackageManagerCorePrivate::remotePackageTree()
{
    return {};
}

bool PackageManagerCorePrivate::installablePackagesFound(const QStringList &)
{
    return false;
}

} // namespace Ostra
