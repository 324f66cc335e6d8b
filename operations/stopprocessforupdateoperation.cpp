#include "stopprocessforupdateoperation.h"

#include <core/packagemanagercore.h>

namespace Ostra {

StopProcessForUpdateOperation::StopProcessForUpdateOperation(PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("StopProcessForUpdate"));
}

void StopProcessForUpdateOperation::backup()
{
}

bool StopProcessForUpdateOperation::performOperation()
{
    setError(ErrorNone);
    if (!checkArgumentCount(1, 1, tr("<comma separated list of executable paths>")))
        return false;

    PackageManagerCore *const core = packageManager();
    if (!core) {
        setError(ErrorFailed, tr("Cannot get package manager core."));
        return false;
    }

    const QStringList paths = performArguments().first().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &path : paths) {
        if (!core->killProcess(path, 5000)) {
            setError(ErrorFailed, tr("Could not terminate process \"%1\"").arg(path));
            return false;
        }
    }
    return true;
}

bool StopProcessForUpdateOperation::undoOperation()
{
    return performOperation();
}

bool StopProcessForUpdateOperation::checkOperation()
{
    return true;
}

} // namespace Ostra
