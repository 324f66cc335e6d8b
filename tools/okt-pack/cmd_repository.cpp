// okt-pack repository: writes or updates a repository from package
// directories and earlier repositories.

#include "commands.h"

#include <formats/tools/inputchecks.h>
#include <formats/tools/metaarchives.h>
#include <formats/tools/metafiles.h>
#include <formats/tools/repositoryformat.h>
#include <formats/tools/repositorygen.h>
#include <formats/tools/writerhelpers.h>
#include <foundation/consoleutils.h>
#include <foundation/errors.h>
#include <foundation/fileutils.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtXml/QDomDocument>

#include <cstdio>

namespace {

// Builds a repository from package folders and earlier repositories, and puts it in place only
// once it is complete. parse() turns the command line into an Arguments value; the command
// function checks the inputs and the package selection, creates the output folder if needed and
// calls generateStaged(), which works in a temporary folder inside the output and moves the result
// over at the end. The output folder must therefore exist before staging starts, and a folder made
// by this run is kept only after success.
constexpr char Usage[] =
    "Usage: okt-pack repository [options] [--unified] [--update] OUTDIR\n"
    "       okt-pack repository --help";

void printHelp()
{
    printOut(QLatin1String(Usage));
    printOut(QString());
    printOut(QStringLiteral("Options:"));
    OstraTools::printRepositoryOptions();
    printOut(QStringLiteral("  --unified                 Write one meta archive for the whole repository"));
    printOut(QStringLiteral("                            instead of one per component."));
    printOut(QStringLiteral("  --update                  Update the repository in OUTDIR: take only packages"));
    printOut(QStringLiteral("                            that are newer than the ones it holds."));
    printOut(QStringLiteral("  --application NAME        The application whose installers and maintenance"));
    printOut(QStringLiteral("                            tools may use the repository: the <Name> of their"));
    printOut(QStringLiteral("                            config.xml (a comma list names several). Without it,"));
    printOut(QStringLiteral("                            a new repository serves any application and an"));
    printOut(QStringLiteral("                            existing one keeps what it names."));
}

// What parse() hands to the command function. When error is set, the other fields may be half
// filled and must not be used, except help, which is looked at first.
struct Arguments
{
    OstraTools::RepositorySources sources;
    // Names to take or to leave out, as mode says. With the defaults the list is empty and nothing
    // is named for exclusion.
    QStringList filter;
    OstraTools::PackageFilterMode mode = OstraTools::ExcludeListed;
    QStringList sha1Names;
    // Written into the index when not empty; a new index otherwise names
    // any application.
    QString application;
    bool unified = false;
    bool update = false;
    bool help = false;
    QString error;
};

// Reads the arguments from left to right and stops at the first error, so the message is about the
// leftmost mistake. It checks only the form of the command line; whether the folders exist is
// checked by the caller.
Arguments parse(const QStringList &arguments)
{
    Arguments parsed;
    bool filterGiven = false;
    QStringList positional;
    for (int i = 0; i < arguments.size() && parsed.error.isEmpty(); ++i) {
        const QString &argument = arguments.at(i);
        // Takes the next argument, whatever it looks like: "-p --update" makes "--update" the
        // package directory. The index is moved on by reference, so the loop does not see the
        // value again. At the end of the list it sets the error and returns an empty string, which
        // callers must cope with.
        auto value = [&]() -> QString {
            if (i + 1 >= arguments.size()) {
                parsed.error = QStringLiteral("Option %1 needs a value.").arg(argument);
                return QString();
            }
            return arguments.at(++i);
        };
        // Empty parts are skipped, so a stray comma adds no empty name, and a missing value gives
        // an empty list.
        auto list = [&]() {
            return value().split(Ostra::commaRegExp(), Qt::SkipEmptyParts);
        };
        // Help does not end the loop. "--help --bogus" records both and the caller prints the
        // help, while "--bogus --help" stops at the unknown option and is an error.
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            parsed.help = true;
        } else if (argument == QLatin1String("-p") || argument == QLatin1String("--packages")) {
            // An empty value adds nothing here. If no other input is given, the check after the
            // loop reports that a directory is needed.
            const QString directory = value();
            if (!directory.isEmpty())
                parsed.sources.packageDirectories.append(QFileInfo(directory).absoluteFilePath());
        } else if (argument == QLatin1String("--repository")) {
            const QString directory = value();
            if (!directory.isEmpty())
                parsed.sources.repositoryDirectories.append(QFileInfo(directory).absoluteFilePath());
        } else if (argument == QLatin1String("-e") || argument == QLatin1String("--exclude")
                   || argument == QLatin1String("-i") || argument == QLatin1String("--include")) {
            // There is one list and one mode, so a second filter option is refused even if it
            // repeats the first: "-i a -i b" fails, "-i a,b" works.
            if (filterGiven) {
                parsed.error = QStringLiteral("Give only one of --include and --exclude.");
                break;
            }
            filterGiven = true;
            parsed.filter = list();
            parsed.mode = argument == QLatin1String("-i") || argument == QLatin1String("--include")
                ? OstraTools::IncludeListed : OstraTools::ExcludeListed;
        } else if (argument == QLatin1String("-s") || argument == QLatin1String("--sha-update")) {
            // Unlike the filter, this option may be repeated, and its names add up.
            parsed.sha1Names += list();
        } else if (argument == QLatin1String("--unified")) {
            parsed.unified = true;
        } else if (argument == QLatin1String("--update")) {
            parsed.update = true;
        } else if (argument == QLatin1String("--application")) {
            // A name of blanks only counts as none. The test for an earlier error keeps the
            // message about a missing value from being replaced by this one.
            parsed.application = value().trimmed();
            if (parsed.error.isEmpty() && parsed.application.isEmpty())
                parsed.error = QStringLiteral("Option --application needs a name.");
        } else if (argument == QLatin1String("--ignore-translations")
                   || argument == QLatin1String("--ignore-invalid-packages")
                   || argument == QLatin1String("--ignore-invalid-repositories")) {
            // Read by the package readers and the metadata writer from the
            // process's arguments.
        } else if (argument.startsWith(QLatin1Char('-'))) {
            // This has to come after all known options. An output directory that begins with a
            // dash must be written with a path, such as ./-out.
            parsed.error = QStringLiteral("Unknown option %1.").arg(argument);
        } else {
            positional.append(argument);
        }
    }
    // Skipped after an error, so that the first message stands, and for a help request, which
    // needs no directories.
    if (parsed.error.isEmpty() && !parsed.help) {
        if (positional.size() != 1)
            parsed.error = QStringLiteral("Give exactly one output directory.");
        else if (parsed.sources.packageDirectories.isEmpty()
                 && parsed.sources.repositoryDirectories.isEmpty())
            parsed.error = QStringLiteral("Give at least one --packages or --repository directory.");
    }
    // Set only when a name was given; otherwise the field keeps the value it has by default.
    if (!parsed.application.isEmpty())
        parsed.sources.applicationName = parsed.application;
    // Made absolute like the inputs, because the caller compares these paths as text.
    if (positional.size() == 1)
        parsed.sources.outputDirectory = QFileInfo(positional.constFirst()).absoluteFilePath();
    return parsed;
}

// Sets the ApplicationName of the index at path. Throws Ostra::Error.
void renameApplication(const QString &path, const QString &application)
{
    QFile file(path);
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    // The two failures are told apart by message: it stays empty when the file cannot be opened,
    // and is filled together with line and column when the XML cannot be parsed.
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file, &message, &line, &column)) {
        throw Ostra::Error(QStringLiteral("Cannot read the repository index \"%1\": %2")
                               .arg(path, message.isEmpty() ? file.errorString()
                                                            : QStringLiteral("line %1, column %2: %3")
                                                                  .arg(line).arg(column).arg(message)));
    }
    // The document is in memory by now, and the same path is written again below, so the file is
    // closed first.
    file.close();
    QDomElement root = document.documentElement();
    QDomElement name = root.firstChildElement(QStringLiteral("ApplicationName"));
    // An index without the element gets one as the first child of the root. This also works for a
    // root without children, where the null reference node puts the new element first.
    if (name.isNull()) {
        name = document.createElement(QStringLiteral("ApplicationName"));
        root.insertBefore(name, root.firstChild());
    }
    // Removes every child, as the old name may be split over several nodes, and any left over
    // would be read together with the new text.
    while (name.hasChildNodes())
        name.removeChild(name.firstChild());
    name.appendChild(document.createTextNode(application));
    OstraTools::writeXmlFile(document, path);
}

// The repository is written into a staging repository inside the output
// folder (hidden, so the writers' listings pass it over, and on the same file
// system, so the final moves are renames). It starts with copies of the
// output's index and meta archives; only when everything has been written do
// its package folders replace the output's, and its index the old one. A run
// that fails leaves the output repository as it was.
int generateStaged(Arguments &parsed)
{
    const QString output = parsed.sources.outputDirectory;
    // The folder removes itself with its contents when this function ends, by return or by
    // exception. Its parent is not created for it, so the caller must have made the output folder.
    QTemporaryDir staging(output + QStringLiteral("/.okt-pack-XXXXXX"));
    if (!staging.isValid()) {
        throw Ostra::Error(QStringLiteral("Cannot create a temporary directory in \"%1\": %2")
                               .arg(output, staging.errorString()));
    }
    // The first folder becomes the new repository, the second is the work folder for the meta
    // data, and the third is handed to the final move for what it replaces. All three vanish with
    // the staging folder.
    const QString repository = staging.filePath(QStringLiteral("repository"));
    const QString meta = staging.filePath(QStringLiteral("meta"));
    const QString aside = staging.filePath(QStringLiteral("replaced"));
    for (const QString &folder : { repository, meta, aside })
        Ostra::mkpath(folder);

    // What the writers read of the output: its index, its unified archive
    // and the meta archives of its components.
    namespace RepositoryFormat = OstraTools::RepositoryFormat;
    QStringList seeds;
    QFile index(output + QLatin1Char('/') + RepositoryFormat::indexFileName());
    if (index.exists())
        seeds.append(RepositoryFormat::indexFileName());
    const QString unified = OstraTools::findUnifiedMetaArchive(output);
    if (!unified.isEmpty())
        seeds.append(unified);
    QDomDocument document;
    // An index that is missing or cannot be parsed is no error at this point; it just adds no
    // component archives to the copies.
    if (index.open(QIODevice::ReadOnly) && document.setContent(&index)) {
        const QDomElement root = document.documentElement();
        for (QDomElement update = root.firstChildElement(RepositoryFormat::packageTag());
             !update.isNull(); update = update.nextSiblingElement(RepositoryFormat::packageTag())) {
            const QString name = update.firstChildElement(QStringLiteral("Name")).text();
            const QString archive = RepositoryFormat::componentMetaArchiveName(
                update.firstChildElement(QStringLiteral("Version")).text());
            const QString seed = name + QLatin1Char('/') + archive;
            // Name and version are text from the index and become parts of a path, so each must be
            // a single path component; a name like "a/b" is passed over. The file test leaves out
            // components that have no meta archive of their own.
            if (OstraTools::isSinglePathComponent(name)
                && OstraTools::isSinglePathComponent(archive)
                && QFileInfo(output + QLatin1Char('/') + seed).isFile()) {
                seeds.append(seed);
            }
        }
    }
    for (const QString &seed : std::as_const(seeds)) {
        QFile file(output + QLatin1Char('/') + seed);
        const QString copy = repository + QLatin1Char('/') + seed;
        // QFile::copy() does not create folders, and a component's archive lies in a folder named
        // after the component.
        Ostra::mkpath(QFileInfo(copy).absolutePath());
        if (!file.copy(copy)) {
            throw Ostra::Error(QStringLiteral("Cannot copy file \"%1\" to \"%2\": %3")
                                   .arg(file.fileName(), copy, file.errorString()));
        }
    }

    // An application named on the command line replaces the one that the
    // existing index names.
    if (!parsed.application.isEmpty() && seeds.contains(RepositoryFormat::indexFileName()))
        renameApplication(repository + QLatin1Char('/') + RepositoryFormat::indexFileName(),
                          parsed.application);

    // From here on the writers get the staged repository as their output, while parsed keeps the
    // real one for the final move.
    OstraTools::RepositorySources sources = parsed.sources;
    sources.outputDirectory = repository;
    OstraTools::PackageInfoVector packages = OstraTools::gatherPackages(
        sources, parsed.filter, parsed.mode, parsed.update, parsed.sha1Names);
    // Exactly one of the two flags is true, so the run writes either one meta archive per
    // component or a single one for the whole repository.
    OstraTools::generateRepository(sources, packages, meta, !parsed.unified, parsed.unified,
                                   QStringLiteral("7z"), OstraTools::Normal);
    // The folders of the packages written replace the old ones; others (meta
    // folders taken from unified archives of the inputs) merge as usual.
    QStringList written;
    for (const OstraTools::PackageInfo &info : std::as_const(packages))
        written.append(info.name);
    // Must run while staging is alive, as both the new files and the folder for the replaced ones
    // lie in it. Every earlier step here writes to the staging folder only.
    OstraTools::moveIntoRepository(repository, output, written, aside);
    return int(packages.size());
}

} // namespace

int runRepositoryCommand(const QStringList &arguments)
{
    Arguments parsed = parse(arguments);
    if (parsed.help) {
        printHelp();
        return 0;
    }
    if (!parsed.error.isEmpty()) {
        printError(QStringLiteral("okt-pack repository: %1").arg(parsed.error));
        printError(QLatin1String(Usage));
        return 2;
    }

    const QString output = parsed.sources.outputDirectory;
    const QStringList inputs = parsed.sources.packageDirectories
        + parsed.sources.repositoryDirectories;
    // All inputs are checked before anything is created. A folder given both as package and as
    // repository directory is called a package directory in the message.
    for (const QString &input : inputs) {
        // A folder that is not there would add no package without a word.
        const QFileInfo info(input);
        if (!info.isDir()) {
            printError(QStringLiteral("okt-pack repository: the %1 directory \"%2\" %3.")
                           .arg(parsed.sources.packageDirectories.contains(input)
                                    ? QStringLiteral("package") : QStringLiteral("repository"),
                                input,
                                info.exists() ? QStringLiteral("is not a directory")
                                              : QStringLiteral("does not exist")));
            return 1;
        }
    }
    for (const QString &input : inputs) {
        // Generating into an input would overwrite the packages being read.
        const QString cleanInput = QDir::cleanPath(input);
        // The added slash limits the match to whole folder names: for the input /data/in, the
        // output /data/in/out is refused, but /data/in2 is accepted.
        if (output == cleanInput || output.startsWith(cleanInput + QLatin1Char('/'))) {
            printError(QStringLiteral("okt-pack repository: the output directory \"%1\" lies "
                                      "inside the input directory \"%2\".").arg(output, input));
            return 1;
        }
    }

    try {
        // Runs before the output folder is made, so a selection that is refused leaves nothing
        // behind. The filter it returns replaces the one from the command line; warnings are
        // printed but do not stop the run.
        const OstraTools::PackageSelection selection = OstraTools::checkPackageSelection(
            parsed.sources.packageDirectories, parsed.sources.repositoryDirectories, parsed.filter,
            parsed.mode == OstraTools::IncludeListed);
        parsed.filter = selection.filter;
        for (const QString &warning : selection.warnings)
            printError(QStringLiteral("okt-pack repository: %1").arg(warning));
        // Declared outside generateStaged() so that it outlives the staging folder. If that call
        // throws, the staging folder is removed first, and a newly made output folder is then
        // empty and can be removed too.
        OutputFolder folder(output);
        const int written = generateStaged(parsed);
        folder.keep();
        // The path is filled in last, so a percent sign in it cannot be taken for a place to fill.
        // The count may be 0, for instance when --update finds nothing newer.
        printOut(QStringLiteral("Wrote %1 package(s) to %2").arg(written).arg(output));
    } catch (const Ostra::Error &error) {
        printError(QStringLiteral("okt-pack repository: %1").arg(error.message()));
        return 1;
    }
    return 0;
}
