#pragma once

#include <formats/tools/packageinfo.h>

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace OstraTools {

// Writes the meta directory of a repository: Updates.xml and one folder per
// package with its meta files. Packages from package directories get a new
// PackageUpdate built from their package.xml (with sizes computed from
// dataDirectory); packages of existing repositories get their saved element
// back and their metadata unpacked or copied. An Updates.xml already in
// dataDirectory is the starting point; otherwise a new index names
// applicationName and applicationVersion. unifiedArchives are unpacked into
// metaDirectory. Throws Ostra::Error; Updates.xml is written last.
void copyMetaData(const QString &metaDirectory, const QString &dataDirectory,
                  const PackageInfoVector &packages, const QString &applicationName,
                  const QString &applicationVersion,
                  const QStringList &unifiedArchives = QStringList());

} // namespace OstraTools
