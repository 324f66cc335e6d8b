/*
 * Builds the shared text lists, each on the first call of its function, and hands out references
 * to them. C++ makes that first initialisation thread-safe, and the lists last until the process
 * ends.
 */
#include <foundation/constants.h>

namespace Ostra {

const QStringList &CommandWordList()
{
    using namespace CommandWords;
    static const QStringList list = {
        InstallShort, Install, CheckUpdatesShort, CheckUpdates, UpdateShort, Update,
        RemoveShort, Remove, ListShort, List, SearchShort, Search,
        CreateOfflineShort, CreateOffline, PurgeShort, Purge, ClearCacheShort, ClearCache
    };
    return list;
}

const QStringList &MetaFileElements()
{
    static const QStringList list = {
        QStringLiteral("Script"), QStringLiteral("Licenses"),
        QStringLiteral("UserInterfaces"), QStringLiteral("Translations")
    };
    return list;
}

const QStringList &AliasElementList()
{
    using namespace PackageKeys;
    // Name and Version also exist in other groups; the local using directive picks the PackageKeys
    // ones.
    static const QStringList list = {
        Name, DisplayName, Description, Version, Virtual,
        RequiredComponents, RequiredAliases, OptionalComponents, OptionalAliases, ReleaseDate
    };
    return list;
}

} // namespace Ostra
