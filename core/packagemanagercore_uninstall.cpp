#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <core/progresscoordinator.h>

#include <components/component.h>
#include <foundation/errors.h>
#include <foundation/faultinjection.h>
#include <foundation/fileutils.h>
#include <foundation/loggingcategories.h>
#include <foundation/messageboxhandler.h>
#include <foundation/settings.h>
#include <foundation/temppaths.h>
#include <foundation/verbosewriter.h>
#include <operations/extractarchiveoperation.h>
#include <operations/updateoperation.h>
#include <remote/qsettingswrapper.h>
#include <remote/remoteclient.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaObject>
#include <QtCore/QVariantMap>

#include <algorithm>

// Rollback of a failed run, the shared undo loop and the uninstallation run.

namespace Ostra {

namespace {
const QString ComponentKey = QStringLiteral("component");
const QString AdminKey = QStringLiteral("admin");
const QString UninstallOnlyKey = QStringLiteral("uninstall-only");

// A failed undo answered Retry without anyone asked is tried at most this
// often in all before it counts as Ignore.
constexpr int AutomaticUndoTries = 5;

// The reading of a core value as a flag: true unless empty, "0" or "false".
bool isTrue(const QString &value)
{
    return !value.isEmpty() && value != QLatin1String("0")
        && value.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

bool reportsProgress(NyUpdater::UpdateOperation *operation)
{
    auto *object = dynamic_cast<QObject *>(operation);
    return object && object->metaObject()->indexOfSignal("progressChanged(double)") >= 0;
}

// Undo steps get an equal part of the bar; without progress-reporting
// operations the share is never used.
double shareOfEach(int progressOperations, double whole)
{
    return progressOperations > 0 ? whole / progressOperations : whole;
}

QString canonicalOrClean(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}
} // namespace

bool PackageManagerCore::runUninstaller()
{
    ProgressCoordinator::instance()->reset();
    return d->runUninstallation();
}

Component *PackageManagerCorePrivate::componentOfOperation(const NyUpdater::UpdateOperation *operation)
{
    const QString name = operation->value(ComponentKey).toString();
    if (name.isEmpty())
        return nullptr;
    if (Component *component = m_core->componentByName(PackageManagerCore::plainComponentIdentifier(name)))
        return component;
    return replacementComponentMap().value(name).second;
}

void PackageManagerCorePrivate::markOperationComponentUninstalled(const NyUpdater::UpdateOperation *operation)
{
    const QString name = operation->value(ComponentKey).toString();
    if (name.isEmpty())
        return;
    if (Component *component = componentOfOperation(operation)) {
        component->setUninstalled();
        m_localPackageHub->removePackage(component->name());
    }
    // Also without a component tree (an uninstallation of everything) the
    // components file must not list what was undone.
    m_localPackageHub->removePackage(name);
}

void PackageManagerCorePrivate::keepFilesOfOtherOwners(const QList<NyUpdater::UpdateOperation *> &undoing,
                                                       const QList<NyUpdater::UpdateOperation *> &installed) const
{
    const auto isExtract = [](const NyUpdater::UpdateOperation *operation) {
        return operation->name() == QLatin1String("Extract");
    };
    if (std::none_of(undoing.cbegin(), undoing.cend(), isExtract))
        return;
    const QString target = targetDir();
    QSet<QString> files;
    for (const NyUpdater::UpdateOperation *operation : installed) {
        if (!isExtract(operation) || undoing.contains(operation))
            continue;
        for (const QString &file : ExtractArchiveOperation::recordedFiles(operation, target))
            files.insert(QDir::cleanPath(file));
    }
    for (NyUpdater::UpdateOperation *operation : undoing) {
        if (auto *extract = dynamic_cast<ExtractArchiveOperation *>(operation))
            extract->setFilesOfOtherOwners(files);
    }
}

void PackageManagerCore::rollBackFailedRun()
{
    // Only a run the user cancelled is being cancelled; a failed one is undone.
    emit titleMessageChanged(status() == Canceled ? tr("Canceling the Installer")
                                                  : tr("Rolling back the changes"));
    ProgressCoordinator *coordinator = ProgressCoordinator::instance();
    coordinator->setUndoMode();

    QList<NyUpdater::UpdateOperation *> &operations = d->m_performedOperationsCurrentRun;
    d->keepFilesOfOtherOwners(operations, d->m_performedOperationsOld);
    const double share = shareOfEach(PackageManagerCorePrivate::countProgressOperations(operations), 1.0);
    for (NyUpdater::UpdateOperation *operation : std::as_const(operations)) {
        if (reportsProgress(operation))
            coordinator->registerPartProgress(dynamic_cast<QObject *>(operation), SIGNAL(progressChanged(double)), share);
    }

    // Without the server that held the rights nothing can be undone: a new
    // one is started (asking for the rights again), or the run is left as
    // it is for the next start to recover.
    if (RemoteClient::instance().isServerLost() && !RemoteClient::instance().restartServer()) {
        qCCritical(lcInstallerInstallLog).noquote()
            << "Cannot roll back without administrator rights; the interrupted run is left for the next start:"
            << RemoteClient::instance().errorString();
        d->m_runJournal.abandon();
        return;
    }
    const bool removeTargetDir = isTrue(value(QStringLiteral("RemoveTargetDir")));
    while (!operations.isEmpty()) {
        if (RemoteClient::instance().isServerLost()) {
            qCCritical(lcInstallerInstallLog).noquote()
                << "The rollback lost its elevated helper; the interrupted run is left for the next start.";
            d->m_runJournal.abandon();
            return;
        }
        // Newest first. The operation leaves the run's list for good and is
        // kept with the owned operations, which the core deletes once.
        NyUpdater::UpdateOperation *operation = operations.takeLast();
        if (!d->m_ownedOperations.contains(operation))
            d->m_ownedOperations.append(operation);

        bool gainedRights = false;
        if (!RemoteClient::instance().isActive() && operation->value(AdminKey).toBool()) {
            try {
                gainedRights = gainAdminRights();
            } catch (const Error &error) {
                qCWarning(lcInstallerInstallLog).noquote()
                    << "Cannot gain administrator rights to undo" << operation->name() << ":" << error.message();
            }
        }

        // A failed installation takes the target directory only when the
        // rollback left it empty; the lock in it goes first.
        if (operation->value(UninstallOnlyKey).toBool() && removeTargetDir
            && operation->name() == QLatin1String("Mkdir")) {
            operation->setValue(QStringLiteral("forceremoval"), false);
            d->endChangingRun();
        }
        // A target directory that this run made must not stay for the files
        // of the run itself: the maintenance files written before the run
        // failed (none of them was there before), and the log.
        const QString madeTarget = operation->arguments().value(0);
        const QString made = fromRelocatablePath(operation->value(QStringLiteral("createddir")).toString(),
                                                 value(QStringLiteral("TargetDir")), RelocationMode::CleanPath);
        if (operation->value(UninstallOnlyKey).toBool() && removeTargetDir
            && operation->name() == QLatin1String("Mkdir") && !madeTarget.isEmpty() && !made.isEmpty()
            && QDir::cleanPath(made) != QLatin1String("/") && isPathInside(madeTarget, made)) {
            const QString &target = madeTarget;
            const Settings &settings = d->m_data.settings();
            for (const QString &name : QStringList { settings.maintenanceToolName(),
                                         settings.maintenanceToolName() + QLatin1String(".dat"),
                                         QStringLiteral("installer.dat"), settings.maintenanceToolIniFile(),
                                         d->componentsFileName(), QStringLiteral("network.xml") }) {
                const QString path = QDir(target).absoluteFilePath(name);
                if (!name.isEmpty() && isPathInside(path, target) && QFileInfo(path).isFile())
                    QFile::remove(path);
            }
            // The log of a first installation must not keep its folder: it
            // goes on in the temporary folder.
            VerboseWriter *writer = VerboseWriter::instance();
            if (writer && d->m_movedLogFile.isEmpty()
                && isPathInside(writer->fileName(), target)) {
                d->m_movedLogFile = writer->moveInto(QDir::tempPath());
                // Said here, before the run's closing error: the last line
                // of a failed run names its cause.
                if (!d->m_movedLogFile.isEmpty()) {
                    qCInfo(lcInstallerInstallLog).noquote()
                        << tr("The log of this installation is in \"%1\".")
                               .arg(QDir::toNativeSeparators(d->m_movedLogFile));
                }
            }
        }

        d->runOperationThreaded(operation, NyUpdater::UpdateOperation::Undo);
        try {
            d->m_runJournal.rolledBack(operation);
        } catch (const Error &error) {
            // What is not in the journal is not known to be undone: the
            // next start finishes the rollback from the journal as it is.
            qCCritical(lcInstallerInstallLog).noquote()
                << error.message() << "- the interrupted run is left for the next start.";
            d->m_runJournal.abandon();
            if (gainedRights)
                dropAdminRights();
            return;
        }
        // The components file on disk still holds what the last committed
        // run left: a failed run never wrote it.
        d->markOperationComponentUninstalled(operation);

        if (gainedRights)
            dropAdminRights();
    }
}

bool PackageManagerCorePrivate::retryUndo(NyUpdater::UpdateOperation *operation, int *tries)
{
    MessageBoxHandler *handler = MessageBoxHandler::instance();
    const QString identifier = QStringLiteral("installationErrorWithIgnore");
    const QMessageBox::StandardButton answer = MessageBoxHandler::showWarning(
        MessageBoxHandler::defaultParentWidget(), identifier, tr("Installer Error"),
        tr("Error during removal process:\n%1").arg(operation->errorString()),
        QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Ignore);
    if (answer != QMessageBox::Retry)
        return false;
    // A person may retry as often as they like; an automatic Retry would
    // repeat a failing undo forever.
    if (handler->answersAutomatically(identifier) && *tries >= AutomaticUndoTries) {
        qCWarning(lcInstallerInstallLog).noquote()
            << QStringLiteral("Retry count exceeded: undo of operation \"%1\" ignored after %2 tries.")
                   .arg(operation->name()).arg(AutomaticUndoTries);
        return false;
    }
    ++*tries;
    return true;
}

void PackageManagerCorePrivate::rollBackOperations(const QList<NyUpdater::UpdateOperation *> &operations,
                                                   double share, bool deleteOperation,
                                                   QList<NyUpdater::UpdateOperation *> *undoneOperations,
                                                   const std::function<void(NyUpdater::UpdateOperation *)> &beforeUndo)
{
    ProgressCoordinator *coordinator = ProgressCoordinator::instance();
    keepFilesOfOtherOwners(operations, m_performedOperationsOld);
    try {
        const qsizetype total = operations.size();
        for (qsizetype i = 0; i < total; ++i) {
            NyUpdater::UpdateOperation *operation = operations.at(i);
            if (statusCanceledOrFailed())
                throw Error(tr("Installation canceled by user"));

            bool gainedRights = false;
            if (!m_core->hasAdminRights() && operation->value(AdminKey).toBool())
                gainedRights = m_core->gainAdminRights();
            // From here on the operation counts as undone: the caller and
            // the next start after a kill perform it again.
            m_runJournal.aboutToUndo(operation);
            if (undoneOperations)
                undoneOperations->append(operation);
            if (beforeUndo) {
                try {
                    beforeUndo(operation);
                } catch (...) {
                    if (gainedRights)
                        m_core->dropAdminRights();
                    throw;
                }
            }

            connectOperationToCore(operation, share);
            qCDebug(lcInstallerInstallLog) << "undo operation=" << operation->name();
            bool undone = runOperationThreaded(operation, NyUpdater::UpdateOperation::Undo);

            if (!operation->value(ComponentKey).toString().isEmpty()) {
                int tries = 1;
                while (!undone && m_status != PackageManagerCore::Canceled && retryUndo(operation, &tries))
                    undone = runOperationThreaded(operation, NyUpdater::UpdateOperation::Undo);
                // An undo cut short by a cancellation leaves its component
                // listed, with all its operations, for the caller to restore;
                // one undone, or whose failure was ignored, takes it away.
                if (!undone && m_status == PackageManagerCore::Canceled) {
                    if (gainedRights)
                        m_core->dropAdminRights();
                    throw Error(tr("Installation canceled by user"));
                }
                markOperationComponentUninstalled(operation);
            }
            m_runJournal.undone(operation);
            coordinator->emitAdditionalProgressStatus(tr("%1 of %2 operations rolled back.")
                                                          .arg(i + 1).arg(total));
            if (gainedRights)
                m_core->dropAdminRights();
            if (deleteOperation) {
                // Out of every list first, so that nothing can reach it (or
                // delete it) again after a later failure.
                m_performedOperationsOld.removeAll(operation);
                m_performedOperationsCurrentRun.removeAll(operation);
                m_ownedOperations.removeAll(operation);
                delete operation;
            }
        }
        // The components file is written by the caller's commit. Only
        // removals come here, the complete one and that of deselected
        // components; a failed run is rolled back elsewhere.
        coordinator->emitAdditionalProgressStatus(tr("Removal complete."));
    } catch (const Error &error) {
        throw Error(error.message());
    } catch (...) {
        throw Error(tr("Unknown error"));
    }
}

QString PackageManagerCorePrivate::recordedTargetDirectory() const
{
    // The installation is the folder that holds the maintenance tool with
    // its settings or data file; a TargetDir in the settings file or on the
    // command line that names another folder is not it.
    const QString toolDirectory = QDir::cleanPath(QCoreApplication::applicationDirPath());
    const QString iniPath = QDir(toolDirectory).absoluteFilePath(m_data.settings().maintenanceToolIniFile());
    const QString dataPath = QDir(toolDirectory).absoluteFilePath(QCoreApplication::applicationName()
                                                                  + QLatin1String(".dat"));
    // Files, not just paths that exist: without a configuration the names
    // are empty, and the tool's folder itself is no sign of an installation.
    const bool hasIni = QFileInfo(iniPath).isFile();
    if (isInstaller() || (!hasIni && !QFileInfo(dataPath).isFile()))
        return QString();
    if (hasIni) {
        QSettingsWrapper file(iniPath, QSettings::IniFormat);
        const QString stored = file.value(QStringLiteral("Variables")).toMap()
                                   .value(QStringLiteral("TargetDir")).toString();
        const QString named = QDir::cleanPath(replacePath(stored, QStringLiteral("@RELOCATABLE_PATH@"), toolDirectory));
        if (!stored.isEmpty() && canonicalOrClean(named) != canonicalOrClean(toolDirectory)) {
            qCWarning(lcInstallerInstallLog).noquote()
                << QStringLiteral("The settings file names \"%1\" as the target directory; the folder of the "
                                  "maintenance tool, \"%2\", is the installation.")
                       .arg(QDir::toNativeSeparators(named), QDir::toNativeSeparators(toolDirectory));
        }
    }
    return toolDirectory;
}

QString PackageManagerCorePrivate::targetDirectoryRemovalError(const QString &directory) const
{
    if (directory.isEmpty())
        return tr("The directory the maintenance tool was installed to is not recorded.");
    if (!QDir::isAbsolutePath(directory))
        return tr("The recorded target directory \"%1\" is not an absolute path.")
            .arg(QDir::toNativeSeparators(directory));
    const QString path = canonicalOrClean(directory);
    if (path == canonicalOrClean(QDir::rootPath()))
        return tr("The target directory is the root directory.");
    if (path == canonicalOrClean(QDir::homePath()))
        return tr("The target directory is the home directory.");
    return QString();
}

bool PackageManagerCorePrivate::runUninstallation()
{
    emit uninstallationStarted();
    setStatus(PackageManagerCore::Running);

    // Read before the settings file goes with the other maintenance files.
    const QString recordedTarget = recordedTargetDirectory();
    const QString target = recordedTarget.isEmpty() ? targetDir() : recordedTarget;
    bool gainedRights = false;
    const QList<NyUpdater::UpdateOperation *> recorded = m_performedOperationsOld;
    QList<NyUpdater::UpdateOperation *> undone;
    bool undoing = false;
    try {
        if (!directoryWritable(target))
            gainedRights = m_core->gainAdminRights();
        const bool removesTarget = isTrue(m_core->value(QStringLiteral("RemoveTargetDir")));
        beginChangingRun(target, RunLog::NotWritten, RunJournal::Kind::Purge,
                         removesTarget ? RunJournal::RemovesTarget : RunJournal::NoFlags);

        if (m_performedOperationsOld.isEmpty())
            addOperationsFromRecords(target);
        QList<NyUpdater::UpdateOperation *> undoList = m_performedOperationsOld;
        std::reverse(undoList.begin(), undoList.end());
        // The target directory goes after the commit point, its journal
        // last: a purge killed while it goes is finished at the next start.
        QList<NyUpdater::UpdateOperation *> targetFolders;
        for (NyUpdater::UpdateOperation *operation : std::as_const(undoList)) {
            if (operation->name() == QLatin1String("Mkdir") && operation->value(UninstallOnlyKey).toBool()
                && QDir::cleanPath(operation->arguments().value(0)) == QDir::cleanPath(target)) {
                targetFolders.append(operation);
            }
        }
        undoList.removeIf([&targetFolders](NyUpdater::UpdateOperation *operation) {
            return targetFolders.contains(operation);
        });

        bool rightsNeeded = false;
        if (!gainedRights) {
            rightsNeeded = std::any_of(undoList.cbegin(), undoList.cend(),
                [](const NyUpdater::UpdateOperation *operation) { return operation->value(AdminKey).toBool(); });
            if (rightsNeeded && !m_core->hasAdminRights()) {
                // Starts and authorises the elevated server once, before the
                // first undo asks for it.
                m_core->gainAdminRights();
                m_core->dropAdminRights();
            }
        }

        // As in an update, the extracted files wait aside until every undo
        // is done: a purge that is cancelled, fails or is killed leaves the
        // installation as it was.
        undoing = true;
        beginSettingAside();
        rollBackOperations(undoList, shareOfEach(countProgressOperations(undoList), 1.0), false, &undone,
                           [this](NyUpdater::UpdateOperation *operation) { setAsideExtractedFiles(operation); });
        undoing = false;
        // The commit point: from here on a killed purge is finished at the
        // next start.
        m_runJournal.committed();
        m_localPackageHub->save();
        QDir(setAsideFolder()).removeRecursively();
        removeMaintenanceFiles(target);
        if (isTrue(m_core->value(QStringLiteral("RemoveTargetDir"))) && !target.isEmpty()) {
            const QString refusal = targetDirectoryRemovalError(recordedTarget);
            if (!refusal.isEmpty()) {
                qCWarning(lcInstallerInstallLog).noquote()
                    << QStringLiteral("Not removing the target directory \"%1\": %2")
                           .arg(QDir::toNativeSeparators(target), refusal);
            } else if (QFileInfo(recordedTarget).isDir()) {
                if (rightsNeeded && !m_core->hasAdminRights())
                    gainedRights = m_core->gainAdminRights();
                removeInstallationDirectory(recordedTarget);
                removeDirectoryThreaded(recordedTarget);
                qCDebug(lcInstallerInstallLog) << "Complete uninstallation was chosen.";
            }
        }

        // The target's own folders last: the folders the installation made
        // above the target go once the target has gone.
        for (NyUpdater::UpdateOperation *operation : std::as_const(targetFolders)) {
            if (isTrue(operation->value(QStringLiteral("forceremoval")).toString()) && QFileInfo(target).isDir())
                removeInstallationDirectory(target);
            runOperationThreaded(operation, NyUpdater::UpdateOperation::Undo);
        }

        m_needToWriteMaintenanceTool = false;
        setStatus(PackageManagerCore::Success);
    } catch (const Error &error) {
        if (m_status != PackageManagerCore::Canceled) {
            setStatus(PackageManagerCore::Failure);
            m_error = error.message();
            MessageBoxHandler::showCritical(MessageBoxHandler::defaultParentWidget(),
                QStringLiteral("installationError"), tr("Error"), error.message());
        }
        if (undoing)
            restoreOldVersion(recorded, undone);
    }

    const bool success = m_status == PackageManagerCore::Success;
    endChangingRun();
    if (gainedRights)
        m_core->dropAdminRights();
    ProgressCoordinator::instance()->emitLabelAndDetailTextChanged(
        QStringLiteral("\n%1").arg(success ? tr("Removal completed successfully.") : tr("Removal aborted.")));
    emit uninstallationFinished();
    return success;
}

void PackageManagerCorePrivate::addOperationsFromRecords(const QString &target)
{
    // Without its data file an installation still has the record of every
    // extraction: its folder below "installerResources" is named after the
    // component.
    const QStringList installed = m_localPackageHub->packageNames();
    const QDir resources(QDir(target).absoluteFilePath(QStringLiteral("installerResources")));
    for (const QString &component : installed) {
        const QDir folder(resources.absoluteFilePath(component));
        const QStringList records = folder.entryList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString &record : records) {
            NyUpdater::UpdateOperation *operation = createOwnedOperation(QStringLiteral("Extract"));
            if (!operation)
                return;
            takeOwnedOperation(operation);
            operation->setArguments({ QString(), target });
            operation->setValue(QStringLiteral("files"), folder.absoluteFilePath(record));
            operation->setValue(ComponentKey, component);
            m_performedOperationsOld.append(operation);
        }
    }
    qCWarning(lcInstallerInstallLog).noquote()
        << tr("%n record(s) of extracted files found for the installed components.", nullptr,
              int(m_performedOperationsOld.size()));
}

void PackageManagerCorePrivate::removeInstallationDirectory(const QString &directory)
{
    const QString journal = RunJournal::fileName(directory);
    QDirIterator it(directory, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == journal || path == InstallationLock::fileName(directory))
            continue;
        const QFileInfo info = it.fileInfo();
        if (info.isDir() && !info.isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
    QFile::remove(journal);
    QFile::remove(InstallationLock::fileName(directory));
    QDir().rmdir(directory);
}

void PackageManagerCorePrivate::removeMaintenanceFiles()
{
    const QString recordedTarget = recordedTargetDirectory();
    removeMaintenanceFiles(recordedTarget.isEmpty() ? targetDir() : recordedTarget);
}

void PackageManagerCorePrivate::removeMaintenanceFiles(const QString &target)
{
    // Each deletion is best effort: what is missing is not an error. The
    // maintenance tool and its data file go last, the tool after its data
    // file: a purge stopped before its data file went leaves a tool that
    // starts and purges again, and a tool left without its data file is no
    // installation the installer refuses to install over.
    const Settings &settings = m_data.settings();

    // No log is written into a directory that is being removed.
    if (VerboseWriter *writer = VerboseWriter::instance())
        writer->setFileName(QString());
    if (!target.isEmpty()) {
        const QDir targetDirectory(target);
        QFile::remove(targetDirectory.absoluteFilePath(
            m_core->value(QStringLiteral("LogFileName"), QStringLiteral("InstallationLog.txt"))));
        QFile::remove(targetDirectory.absoluteFilePath(QStringLiteral("network.xml")));
    }

    // The running program is the maintenance tool only when it lives in the
    // target directory; any other program (one started elsewhere against a
    // target directory) and the files beside it are not the tool's to take.
    const QString executable = m_core->installerBinaryPath();
    const bool toolInTarget = !target.isEmpty()
        && isPathInside(canonicalOrClean(executable), canonicalOrClean(target));
    if (toolInTarget)
        QFile::remove(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(componentsFileName()));
    if (!target.isEmpty()) {
        const QDir targetDirectory(target);
        QFile::remove(targetDirectory.absoluteFilePath(settings.maintenanceToolIniFile()));
        QFile::remove(targetDirectory.absoluteFilePath(QStringLiteral("installer.dat")));
        QFile::remove(targetDirectory.absoluteFilePath(settings.maintenanceToolName() + QStringLiteral(".dat")));
        // The data file this tool was started with, also under a name an
        // older version of the writer gave it.
        const QString dataFile = dataFileName();
        if (isPathInside(canonicalOrClean(dataFile), canonicalOrClean(target)))
            QFile::remove(dataFile);
    }
    injectedFailure("purge-data-file-removed");
    if (!toolInTarget) {
        qCWarning(lcInstallerInstallLog).noquote()
            << QStringLiteral("Keeping \"%1\": it is not inside the target directory.")
                   .arg(QDir::toNativeSeparators(executable));
        return;
    }
    QFile::remove(executable);
}

void PackageManagerCorePrivate::deleteFilesScheduledForDeletion()
{
    const QStringList files = std::exchange(m_filesForDelayedDeletion, {});
    for (const QString &path : files) {
        QFile file(path);
        if (!file.exists())
            continue;
        if (!file.remove()) {
            qCWarning(lcInstallerInstallLog).noquote().nospace()
                << "Cannot delete file " << path << ": " << file.errorString();
            // Written again with the settings files and tried at the next start.
            m_filesForDelayedDeletion.append(path);
        }
    }
}

} // namespace Ostra
