#include <app/runners.h>

#include <app/commandlineinterface.h>
#include <app/installerbase.h>
#include <app/sdkapp.h>

#include <core/packagemanagercore.h>
#include <foundation/constants.h>
#include <foundation/loggingcategories.h>
#include <foundation/messageboxhandler.h>
#include <operations/init.h>

#include <QtCore/QLatin1String>
#include <QtWidgets/QApplication>

#include <cstdio>

namespace Ostra {

namespace {

// An application object that runs the common start-up and owns the core it
// creates.
template <typename T>
class StartUpApplication : public SDKApp<T>
{
public:
    StartUpApplication(int &argc, char **argv)
        : SDKApp<T>(argc, argv)
    {
        initFramework();
    }

    // The core goes while the application exists, and its remote client
    // with it: the keep-alive thread ends and the socket folder is removed.
    ~StartUpApplication() override
    {
        delete this->m_core;
    }
};

} // namespace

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

int runGraphicalInstaller(int &argc, char *argv[])
{
    InstallerBase application(argc, argv);
    return application.run();
}

} // namespace Ostra
