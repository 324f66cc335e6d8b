#include <app/runners.h>

#include <foundation/constants.h>

#include <QtCore/QLatin1String>

#include <cstdio>

namespace Ostra {

namespace {

QLatin1String commandName(HeadlessCommand command)
{
    using namespace CommandWords;
    switch (command) {
    case HeadlessCommand::CheckUpdates: return CheckUpdates;
    case HeadlessCommand::ListInstalledPackages: return List;
    case HeadlessCommand::SearchAvailablePackages: return Search;
    case HeadlessCommand::UpdatePackages: return Update;
    case HeadlessCommand::InstallPackages: return Install;
    case HeadlessCommand::UninstallPackages: return Remove;
    case HeadlessCommand::RemoveInstallation: return Purge;
    case HeadlessCommand::CreateOfflineInstaller: return CreateOffline;
    case HeadlessCommand::ClearLocalCache: return ClearCache;
    }
    return QLatin1String();
}

} // namespace

// The command-line application and the graphical one are not part of this
// build yet: each runner says so and fails.

int runHeadlessCommand(HeadlessCommand command, int &argc, char *argv[], bool hybrid)
{
    Q_UNUSED(argc)
    Q_UNUSED(argv)
    Q_UNUSED(hybrid)
    std::fprintf(stderr, "The %s command is not available in this build yet.\n",
                 commandName(command).data());
    return 1;
}

int runGraphicalInstaller(int &argc, char *argv[])
{
    Q_UNUSED(argc)
    Q_UNUSED(argv)
    std::fputs("The graphical installer is not available in this build yet.\n", stderr);
    return 1;
}

} // namespace Ostra
