#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>

#include <components/component.h>
#include <core/progresscoordinator.h>
#include <formats/binarycontent.h>
#include <formats/fileio.h>
#include <formats/tools/offlineinstaller.h>
#include <foundation/configfilecopy.h>
#include <foundation/errors.h>
#include <foundation/fileutils.h>
#include <foundation/loggingcategories.h>
#include <foundation/messageboxhandler.h>
#include <foundation/temppaths.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryFile>

// Generation of an offline installer from the selected components.

namespace Ostra {

namespace {

const QFileDevice::Permissions DirectoryPermissions = QFileDevice::Permissions::fromInt(ExecutableFile);

QString coreTr(const char *text)
{
    return QCoreApplication::translate("Ostra::PackageManagerCorePrivate", text);
}

void copyFileOrThrow(const QString &source, const QString &target)
{
    QFile::remove(target);
    QFile file(source);
    if (!file.copy(target)) {
        throw Error(coreTr("Cannot copy file \"%1\" to \"%2\": %3").arg(source, target, file.errorString()));
    }
}

// Copies a downloaded archive out of its installer:// registration and
// writes the checksum file beside it.
void stageArchive(const QString &source, const QString &target)
{
    QFile in(source);
    QFile out(target);
    openDeviceForReading(&in);
    openDeviceForWriting(&out);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 read = in.read(buffer.data(), buffer.size());
        if (read < 0)
            throw Error(coreTr("Cannot read file \"%1\": %2").arg(source, in.errorString()));
        if (read == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), read));
        writeExactly(&out, buffer.constData(), read);
    }
    out.close();
    QFile checksum(target + QLatin1String(".sha1"));
    openDeviceForWriting(&checksum);
    writeRawBytes(&checksum, hash.result().toHex());
}

// The installer writer reads repository folders: one per metadata folder of
// the included components, holding its Updates.xml, the components' meta
// files and their downloaded archives.
QStringList stageRepositories(const QList<Component *> &components, const QString &directory)
{
    QStringList repositories;
    QHash<QString, QString> stagedByMetadata;
    for (Component *component : components) {
        const QString metadata = component->localMetadataPath();
        if (metadata.isEmpty()) {
            throw Error(coreTr("The metadata of component \"%1\" is not available.").arg(component->name()));
        }
        QString staged = stagedByMetadata.value(metadata);
        if (staged.isEmpty()) {
            staged = QStringLiteral("%1/repository-%2").arg(directory).arg(repositories.size());
            mkpath(staged);
            copyFileOrThrow(metadata + QLatin1String("/Updates.xml"), staged + QLatin1String("/Updates.xml"));
            stagedByMetadata.insert(metadata, staged);
            repositories.append(staged);
        }
        const QString componentDir = staged + QLatin1Char('/') + component->name();
        mkpath(componentDir);
        const QFileInfoList files = QDir(metadata + QLatin1Char('/') + component->name())
                                        .entryInfoList(QDir::Files | QDir::NoSymLinks);
        for (const QFileInfo &file : files)
            copyFileOrThrow(file.absoluteFilePath(), componentDir + QLatin1Char('/') + file.fileName());
        const QStringList archives = component->downloadableArchives();
        for (const QString &archive : archives) {
            stageArchive(QStringLiteral("installer://%1/%2").arg(component->name(), archive),
                         componentDir + QLatin1Char('/') + archive);
        }
    }
    return repositories;
}

} // namespace

bool PackageManagerCore::runOfflineGenerator()
{
    ProgressCoordinator::instance()->reset();
    return d->runOfflineGeneration();
}

bool PackageManagerCorePrivate::runOfflineGeneration()
{
    ProgressCoordinator *coordinator = ProgressCoordinator::instance();
    const QString output = m_core->offlineBinaryName();
    // Everything this run makes on its way lies in a folder of its own, which
    // a later run removes should this one be killed; only the finished
    // installer comes beside the output.
    const RunDirectory work(QStringLiteral("okt-offline-"));
    const QString temporaryDirectory = work.path();
    const QString baseExecutable = work.filePath(QStringLiteral("base"));
    const QString configFile = work.filePath(QStringLiteral("config.xml"));
    bool gainedAdminRights = false;

    try {
        setStatus(PackageManagerCore::Running);
        emit offlineGenerationStarted();
        if (!work.isValid())
            throw Error(work.errorString());
        m_needToWriteMaintenanceTool = false;
        coordinator->addReservePercentagePoints(1);

        const QString target = targetDir().replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (target.isEmpty())
            throw Error(tr("Variable 'TargetDir' not set."));
        if (!QFileInfo::exists(target)) {
            if (!QDir().mkpath(target)) {
                m_core->gainAdminRights();
                gainedAdminRights = true;
                if (!QDir().mkpath(target))
                    throw Error(tr("Cannot create target directory for installer."));
            }
            // Only a directory this run made gets the default permissions.
            QFile::setPermissions(target, DirectoryPermissions);
        } else if (!directoryWritable(target)) {
            m_core->gainAdminRights();
            gainedAdminRights = true;
        }

        coordinator->addManualPercentagePoints(1);
        coordinator->emitLabelAndDetailTextChanged(tr("Preparing offline generation..."));
        const QList<Component *> components = m_core->componentsToInstallInOrder();
        qCDebug(lcInstallerInstallLog) << "Included components:" << components.size();
        m_core->downloadArchives(1.0);

        const QString offlineBase = m_core->substituteVariables(m_offlineBaseBinary);
        if (!offlineBase.isEmpty() && QFileInfo::exists(offlineBase)) {
            qCDebug(lcInstallerInstallLog).noquote() << "Got a replacement installer base binary:" << offlineBase;
            QFile::remove(baseExecutable);
            if (!QFile::copy(offlineBase, baseExecutable)) {
                qCDebug(lcInstallerInstallLog).noquote()
                    << QStringLiteral("Cannot copy replacemement binary to temporary location \"%1\" from \"%2\".")
                           .arg(baseExecutable, offlineBase);
            }
        } else {
            writeOfflineBaseExecutable(baseExecutable);
        }

        coordinator->emitLabelAndDetailTextChanged(tr("Preparing installer configuration..."));
        const bool hybrid = m_hybridGeneration != 0;
        copyConfigFileAndData(m_data.configurationFile(), configFile,
                              hybrid ? QStringList()
                                     : QStringList { QStringLiteral("RemoteRepositories"),
                                                     QStringLiteral("RepositoryCategories") });

        OstraTools::InstallerCreationOptions options;
        options.target = output;
        options.templateFile = baseExecutable;
        options.configFile = configFile;
        options.archiveSuffix = QStringLiteral("7z");
        options.compressionLevel = OstraTools::Normal;
        options.offlineOnly = true;
        options.hybrid = hybrid;
        options.resources = m_offlineGeneratorResources;
        for (const Component *component : components)
            options.filteredPackages.append(component->name());
        options.filterMode = OstraTools::IncludeListed;
        options.repositoryDirectories = stageRepositories(components, temporaryDirectory);

        coordinator->emitLabelAndDetailTextChanged(tr("Creating the installer..."));
        QString errorMessage;
        if (OstraTools::createOfflineInstaller(options, errorMessage) != 0)
            throw Error(tr("Failed to create offline installer. %1").arg(errorMessage));

        setStatus(PackageManagerCore::Success);
        coordinator->addManualPercentagePoints(100 - coordinator->progressInPercentage());
    } catch (const Error &error) {
        if (m_status != PackageManagerCore::Canceled) {
            setStatus(PackageManagerCore::Failure, error.message());
            MessageBoxHandler::showCritical(MessageBoxHandler::defaultParentWidget(),
                                            QStringLiteral("installationError"), tr("Error"), error.message());
        }
    }

    if (gainedAdminRights)
        m_core->dropAdminRights();
    const bool success = m_status == PackageManagerCore::Success;
    coordinator->emitLabelAndDetailTextChanged(QLatin1Char('\n')
        + (success ? tr("Offline generation completed successfully.") : tr("Offline generation aborted!")));
    emit offlineGenerationFinished();
    return success;
}

void PackageManagerCorePrivate::writeOfflineBaseExecutable(const QString &target)
{
    QFile source(installerBinaryPath());
    openDeviceForReading(&source);
    const qint64 size = executablePartSize(&source);

    qCDebug(lcInstallerInstallLog).noquote() << "Writing offline base binary:" << target;
    ProgressCoordinator::instance()->emitLabelAndDetailTextChanged(tr("Writing offline base binary."));

    QFile existing(target);
    if (existing.exists() && !existing.remove())
        throw Error(tr("Cannot remove file \"%1\": %2").arg(target, existing.errorString()));
    const QString directory = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(directory))
        throw Error(tr("Cannot create directory \"%1\".").arg(directory));
    if (!source.seek(0))
        throw Error(tr("Failed to seek in file %1: %2").arg(source.fileName(), source.errorString()));
    QFile written(target);
    openDeviceForWriting(&written);
    copyDeviceData(&written, &source, size);
    written.close();
    if (written.error() != QFileDevice::NoError)
        throw Error(tr("Cannot write offline binary to \"%1\": %2").arg(target, written.errorString()));
}

void PackageManagerCore::setOfflineGenerator()
{
    d->m_generatorMode = PackageManagerCorePrivate::OfflineGenerator;
    emit installerBinaryMarkerChanged(d->m_magicBinaryMarker);
}

void PackageManagerCore::setPackageViewer()
{
    d->m_generatorMode = PackageManagerCorePrivate::PackageViewer;
    emit installerBinaryMarkerChanged(d->m_magicBinaryMarker);
}

void PackageManagerCore::clearGeneratorMode()
{
    d->m_generatorMode = PackageManagerCorePrivate::NoGenerator;
    emit installerBinaryMarkerChanged(d->m_magicBinaryMarker);
}

int PackageManagerCore::prepareOfflineGeneration(const QStringList &names, qint64 hybrid)
{
    setOfflineGenerator();
    d->m_hybridGeneration = hybrid;
    return selectComponentsFromCommandLine(names);
}

void PackageManagerCore::setOfflineBinaryName(const QString &name)
{
    setValue(QStringLiteral("OfflineBinaryName"), name);
}

QString PackageManagerCore::offlineBinaryName() const
{
    QString name = value(QStringLiteral("OfflineBinaryName"));
    if (name.isEmpty()) {
        if (d->m_defaultOfflineBinaryName.isEmpty()) {
            d->m_defaultOfflineBinaryName = QCoreApplication::applicationName() + QLatin1String("_offline-")
                + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        }
        name = d->m_defaultOfflineBinaryName;
    }
    return QStringLiteral("%1/%2").arg(value(QStringLiteral("TargetDir")), name);
}

bool PackageManagerCore::isHybridGeneration() const
{
    return d->m_hybridGeneration != 0;
}

} // namespace Ostra
