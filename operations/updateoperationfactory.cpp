#include "updateoperationfactory.h"

#include <operations/directoryoperations.h>
#include <operations/fileoperations.h>
#include <operations/textfileoperations.h>

namespace NyUpdater {

UpdateOperationFactory &UpdateOperationFactory::instance()
{
    static UpdateOperationFactory factory;
    return factory;
}

UpdateOperationFactory::UpdateOperationFactory()
{
    registerUpdateOperation<CopyOperation>(QStringLiteral("Copy"));
    registerUpdateOperation<MoveOperation>(QStringLiteral("Move"));
    registerUpdateOperation<DeleteOperation>(QStringLiteral("Delete"));
    registerUpdateOperation<MkdirOperation>(QStringLiteral("Mkdir"));
    registerUpdateOperation<RmdirOperation>(QStringLiteral("Rmdir"));
    registerUpdateOperation<AppendFileOperation>(QStringLiteral("AppendFile"));
    registerUpdateOperation<PrependFileOperation>(QStringLiteral("PrependFile"));
}

} // namespace NyUpdater
