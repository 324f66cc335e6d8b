#include <gui/installergui.h>

#include <components/scriptengine.h>
#include <core/packagemanagercore.h>
#include <gui/finishedpage.h>
#include <gui/introductionpage.h>
#include <gui/restartpage.h>

using namespace Ostra;

namespace {

// The standard page under id, or null for an id whose page this build does
// not have.
QWizardPage *createStandardPage(int id, PackageManagerCore *core)
{
    switch (id) {
    case PackageManagerCore::Introduction:
        return new IntroductionPage(core);
    case PackageManagerCore::InstallationFinished:
        return new FinishedPage(core);
    // -- pages of the selection and installation steps
    // (target directory, component selection, licence agreement, ready for
    // installation, perform installation) are created here.
    // -- end of pages of the selection and installation steps
    default:
        return nullptr;
    }
}

void setStandardPages(PackageManagerGui *wizard, PackageManagerCore *core, const QList<int> &ids)
{
    for (const int id : ids) {
        if (QWizardPage *page = createStandardPage(id, core))
            wizard->setPage(id, page);
    }
}

// Scripts reach every page by its object name.
void publishPages(PackageManagerGui *wizard, PackageManagerCore *core)
{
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

    setStandardPages(this, core,
                     { PackageManagerCore::ReadyForInstallation, PackageManagerCore::PerformInstallation,
                       PackageManagerCore::InstallationFinished });

    auto *restartPage = new RestartPage(core);
    connect(restartPage, &RestartPage::restart, this, &PackageManagerGui::gotRestarted);
    setPage(RestartPage::Id, restartPage);

    if (core->isUninstaller())
        wizardPageVisibilityChangeRequested(false, RestartPage::Id);

    publishPages(this, core);
}

void MaintenanceGui::updateRestartPage()
{
    wizardPageVisibilityChangeRequested(!core()->isUninstaller(), RestartPage::Id);
}

bool MaintenanceGui::hasEnabledRepository() const
{
    return core()->validRepositoriesAvailable();
}
