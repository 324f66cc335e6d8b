#include <formats/tools/offlineinstaller.h>

#include <formats/resources.h>
#include <formats/tools/dataarchives.h>
#include <formats/tools/metadatawriter.h>
#include <formats/tools/packageinfo.h>
#include <formats/tools/repositorypackages.h>
#include <formats/tools/writerhelpers.h>
#include <foundation/errors.h>
#include <foundation/fileutils.h>
#include <foundation/settings.h>
#include <foundation/temppaths.h>

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>

#include <sys/resource.h>

#include <memory>

namespace OstraTools {

namespace {

// Every resource written into the installer stays open until the collections
// are dropped, so large package sets need many file handles.
void raiseOpenFileLimit()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

void writeInternalConfig(const QString &path, bool offlineOnly, bool hybrid)
{
    Ostra::mkpath(QFileInfo(path).absolutePath());
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(QStringLiteral("offlineOnly"), offlineOnly);
    settings.setValue(QStringLiteral("hybridInstaller"), hybrid);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw Ostra::Error(QStringLiteral("Cannot write \"%1\".").arg(path));
}

} // namespace

QString validateInstallerCreationOptions(const InstallerCreationOptions &options,
                                         PackageSources sources)
{
    for (const QString &directory : options.packageDirectories) {
        if (!QFileInfo(directory).exists())
            return QStringLiteral("Error: Package directory %1 not found at the specified location.")
                .arg(QDir::toNativeSeparators(directory));
    }
    for (const QString &directory : options.repositoryDirectories) {
        if (!QFileInfo(directory).exists())
            return QStringLiteral("Error: Repository directory %1 not found. Only local filesystem "
                                  "repositories now supported.").arg(QDir::toNativeSeparators(directory));
    }
    if (!options.filteredPackages.isEmpty() && options.onlineOnly) {
        return QStringLiteral("Error: 'online-only' option cannot be used in conjunction with "
                              "the 'include' or 'exclude' option. An 'online-only' installer "
                              "will never contain any components apart from the root "
                              "component.");
    }
    if (!QFileInfo::exists(options.templateFile))
        return QStringLiteral("Error: Template not found at the specified location.");

    const QFileInfo config(options.configFile);
    const QString configPath = config.absoluteFilePath();
    if (!config.exists())
        return QStringLiteral("Error: Config file %1 not found at the specified location.")
            .arg(configPath);
    if (!config.isFile())
        return QStringLiteral("Error: Configuration %1 is not a file.").arg(configPath);
    if (!config.isReadable())
        return QStringLiteral("Error: Config file %1 is not readable.").arg(configPath);

    if (options.onlineOnly && options.offlineOnly)
        return QStringLiteral("You cannot use --online-only and --offline-only at the same time.");

    const bool writesNoInstaller = options.updateResourceOnly || options.createMaintenanceTool;
    if (options.target.isEmpty() && !writesNoInstaller)
        return QStringLiteral("Error: Target parameter missing.");
    if (sources == PackageSourcesRequired && options.packageDirectories.isEmpty()
        && options.repositoryDirectories.isEmpty() && !writesNoInstaller) {
        return QStringLiteral("Error: Both Package directory and Repository parameters missing.");
    }
    return QString();
}

int createOfflineInstaller(InstallerCreationOptions &options, QString &errorMessage,
                           PackageSources sources)
{
    raiseOpenFileLimit();

    errorMessage = validateInstallerCreationOptions(options, sources);
    if (!errorMessage.isEmpty())
        return 1;

    if (options.onlineOnly) {
        options.filteredPackages.append(QLatin1String(FakeOnlineOnlyComponentName));
        options.filterMode = IncludeListed;
    }
    qDebug() << "Parsed arguments, ok.";

    int result = 1;
    // The meta data, the repository and the compiled resources are made in
    // one folder of this run, which a later run removes should this one be
    // killed.
    std::unique_ptr<Ostra::RunDirectory> work;
    QString metaDirectory;
    QString repositoryDirectory;
    InstallerInput input;
    try {
        work = std::make_unique<Ostra::RunDirectory>(QStringLiteral("okt-offline-work-"));
        if (!work->isValid())
            throw Ostra::Error(work->errorString());
        metaDirectory = work->filePath(QStringLiteral("meta"));
        repositoryDirectory = work->filePath(QStringLiteral("repository"));
        Ostra::mkpath(metaDirectory);
        Ostra::mkpath(repositoryDirectory);

        const QString configDirectory = QFileInfo(options.configFile).absolutePath();
        const Ostra::Settings settings = Ostra::Settings::loadFromFile(
            options.configFile, configDirectory, Ostra::Settings::Strict);

        PackageInfoVector packages;
        QStringList unifiedArchives;
        if (!options.repositoryDirectories.isEmpty()) {
            packages = readRepositoryPackages(options.repositoryDirectories,
                                              options.filteredPackages, options.filterMode);
            unifiedArchives = unifiedMetaArchives(options.repositoryDirectories);
        }
        if (!options.packageDirectories.isEmpty()) {
            PackageInfoVector fromDirectories = readPackageDirectories(
                options.packageDirectories, options.filteredPackages, options.filterMode, {});
            requireUniquePackageNames(packages + fromDirectories);
            archiveComponentData(options.packageDirectories, repositoryDirectory, fromDirectories,
                                 options.archiveSuffix, options.compressionLevel);
            packages += fromDirectories;
        }

        copyMetaData(metaDirectory, repositoryDirectory, packages, settings.name(),
                     settings.version(), unifiedArchives);
        copyInstallerConfiguration(options, metaDirectory + QLatin1String("/installer-config"));

        options.offlineOnly = options.offlineOnly || settings.repositories().isEmpty();
        if (options.onlineOnly)
            options.offlineOnly = false;
        writeInternalConfig(metaDirectory + QLatin1String("/config/config-internal.ini"),
                            options.offlineOnly, options.hybrid);

        if (options.updateResourceOnly) {
            createUpdateResource(metaDirectory, QDir::current().absoluteFilePath(
                                                    QStringLiteral("update.rcc")));
            result = 0;
        } else {
            Ostra::ResourceBundle meta;
            meta.setName(Ostra::metaResourcesCollectionName());
            meta.appendResource(createUpdateResource(metaDirectory,
                                                     work->filePath(QStringLiteral("update.rcc"))));
            meta.appendResources(compileResourceFiles(options.resources));
            input.manager.insertCollection(meta);

            input.packages = packages;
            input.outputFile = options.createMaintenanceTool ? settings.maintenanceToolName()
                                                             : options.target;
            input.installerExePath = options.templateFile;
            qDebug() << "Creating the binary";
            result = writeInstallerBinary(input, options);
        }
    } catch (const Ostra::Error &error) {
        // The installer writer only renames a complete file into place, so
        // whatever is at the output path is an earlier, intact file: it stays.
        // The reason goes to the caller, which reports it with its context.
        errorMessage = error.message();
        result = 1;
    } catch (...) {
        errorMessage = QStringLiteral("Unknown exception caught");
        result = 1;
    }
    if (result != 0 && errorMessage.isEmpty())
        errorMessage = QStringLiteral("Cannot write the installer \"%1\".").arg(options.target);

    qDebug() << "Cleaning up...";
    const QList<QSharedPointer<Ostra::Resource>> compiled =
        input.manager.collectionByName(Ostra::metaResourcesCollectionName()).resources();
    input.manager.clear();
    for (const QSharedPointer<Ostra::Resource> &resource : compiled)
        QFile::remove(QString::fromUtf8(resource->name()));
    work.reset();
    return result;
}

} // namespace OstraTools
