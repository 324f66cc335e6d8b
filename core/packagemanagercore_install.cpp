#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>

#include <components/component.h>
#include <core/progresscoordinator.h>
#include <foundation/errors.h>
#include <foundation/faultinjection.h>
#include <foundation/fileutils.h>
#include <foundation/loggingcategories.h>
#include <foundation/messageboxhandler.h>
#include <foundation/sysinfo.h>
#include <foundation/verbosewriter.h>
#include <operations/updateoperationfactory.h>
#include <remote/remoteclient.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <algorithm>

// The installation run and the installation of one component.

namespace Ostra {

namespace {

// A link is removed as itself, never through what it leads to.
bool isRealDirectory(const QFileInfo &info)
{
    return info.isDir() && !info.isSymLink();
}

// Stop-processes questions answered by Retry before the run gives up, where
// nobody can be waited for (the command line, automatic answers).
constexpr int MaxStopProcessTries = 5;

const QString MkdirName = QStringLiteral("Mkdir");

// A text counts as true unless it is empty, "0" or "false".
bool isTrueText(const QString &text)
{
    return QVariant(text).toBool();
}

} // namespace

bool PackageManagerCore::runInstaller()
{
    // Each run counts from 0 again: an earlier run (before a restart of the
    // wizard) leaves the coordinator at its end, perhaps counting down.
    ProgressCoordinator::instance()->reset();
    return d->runInstallation();
}

QString PackageManagerCorePrivate::targetDir() const
{
    return m_core->value(QStringLiteral("TargetDir"));
}

bool PackageManagerCorePrivate::runInstallation()
{
    ProgressCoordinator *progress = ProgressCoordinator::instance();
    bool adminRightsGained = false;

    // An owned operation of a name the factory must know.
    const auto ownedOperation = [this](const QString &name, const QStringList &arguments) {
        NyUpdater::UpdateOperation *operation = createOwnedOperation(name);
        if (!operation)
            throw Error(tr("Operation %1 does not exist.").arg(name));
        operation->setArguments(arguments);
        return operation;
    };
    // Performs the operation, once more with administrator rights when the
    // first try fails; the second failure is thrown.
    const auto performWithElevation = [this, &adminRightsGained](NyUpdater::UpdateOperation *operation) {
        if (runOperationThreaded(operation, NyUpdater::UpdateOperation::Perform))
            return;
        adminRightsGained = m_core->gainAdminRights();
        if (!runOperationThreaded(operation, NyUpdater::UpdateOperation::Perform))
            throw Error(operation->errorString());
    };

    try {
        setStatus(PackageManagerCore::Running);
        emit installationStarted();
        progress->addReservePercentagePoints(1);

        const QString target = QDir::cleanPath(targetDir().replace(QLatin1Char('\\'), QLatin1Char('/')));
        if (target.isEmpty())
            throw Error(tr("Variable 'TargetDir' not set."));
        // The operations substitute @TargetDir@: they must reach the
        // directory this run creates, not a name with backslashes in it.
        if (target != targetDir())
            m_core->setValue(QStringLiteral("TargetDir"), target);

        const bool targetExisted = QFileInfo::exists(target);
        if (targetExisted) {
            adminRightsGained = !directoryWritable(targetDir()) && m_core->gainAdminRights();
        }
        // The folders made above the target are taken back with it, by a
        // rollback and a purge, each while it is empty.
        QString madeAbove;
        if (!targetExisted) {
            QString parent = target.left(target.lastIndexOf(QLatin1Char('/')));
            if (parent.isEmpty())
                parent = QStringLiteral("/");
            if (!QFileInfo::exists(parent)) {
                NyUpdater::UpdateOperation *parentMkdir = ownedOperation(MkdirName, { parent });
                runOperationThreaded(parentMkdir, NyUpdater::UpdateOperation::Backup);
                performWithElevation(parentMkdir);
                madeAbove = parentMkdir->value(QStringLiteral("createddir")).toString();
            }
        }

        NyUpdater::UpdateOperation *targetMkdir = ownedOperation(MkdirName, { target });
        targetMkdir->setValue(QStringLiteral("forceremoval"), true);
        targetMkdir->setValue(QStringLiteral("uninstall-only"), true);
        runOperationThreaded(targetMkdir, NyUpdater::UpdateOperation::Backup);
        if (!madeAbove.isEmpty())
            targetMkdir->setValue(QStringLiteral("createddir"), madeAbove);
        performWithElevation(targetMkdir);

        // Only a directory this run made gets the default permissions; an
        // existing one keeps what its owner gave it.
        if (!targetExisted)
            setDefaultFilePermissionsForPath(target, ExecutableFile);

        // Nothing of this run is recorded before the lock is held: a run
        // refused here undoes nothing. A killed first installation is taken
        // away completely at the next start, with the directory when this
        // run made it.
        RunJournal::Flags journalFlags;
        if (!QFileInfo::exists(committedDataFileName()) && !QFileInfo::exists(componentsFilePath()))
            journalFlags |= RunJournal::FirstInstallation;
        if (!targetExisted)
            journalFlags |= RunJournal::CreatedTarget;
        beginChangingRun(target, RunLog::Written, RunJournal::Kind::Installation, journalFlags);

        if (isTrueText(m_core->value(QStringLiteral("RemoveTargetDir"))))
            addPerformedOperation(takeOwnedOperation(targetMkdir));

        progress->addManualPercentagePoints(1);
        progress->emitLabelAndDetailTextChanged(tr("Preparing the installation..."));

        const QList<Component *> components = m_core->componentsToInstallInOrder();
        qCDebug(lcInstallerInstallLog) << "Install size:" << components.size() << "components";

        callBeginInstallation(components);
        askToStopProcesses(components);

        if (!m_core->hasAdminRights()) {
            const bool needsRights = std::any_of(components.cbegin(), components.cend(), [](const Component *component) {
                return component->value(QStringLiteral("RequiresAdminRights"), QStringLiteral("false"))
                    != QLatin1String("false");
            });
            if (needsRights) {
                // Asks for the password once, up front; the elevated server
                // keeps running for the operations that need it later.
                m_core->gainAdminRights();
                m_core->dropAdminRights();
            }
        }

        const int downloaded = m_core->downloadArchives(1.0 / 3.0);
        const double installPart = downloaded != 0 ? 2.0 / 3.0 : 1.0;

        m_localPackageHub->setFileName(componentsFilePath());
        m_localPackageHub->clearPackages();
        m_localPackageHub->setApplicationName(
            m_data.value(QStringLiteral("ProductName"), m_data.settings().name()).toString());
        m_localPackageHub->setApplicationVersion(QStringLiteral("1.0.0"));

        const bool createLocalRepository = PackageManagerCore::createLocalRepositoryFromBinary();
        const int progressOperations = countProgressOperations(components) + (createLocalRepository ? 1 : 0);
        const double share = progressOperations > 0 ? installPart / progressOperations : installPart;

        installComponents(components, share);

        if (isOfflineOnly() && createLocalRepository) {
            emit m_core->titleMessageChanged(tr("Creating local repository"));
            progress->emitLabelAndDetailTextChanged(QString());
            progress->emitLabelAndDetailTextChanged(tr("Creating local repository"));

            if (NyUpdater::UpdateOperation *operation = createOwnedOperation(QStringLiteral("CreateLocalRepository"))) {
                operation->setValue(QStringLiteral("uninstall-only"), true);
                operation->setArguments({ QCoreApplication::applicationFilePath(),
                                          target + QLatin1String("/repository") });
                connectOperationToCore(operation, share);

                m_runJournal.aboutToPerform(operation);
                bool ok = runOperationThreaded(operation, NyUpdater::UpdateOperation::Perform);
                if (!ok) {
                    adminRightsGained = m_core->gainAdminRights();
                    ok = runOperationThreaded(operation, NyUpdater::UpdateOperation::Perform);
                }
                m_runJournal.performed(operation);
                if (ok) {
                    QSet<Repository> repositories = m_data.settingsRef().defaultRepositories();
                    QSet<Repository> disabled;
                    for (Repository repository : std::as_const(repositories)) {
                        repository.setEnabled(false);
                        disabled.insert(repository);
                    }
                    disabled.insert(Repository(QUrl::fromUserInput(
                                                   operation->value(QStringLiteral("local-repo")).toString()),
                                               true, false));
                    m_data.settingsRef().setDefaultRepositories(disabled);
                    addPerformedOperation(takeOwnedOperation(operation));
                } else {
                    MessageBoxHandler::showCritical(MessageBoxHandler::defaultParentWidget(),
                                                    QStringLiteral("installationError"), tr("Error"),
                                                    operation->errorString());
                    operation->undoOperation();
                }
            }
        }

        checkTargetDirectoryKept();
        emit m_core->titleMessageChanged(tr("Creating Maintenance Tool"));
        if (statusCanceledOrFailed())
            throw Error(tr("Installation canceled by user"));
        m_needToWriteMaintenanceTool = true;
        // An installation without its maintenance tool cannot be updated or
        // removed: a write that fails fails the run, which rolls back.
        commitMaintenanceTool();

        const int percentage = progress->progressInPercentage();
        if (percentage <= 99)
            progress->addManualPercentagePoints(100 - percentage);

        progress->emitLabelAndDetailTextChanged(QLatin1Char('\n') + tr("Installation finished!"));
        // The journal goes while the rights that wrote it are held.
        endChangingRun();
        if (adminRightsGained)
            m_core->dropAdminRights();
        setStatus(PackageManagerCore::Success);
        emit installationFinished();
        return true;
    } catch (const Error &error) {
        reportFailedRun(error);
        m_core->rollBackFailedRun();

        progress->emitLabelAndDetailTextChanged(QLatin1Char('\n') + tr("Installation aborted!"));
        endChangingRun();
        if (adminRightsGained)
            m_core->dropAdminRights();
        emit installationFinished();
        return false;
    }
}

void PackageManagerCorePrivate::installComponents(const QList<Component *> &components, double share)
{
    ProgressCoordinator *progress = ProgressCoordinator::instance();
    m_runTargetIdentity = fileIdentity(targetDir());
    try {
        unpackComponentArchives(components, share);
        injectedFailure("unpacked");
        for (qsizetype i = 0; i < components.size(); ++i) {
            checkTargetDirectoryKept();
            installComponent(components.at(i), share);
            progress->emitAdditionalProgressStatus(
                tr("%1 of %2 components installed.").arg(i + 1).arg(components.size()));
        }
    } catch (...) {
        // The operations recorded so far belong to the rollback now.
        takeOverComponentOperations(components);
        throw;
    }
    takeOverComponentOperations(components);
    // A maintenance run that only removed installed nothing.
    if (!components.isEmpty())
        progress->emitAdditionalProgressStatus(tr("All components installed."));
}

void PackageManagerCorePrivate::checkTargetDirectoryKept() const
{
    if (m_runTargetIdentity.isEmpty() || fileIdentity(targetDir()) == m_runTargetIdentity)
        return;
    throw Error(tr("The target directory \"%1\" was removed during the installation.")
                    .arg(QDir::toNativeSeparators(targetDir())));
}

void PackageManagerCorePrivate::takeOverComponentOperations(const QList<Component *> &components)
{
    QSet<NyUpdater::UpdateOperation *> known(m_performedOperationsCurrentRun.cbegin(),
                                             m_performedOperationsCurrentRun.cend());
    known.unite(QSet<NyUpdater::UpdateOperation *>(m_ownedOperations.cbegin(), m_ownedOperations.cend()));
    for (Component *component : components) {
        const OperationList operations = component->operations(NyUpdater::UpdateOperation::AllPhases);
        component->disownOperations();
        for (NyUpdater::UpdateOperation *operation : operations) {
            if (!known.contains(operation)) {
                known.insert(operation);
                m_ownedOperations.append(operation);
            }
        }
    }
}

void PackageManagerCorePrivate::installComponent(Component *component, double share)
{
    ProgressCoordinator *progress = ProgressCoordinator::instance();
    const OperationList operations = component->operations(NyUpdater::UpdateOperation::PhaseInstall);
    failOrCancelForOperations(component);

    const bool showLabel = operations.size() > 1
        || (operations.size() == 1 && operations.constFirst()->name() != QLatin1String("MinimumProgress"));
    if (showLabel) {
        progress->emitLabelAndDetailTextChanged(QLatin1Char('\n')
                                                + tr("Installing component %1").arg(component->displayName()));
    }

    for (NyUpdater::UpdateOperation *operation : operations) {
        injectedFailure("install-operation");
        checkTargetDirectoryKept();
        if (statusCanceledOrFailed())
            throw Error(tr("Installation canceled by user"));

        bool rightsGained = false;
        if (!m_core->hasAdminRights() && operation->value(QStringLiteral("admin")).toBool()) {
            rightsGained = m_core->gainAdminRights();
            qCDebug(lcInstallerInstallLog) << operation->name() << "as admin:" << (rightsGained ? "true" : "false");
        }

        connectOperationToCore(operation, share);
        connectOperationScriptRequest(operation);

        m_runJournal.aboutToPerform(operation);
        runOperationThreaded(operation, NyUpdater::UpdateOperation::Backup);
        bool ok = runOperationThreaded(operation, NyUpdater::UpdateOperation::Perform);
        bool ignored = false;
        if (!ok && m_status != PackageManagerCore::Canceled)
            ok = retryFailedOperation(operation, component->name(), &ignored);

        // One that failed with a real error may have changed something and
        // is undone on rollback; one that failed on its arguments has not.
        if (ok || operation->error() > NyUpdater::UpdateOperation::ErrorInvalidArguments) {
            addPerformedOperation(operation);
            m_runJournal.performed(operation);
        }

        if (rightsGained)
            m_core->dropAdminRights();

        if (!ok && !ignored) {
            const QString error = operation->errorString();
            throw Error(error.isEmpty() ? tr("Installation canceled by user") : error);
        }
    }

    if (!m_core->isCommandLineInstance()) {
        if (component->value(QStringLiteral("Essential"), QStringLiteral("false")) == QLatin1String("true")
            && !m_core->isInstaller()) {
            m_core->setRestartWizardRequested(true);
        } else if (component->value(QStringLiteral("ForcedUpdate"), QStringLiteral("false")) == QLatin1String("true")
                   && m_core->isUpdater()) {
            m_core->setRestartWizardRequested(true);
        }
    }

    registerPathsForUninstallation(component->pathsForUninstallation(), component->name());

    const QStringList processes = component->stopProcessForUpdateRequests();
    if (!processes.isEmpty()) {
        NyUpdater::UpdateOperation *stop = NyUpdater::UpdateOperationFactory::instance().create(
            QStringLiteral("FakeStopProcessForUpdate"), m_core);
        if (stop) {
            stop->setArguments({ processes.join(QLatin1Char(',')) });
            addPerformedOperation(stop);
            stop->setValue(QStringLiteral("component"), component->name());
        }
    }

    bool priorityOk = false;
    int sortingPriority = component->value(QStringLiteral("SortingPriority")).toInt(&priorityOk);
    if (!priorityOk)
        sortingPriority = 0;
    m_localPackageHub->insertPackage(
        component->name(), component->value(QStringLiteral("Version")),
        component->value(QStringLiteral("DisplayName")),
        qMakePair(component->value(QStringLiteral("TreeName")), component->treeNameMoveChildren()),
        component->value(QStringLiteral("Description")), sortingPriority, component->dependencies(),
        component->autoDependencies(), component->isForcedInstallation(), component->isVirtual(),
        component->value(QStringLiteral("UncompressedSize")).toULongLong(),
        component->value(QStringLiteral("inheritVersionFrom")), component->isCheckable(),
        component->isExpanded(), component->value(QStringLiteral("ContentSha1")), component->isEssential());
    // The components file is written with the maintenance tool's data file
    // at the end of the run, so that both always name the same components.
    checkTargetDirectoryKept();

    component->setInstalled();
    component->disownOperations();

    if (showLabel)
        progress->emitDetailTextChanged(tr("Done"));
}

void PackageManagerCorePrivate::callBeginInstallation(const QList<Component *> &components)
{
    for (Component *component : components)
        component->beginInstallation();
}

void PackageManagerCorePrivate::askToStopProcesses(const QList<Component *> &components)
{
    QStringList requests;
    for (const Component *component : components) {
        const QStringList processes = component->stopProcessForUpdateRequests();
        for (const QString &process : processes)
            requests.append(m_core->substituteVariables(process));
    }
    requests.sort();
    requests.removeDuplicates();
    if (requests.isEmpty())
        return;

    const QString identifier = QStringLiteral("stopProcessesForUpdates");
    int triesLeft = MaxStopProcessTries;
    for (;;) {
        QStringList running;
        for (const QString &request : std::as_const(requests)) {
            if (!request.isEmpty() && m_core->isProcessRunning(request))
                running.append(QDir::toNativeSeparators(request));
        }
        if (running.isEmpty())
            return;

        // Nobody can answer: the run fails, naming the processes, rather
        // than reading as cancelled.
        if (MessageBoxHandler::instance()->isUnanswered(identifier)) {
            throw Error(tr("These processes need to be terminated to continue setup: %1")
                            .arg(running.join(QLatin1String(", "))));
        }
        // Where nobody is asked, or the console cannot be waited on, the
        // question must not repeat forever.
        const bool bounded = m_core->isCommandLineInstance()
            || MessageBoxHandler::instance()->answersAutomatically(identifier);
        const QMessageBox::StandardButton answer = MessageBoxHandler::showWarning(
            MessageBoxHandler::defaultParentWidget(), identifier, tr("Stop Processes"),
            tr("These processes need to be terminated to continue setup:<br><br>%1")
                .arg(running.join(QLatin1String("<br>"))),
            QMessageBox::Retry | QMessageBox::Ignore | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer == QMessageBox::Ignore)
            return;
        if (answer == QMessageBox::Cancel) {
            m_core->setCanceled();
            throw Error(tr("Installation canceled by user"));
        }
        if (bounded && --triesLeft == 0)
            throw Error(tr("Retry count exceeded"));
    }
}

void PackageManagerCorePrivate::registerPathsForUninstallation(const QList<QPair<QString, bool>> &paths,
                                                               const QString &componentName)
{
    for (const auto &[path, wipe] : paths) {
        const QFileInfo info(m_core->substituteVariables(path));
        NyUpdater::UpdateOperation *operation = createPathOperation(info, componentName);
        if (!operation)
            continue;
        if (isRealDirectory(info))
            operation->setValue(QStringLiteral("forceremoval"), wipe ? QStringLiteral("true") : QStringLiteral("false"));
        addPerformedOperation(takeOwnedOperation(operation));

        if (!isRealDirectory(info) || wipe)
            continue;
        QDirIterator it(info.absoluteFilePath(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            if (NyUpdater::UpdateOperation *entry = createPathOperation(it.fileInfo(), componentName))
                addPerformedOperation(takeOwnedOperation(entry));
        }
    }
}

NyUpdater::UpdateOperation *PackageManagerCorePrivate::createPathOperation(const QFileInfo &info,
                                                                           const QString &componentName)
{
    const QString path = info.absoluteFilePath();
    NyUpdater::UpdateOperation *operation = nullptr;
    if (isRealDirectory(info)) {
        operation = createOwnedOperation(MkdirName);
        if (!operation)
            return nullptr;
        operation->setValue(QStringLiteral("createddir"), path);
        operation->setArguments({ path });
    } else {
        operation = createOwnedOperation(QStringLiteral("Copy"));
        if (!operation)
            return nullptr;
        operation->setArguments({ QString(), path });
    }
    operation->setValue(QStringLiteral("component"), componentName);
    return operation;
}

void PackageManagerCorePrivate::beginChangingRun(const QString &target, RunLog log, RunJournal::Kind kind,
                                                 RunJournal::Flags flags)
{
    switch (m_installationLock.lock(target)) {
    case InstallationLock::HeldByOther:
        throw Error(m_installationLock.errorString());
    case InstallationLock::Unavailable:
        // With rights the elevated server makes the lock file: a run that
        // still has no lock would change the installation beside others.
        // Without them this run writes nothing in the directory.
        if (RemoteClient::instance().isActive())
            throw Error(m_installationLock.errorString());
        qCWarning(lcInstallerInstallLog).noquote() << m_installationLock.errorString();
        break;
    case InstallationLock::Locked:
        break;
    }
    // With the lock and the rights this run has, what an interrupted run
    // left is completed or undone: in a directory only the administrator
    // may write, this is the first start that can.
    recoverInterruptedRun();
    m_interruptedRunPending = false;
    m_runJournal.begin(target, kind, flags);
    if (log == RunLog::Written) {
        if (VerboseWriter *writer = VerboseWriter::instance()) {
            writer->startWriting(QDir(target).absoluteFilePath(
                m_core->value(QStringLiteral("LogFileName"), QStringLiteral("InstallationLog.txt"))));
        }
    }
}

void PackageManagerCorePrivate::endChangingRun()
{
    m_runJournal.end();
    m_installationLock.unlock();
}

// A failed run shows its error, unless it was cancelled, before it is
// rolled back.
void PackageManagerCorePrivate::reportFailedRun(const Error &error)
{
    if (m_status == PackageManagerCore::Canceled)
        return;
    setStatus(PackageManagerCore::Failure);
    // The cause stays with the status for the command line's error line;
    // the box below has logged it already. Whatever failed first after the
    // elevated server was lost failed for that reason.
    m_error = RemoteClient::instance().isServerLost() ? RemoteClient::instance().lostServerMessage()
                                                       : error.message();
    MessageBoxHandler::showCritical(MessageBoxHandler::defaultParentWidget(),
                                    QStringLiteral("installationError"), tr("Error"), m_error);
    qCDebug(lcInstallerInstallLog) << "ROLLING BACK operations=" << m_performedOperationsCurrentRun.size();
}

} // namespace Ostra
