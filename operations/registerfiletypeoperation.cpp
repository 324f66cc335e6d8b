#include "registerfiletypeoperation.h"

namespace Ostra {

RegisterFileTypeOperation::RegisterFileTypeOperation(PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("RegisterFileType"));
}

void RegisterFileTypeOperation::backup()
{
}

bool RegisterFileTypeOperation::performOperation()
{
    setError(ErrorFailed, tr("Registering file types is only supported on Windows."));
    return false;
}

bool RegisterFileTypeOperation::undoOperation()
{
    setError(ErrorFailed, tr("Registering file types is only supported on Windows."));
    return false;
}

bool RegisterFileTypeOperation::checkOperation()
{
    return true;
}

} // namespace Ostra
