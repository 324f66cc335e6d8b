#include "selfrestartoperation.h"

#include <core/packagemanagercore.h>
#include <foundation/processrestarter.h>

namespace Ostra {

namespace {
const QString previousKey = QStringLiteral("PreviousSelfRestart");
}

SelfRestartOperation::SelfRestartOperation(PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("SelfRestart"));
}

void SelfRestartOperation::backup()
{
    setValue(previousKey, NyUpdater::ProcessRestarter::isRestartRequested());
}

bool SelfRestartOperation::performOperation()
{
    PackageManagerCore *const core = packageManager();
    if (!core) {
        setError(ErrorFailed, tr("Installer object needed in operation %1 is empty.").arg(name()));
        return false;
    }
    if (!core->isMaintenanceMode()) {
        setError(ErrorFailed, tr("Self Restart: Only valid within updater or package manager mode."));
        return false;
    }
    if (!arguments().isEmpty()) {
        setError(ErrorInvalidArguments, tr("Self Restart: Invalid arguments"));
        return false;
    }
    NyUpdater::ProcessRestarter::setRestartRequested(true);
    return NyUpdater::ProcessRestarter::isRestartRequested();
}

bool SelfRestartOperation::undoOperation()
{
    NyUpdater::ProcessRestarter::setRestartRequested(value(previousKey).toBool());
    return true;
}

bool SelfRestartOperation::checkOperation()
{
    return true;
}

} // namespace Ostra
