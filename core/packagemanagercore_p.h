#pragma once

#include <core/corevariablestore.h>
#include <core/installationlock.h>
#include <core/runjournal.h>
#include <core/packagemanagercore.h>
// -- repositories and downloads
#include <components/component.h>
#include <components/componentaliasloader.h>
#include <foundation/settings.h>
#include <repositories/filedownloaderproxyfactory.h>

#include <functional>
#include <memory>
// --
#include <operations/updateoperation.h>
#include <repositories/localpackagehub.h>
#include <repositories/metadatajob.h>
#include <repositories/update.h>
#include <repositories/updatefinder.h>

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <foundation/temppaths.h>
#include <formats/binarycontent.h>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QSharedPointer>
#include <QtCore/QStringList>

#include <optional>


namespace Ostra {

class Error;

class ComponentAlias;
class ComponentModel;
class RemoteFileEngineHandler;
class ComponentSortFilterProxyModel;
class InstallerCalculator;
class ScriptEngine;
class UninstallerCalculator;

// All state of the core. Lives on the main thread, exactly as long as the core.
class PackageManagerCorePrivate : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(PackageManagerCorePrivate)

public:
    // Generator modes beside the run mode.
    enum GeneratorMode {
        NoGenerator = 0,
        OfflineGenerator = 1,
        PackageViewer = 2
    };

    explicit PackageManagerCorePrivate(PackageManagerCore *core);
    // Restores the recorded operations: an operation of an unknown name or
    // with unreadable XML is logged and skipped.
    PackageManagerCorePrivate(PackageManagerCore *core, qint64 magicMarker,
                              const QList<OperationRecord> &operations,
                              const QString &datFileName);
    ~PackageManagerCorePrivate() override;

    static PackageManagerCorePrivate *get(PackageManagerCore *core) { return core->d; }
    static const PackageManagerCorePrivate *get(const PackageManagerCore *core) { return core->d; }

    // Builds the variable store from the parameters and prepares the local
    // package list, the update sources and the metadata job.
    void initializeFromBinary(const QHash<QString, QString> &parameters);

    // Stores the error text (logged when not empty) and emits the core's
    // statusChanged when the status differs from the stored one.
    void setStatus(int status, const QString &errorText = QString());
    bool statusCanceledOrFailed() const;

    bool isInstaller() const;
    bool isUninstaller() const;
    bool isUpdater() const;
    bool isPackageManager() const;
    bool isOfflineOnly() const;
    bool isOfflineGenerator() const { return m_generatorMode == OfflineGenerator; }
    bool isPackageViewer() const { return m_generatorMode == PackageViewer; }

    ScriptEngine *componentScriptEngine();
    ScriptEngine *controlScriptEngine();

    // Runs the metadata job in mode 0 (repositories) or 1 (compressed
    // repositories) and waits for it. An error status is set on failure.
    bool fetchRepositoryMetadata(int mode);
    // Whether a metadata job that ended with this code succeeded.
    static bool metadataJobSucceeded(int errorCode);

    // Selection through the component model of the current mode.
    void setComponentSelection(const QString &identifier, Qt::CheckState state);
    void storeCheckState();
    void restoreCheckState();
    void clearComponentNameCache() { m_componentByNameCache.reset(); }

    // Deletes every component list and empties the lookup state.
    void clearComponentLists();
    // Deletes the components, operations and script engines.
    void releaseOwnedObjects();

    // -- operation steps
    // Runs the step on the global thread pool while a local event loop
    // keeps the main thread's events flowing; the step's result.
    bool runOperationThreaded(NyUpdater::UpdateOperation *operation,
                              NyUpdater::UpdateOperation::OperationType type
                              = NyUpdater::UpdateOperation::Perform);
    // --

Q_SIGNALS:
    void installationStarted();
    void installationFinished();
    void uninstallationStarted();
    void uninstallationFinished();
    void offlineGenerationStarted();
    void offlineGenerationFinished();

public Q_SLOTS:
    // Invokes the sender's method of that name on this (the main) thread.
    void handleMethodInvocationRequest(const QString &method);
    // Deletes the path when the private part goes away.
    void addPathForDeletion(const QString &path);

private Q_SLOTS:
    void infoMessage(Job *job, const QString &message);
    void infoProgress(Job *job, quint64 progress, quint64 total);
    void totalProgress(quint64 total);

public:
    QSet<NyUpdater::UpdateSourceEntry> m_updateSources;
    QSet<NyUpdater::UpdateSourceEntry> m_compressedUpdateSources;
    QSharedPointer<NyUpdater::LocalPackageHub> m_localPackageHub;
    // Routes the process's file access to the elevated server while the
    // remote client is active; only a core of a running installer has one.
    std::unique_ptr<RemoteFileEngineHandler> m_remoteFileEngineHandler;
    QStringList m_filesForDelayedDeletion;
    int m_status = PackageManagerCore::Unfinished;
    QString m_error;
    bool m_restartWizardRequested = false;
    bool m_startedAsAdmin = false;
    bool m_commandLineInstance = false;
    bool m_commandLineDefaultInstall = false;
    bool m_userSetBinaryMarker = false;
    bool m_checkAvailableSpace = true;
    bool m_completeUninstallation = false;
    bool m_needToWriteMaintenanceTool = false;
    // Where the log of a first installation that never finished went when
    // its target directory was taken back; empty otherwise.
    QString m_movedLogFile;
    // The target directory of the running install or update run, as found
    // when its components started; see checkTargetDirectoryKept().
    QString m_runTargetIdentity;
    CoreVariableStore m_data;
    QString m_installerBaseBinary;
    QString m_offlineBaseBinary;
    QStringList m_offlineGeneratorResources;

    // Component lists, owned here.
    QList<Component *> m_rootComponents;
    QList<Component *> m_replacementComponents;
    QList<Component *> m_updaterComponents;
    QList<Component *> m_updaterDependencyComponents;
    QList<Component *> m_updaterReplacementComponents;
    // An essential or forced update was found while the updater tree was built.
    bool m_foundEssentialUpdate = false;

    QList<NyUpdater::UpdateOperation *> m_performedOperationsOld;
    QList<NyUpdater::UpdateOperation *> m_performedOperationsCurrentRun;
    bool m_dependsOnLocalInstallerBinary = false;
    QStringList m_allowedRunningProcesses;
    bool m_autoAcceptLicenses = false;
    bool m_disableWriteMaintenanceTool = false;
    bool m_autoConfirmCommand = false;
    PackageManagerCore *m_core = nullptr;
    MetadataJob m_metadataJob;
    bool m_metadataFetched = false;
    bool m_metadataJobRunning = false;
    bool m_updateSourcesBuilt = false;
    qint64 m_magicBinaryMarker = 0;
    // Made by the constructor with binary content, not the plain one.
    bool m_builtFromBinary = false;
    int m_generatorMode = NoGenerator;
    ScriptEngine *m_componentScriptEngine = nullptr;
    ScriptEngine *m_controlScriptEngine = nullptr;
    QObject *m_guiObject = nullptr;

    std::optional<QHash<Component *, Qt::CheckState>> m_checkStateSnapshot;
    std::optional<QHash<QString, Component *>> m_componentByNameCache;
    QHash<QString, QStringList> m_autoDependOnIndex;
    QHash<QString, QStringList> m_localDependencyIndex;
    ComponentModel *m_defaultModel = nullptr;
    ComponentModel *m_updaterModel = nullptr;
    ComponentSortFilterProxyModel *m_proxyModel = nullptr;

    QString m_datFileName;
    bool m_allowCompressedRepositoryInstall = false;
    int m_maxConcurrentOperations = 0;
    QStringList m_commandLineOptionNames;

    // -- target directory, disk space and maintenance settings
    quint64 maintenanceToolRequiredSpace();
    bool directoryWritable(const QString &directory) const;
    // Writes the settings file and network.xml into the target directory;
    // throws Ostra::Error when the settings file cannot be written.
    void writeMaintenanceSettingsFiles();
    // The same, with administrator rights for a folder the user cannot write;
    // a failure is logged.
    void writeMaintenanceSettingsFilesWithRights();
    // Reads both files from the directory of the running maintenance tool.
    void readMaintenanceSettingsFiles(const QString &directory);
    void setCategoryEnabled(const RepositoryCategory &category, bool enabled);
    QString m_diskSpaceMessage;
    quint64 m_maintenanceToolSize = 0;
    // -- end of target directory, disk space and maintenance settings

    // -- repositories and downloads
    std::unique_ptr<NyUpdater::FileDownloaderProxyFactory> m_proxyFactory;
    // --

    // -- installer and uninstaller calculators, aliases and licences
    // Each calculator is made on first use and kept until it is dropped.
    InstallerCalculator *installerCalculator();
    void dropInstallerCalculator();
    UninstallerCalculator *uninstallerCalculator();
    void dropUninstallerCalculator();
    // Gives every component the install action that the calculators decided.
    void refreshInstallActions();
    // Drops both calculators, deletes the aliases and forgets the
    // replacements and installed virtual components of the trees.
    void clearCalculationState();

    std::shared_ptr<InstallerCalculator> m_installerCalculator;
    std::shared_ptr<UninstallerCalculator> m_uninstallerCalculator;
    // Filled while the component trees are built: the installed virtual
    // components without automatic dependencies, and the replaced name as
    // written to the replacing and the replaced component.
    QStringList m_installedVirtualPackages;
    QHash<QString, QPair<Component *, Component *>> m_componentReplacements;
    QHash<QString, QPair<Component *, Component *>> m_updaterComponentReplacements;
    // The aliases by name, owned here.
    QHash<QString, ComponentAlias *> m_componentAliases;
    // The aliases of the definition files; loaded once, tried again after a
    // load that found none.
    QList<ComponentAlias *> loadComponentAliases();
    // For a command-line run: fills the alias table, checks the aliases that
    // the requested names reach and runs a trial selection of them.
    bool buildComponentAliases();
    std::unique_ptr<ComponentAliasLoader> m_aliasLoader;
    bool m_aliasesLoaded = false;
    QSet<AliasSource> m_aliasSources;
    // Licence name to its value map ("content", "priority").
    QHash<QString, QVariantMap> m_licenseItems;
    // -- end of calculators, aliases and licences
    // -- component trees
    // What the registration steps of one tree build share.
    struct RegistrationContext
    {
        const NyUpdater::Update *package = nullptr;
        QHash<QString, Component *> *components = nullptr;
        const QMap<QString, NyUpdater::LocalPackage> *installedPackages = nullptr;
        QHash<Component *, QStringList> replaces;
    };
    using PendingUnstableMarks = QHash<QString, QPair<Component::UnstableError, QString>>;

    bool buildTreeFromFetchedPackages(const QList<NyUpdater::Update *> &remotes,
                                      const QMap<QString, NyUpdater::LocalPackage> &locals);
    bool fetchAllPackages(const QList<NyUpdater::Update *> &remotes,
                          const QMap<QString, NyUpdater::LocalPackage> &locals);
    bool registerRemoteComponent(RegistrationContext &context, Component *component);
    bool buildUpdaterComponentTree(const QList<NyUpdater::Update *> &remotes,
                                   const QMap<QString, NyUpdater::LocalPackage> &locals);
    void appendUpdaterComponent(Component *component);
    void collectReplacements(QHash<QString, Component *> &components, RegistrationContext &context,
                             QMap<QString, QString> *treeNames);
    void assignAutomaticTreeNames(QHash<QString, Component *> &components,
                                  const QMap<QString, QString> &treeNames);
    QList<Component *> &replacementComponentList();
    QHash<QString, QPair<Component *, Component *>> &replacementComponentMap();
    QHash<QString, QStringList> &replacedNamesByComponent() { return m_replacedNamesByComponent; }
    void updateDisplayVersions(const QString &key);
    static QString findDisplayVersion(const QString &name, const QHash<QString, Component *> &components,
                                      const QString &versionKey, QHash<QString, bool> &visited);
    static bool componentSortingLessThan(const Component *a, const Component *b);
    bool loadComponentScripts(const QList<Component *> &components, bool postScript);
    bool loadComponentScripts(const QHash<QString, Component *> &components, bool postScript);
    bool buildComponentTree(QHash<QString, Component *> &components, bool loadScripts);
    void markPendingUnstableComponents();
    QMap<QString, NyUpdater::LocalPackage> installedPackagesFromFile();
    QString componentsFileName() const;
    QString componentsFilePath() const;
    static bool isNewerThanInstalled(const NyUpdater::LocalPackage &installed,
                                     const NyUpdater::Update *remote);
    void clearAllComponentLists();
    void clearUpdaterComponentLists();
    void clearComponentIndexes();

    bool registerRemotePackages(RegistrationContext &context, const QList<NyUpdater::Update *> &packages,
                                QMap<QString, QString> &treeNames, bool firstPass);
    void registerLocalPackages(QHash<QString, Component *> &components,
                               const QList<NyUpdater::LocalPackage> &packages,
                               QMap<QString, QString> &treeNames, bool firstPass);
    bool allowUnstableComponents() const;

    // The replacement tables and installed virtual components are declared
    // with the calculators, which read them.
    QList<Component *> m_replacedComponentsToDelete;
    QHash<QString, QStringList> m_replacedNamesByComponent;
    PendingUnstableMarks m_pendingUnstableComponents;
    // -- end of component trees
    // -- metadata fetch and repository sources
    bool buildUpdateSources(bool compressedOnly);
    QList<NyUpdater::Update *> remotePackageTree();
    bool installablePackagesFound(const QStringList &names);
    QStringList m_namesRequestedAtFetch;
    bool m_remoteTreeFetched = false;
    // The packages of the last computation belong to it.
    std::unique_ptr<NyUpdater::UpdateFinder> m_updateFinder;
    // -- end of metadata fetch and repository sources
    // -- operation execution and the installation run
    NyUpdater::UpdateOperation *createOwnedOperation(const QString &name);
    NyUpdater::UpdateOperation *takeOwnedOperation(NyUpdater::UpdateOperation *operation);
    void addPerformedOperation(NyUpdater::UpdateOperation *operation);
    void connectOperationToCore(NyUpdater::UpdateOperation *operation, double share);
    void connectOperationScriptRequest(NyUpdater::UpdateOperation *operation);
    static int countProgressOperations(const QList<NyUpdater::UpdateOperation *> &operations);
    static int countProgressOperations(const QList<Component *> &components);
    // Throw Ostra::Error.
    void unpackComponentArchives(const QList<Component *> &components, double share);
    void installComponent(Component *component, double share);
    // When the component's operations could not all be created: a failure
    // with its cause when nobody chose to stop, else the run is canceled.
    void failOrCancelForOperations(Component *component);
    void installComponents(const QList<Component *> &components, double share);
    // Throws when the target directory was removed (or removed and made
    // again) since the components started: what was installed is gone, and
    // going on would make a new, incomplete folder.
    void checkTargetDirectoryKept() const;
    void callBeginInstallation(const QList<Component *> &components);
    void askToStopProcesses(const QList<Component *> &components);
    void registerPathsForUninstallation(const QList<QPair<QString, bool>> &paths,
                                        const QString &componentName);
    NyUpdater::UpdateOperation *createPathOperation(const QFileInfo &info,
                                                    const QString &componentName);
    bool runInstallation();
    // Failure status, the "installationError" box and the rollback log line
    // of a failed run; nothing for a cancelled one.
    void reportFailedRun(const Error &error);
    QString targetDir() const;
    // The failure dialog of a failed perform step: asks Retry, Ignore or
    // Cancel until the step succeeds, the user ignores it or the run is
    // canceled. Answers whether the operation succeeded in the end; *ignored
    // tells whether it was ignored.
    bool retryFailedOperation(NyUpdater::UpdateOperation *operation, const QString &componentName,
                              bool *ignored);
    // Moves the operations of the components over to the core: those that
    // were recorded stay in performedOperationsCurrentRun, the others go to
    // ownedOperations, so that each is deleted exactly once.
    void takeOverComponentOperations(const QList<Component *> &components);
    QList<NyUpdater::UpdateOperation *> m_ownedOperations;
    int m_operationCounter = 0;
    // -- end of operation execution and the installation run
    // -- downloads, maintenance tool writing and offline generation
    void writeMaintenanceToolFiles(QList<NyUpdater::UpdateOperation *> operations);
    // Writes the maintenance tool, its data file and the components file of
    // the pending run at one commit point. Throws Ostra::Error.
    void commitMaintenanceTool();
    // The data file that the maintenance tool in the target directory reads.
    QString committedDataFileName() const;
    // Completes a write of the maintenance tool that passed its commit
    // point, or discards one that did not. Throws Ostra::Error when a file
    // cannot be renamed into place.
    void finishInterruptedWrite();
    QList<NyUpdater::UpdateOperation *>
    sortOperationsByDependencies(const QList<NyUpdater::UpdateOperation *> &operations) const;
    QString maintenanceToolName() const;
    // The bytes before the appended content; all of a file without one.
    static qint64 executablePartSize(QFileDevice *file);
    // Writes "<tool>.new" from the first size bytes of source, and with
    // writeLayoutFile also installer.dat. Throws Ostra::Error.
    void writeMaintenanceExecutable(QFileDevice *source, qint64 size, bool writeLayoutFile);
    // Writes the meta resources of input (at the ranges of layout), the
    // operations and the trailer at output's position; the caller appends
    // the cookie. Throws Ostra::Error.
    void writeMaintenanceDataBlock(QFileDevice *output, QFileDevice *input, const BinaryLayout &layout,
                                   const QList<NyUpdater::UpdateOperation *> &operations);
    // Renames source over target in one step and passes restart on to the
    // process restarter. Throws Ostra::Error when the rename fails.
    void deferredRename(const QString &source, const QString &target, bool restart);
    // The data file the program was started from, else the installer's
    // future one in the target directory.
    QString dataFileName();
    // The running executable, unless another binary stands in for it.
    QString installerBinaryPath() const;
    void setInstallerBinaryPath(const QString &path) { m_installerBinaryPath = path; }
    // Deletes a file that a core value named, with this process's own rights
    // and only when the file was made after this core; logs what happened.
    bool removeFileNamedByValue(const QString &path, QString *error) const;
    bool runOfflineGeneration();
    void writeOfflineBaseExecutable(const QString &target);
    qint64 m_hybridGeneration = 0;
    QString m_installerBinaryPath;
    // The default output name, fixed on first use.
    mutable QString m_defaultOfflineBinaryName;
    QDateTime m_coreCreated = QDateTime::currentDateTimeUtc();
    TempPathDeleter m_tempPathDeleter;
    // -- end of downloads, maintenance tool writing and offline generation
    // -- rollback, uninstallation and update runs
    // Throws Ostra::Error.
    // Appends each operation to undone (when given) once its undo ran.
    // beforeUndo (when given) is called with each operation right before
    // its undo, with the rights the undo gets; what it throws ends the loop
    // with that operation not undone.
    void rollBackOperations(const QList<NyUpdater::UpdateOperation *> &operations, double share,
                            bool deleteOperation, QList<NyUpdater::UpdateOperation *> *undone = nullptr,
                            const std::function<void(NyUpdater::UpdateOperation *)> &beforeUndo = {});
    // Tells the Extract operations among undoing which of their files the
    // Extract records of the other installed operations list too: those stay
    // while such an owner is installed.
    void keepFilesOfOtherOwners(const QList<NyUpdater::UpdateOperation *> &undoing,
                                const QList<NyUpdater::UpdateOperation *> &installed) const;
    bool runUninstallation();
    void removeMaintenanceFiles();
    // The maintenance files of that target directory.
    void removeMaintenanceFiles(const QString &target);
    void deleteFilesScheduledForDeletion();
    bool runUpdate();
    // The component an operation belongs to by its "component" value, else
    // the component that name replaced; null for none.
    Component *componentOfOperation(const NyUpdater::UpdateOperation *operation);
    // Marks the operation's component uninstalled and drops its package
    // from the components file.
    void markOperationComponentUninstalled(const NyUpdater::UpdateOperation *operation);
    // Asks about a failed undo; true to try again. An automatic Retry counts
    // as Ignore once tries reaches the limit.
    bool retryUndo(NyUpdater::UpdateOperation *operation, int *tries);
    // The target directory recorded in the maintenance tool's settings file
    // beside the running program; empty when there is none.
    QString recordedTargetDirectory() const;
    // Why the directory may not be removed as a whole; empty when it may.
    QString targetDirectoryRemovalError(const QString &directory) const;
    // The recorded operations an update must undo, newest first; the others
    // go to kept in their order. Sets adminRightsNeeded when an operation to
    // undo needs administrator rights.
    QList<NyUpdater::UpdateOperation *>
    operationsToUndoForUpdate(const QList<Component *> &componentsToInstall,
                              QList<NyUpdater::UpdateOperation *> *kept, bool *adminRightsNeeded);
    // Where an update keeps the files of the old version until the new one
    // is committed.
    QString setAsideFolder() const;
    // Makes the folder of setAsideFolder(), empty but for the stamp of the
    // committed data file they belong to. Throws Ostra::Error.
    void beginSettingAside();
    // Right before an Extract operation of the old version is undone: moves
    // the files it recorded to the folder of setAsideFolder() and copies its
    // record there, so that its undo still removes the folders it made.
    // Until then the files stay in place for the undo of the operations
    // that came after it. Other operations are left alone. Throws
    // Ostra::Error.
    void setAsideExtractedFiles(const NyUpdater::UpdateOperation *operation);
    // Moves the files of an unfinished update back to their places; false
    // when there were none.
    bool restoreSetAsideFiles();
    // Throws Ostra::Error naming the first Extract operation of the list
    // whose record of extracted files is missing or cannot be read: its
    // files could not be removed.
    void checkRecordsReadable(const QList<NyUpdater::UpdateOperation *> &operations) const;
    // The steps of recoverInterruptedRun for an unfinished journal.
    void undoInterruptedRun(const RunJournal::Contents &journal);
    void finishInterruptedRun(const RunJournal::Contents &journal);
    // An operation rebuilt from its journal step, owned by the core; null
    // (and logged) when the factory does not know it.
    NyUpdater::UpdateOperation *operationFromJournal(const RunJournal::Step &step);
    // After a failed update: the old version's files, its operations (the
    // recorded list as it was) and its packages come back.
    void restoreOldVersion(const QList<NyUpdater::UpdateOperation *> &recorded,
                           const QList<NyUpdater::UpdateOperation *> &undone);
    // The start of a run that changes the installation in target: takes
    // its lock (throws Ostra::Error naming the holder), completes or undoes
    // what an interrupted run left and, with LogWritten, writes the
    // installation log there as the run goes.
    // The run's journal is begun there too, with the kind and flags given.
    enum class RunLog { NotWritten, Written };
    void beginChangingRun(const QString &target, RunLog log, RunJournal::Kind kind,
                          RunJournal::Flags flags = RunJournal::NoFlags);
    void endChangingRun();
    // Completes or undoes an interrupted write and what an interrupted run
    // of any kind left in the target directory: before its commit point
    // the installation comes back as it was before the run (a first
    // installation goes completely), after it the run is finished. Says in
    // one line what it recovered. Throws Ostra::Error.
    void recoverInterruptedRun();
    // Whether an interrupted run left work in the target directory that
    // recoverInterruptedRun() completes or undoes: the old version's files
    // set aside by an update, or an unfinished write of the maintenance tool.
    bool interruptedRunPending() const;
    // The start-up's part: a start that may write the target directory
    // recovers at once, unless another run is at work; one that may not
    // notes and says that an interrupted run is pending.
    void recoverInterruptedRunAtStart();
    // A graphical run that found an interrupted run pending at its start
    // gains administrator rights and recovers with them before it first
    // reads the installation's records; without rights it stays pending.
    void recoverPendingRunWithRights();
    QString interruptedRunPendingMessage() const;
    bool m_interruptedRunPending = false;
    bool m_pendingRecoveryTried = false;
    // The same for the target directory path, which need not be the one of
    // the core yet; false when another run holds its lock.
    bool recoverInterruptedRunIn(const QString &path);
    // Removes an installation's directory with everything in it, its
    // journal last.
    static void removeInstallationDirectory(const QString &directory);
    // An Extract operation for each record of extracted files of the
    // installed components, for a purge of an installation whose recorded
    // operations are lost with its data file.
    void addOperationsFromRecords(const QString &target);
    InstallationLock m_installationLock;
    RunJournal m_runJournal;
    // -- end of rollback, uninstallation and update runs
    // -- command-line flows and console questions
    // The exit code of the confirm-and-run step of install, update and remove.
    int confirmAndRunFromCommandLine();
    // The exit code after a fetch or run did not succeed, with its error line.
    int commandLineExitCode(const QString &fallbackCause) const;
    bool loadPackagesForSearch(QList<NyUpdater::Update *> *packages);
    int installSelectedFromCommandLine(const QStringList &names);
    bool enableAllRepositoryCategories();
    bool askToContinue();
    bool askLicenseAcceptance(const QString &name, const QString &text);
    bool acceptLicensesOnConsole();
    // -- end of command-line flows and console questions
    // -- script utilities
    QHash<QString, QString> m_fileDialogAutomaticAnswers;
    // --
};

} // namespace Ostra
