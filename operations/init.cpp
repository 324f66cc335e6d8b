#include "init.h"

#include <foundation/builtinresources.h>
#include <foundation/logmanager.h>
#include <operations/copydirectoryoperation.h>
#include <operations/createlocalrepositoryoperation.h>
#include <operations/extractarchiveoperation.h>
#include <operations/simplemovefileoperation.h>
#include <operations/updateoperationfactory.h>
#include <repositories/filedownloaderfactory.h>

namespace Ostra {

QtMessageHandler initFramework()
{
    registerBuiltinResources();

    // The basic file operations come with the factory itself; these are the
    // framework's own, in the order of the operation table.
    NyUpdater::UpdateOperationFactory &factory = NyUpdater::UpdateOperationFactory::instance();
    factory.registerUpdateOperation<CreateLocalRepositoryOperation>(QStringLiteral("CreateLocalRepository"));
    factory.registerUpdateOperation<ExtractArchiveOperation>(QStringLiteral("Extract"));
    factory.registerUpdateOperation<SimpleMoveFileOperation>(QStringLiteral("SimpleMoveFile"));
    factory.registerUpdateOperation<CopyDirectoryOperation>(QStringLiteral("CopyDirectory"));

    NyUpdater::FileDownloaderFactory::setFollowRedirects(true);

    return qInstallMessageHandler(logMessageHandler);
}

} // namespace Ostra
