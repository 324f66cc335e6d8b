#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>

// Execution of operations for the runs: owned operations, their wiring to
// the progress coordinator and the unpack phase.

namespace Ostra {

NyUpdater::UpdateOperation *PackageManagerCorePrivate::createOwnedOperation(const QString &)
{
    return nullptr;
}

NyUpdater::UpdateOperation *PackageManagerCorePrivate::takeOwnedOperation(NyUpdater::UpdateOperation *operation)
{
    return m_ownedOperations.removeOne(operation) ? operation : nullptr;
}

void PackageManagerCorePrivate::addPerformedOperation(NyUpdater::UpdateOperation *operation)
{
    m_performedOperationsCurrentRun.append(operation);
}

void PackageManagerCorePrivate::connectOperationToCore(NyUpdater::UpdateOperation *, double)
{
}

void PackageManagerCorePrivate::connectOperationScriptRequest(NyUpdater::UpdateOperation *)
{
}

void PackageManagerCorePrivate::handleMethodInvocationRequest(const QString &)
{
}

int PackageManagerCorePrivate::countProgressOperations(const QList<NyUpdater::UpdateOperation *> &)
{
    return 0;
}

int PackageManagerCorePrivate::countProgressOperations(const QList<Component *> &)
{
    return 0;
}

void PackageManagerCorePrivate::unpackComponentArchives(const QList<Component *> &, double)
{
}

} // namespace Ostra
