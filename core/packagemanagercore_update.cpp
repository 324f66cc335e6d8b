#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <core/installercalculator.h>
#include <core/progresscoordinator.h>

#include <components/component.h>
#include <components/componentmodelhelper.h>
#include <foundation/errors.h>
#include <foundation/loggingcategories.h>
#include <foundation/messageboxhandler.h>
#include <operations/updateoperation.h>

#include <QtCore/QHash>

// The update run of the maintenance tool.

namespace Ostra {

bool PackageManagerCore::runPackageUpdater()
{
    ProgressCoordinator::instance()->reset();
    return d->runUpdate();
}

namespace {
const QString ComponentKey = QStringLiteral("component");

// Looks each component name up once per run.
class ComponentLookup
{
public:
    explicit ComponentLookup(PackageManagerCore *core) : m_core(core) {}

    Component *operator()(const QString &name)
    {
        auto it = m_cache.constFind(name);
        if (it == m_cache.constEnd())
            it = m_cache.insert(name, m_core->componentByName(PackageManagerCore::plainComponentIdentifier(name)));
        return it.value();
    }

private:
    PackageManagerCore *m_core;
    QHash<QString, Component *> m_cache;
};
} // namespace

QList<NyUpdater::UpdateOperation *>
PackageManagerCorePrivate::operationsToUndoForUpdate(const QList<Component *> &componentsToInstall,
                                                     QList<NyUpdater::UpdateOperation *> *kept,
                                                     bool *adminRightsNeeded)
{
    QList<NyUpdater::UpdateOperation *> operations = m_performedOperationsOld;
    if (m_core->value(QStringLiteral("installedOperationAreSorted")) != QLatin1String("true"))
        operations = sortOperationsByDependencies(operations);

    ComponentLookup lookup(m_core);
    const QList<Component *> ordered = isUpdater() ? installerCalculator()->orderedComponents()
                                                   : QList<Component *>();
    const QHash<QString, QPair<Component *, Component *>> &replacements = replacementComponentMap();

    QList<NyUpdater::UpdateOperation *> undo;
    for (NyUpdater::UpdateOperation *operation : std::as_const(operations)) {
        const QString name = operation->value(ComponentKey).toString();
        Component *component = name.isEmpty() ? nullptr : lookup(name);
        const auto replacement = replacements.constFind(name);

        bool candidate = true;
        if (isUpdater()) {
            if (component && !component->updateRequested() && !componentsToInstall.contains(component)
                && replacement == replacements.constEnd()) {
                candidate = false;
            } else if (replacement != replacements.constEnd()) {
                candidate = ordered.contains(replacement->first);
            }
        } else if (isPackageManager()) {
            if (component && component->installAction() == ComponentModelHelper::KeepInstalled
                && !componentsToInstall.contains(component)) {
                candidate = false;
            } else if (replacement != replacements.constEnd()) {
                candidate = replacement->first && replacement->first->isSelectedForInstallation();
            }
        }

        // The target directory's creation and operations of no component
        // stay whatever happens to the components.
        if (!candidate || operation->value(QStringLiteral("uninstall-only")).toBool() || name.isEmpty()) {
            kept->append(operation);
            continue;
        }
        undo.prepend(operation);
        if (operation->value(QStringLiteral("admin")).toBool())
            *adminRightsNeeded = true;
    }
    return undo;
}

bool PackageManagerCorePrivate::runUpdate()
{
    if (m_completeUninstallation)
        return runUninstallation();

    ProgressCoordinator *coordinator = ProgressCoordinator::instance();
    bool gainedRights = false;
    try {
        setStatus(PackageManagerCore::Running);
        emit installationStarted();
        coordinator->addReservePercentagePoints(1);

        if (!directoryWritable(targetDir()))
            gainedRights = m_core->gainAdminRights();

        const QList<Component *> componentsToInstall = m_core->componentsToInstallInOrder();
        qCDebug(lcInstallerInstallLog) << "Install size:" << componentsToInstall.size() << "components";
        callBeginInstallation(componentsToInstall);
        askToStopProcesses(componentsToInstall);

        bool adminRightsNeeded = false;
        if (!gainedRights) {
            adminRightsNeeded = std::any_of(componentsToInstall.cbegin(), componentsToInstall.cend(),
                [](const Component *component) {
                    return component->value(QStringLiteral("RequiresAdminRights"), QStringLiteral("false"))
                        != QLatin1String("false");
                });
        }

        QList<NyUpdater::UpdateOperation *> kept;
        bool undoNeedsRights = false;
        const QList<NyUpdater::UpdateOperation *> undo
            = operationsToUndoForUpdate(componentsToInstall, &kept, &undoNeedsRights);
        adminRightsNeeded = adminRightsNeeded || undoNeedsRights;

        if (adminRightsNeeded && !m_core->hasAdminRights()) {
            // The elevated server is authorised once, before the first undo.
            m_core->gainAdminRights();
            m_core->dropAdminRights();
        }

        double undoShare = 0;
        double installShare = 0.6;
        if (!undo.isEmpty()) {
            const int progressOperations = countProgressOperations(undo);
            undoShare = progressOperations > 0 ? 0.2 / progressOperations : 0.2;
            installShare = 0.4;
        }

        coordinator->emitLabelAndDetailTextChanged(tr("Preparing the installation..."));
        m_core->downloadArchives(0.4);

        if (!undo.isEmpty()) {
            coordinator->emitLabelAndDetailTextChanged(tr("Removing deselected components..."));
            // Each undone operation leaves the recorded list as it is deleted.
            rollBackOperations(undo, undoShare, true);
        }
        m_performedOperationsOld = kept;

        const int installOperations = countProgressOperations(componentsToInstall);
        installComponents(componentsToInstall,
                          installOperations > 0 ? installShare / installOperations : installShare);

        emit m_core->titleMessageChanged(tr("Creating Maintenance Tool"));
        m_core->commitCurrentOperations();
        m_needToWriteMaintenanceTool = true;

        const int progress = coordinator->progressInPercentage();
        if (progress < 100)
            coordinator->addManualPercentagePoints(100 - progress);
        coordinator->emitLabelAndDetailTextChanged(QStringLiteral("\n") + tr("Update finished!"));

        if (gainedRights)
            m_core->dropAdminRights();
        setStatus(m_core->hasMandatoryUpdate() ? PackageManagerCore::EssentialUpdated
                                               : PackageManagerCore::Success);
        emit installationFinished();
        return true;
    } catch (const Error &error) {
        reportFailedRun(error);
        m_core->rollBackFailedRun();
        coordinator->emitLabelAndDetailTextChanged(QStringLiteral("\n") + tr("Update aborted!"));
        if (gainedRights)
            m_core->dropAdminRights();
        emit installationFinished();
        return false;
    }
}

} // namespace Ostra
