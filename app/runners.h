#pragma once

#include <QtCore/QString>

namespace Ostra {

// The nine headless commands, in the order the entry point dispatches them.
enum class HeadlessCommand {
    CheckUpdates,
    ListInstalledPackages,
    SearchAvailablePackages,
    UpdatePackages,
    InstallPackages,
    UninstallPackages,
    RemoveInstallation,
    CreateOfflineInstaller,
    ClearLocalCache
};

// Builds the command-line application from (argc, argv) and runs one command;
// the result is the exit code. hybrid applies to CreateOfflineInstaller only.
int runHeadlessCommand(HeadlessCommand command, int &argc, char *argv[], bool hybrid);

// Builds the graphical installer or maintenance tool on the platform plugin
// (when given) and runs it; the result is the exit code.
int runGraphicalInstaller(int &argc, char *argv[], const QString &platform = QString());

} // namespace Ostra
