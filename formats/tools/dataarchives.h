#pragma once

#include <formats/tools/packageinfo.h>

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace OstraTools {

// Compression level of created archives, handed to the archive handler
// unchanged: the values of Ostra::AbstractArchive::CompressionLevel.
enum Compression {
    Non = 0,
    Fastest = 1,
    Fast = 3,
    Normal = 5,
    Maximum = 7,
    Ultra = 9
};

// Creates the archive at archivePath (format by its suffix) from files and
// folders. Throws Ostra::Error.
void createArchive(const QString &archivePath, const QStringList &sources,
                   Compression compression);

// Writes each package's data archives with their ".sha1" files into the
// package's folder of repositoryDirectory and records them in dataFiles (and
// contentSha1). Packages of existing repositories get their archives copied.
// Throws Ostra::Error.
void archiveComponentData(const QStringList &packageDirectories,
                          const QString &repositoryDirectory, PackageInfoVector &packages,
                          const QString &archiveSuffix, Compression compression);

// True for ".sha1" files and names ending in a suffix the archive factory
// handles (case-sensitive).
bool isArchiveOrChecksumFile(const QString &path);

} // namespace OstraTools
