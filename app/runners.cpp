#include <app/runners.h>

#include <app/commandlineinterface.h>
#include <app/installerbase.h>

namespace Ostra {

int runHeadlessCommand(HeadlessCommand command, int &argc, char *argv[], bool hybrid)
{
    CommandLineInterface application(argc, argv);
    switch (command) {
    case HeadlessCommand::CheckUpdates: return application.checkUpdates();
    case HeadlessCommand::ListInstalledPackages: return application.listInstalledPackages();
    case HeadlessCommand::SearchAvailablePackages: return application.searchAvailablePackages();
    case HeadlessCommand::UpdatePackages: return application.updatePackages();
    case HeadlessCommand::InstallPackages: return application.installPackages();
    case HeadlessCommand::UninstallPackages: return application.uninstallPackages();
    case HeadlessCommand::RemoveInstallation: return application.removeInstallation();
    case HeadlessCommand::CreateOfflineInstaller: return application.createOfflineInstaller(hybrid);
    case HeadlessCommand::ClearLocalCache: return application.clearLocalCache();
    }
    return 1;
}

int runGraphicalInstaller(int &argc, char *argv[], const QString &platform)
{
    // Qt reads only "-platform" and "--platform" from the arguments; the
    // short form reaches it through the environment.
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform.toLocal8Bit());
    InstallerBase application(argc, argv);
    return application.run();
}

} // namespace Ostra
