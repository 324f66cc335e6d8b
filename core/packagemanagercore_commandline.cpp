#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>

// The flows of the command-line commands and their console questions.

namespace Ostra {

int PackageManagerCore::checkUpdatesFromCommandLine() { return Failure; }
void PackageManagerCore::listInstalledPackagesFromCommandLine(const QString &) {}
bool PackageManagerCore::searchPackages(const QString &, const QHash<QString, QString> &) { return false; }
bool PackageManagerCore::searchAliases(const QString &) { return false; }
int PackageManagerCore::selectComponentsFromCommandLine(const QStringList &) { return Failure; }
int PackageManagerCore::installDefaultComponentsFromCommandLine() { return Failure; }
int PackageManagerCore::updateComponentsFromCommandLine(const QStringList &) { return Failure; }
int PackageManagerCore::uninstallComponentsFromCommandLine(const QStringList &) { return Failure; }
int PackageManagerCore::uninstallEverythingFromCommandLine() { return Failure; }
bool PackageManagerCore::runByMode() { return false; }
bool PackageManagerCore::loadTreeWithAdditionalRepositories(const QStringList &, bool *) { return false; }
bool PackageManagerCore::checkComponentsForInstallation(const QStringList &, QString *, bool *, bool)
{
    return false;
}

bool PackageManagerCorePrivate::confirmAndRunFromCommandLine() { return false; }
int PackageManagerCorePrivate::installSelectedFromCommandLine(const QStringList &) { return PackageManagerCore::Failure; }
bool PackageManagerCorePrivate::enableAllRepositoryCategories() { return false; }
bool PackageManagerCorePrivate::askToContinue() { return false; }
bool PackageManagerCorePrivate::askLicenseAcceptance(const QString &, const QString &) { return false; }
bool PackageManagerCorePrivate::acceptLicensesOnConsole() { return false; }

} // namespace Ostra
