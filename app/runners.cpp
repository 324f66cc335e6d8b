#include <app/runners.h>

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

// The commands are not part of this build yet: after the start-up the
// runner says so and fails. A refused start-up ends the run with its
// message, as the real runner does.

int runHeadlessCommand(HeadlessCommand command, int &argc, char *argv[], bool hybrid)
{
    Q_UNUSED(hybrid)
    StartUpApplication<QCoreApplication> application(argc, argv);
    QString errorMessage;
    if (!application.init(errorMessage)) {
        qCWarning(lcInstallerInstallLog).noquote() << errorMessage;
        return 1;
    }
    std::fprintf(stderr, "The %s command is not available in this build yet.\n",
                 commandName(command).data());
    return 1;
}

int runGraphicalInstaller(int &argc, char *argv[])
{
    InstallerBase application(argc, argv);
    return application.run();
}

} // namespace Ostra
