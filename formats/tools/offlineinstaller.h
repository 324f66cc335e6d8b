#pragma once

#include <formats/tools/binaryformat.h>

#include <QtCore/QString>

namespace OstraTools {

// Whether an installer creation run needs a package or repository directory.
enum PackageSources {
    PackageSourcesRequired, // an offline, hybrid or online-only installer
    PackageSourcesOptional  // also an installer that carries only its configuration
};

// Writes an offline (or hybrid, or online-only) installer from package
// directories and local repositories, or only the compiled meta resource
// "update.rcc" (updateResourceOnly), or a bare maintenance tool
// (createMaintenanceTool); with PackageSourcesOptional also an installer
// that carries no packages. Every installer gets the same meta resource: the
// configuration read strictly, config/config-internal.ini and Updates.xml.
// options.offlineOnly, filteredPackages and filterMode are updated. A failed
// check of the options leaves its message in errorMessage; later failures
// are written to standard error. Returns 0 on success and 1 on failure;
// never throws. An existing output file is only ever replaced by a complete
// new installer.
int createOfflineInstaller(InstallerCreationOptions &options, QString &errorMessage,
                           PackageSources sources = PackageSourcesRequired);

// The checks that createOfflineInstaller() makes before it writes anything,
// in its order: the message of the first one that fails, or an empty text.
QString validateInstallerCreationOptions(const InstallerCreationOptions &options,
                                         PackageSources sources = PackageSourcesRequired);

} // namespace OstraTools
