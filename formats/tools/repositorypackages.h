#pragma once

#include <formats/tools/packageinfo.h>

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace OstraTools {

// Where the packages of one repository-generation run come from, and where
// the repository goes.
struct RepositorySources
{
    QStringList packageDirectories;
    QStringList repositoryDirectories;
    QString outputDirectory;
    // The ApplicationName of a new index: the applications whose installers
    // take the repository (a comma list), or any application.
    QString applicationName = QStringLiteral("{AnyApplication}");
};

// Reads the packages of earlier generated repositories from their
// Updates.xml, one record per name (the highest version). filterNames is
// only read. Throws Ostra::Error.
PackageInfoVector readRepositoryPackages(const QStringList &repositoryDirectories,
                                         const QStringList &filterNames, PackageFilterMode mode);

// The packages of the repositories, then those of the package directories.
// With updateExisting, packages not newer than the output repository's are
// dropped. The output's folders of the remaining packages are removed, so a
// generation that fails after this leaves that output without them: okt-pack
// therefore gathers into a staging repository. Throws Ostra::Error.
PackageInfoVector gatherPackages(const RepositorySources &sources, QStringList &filterNames,
                                 PackageFilterMode mode, bool updateExisting,
                                 QStringList contentSha1Names);

} // namespace OstraTools
