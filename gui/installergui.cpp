/*
 * Builds the page sets of the installer and the maintenance wizard. Each constructor creates its
 * pages under the core's page ids and then publishes them to both script engines, a step that
 * comes last because it covers only pages already in the wizard. The maintenance wizard also
 * decides at construction whether the selection pages exist, and later shows or hides its restart
 * page as the core's mode changes.
 */
#include <gui/installergui.h>

#include <components/scriptengine.h>
#include <core/packagemanagercore.h>
#include <gui/componentselectionpage.h>
#include <gui/finishedpage.h>
#include <gui/introductionpage.h>
#include <gui/licenseagreementpage.h>
#include <gui/performinstallationpage.h>
#include <gui/readyforinstallationpage.h>
#include <gui/restartpage.h>
#include <gui/targetdirectorypage.h>

using namespace Ostra;

namespace {

// The standard page under id; null for the start-menu page, which neither
// wizard shows.
QWizardPage *createStandardPage(int id, PackageManagerCore *core)
{
    switch (id) {
    case PackageManagerCore::Introduction:
        return new IntroductionPage(core);
    case PackageManagerCore::TargetDirectory:
        return new TargetDirectoryPage(core);
    case PackageManagerCore::ComponentSelection:
        return new ComponentSelectionPage(core);
    case PackageManagerCore::LicenseCheck:
        return new LicenseAgreementPage(core);
    case PackageManagerCore::ReadyForInstallation:
        return new ReadyForInstallationPage(core);
    case PackageManagerCore::PerformInstallation:
        return new PerformInstallationPage(core);
    case PackageManagerCore::InstallationFinished:
        return new FinishedPage(core);
    default:
        return nullptr;
    }
}

void setStandardPages(PackageManagerGui *wizard, PackageManagerCore *core, const QList<int> &ids)
{
    // An id without a page is passed over, so the wizard has no entry for it.
    for (const int id : ids) {
        if (QWizardPage *page = createStandardPage(id, core))
            wizard->setPage(id, page);
    }
}

// Scripts reach every page by its object name.
void publishPages(PackageManagerGui *wizard, PackageManagerCore *core)
{
    // Both engines get the same pages, so control script and component scripts can address the
    // same objects.
    const QList<int> ids = wizard->pageIds();
    for (ScriptEngine *engine : { core->controlScriptEngine(), core->componentScriptEngine() }) {
        for (const int id : ids)
            engine->exposeGlobalObject(wizard->page(id));
    }
}

} // namespace

InstallerGui::InstallerGui(PackageManagerCore *core)
    : PackageManagerGui(core)
{
    setStandardPages(this, core,
                     { PackageManagerCore::Introduction, PackageManagerCore::TargetDirectory,
                       PackageManagerCore::ComponentSelection, PackageManagerCore::LicenseCheck,
                       PackageManagerCore::ReadyForInstallation, PackageManagerCore::PerformInstallation,
                       PackageManagerCore::InstallationFinished });
    publishPages(this, core);
}

MaintenanceGui::MaintenanceGui(PackageManagerCore *core)
    : PackageManagerGui(core)
{
    connect(core, &PackageManagerCore::installerBinaryMarkerChanged, this,
            &MaintenanceGui::updateRestartPage);

    // The selection pages are left out only if the core is offline-only and no valid repository is
    // available. An online core without a repository still gets them, since one may be configured
    // later.
    if (!core->isOfflineOnly() || hasEnabledRepository()) {
        setStandardPages(this, core,
                         { PackageManagerCore::Introduction, PackageManagerCore::ComponentSelection,
                           PackageManagerCore::LicenseCheck });
    } else {
        // Nothing can be fetched: the wizard starts at the ready page and
        // can only remove everything.
        core->setUninstaller();
        core->setCompleteUninstallation(true);
    }

    // These pages serve removal as well as updates and changes, so they exist in either case.
    setStandardPages(this, core,
                     { PackageManagerCore::ReadyForInstallation, PackageManagerCore::PerformInstallation,
                       PackageManagerCore::InstallationFinished });

    // The restart page has an id of its own and is added in both cases; only its visibility
    // depends on the mode.
    auto *restartPage = new RestartPage(core);
    connect(restartPage, &RestartPage::restart, this, &PackageManagerGui::gotRestarted);
    setPage(RestartPage::Id, restartPage);

    // The signal connected above reports later changes only, so the mode at the start is applied
    // here.
    if (core->isUninstaller())
        wizardPageVisibilityChangeRequested(false, RestartPage::Id);

    publishPages(this, core);
}

void MaintenanceGui::updateRestartPage()
{
    // Adding, removing or updating components can be followed by another action; after a complete
    // removal there is no tool to return to.
    wizardPageVisibilityChangeRequested(!core()->isUninstaller(), RestartPage::Id);
}

bool MaintenanceGui::hasEnabledRepository() const
{
    return core()->validRepositoriesAvailable();
}
