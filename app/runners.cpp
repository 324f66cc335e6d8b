#include <app/runners.h>

#include <app/commandlineinterface.h>
#include <app/installerbase.h>

#include <foundation/consoleutils.h>
#include <foundation/exitcodes.h>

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

namespace {

// Whether the window system plugin that Qt would load has something to
// connect to: a platform given on the command line or in the environment
// (the offscreen one needs no display), or an X11 or Wayland display.
bool displayAvailable(const QString &platform)
{
    if (!platform.isEmpty() || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int runGraphicalInstaller(int &argc, char *argv[], const QString &platform)
{
    // Qt reads only "-platform" and "--platform" from the arguments; the
    // short form reaches it through the environment.
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform.toLocal8Bit());
    if (!displayAvailable(platform)) {
        // Qt would abort the process; a script or a remote shell is told
        // what to do instead.
        const QString program = QString::fromLocal8Bit(argv[0]);
        writeToStandardError(QStringLiteral("No display is available for the graphical installer. Headless "
                                            "use needs a command word, for example \"%1 install\"; \"%1 "
                                            "--help\" lists the commands.\n")
                                 .arg(program));
        return toInt(ExitCode::Failure);
    }
    InstallerBase application(argc, argv);
    return application.run();
}

} // namespace Ostra
