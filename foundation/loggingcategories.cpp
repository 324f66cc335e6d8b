/*
 * Defines the framework's logging categories and, separately, the list of names for the help text;
 * a new category shows up there only when it is entered in both places.
 */
#include <foundation/loggingcategories.h>

namespace Ostra {

Q_LOGGING_CATEGORY(lcInstallerInstallLog, "okt.installer.installlog")
Q_LOGGING_CATEGORY(lcServer, "okt.server")
Q_LOGGING_CATEGORY(lcProgressIndicator, "okt.progress.indicator")
Q_LOGGING_CATEGORY(lcDeveloperBuild, "okt.developer.build")

QStringList loggingCategories()
{
    static const QStringList names = {
        QStringLiteral("okt.installer.installlog"),
        QStringLiteral("okt.server"),
        QStringLiteral("okt.developer.build"),
        QStringLiteral("js")
    };
    return names;
}

} // namespace Ostra
