/*
 * Prepares the process-wide state the framework relies on: built-in resources, the table of
 * operations, the downloader's redirect setting and the Qt message handler. The operations go into
 * the one shared factory instance, each class under a text name. The message handler is switched
 * last and the former one is handed back to the caller.
 */
#include "init.h"

#include <foundation/builtinresources.h>
#include <foundation/logmanager.h>
#include <operations/consumeoutputoperation.h>
#include <operations/copydirectoryoperation.h>
#include <operations/createdesktopentryoperation.h>
#include <operations/createlinkoperation.h>
#include <operations/createlocalrepositoryoperation.h>
#include <operations/createshortcutoperation.h>
#include <operations/elevatedexecuteoperation.h>
#include <operations/environmentvariableoperation.h>
#include <operations/extractarchiveoperation.h>
#include <operations/fakestopprocessforupdateoperation.h>
#include <operations/globalsettingsoperation.h>
#include <operations/installiconsoperation.h>
#include <operations/licenseoperation.h>
#include <operations/linereplaceoperation.h>
#include <operations/minimumprogressoperation.h>
#include <operations/qtpatchoperation.h>
#include <operations/registerfiletypeoperation.h>
#include <operations/replaceoperation.h>
#include <operations/selfrestartoperation.h>
#include <operations/settingsoperation.h>
#include <operations/simplemovefileoperation.h>
#include <operations/stopprocessforupdateoperation.h>
#include <operations/updateoperationfactory.h>
#include <repositories/filedownloaderfactory.h>

namespace Ostra {

// Everything set here is global rather than tied to an object, so the effects outlast the call.
// The caller can pass the result to qInstallMessageHandler() to bring the former handler back.
QtMessageHandler initFramework()
{
    registerBuiltinResources();

    // The basic file operations come with the factory itself; these are the
    // framework's own, in the order of the operation table.
    NyUpdater::UpdateOperationFactory &factory = NyUpdater::UpdateOperationFactory::instance();
    // Each line ties a name to the class that implements it. The name is given twice, here and
    // through setName() in the class's constructor, as with "InstallIcons"; change both together,
    // or an operation would report another name than the one it is registered under.
    factory.registerUpdateOperation<CreateShortcutOperation>(QStringLiteral("CreateShortcut"));
    factory.registerUpdateOperation<CreateDesktopEntryOperation>(QStringLiteral("CreateDesktopEntry"));
    factory.registerUpdateOperation<CreateLocalRepositoryOperation>(QStringLiteral("CreateLocalRepository"));
    factory.registerUpdateOperation<ExtractArchiveOperation>(QStringLiteral("Extract"));
    // The name need not follow the class: "GlobalConfig" stands for GlobalSettingsOperation, while
    // "Settings" further down is a separate operation.
    factory.registerUpdateOperation<GlobalSettingsOperation>(QStringLiteral("GlobalConfig"));
    factory.registerUpdateOperation<EnvironmentVariableOperation>(QStringLiteral("EnvironmentVariable"));
    factory.registerUpdateOperation<RegisterFileTypeOperation>(QStringLiteral("RegisterFileType"));
    factory.registerUpdateOperation<SelfRestartOperation>(QStringLiteral("SelfRestart"));
    factory.registerUpdateOperation<InstallIconsOperation>(QStringLiteral("InstallIcons"));
    // Registered as plain "Execute", although the class name also says elevated.
    factory.registerUpdateOperation<ElevatedExecuteOperation>(QStringLiteral("Execute"));
    // A separate class from the one behind "StopProcessForUpdate"; this one's perform just returns
    // true and its check happens on undo.
    factory.registerUpdateOperation<FakeStopProcessForUpdateOperation>(QStringLiteral("FakeStopProcessForUpdate"));
    factory.registerUpdateOperation<StopProcessForUpdateOperation>(QStringLiteral("StopProcessForUpdate"));
    factory.registerUpdateOperation<CreateLinkOperation>(QStringLiteral("CreateLink"));
    factory.registerUpdateOperation<SimpleMoveFileOperation>(QStringLiteral("SimpleMoveFile"));
    factory.registerUpdateOperation<CopyDirectoryOperation>(QStringLiteral("CopyDirectory"));
    factory.registerUpdateOperation<ReplaceOperation>(QStringLiteral("Replace"));
    factory.registerUpdateOperation<LineReplaceOperation>(QStringLiteral("LineReplace"));
    factory.registerUpdateOperation<MinimumProgressOperation>(QStringLiteral("MinimumProgress"));
    factory.registerUpdateOperation<LicenseOperation>(QStringLiteral("License"));
    factory.registerUpdateOperation<ConsumeOutputOperation>(QStringLiteral("ConsumeOutput"));
    factory.registerUpdateOperation<SettingsOperation>(QStringLiteral("Settings"));
    factory.registerUpdateOperation<QtPatchOperation>(QStringLiteral("QtPatch"));

    // A static setting, so it is made without a downloader object at hand.
    NyUpdater::FileDownloaderFactory::setFollowRedirects(true);

    // Messages logged by the steps above still reach the former handler; from here on they go to
    // logMessageHandler().
    return qInstallMessageHandler(logMessageHandler);
}

} // namespace Ostra
