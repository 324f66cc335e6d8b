/*
 * Fixes the type and version that mark a cache of repository metadata, the same in both
 * constructors.
 */
#include <repositories/metadatacache.h>

namespace Ostra {

MetadataCache::MetadataCache()
{
    setType(QStringLiteral("Metadata"));
    setVersion(QStringLiteral("1.2.0"));
}

MetadataCache::MetadataCache(const QString &path)
    : GenericDataCache<Metadata>(path, QStringLiteral("Metadata"), QStringLiteral("1.2.0"))
{
}

} // namespace Ostra
