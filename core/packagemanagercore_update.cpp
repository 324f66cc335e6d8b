#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <core/installercalculator.h>
#include <core/progresscoordinator.h>

#include <components/component.h>
#include <components/componentmodelhelper.h>
#include <foundation/errors.h>
#include <foundation/fileutils.h>
#include <foundation/faultinjection.h>
#include <foundation/loggingcategories.h>
#include <foundation/messageboxhandler.h>
#include <foundation/settings.h>
#include <operations/extractarchiveoperation.h>
#include <operations/updateoperation.h>

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/private/qabstractfileengine_p.h>

#include <functional>
#include <memory>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

// The update run of the maintenance tool.

namespace Ostra {

bool PackageManagerCore::runPackageUpdater()
{
    ProgressCoordinator::instance()->reset();
    return d->runUpdate();
}

namespace {
const QString ComponentKey = QStringLiteral("component");

// Looks each component name up once per run.
class ComponentLookup
{
public:
    explicit ComponentLookup(PackageManagerCore *core) : m_core(core) {}

    Component *operator()(const QString &name)
    {
        auto it = m_cache.constFind(name);
        if (it == m_cache.constEnd())
            it = m_cache.insert(name, m_core->componentByName(PackageManagerCore::plainComponentIdentifier(name)));
        return it.value();
    }

private:
    PackageManagerCore *m_core;
    QHash<QString, Component *> m_cache;
};
// The files that an update's undo of the old version deletes wait in this
// folder of the target directory, each under its own absolute path, until
// the new version is in place; a failed or interrupted update moves them
// back.
const QString SetAsideFolder = QStringLiteral(".okt-update-backup");

// Through the file engine, so that the elevated server moves the file while
// it serves this process's files.
bool moveFile(const QString &source, const QString &target)
{
    std::unique_ptr<QAbstractFileEngine> engine(QAbstractFileEngine::create(source));
    if (engine->renameOverwrite(target))
        return true;
    // Another file system: a copy, then the original goes.
    if (QFile::copy(source, target)) {
        QFile::remove(source);
        return true;
    }
    qCWarning(lcInstallerInstallLog).noquote()
        << QStringLiteral("Cannot move \"%1\" to \"%2\": %3").arg(source, target, engine->errorString());
    return false;
}

// Makes the folder and those of its parents that are missing, each with the
// permissions of the folder that modelOf() names for it, so that a folder
// the undo removed comes back as it was. The owner may always enter and
// write a folder made here, so that files can move in and out.
bool makeFoldersLike(const QString &folder, const std::function<QString(const QString &)> &modelOf)
{
    QStringList missing;
    for (QString dir = QDir::cleanPath(folder); !QFileInfo::exists(dir);) {
        missing.prepend(dir);
        const QString parent = QFileInfo(dir).absolutePath();
        if (parent == dir)
            break;
        dir = parent;
    }
    const QFileDevice::Permissions ownerGroupOther = QFileDevice::Permissions::fromInt(0x7077);
    for (const QString &dir : std::as_const(missing)) {
        if (!QDir().mkdir(dir) && !QFileInfo(dir).isDir())
            return false;
        const QFileInfo model(modelOf(dir));
        if (model.isDir() && !model.isSymLink()) {
            QFile::setPermissions(dir, (model.permissions() & ownerGroupOther) | QFileDevice::ReadOwner
                                           | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }
    return QFileInfo(folder).isDir();
}

// The record file of an Extract operation; empty when its files are listed
// in the operation itself.
QString recordFile(const NyUpdater::UpdateOperation *operation, const QString &targetDir)
{
    const QVariant record = operation->value(QStringLiteral("files"));
    if (record.metaType().id() == QMetaType::QStringList || record.toString().isEmpty())
        return QString();
    return fromRelocatablePath(record.toString(), targetDir, RelocationMode::CleanPath);
}

} // namespace

namespace {
// Which data file the set-aside files belong to: once another one was
// committed they are no longer needed.
QByteArray dataFileStamp(const QString &path)
{
    const QString identity = fileIdentity(path);
    return identity.isEmpty() ? QByteArray("none") : identity.toUtf8();
}

const QString IdentityFile = QStringLiteral("/.data-file");
} // namespace

void PackageManagerCorePrivate::recoverInterruptedRun()
{
    const QString journalFile = RunJournal::fileName(targetDir());
    if (QFileInfo(journalFile).isFile()) {
        const RunJournal::Contents journal = RunJournal::read(journalFile);
        // The records are in place once the data file's rename happened:
        // its new file is gone then, and completed below.
        const bool committed = journal.committed
            || (journal.commitBegun && !QFileInfo::exists(committedDataFileName() + QLatin1String(".new")));
        finishInterruptedWrite();
        const QString kind = RunJournal::kindText(journal.kind);
        if (committed) {
            finishInterruptedRun(journal);
            qCWarning(lcInstallerInstallLog).noquote()
                << tr("The interrupted %1 in \"%2\" was completed.").arg(kind, QDir::toNativeSeparators(targetDir()));
        } else {
            const bool removed = journal.kind == RunJournal::Kind::Installation
                && journal.flags.testFlag(RunJournal::FirstInstallation);
            undoInterruptedRun(journal);
            qCWarning(lcInstallerInstallLog).noquote()
                << (removed ? tr("The interrupted first installation in \"%1\" was removed.")
                                  .arg(QDir::toNativeSeparators(targetDir()))
                            : tr("The interrupted %1 in \"%2\" was undone.")
                                  .arg(kind, QDir::toNativeSeparators(targetDir())));
        }
        QFile::remove(journalFile);
        return;
    }

    // No journal: an update of an older version of this tool may have left
    // the files it set aside.
    finishInterruptedWrite();
    const QString root = setAsideFolder();
    if (!QFileInfo(root).isDir() || QFileInfo(root).isSymLink())
        return;
    QFile identity(root + IdentityFile);
    const QByteArray stored = identity.open(QIODevice::ReadOnly) ? identity.readAll() : QByteArray();
    identity.close();
    if (!stored.isEmpty() && stored == dataFileStamp(committedDataFileName())) {
        // The update that set them aside never committed: the records name
        // the old version, and so do the files again.
        qCWarning(lcInstallerInstallLog).noquote() << "An interrupted update is undone.";
        restoreSetAsideFiles();
    } else {
        QDir(root).removeRecursively();
    }
}

bool PackageManagerCorePrivate::recoverInterruptedRunIn(const QString &path)
{
    if (!QFileInfo(RunJournal::fileName(path)).isFile())
        return true;
    InstallationLock lock;
    if (lock.lock(path) != InstallationLock::Locked) {
        qCWarning(lcInstallerInstallLog).noquote() << lock.errorString();
        return false;
    }
    const QString previous = m_core->value(QStringLiteral("TargetDir"));
    m_core->setValue(QStringLiteral("TargetDir"), QDir::cleanPath(path));
    bool recovered = true;
    try {
        recoverInterruptedRun();
    } catch (const Error &error) {
        qCWarning(lcInstallerInstallLog).noquote() << error.message();
        recovered = false;
    }
    m_core->setValue(QStringLiteral("TargetDir"), previous);
    return recovered;
}

NyUpdater::UpdateOperation *PackageManagerCorePrivate::operationFromJournal(const RunJournal::Step &step)
{
    NyUpdater::UpdateOperation *operation = createOwnedOperation(step.name);
    if (!operation) {
        qCWarning(lcInstallerInstallLog).noquote()
            << tr("Cannot recover operation \"%1\": no such operation.").arg(step.name);
        return nullptr;
    }
    if (!operation->fromXml(step.xml)) {
        qCWarning(lcInstallerInstallLog).noquote()
            << tr("Cannot recover operation \"%1\": its stored form cannot be read.").arg(step.name);
        m_ownedOperations.removeAll(operation);
        delete operation;
        return nullptr;
    }
    return operation;
}

void PackageManagerCorePrivate::undoInterruptedRun(const RunJournal::Contents &journal)
{
    const QString target = QDir::cleanPath(targetDir());
    const QLatin1String extract("Extract");

    // The run's own operations, newest first; the target directory is
    // handled with the installation as a whole. The extractions' files go
    // together, after the operations that used them.
    QList<NyUpdater::UpdateOperation *> extractions;
    for (auto it = journal.performed.crbegin(); it != journal.performed.crend(); ++it) {
        NyUpdater::UpdateOperation *operation = operationFromJournal(*it);
        if (!operation)
            continue;
        if (operation->name() == QLatin1String("Mkdir")
            && QDir::cleanPath(operation->arguments().value(0)) == target) {
            continue;
        }
        if (operation->name() == extract) {
            if (it->finished)
                extractions.append(operation);
            continue;
        }
        if (!runOperationThreaded(operation, NyUpdater::UpdateOperation::Undo)) {
            qCWarning(lcInstallerInstallLog).noquote()
                << tr("Cannot undo operation \"%1\": %2").arg(operation->name(), operation->errorString());
        }
    }
    // What the extractions made, newest first: files, then the folders they
    // left empty; then what they moved aside comes back.
    // Through the file engine: in a folder only root may write, the
    // elevated server removes them.
    for (auto it = journal.made.crbegin(); it != journal.made.crend(); ++it) {
        const QFileInfo made(*it);
        if (!made.exists() && !made.isSymLink())
            continue;
        if (made.isDir() && !made.isSymLink())
            QDir(made.absolutePath()).rmdir(made.fileName());
        else
            QFile::remove(made.absoluteFilePath());
    }
    for (auto it = journal.movedAside.crbegin(); it != journal.movedAside.crend(); ++it)
        moveFile(it->second, it->first);
    // Their records.
    for (NyUpdater::UpdateOperation *operation : std::as_const(extractions))
        runOperationThreaded(operation, NyUpdater::UpdateOperation::Undo);

    // The old version: its extracted files are back from aside, its other
    // undone operations are performed again in their first order.
    restoreSetAsideFiles();
    for (auto it = journal.undone.crbegin(); it != journal.undone.crend(); ++it) {
        if (it->name == extract)
            continue;
        NyUpdater::UpdateOperation *operation = operationFromJournal(*it);
        if (!operation)
            continue;
        runOperationThreaded(operation, NyUpdater::UpdateOperation::Backup);
        if (!runOperationThreaded(operation, NyUpdater::UpdateOperation::Perform)) {
            qCWarning(lcInstallerInstallLog).noquote()
                << tr("Cannot restore operation \"%1\": %2").arg(operation->name(), operation->errorString());
        }
    }

    if (journal.kind != RunJournal::Kind::Installation || !journal.flags.testFlag(RunJournal::FirstInstallation))
        return;
    // A first installation goes completely: with its directory when it made
    // it, else with everything of the installation in it.
    if (journal.flags.testFlag(RunJournal::CreatedTarget) && targetDirectoryRemovalError(target).isEmpty()) {
        removeInstallationDirectory(target);
        return;
    }
    const Settings &settings = m_data.settings();
    const QDir directory(target);
    for (const QString &name : { m_core->value(QStringLiteral("LogFileName"), QStringLiteral("InstallationLog.txt")),
                                 QStringLiteral("network.xml"), settings.maintenanceToolIniFile(),
                                 QStringLiteral("installer.dat") }) {
        QFile::remove(directory.absoluteFilePath(name));
    }
    QFile::remove(committedDataFileName());
    QFile::remove(maintenanceToolName());
    QFile::remove(componentsFilePath());
    QDir(directory.absoluteFilePath(QStringLiteral("installerResources"))).removeRecursively();
}

void PackageManagerCorePrivate::finishInterruptedRun(const RunJournal::Contents &journal)
{
    // The old version is gone for good: the files it set aside, and those
    // the extractions moved out of their way.
    QDir(setAsideFolder()).removeRecursively();
    for (const auto &[path, backup] : journal.movedAside)
        QFile::remove(backup);
    if (journal.kind != RunJournal::Kind::Purge)
        return;
    const QString target = QDir::cleanPath(targetDir());
    QFile::remove(componentsFilePath());
    removeMaintenanceFiles(target);
    QFile::remove(maintenanceToolName());
    if (journal.flags.testFlag(RunJournal::RemovesTarget) && targetDirectoryRemovalError(target).isEmpty())
        removeInstallationDirectory(target);
}

QString PackageManagerCorePrivate::setAsideFolder() const
{
    return QDir::cleanPath(targetDir()) + QLatin1Char('/') + SetAsideFolder;
}


void PackageManagerCorePrivate::beginSettingAside()
{
    const QString root = setAsideFolder();
    QDir(root).removeRecursively();
    if (!QDir().mkpath(root))
        throw Error(tr("Cannot create folder \"%1\".").arg(QDir::toNativeSeparators(root)));
    QFile identity(root + IdentityFile);
    const QByteArray stamp = dataFileStamp(committedDataFileName());
    if (!identity.open(QIODevice::WriteOnly) || identity.write(stamp) != stamp.size())
        throw Error(tr("Cannot write \"%1\": %2").arg(identity.fileName(), identity.errorString()));
    identity.close();
}

void PackageManagerCorePrivate::setAsideExtractedFiles(const NyUpdater::UpdateOperation *operation)
{
    if (operation->name() != QLatin1String("Extract"))
        return;
    const QString root = setAsideFolder();
    const QString target = targetDir();
    const auto originalOf = [&root](const QString &aside) { return aside.mid(root.size()); };
    const auto keep = [&](const QString &path, bool copy) {
        const QString aside = root + path;
        const bool kept = makeFoldersLike(QFileInfo(aside).absolutePath(), originalOf)
            && (copy ? QFile::copy(path, aside) : moveFile(path, aside));
        if (!kept) {
            throw Error(tr("Cannot keep \"%1\" until the update is finished.")
                            .arg(QDir::toNativeSeparators(path)));
        }
    };

    const QStringList files = ExtractArchiveOperation::recordedFiles(operation, target);
    // A file that another installed component ships stays where it is: the
    // undo leaves it to that component.
    const auto *extract = dynamic_cast<const ExtractArchiveOperation *>(operation);
    const QSet<QString> shared = extract ? extract->filesOfOtherOwners() : QSet<QString>();
    for (const QString &file : files) {
        if (shared.contains(QDir::cleanPath(file)))
            continue;
        const QFileInfo info(file);
        if (!info.isSymLink() && (!info.exists() || info.isDir()))
            continue;
        keep(QDir::cleanPath(info.absoluteFilePath()), false);
    }
    // The record stays in place too: the undo reads it, finds its files
    // gone and removes the folders that the extraction made.
    const QString record = recordFile(operation, target);
    if (!record.isEmpty() && QFileInfo(record).isFile() && !QFileInfo(record).isSymLink())
        keep(QDir::cleanPath(QFileInfo(record).absoluteFilePath()), true);

    if (injectedFailure("old-files-set-aside"))
        throw Error(tr("Cannot keep the files of the old version (old-files-set-aside)."));
}

void PackageManagerCorePrivate::checkRecordsReadable(const QList<NyUpdater::UpdateOperation *> &operations) const
{
    // A record of no files is the stream of an empty list.
    constexpr qint64 EmptyRecordSize = 4;
    const QString target = targetDir();
    for (const NyUpdater::UpdateOperation *operation : operations) {
        if (operation->name() != QLatin1String("Extract"))
            continue;
        const QString record = recordFile(operation, target);
        if (record.isEmpty())
            continue;
        const QFileInfo info(record);
        QString cause;
        if (!info.isFile())
            cause = tr("the file does not exist");
        else if (ExtractArchiveOperation::recordedFiles(operation, target).isEmpty() && info.size() != EmptyRecordSize)
            cause = tr("its content is damaged");
        if (cause.isEmpty())
            continue;
        throw Error(tr("Cannot remove component \"%1\": the record of its extracted files \"%2\" cannot be read: %3.")
                        .arg(operation->value(ComponentKey).toString(), QDir::toNativeSeparators(record), cause));
    }
}

bool PackageManagerCorePrivate::restoreSetAsideFiles()
{
    const QString root = setAsideFolder();
    if (!QFileInfo(root).isDir() || QFileInfo(root).isSymLink())
        return false;
    qCDebug(lcInstallerInstallLog).noquote() << "Restoring the files of the old version from" << root;
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString aside = it.next();
        if (aside == root + IdentityFile)
            continue;
        const QString original = aside.mid(root.size());
        makeFoldersLike(QFileInfo(original).absolutePath(),
                        [&root](const QString &folder) { return root + folder; });
        const QFileInfo now(original);
        if (now.isSymLink() || (now.exists() && !now.isDir()))
            QFile::remove(original);
        moveFile(aside, original);
    }
    QDir(root).removeRecursively();
    return true;
}

void PackageManagerCorePrivate::restoreOldVersion(const QList<NyUpdater::UpdateOperation *> &recorded,
                                                  const QList<NyUpdater::UpdateOperation *> &undone)
{
    qCDebug(lcInstallerInstallLog) << "Restoring the old version of the updated components.";
    restoreSetAsideFiles();
    // What was undone comes back in the order it was first performed; an
    // extraction came back with its files.
    for (auto it = undone.crbegin(); it != undone.crend(); ++it) {
        NyUpdater::UpdateOperation *operation = *it;
        if (operation->name() == QLatin1String("Extract"))
            continue;
        runOperationThreaded(operation, NyUpdater::UpdateOperation::Backup);
        if (!runOperationThreaded(operation, NyUpdater::UpdateOperation::Perform)) {
            qCWarning(lcInstallerInstallLog).noquote()
                << QStringLiteral("Cannot restore operation \"%1\": %2").arg(operation->name(),
                                                                             operation->errorString());
        }
        m_runJournal.restored(operation);
    }
    m_performedOperationsOld = recorded;

    // The components file on disk is the one of the last committed run.
    m_localPackageHub->load();
    const QMap<QString, NyUpdater::LocalPackage> installed = m_localPackageHub->packageMap();
    const QList<Component *> all = m_core->components(PackageManagerCore::All);
    for (Component *component : all) {
        if (installed.contains(component->name()))
            component->setInstalled();
        else
            component->setUninstalled();
    }
}

QList<NyUpdater::UpdateOperation *>
PackageManagerCorePrivate::operationsToUndoForUpdate(const QList<Component *> &componentsToInstall,
                                                     QList<NyUpdater::UpdateOperation *> *kept,
                                                     bool *adminRightsNeeded)
{
    QList<NyUpdater::UpdateOperation *> operations = m_performedOperationsOld;
    if (m_core->value(QStringLiteral("installedOperationAreSorted")) != QLatin1String("true"))
        operations = sortOperationsByDependencies(operations);

    ComponentLookup lookup(m_core);
    const QList<Component *> ordered = isUpdater() ? installerCalculator()->orderedComponents()
                                                   : QList<Component *>();
    const QHash<QString, QPair<Component *, Component *>> &replacements = replacementComponentMap();

    QList<NyUpdater::UpdateOperation *> undo;
    for (NyUpdater::UpdateOperation *operation : std::as_const(operations)) {
        const QString name = operation->value(ComponentKey).toString();
        Component *component = name.isEmpty() ? nullptr : lookup(name);
        const auto replacement = replacements.constFind(name);

        bool candidate = true;
        if (isUpdater()) {
            if (component && !component->updateRequested() && !componentsToInstall.contains(component)
                && replacement == replacements.constEnd()) {
                candidate = false;
            } else if (replacement != replacements.constEnd()) {
                candidate = ordered.contains(replacement->first);
            }
        } else if (isPackageManager()) {
            if (component && component->installAction() == ComponentModelHelper::KeepInstalled
                && !componentsToInstall.contains(component)) {
                candidate = false;
            } else if (replacement != replacements.constEnd()) {
                candidate = replacement->first && replacement->first->isSelectedForInstallation();
            }
        }

        // The target directory's creation and operations of no component
        // stay whatever happens to the components.
        if (!candidate || operation->value(QStringLiteral("uninstall-only")).toBool() || name.isEmpty()) {
            kept->append(operation);
            continue;
        }
        undo.prepend(operation);
        if (operation->value(QStringLiteral("admin")).toBool())
            *adminRightsNeeded = true;
    }
    return undo;
}

bool PackageManagerCorePrivate::runUpdate()
{
    if (m_completeUninstallation)
        return runUninstallation();

    ProgressCoordinator *coordinator = ProgressCoordinator::instance();
    bool gainedRights = false;
    const QList<NyUpdater::UpdateOperation *> recorded = m_performedOperationsOld;
    QList<NyUpdater::UpdateOperation *> undone;
    bool undoing = false;
    try {
        setStatus(PackageManagerCore::Running);
        emit installationStarted();
        coordinator->addReservePercentagePoints(1);

        if (!directoryWritable(targetDir()))
            gainedRights = m_core->gainAdminRights();
        const QList<Component *> componentsToInstall = m_core->componentsToInstallInOrder();
        beginChangingRun(targetDir(), RunLog::Written,
                         componentsToInstall.isEmpty() ? RunJournal::Kind::Removal : RunJournal::Kind::Update);

        qCDebug(lcInstallerInstallLog) << "Install size:" << componentsToInstall.size() << "components";
        callBeginInstallation(componentsToInstall);
        askToStopProcesses(componentsToInstall);

        bool adminRightsNeeded = false;
        if (!gainedRights) {
            adminRightsNeeded = std::any_of(componentsToInstall.cbegin(), componentsToInstall.cend(),
                [](const Component *component) {
                    return component->value(QStringLiteral("RequiresAdminRights"), QStringLiteral("false"))
                        != QLatin1String("false");
                });
        }

        QList<NyUpdater::UpdateOperation *> kept;
        bool undoNeedsRights = false;
        const QList<NyUpdater::UpdateOperation *> undo
            = operationsToUndoForUpdate(componentsToInstall, &kept, &undoNeedsRights);
        adminRightsNeeded = adminRightsNeeded || undoNeedsRights;
        checkRecordsReadable(undo);

        if (adminRightsNeeded && !m_core->hasAdminRights()) {
            // The elevated server is authorised once, before the first undo.
            m_core->gainAdminRights();
            m_core->dropAdminRights();
        }

        double undoShare = 0;
        double installShare = 0.6;
        if (!undo.isEmpty()) {
            const int progressOperations = countProgressOperations(undo);
            undoShare = progressOperations > 0 ? 0.2 / progressOperations : 0.2;
            installShare = 0.4;
        }

        coordinator->emitLabelAndDetailTextChanged(tr("Preparing the installation..."));
        m_core->downloadArchives(0.4);

        if (!undo.isEmpty()) {
            coordinator->emitLabelAndDetailTextChanged(tr("Removing deselected components..."));
            // The old version stays restorable until the new one is
            // committed: its extracted files wait aside, its operations are
            // kept. Each Extract's files go aside only when its own undo
            // comes, so the undo of every later operation (a program of the
            // package run to unregister it) still finds them.
            undoing = true;
            beginSettingAside();
            rollBackOperations(undo, undoShare, false, &undone,
                               [this](NyUpdater::UpdateOperation *operation) {
                                   setAsideExtractedFiles(operation);
                               });
            injectedFailure("old-version-undone");
        }
        m_performedOperationsOld = kept;

        const int installOperations = countProgressOperations(componentsToInstall);
        installComponents(componentsToInstall,
                          installOperations > 0 ? installShare / installOperations : installShare);

        emit m_core->titleMessageChanged(tr("Creating Maintenance Tool"));
        if (statusCanceledOrFailed())
            throw Error(tr("Installation canceled by user"));
        m_needToWriteMaintenanceTool = true;
        commitMaintenanceTool();
        if (m_disableWriteMaintenanceTool)
            m_core->commitCurrentOperations();

        // Committed: the old version is gone for good.
        QDir(setAsideFolder()).removeRecursively();
        for (NyUpdater::UpdateOperation *operation : std::as_const(undone)) {
            m_performedOperationsOld.removeAll(operation);
            m_ownedOperations.removeAll(operation);
            delete operation;
        }

        const int progress = coordinator->progressInPercentage();
        if (progress < 100)
            coordinator->addManualPercentagePoints(100 - progress);
        // A run of the package manager that only removes is no update.
        coordinator->emitLabelAndDetailTextChanged(QStringLiteral("\n")
            + (componentsToInstall.isEmpty() ? tr("Removal finished!") : tr("Update finished!")));

        // The journal goes while the rights that wrote it are held.
        endChangingRun();
        if (gainedRights)
            m_core->dropAdminRights();
        setStatus(m_core->hasMandatoryUpdate() ? PackageManagerCore::EssentialUpdated
                                               : PackageManagerCore::Success);
        emit installationFinished();
        return true;
    } catch (const Error &error) {
        reportFailedRun(error);
        m_core->rollBackFailedRun();
        if (undoing)
            restoreOldVersion(recorded, undone);
        coordinator->emitLabelAndDetailTextChanged(QStringLiteral("\n") + tr("Update aborted!"));
        endChangingRun();
        if (gainedRights)
            m_core->dropAdminRights();
        emit installationFinished();
        return false;
    }
}

} // namespace Ostra
