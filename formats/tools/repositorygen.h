#pragma once

#include <formats/tools/dataarchives.h>
#include <formats/tools/packageinfo.h>
#include <formats/tools/repositorypackages.h>

#include <QtCore/QString>

namespace OstraTools {

// Writes or updates the repository sources.outputDirectory from the
// gathered packages: data archives, the meta files in metaDirectory, the meta
// archives (per component and/or unified), then moves the new index and meta
// archives into the repository. The old index stays in place until the new
// one replaces it. metaDirectory ends empty; its removal is the caller's.
// Throws Ostra::Error.
void generateRepository(const RepositorySources &sources, PackageInfoVector &packages,
                        const QString &metaDirectory, bool writeComponentArchives,
                        bool writeUnifiedArchive, const QString &archiveSuffix,
                        Compression compression);

// Moves the contents of sourceDirectory into the repository outputDirectory:
// the package folders first, then the other files, the index Updates.xml
// last; then removes the output's other indexes ("Updates*.xml") and unified
// archives ("*_meta.7z") at its top level. A folder named in replacedFolders
// replaces the output's folder of that name, which moves into
// asideDirectory (on the same file system); any other folder is merged into
// the output's. Throws Ostra::Error.
void moveIntoRepository(const QString &sourceDirectory, const QString &outputDirectory,
                        const QStringList &replacedFolders = QStringList(),
                        const QString &asideDirectory = QString());

// Removes from packages every package that repositoryDirectory's Updates.xml
// already has at the same or a higher version. A missing or malformed index
// changes nothing. Throws Ostra::Error when its root is not "Updates".
void dropPackagesNotNewer(const QString &repositoryDirectory, PackageInfoVector &packages);

} // namespace OstraTools
