// okt-pack installer: writes an installer (or a bare maintenance tool) from
// a base executable, an installer configuration and package directories.

#include "commands.h"

#include <formats/tools/binaryformat.h>
#include <formats/tools/offlineinstaller.h>
#include <formats/tools/packageinfo.h>
#include <foundation/consoleutils.h>
#include <foundation/errors.h>

#include <QtCore/QFileInfo>

namespace {

constexpr char Usage[] =
    "Usage: okt-pack installer --config FILE --template BASE [--packages DIR]...\n"
    "           [--include a,b | --exclude a,b] [--online-only | --offline-only]\n"
    "           [--maintenance-tool] OUTPUT\n"
    "       With --packages or --repository the installer carries those packages\n"
    "       (offline), or none with --online-only; --hybrid keeps the online\n"
    "       repositories of an offline installer. Further options:\n"
    "           [--repository DIR]... [--hybrid] [--resources QRC]...\n"
    "           [--update-resource-only]  (writes update.rcc, no OUTPUT)";

// Whether the run names packages or repositories to carry (or only writes
// update.rcc): then the creation checks the options itself, a package source
// included. Every other installer carries its configuration alone.
bool namesPackageSources(const OstraTools::InstallerCreationOptions &options)
{
    return !options.createMaintenanceTool
        && (!options.packageDirectories.isEmpty() || !options.repositoryDirectories.isEmpty()
            || options.updateResourceOnly);
}

struct ParsedArguments
{
    OstraTools::InstallerCreationOptions options;
    bool filterGiven = false;
    QString error;
};

ParsedArguments parse(const QStringList &arguments)
{
    ParsedArguments parsed;
    OstraTools::InstallerCreationOptions &options = parsed.options;
    QStringList positional;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        auto value = [&](QString *target) {
            if (i + 1 >= arguments.size()) {
                parsed.error = QStringLiteral("Option %1 needs a value.").arg(argument);
                return;
            }
            *target = arguments.at(++i);
        };
        QString text;
        if (argument == QLatin1String("--config")) {
            value(&options.configFile);
        } else if (argument == QLatin1String("--template")) {
            value(&options.templateFile);
        } else if (argument == QLatin1String("--packages")) {
            value(&text);
            if (!text.isEmpty())
                options.packageDirectories.append(QFileInfo(text).absoluteFilePath());
        } else if (argument == QLatin1String("--include")
                   || argument == QLatin1String("--exclude")) {
            if (parsed.filterGiven) {
                parsed.error = QStringLiteral("Give only one of --include and --exclude.");
                return parsed;
            }
            parsed.filterGiven = true;
            value(&text);
            options.filteredPackages = text.split(Ostra::commaRegExp(), Qt::SkipEmptyParts);
            options.filterMode = argument == QLatin1String("--include")
                                     ? OstraTools::IncludeListed
                                     : OstraTools::ExcludeListed;
        } else if (argument == QLatin1String("--online-only")) {
            options.onlineOnly = true;
        } else if (argument == QLatin1String("--offline-only")) {
            options.offlineOnly = true;
        } else if (argument == QLatin1String("--maintenance-tool")) {
            options.createMaintenanceTool = true;
        } else if (argument == QLatin1String("--repository")) {
            value(&text);
            if (!text.isEmpty())
                options.repositoryDirectories.append(QFileInfo(text).absoluteFilePath());
        } else if (argument == QLatin1String("--hybrid")) {
            options.hybrid = true;
        } else if (argument == QLatin1String("--resources")) {
            value(&text);
            if (!text.isEmpty())
                options.resources.append(QFileInfo(text).absoluteFilePath());
        } else if (argument == QLatin1String("--update-resource-only")) {
            options.updateResourceOnly = true;
        } else if (argument.startsWith(QLatin1Char('-'))) {
            parsed.error = QStringLiteral("Unknown option %1.").arg(argument);
        } else {
            positional.append(argument);
        }
        if (!parsed.error.isEmpty())
            return parsed;
    }

    if (namesPackageSources(options)) {
        // The offline-installer creation checks the options itself, in its
        // own order; only the syntax is checked here.
        if (positional.size() > 1)
            parsed.error = QStringLiteral("Give at most one output file.");
    } else if (positional.size() > 1 || (positional.isEmpty() && options.createMaintenanceTool))
        parsed.error = QStringLiteral("Give exactly one output file.");
    else if (options.templateFile.isEmpty())
        parsed.error = QStringLiteral("The base executable (--template) is missing.");
    else if (options.configFile.isEmpty() && !options.createMaintenanceTool)
        parsed.error = QStringLiteral("The installer configuration (--config) is missing.");
    if (!positional.isEmpty())
        options.target = positional.constFirst();
    return parsed;
}

} // namespace

int runInstallerCommand(const QStringList &arguments)
{
    if (isHelpRequest(arguments)) {
        printOut(QLatin1String(Usage));
        return 0;
    }
    const ParsedArguments parsed = parse(arguments);
    if (!parsed.error.isEmpty()) {
        printError(QStringLiteral("okt-pack installer: %1").arg(parsed.error));
        printError(QLatin1String(Usage));
        return 2;
    }
    const OstraTools::InstallerCreationOptions &options = parsed.options;
    if (options.createMaintenanceTool) {
        OstraTools::InstallerInput input;
        input.outputFile = options.target;
        input.installerExePath = options.templateFile;
        try {
            if (OstraTools::writeInstallerBinary(input, options) != 0)
                return 1;
        } catch (const Ostra::Error &error) {
            printError(QStringLiteral("okt-pack installer: %1").arg(error.message()));
            return 1;
        }
        printOut(QStringLiteral("Wrote %1").arg(options.target));
        return 0;
    }

    // Every installer is written the same way, with or without packages: the
    // configuration read strictly, the same meta resource and index.
    OstraTools::InstallerCreationOptions creation = options;
    QString message;
    const OstraTools::PackageSources sources = namesPackageSources(options)
        ? OstraTools::PackageSourcesRequired : OstraTools::PackageSourcesOptional;
    if (OstraTools::createOfflineInstaller(creation, message, sources) != 0) {
        if (!message.isEmpty())
            printError(QStringLiteral("okt-pack installer: %1").arg(message));
        return 1;
    }
    printOut(options.updateResourceOnly ? QStringLiteral("Wrote update.rcc")
                                        : QStringLiteral("Wrote %1").arg(options.target));
    return 0;
}
