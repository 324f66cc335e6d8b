// okt-pack installer: writes an installer (or a bare maintenance tool) from
// a base executable, an installer configuration and package directories.

#include "commands.h"

#include <formats/tools/binaryformat.h>
#include <formats/tools/inputchecks.h>
#include <formats/tools/offlineinstaller.h>
#include <formats/tools/packageinfo.h>
#include <foundation/consoleutils.h>
#include <foundation/errors.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <memory>

namespace {

constexpr char Usage[] =
    "Usage: okt-pack installer --config FILE --template BASE [--packages DIR]...\n"
    "           [--include a,b | --exclude a,b] [--online-only | --offline-only]\n"
    "           [--maintenance-tool] OUTPUT\n"
    "       With --packages or --repository the installer carries those packages;\n"
    "       it still reads the online repositories of config.xml (and installs a\n"
    "       newer version from them) unless --offline-only is given. --offline-only\n"
    "       drops them from the installer and its maintenance tool; with --hybrid\n"
    "       the maintenance tool keeps them. --online-only carries no packages.\n"
    "       Further options:\n"
    "           [--repository DIR]... [--hybrid] [--resources QRC]...\n"
    "           [--update-resource-only]  (writes update.rcc, no OUTPUT)";

// Whether the run names packages or repositories to carry (or only writes
// update.rcc): then the creation checks the options itself, a package source
// included. Every other installer carries its configuration alone.
bool namesPackageSources(const OstraTools::InstallerCreationOptions &options)
{
    // A maintenance tool is excluded even if packages are named, so parse() applies its own checks
    // to it. Both callers ask before the options are altered and so get the same answer.
    return !options.createMaintenanceTool
        && (!options.packageDirectories.isEmpty() || !options.repositoryDirectories.isEmpty()
            || options.updateResourceOnly);
}

// The options are usable only while error is empty; after an error they may be filled in part.
struct ParsedArguments
{
    OstraTools::InstallerCreationOptions options;
    // Kept apart from the list because a filter option with an empty value leaves the list empty
    // although it was given.
    bool filterGiven = false;
    QString error;
};

// Reads the words from left to right and stops at the first error, then checks whether the options
// fit together. Whether files exist is left to runInstallerCommand().
ParsedArguments parse(const QStringList &arguments)
{
    ParsedArguments parsed;
    OstraTools::InstallerCreationOptions &options = parsed.options;
    QStringList positional;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // Takes the next word as the option's value and moves i onto it, so the loop does not read
        // it again: for "--config c.xml out", i goes from 0 to 1 and the loop goes on at 2. With
        // no word left it sets the error and leaves the target as it was.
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
            // The text stays empty when the value is missing, so nothing is appended and the test
            // at the end of the loop reports the error.
            if (!text.isEmpty())
                options.packageDirectories.append(QFileInfo(text).absoluteFilePath());
        } else if (argument == QLatin1String("--include")
                   || argument == QLatin1String("--exclude")) {
            // There is one list and one mode, so a second filter is refused, be it the other
            // option or the same one again.
            if (parsed.filterGiven) {
                parsed.error = QStringLiteral("Give only one of --include and --exclude.");
                return parsed;
            }
            parsed.filterGiven = true;
            value(&text);
            // Empty parts are dropped, so "a,,b" gives two names.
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
            // Reached only when no known option matched. An output file whose name starts with a
            // dash has to be written with a path, such as "./-name".
            parsed.error = QStringLiteral("Unknown option %1.").arg(argument);
        } else {
            positional.append(argument);
        }
        // Leaving at the first error keeps a later one from replacing its text.
        if (!parsed.error.isEmpty())
            return parsed;
    }

    // Three kinds of run part here. With package sources, a missing output, template or
    // configuration is left to the library. A maintenance tool needs an output and a template but
    // may go without a configuration. A plain installer needs template and configuration here,
    // while a missing output goes on to the library's check.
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

// Installers carry no debug information: the writers start from a copy of
// the base without it, made in directory. The base itself keeps it for the
// developers (gdb --symbols=BASE). Without objcopy the base is used as it
// is, with a warning. Throws Ostra::Error when objcopy fails.
QString withoutDebugInformation(const QString &base, const QString &directory)
{
    const QString objcopy = QStandardPaths::findExecutable(QStringLiteral("objcopy"));
    // A missing tool is no error: the caller gets the base path back and goes on with the
    // unstripped file.
    if (objcopy.isEmpty()) {
        printError(QStringLiteral("okt-pack installer: warning: objcopy (Debian package binutils) "
                                  "is not installed; the output keeps the debug information of "
                                  "\"%1\".").arg(base));
        return base;
    }
    // The copy keeps the file name of the base, so the directory has to be another one than that
    // of the base. The caller passes a fresh temporary directory.
    const QString copy = directory + QLatin1Char('/') + QFileInfo(base).fileName();
    QProcess process;
    // Error messages of objcopy come on its standard error; merging the channels lets readAll()
    // below pick them up.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(objcopy, { QStringLiteral("--strip-debug"), base, copy });
    // waitForFinished() returns false both when the program could not start and when it runs
    // longer than 120 seconds. A crash or a non-zero exit code is caught by the two other tests.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        // A process that did not start has printed nothing, so the text then comes from QProcess
        // itself.
        const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
        throw Ostra::Error(QStringLiteral("Cannot remove the debug information from a copy of "
                                          "\"%1\": %2").arg(base, output.isEmpty()
                                                                        ? process.errorString()
                                                                        : output));
    }
    return copy;
}

// The checks of what the author gave, after the library's own checks of the
// options: the template is an installer base and every file that the
// configuration names is there. Warnings go to standard error; throws
// Ostra::Error.
void checkInputs(const OstraTools::InstallerCreationOptions &options)
{
    OstraTools::requireInstallerBase(options.templateFile);
    // A maintenance tool may come without a configuration; then the template is all there is to
    // check.
    if (options.configFile.isEmpty())
        return;
    // Filled by reference during the check, so the warnings gathered before an exception are still
    // here in the catch block. They are printed ahead of the error that the caller reports.
    QStringList warnings;
    const auto printWarnings = [&warnings]() {
        for (const QString &warning : std::as_const(warnings))
            printError(warning);
    };
    try {
        OstraTools::checkInstallerConfiguration(options.configFile, warnings);
    } catch (const Ostra::Error &) {
        printWarnings();
        throw;
    }
    printWarnings();
}

} // namespace

// The command goes from cheap to costly steps: parse the words, validate the options, check the
// inputs and the package selection, strip a copy of the base, and only then write the output. A
// wrong command line returns 2 with the usage text, other failures return 1.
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
    // A copy, because the filter and the template path are replaced below.
    OstraTools::InstallerCreationOptions options = parsed.options;
    // Decided once, from the options as they were given. The validation, the creation and the
    // closing note have to work with the same value.
    const OstraTools::PackageSources sources = namesPackageSources(options)
        ? OstraTools::PackageSourcesRequired : OstraTools::PackageSourcesOptional;
    // The directory and the stripped base in it are removed when this object goes. It is declared
    // outside the try block so that the copy still exists while the output is written.
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/okt-pack-base-XXXXXX"));
    try {
        // The library's option check is for installers only. A maintenance tool skips it, so the
        // existence of its template is tested separately in the other branch.
        if (!options.createMaintenanceTool) {
            const QString invalid = OstraTools::validateInstallerCreationOptions(options, sources);
            if (!invalid.isEmpty()) {
                printError(QStringLiteral("okt-pack installer: %1").arg(invalid));
                return 1;
            }
        } else if (!QFileInfo::exists(options.templateFile)) {
            printError(QStringLiteral("okt-pack installer: Error: Template not found at the "
                                      "specified location."));
            return 1;
        }
        checkInputs(options);
        // A filter can be checked only against given packages. The checked filter replaces the one
        // from the command line, and the creation below works with it.
        if (!options.packageDirectories.isEmpty() || !options.repositoryDirectories.isEmpty()) {
            const OstraTools::PackageSelection selection = OstraTools::checkPackageSelection(
                options.packageDirectories, options.repositoryDirectories, options.filteredPackages,
                options.filterMode == OstraTools::IncludeListed);
            options.filteredPackages = selection.filter;
            for (const QString &warning : selection.warnings)
                printError(QStringLiteral("okt-pack installer: %1").arg(warning));
        }
        // Thrown instead of printed, so the catch block below handles it like the other failures.
        if (!work.isValid()) {
            throw Ostra::Error(QStringLiteral("Cannot create a temporary directory: %1")
                                   .arg(work.errorString()));
        }
        // From here on the template path names the stripped copy in the work directory. A run that
        // writes only update.rcc needs no executable and skips the step.
        if (!options.updateResourceOnly)
            options.templateFile = withoutDebugInformation(options.templateFile, work.path());
    } catch (const Ostra::Error &error) {
        printError(QStringLiteral("okt-pack installer: %1").arg(error.message()));
        return 1;
    }

    if (options.createMaintenanceTool) {
        OstraTools::InstallerInput input;
        input.outputFile = options.target;
        input.installerExePath = options.templateFile;
        try {
            // keep() is called only after the writer has succeeded. A non-zero result or an
            // exception destroys the object without that call.
            OutputFolder folder(QFileInfo(options.target).absolutePath());
            if (OstraTools::writeInstallerBinary(input, options) != 0)
                return 1;
            folder.keep();
        } catch (const Ostra::Error &error) {
            printError(QStringLiteral("okt-pack installer: %1").arg(error.message()));
            return 1;
        }
        printOut(QStringLiteral("Wrote %1").arg(options.target));
        return 0;
    }

    // Every installer is written the same way, with or without packages: the
    // configuration read strictly, the same meta resource and index.
    std::unique_ptr<OutputFolder> folder;
    // Stays null for a run that writes only update.rcc, since that has no output file; this is why
    // it is tested before keep() below.
    try {
        if (!options.updateResourceOnly)
            folder = std::make_unique<OutputFolder>(QFileInfo(options.target).absolutePath());
    } catch (const Ostra::Error &error) {
        printError(QStringLiteral("okt-pack installer: %1").arg(error.message()));
        return 1;
    }
    QString message;
    // A non-zero result means failure, and the message may be empty then, so it is printed only if
    // there is one.
    if (OstraTools::createOfflineInstaller(options, message, sources) != 0) {
        if (!message.isEmpty())
            printError(QStringLiteral("okt-pack installer: %1").arg(message));
        return 1;
    }
    if (folder)
        folder->keep();
    // The creation cleared offlineOnly when config.xml names repositories.
    if (sources == OstraTools::PackageSourcesRequired && !options.onlineOnly
        && !options.offlineOnly && !options.updateResourceOnly) {
        // Installers that carry their configuration alone do not get this note, because their
        // sources are optional and the first condition fails.
        printOut(QStringLiteral("okt-pack installer: note: the installer carries packages and also "
                                "reads the online repositories of config.xml; give --offline-only "
                                "to install from its packages alone."));
    }
    // A run for update.rcc has no target to name, so it gets a fixed text.
    printOut(options.updateResourceOnly ? QStringLiteral("Wrote update.rcc")
                                        : QStringLiteral("Wrote %1").arg(options.target));
    return 0;
}
