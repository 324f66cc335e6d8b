#pragma once

#include <repositories/genericdatacache.h>
#include <repositories/metadata.h>

namespace Ostra {

// The on-disk cache of repository metadata: type "Metadata", version "1.2.0".
class MetadataCache : public GenericDataCache<Metadata>
{
public:
    MetadataCache();
    explicit MetadataCache(const QString &path);
};

} // namespace Ostra
