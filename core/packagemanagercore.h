#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QLocale>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtCore/QVariantList>

#include <formats/binarycontent.h>
#include <remote/protocol.h>

QT_BEGIN_NAMESPACE
class QFont;
class QWidget;
QT_END_NAMESPACE

namespace NyUpdater {
class FileDownloaderProxyFactory;
class Update;
class UpdateOperation;
struct LocalPackage;
}

namespace Ostra {

class PackageManagerCorePrivate;
// -- used by the repository and download code
class Component;
class ComponentAlias;
class ComponentModel;
class ComponentSortFilterProxyModel;
class ScriptEngine;
class Settings;
// --

// The one object through which the wizard, the command line and scripts drive
// an installation. All state lives in the private part.
class PackageManagerCore : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(PackageManagerCore)
    Q_PROPERTY(int status READ status NOTIFY statusChanged)

public:
    enum Status {
        Success = 0,
        Failure = 1,
        Running = 2,
        Canceled = 3,
        Unfinished = 4,
        ForceUpdate = 5,
        EssentialUpdated = 6,
        NoPackagesFound = 7
    };
    Q_ENUM(Status)

    enum WizardPage {
        Introduction = 0x1000,
        TargetDirectory = 0x2000,
        ComponentSelection = 0x3000,
        LicenseCheck = 0x4000,
        StartMenuSelection = 0x5000,
        ReadyForInstallation = 0x6000,
        PerformInstallation = 0x7000,
        InstallationFinished = 0x8000,
        End = 0xffff
    };
    Q_ENUM(WizardPage)

    enum ComponentTypeFlag {
        Root = 0x1,
        Descendants = 0x2,
        Dependencies = 0x4,
        Replacements = 0x8,
        All = Root | Descendants | Dependencies | Replacements
    };
    Q_DECLARE_FLAGS(ComponentType, ComponentTypeFlag)

    enum SpaceInfo {
        EnoughSpace = 0,
        NotEnoughSpace = 1
    };
    Q_ENUM(SpaceInfo)

    // A core without binary content; the variables are only those set later.
    PackageManagerCore();
    // The core of a running installer or maintenance tool: the marker and the
    // recorded operations come from the binary content, the parameters from
    // the positional key=value arguments. Throws Ostra::Error when config.xml
    // cannot be read.
    PackageManagerCore(qint64 magicMarker, const QList<OperationRecord> &operations,
                       const QString &datFileName, const QString &socketName,
                       const QString &key, Protocol::Mode mode,
                       const QHash<QString, QString> &parameters,
                       bool commandLineInstance = false);
    ~PackageManagerCore() override;

    // Process-wide flags, set once from the command-line options.
    static void setVirtualComponentsVisible(bool visible);
    static void setNoForceInstallation(bool value);
    static void setNoDefaultInstallation(bool value);
    static void setCreateLocalRepositoryFromBinary(bool create);
    static bool createLocalRepositoryFromBinary();
    static bool isVerbose();
    static void setVerbose(bool on);

    static QFont virtualComponentsFont();
    static void setVirtualComponentsFont(const QFont &font);

    void setUserSetBinaryMarker(qint64 magicMarker);
    qint64 binaryMarker() const;
    void setCommandLineInstance(bool commandLineInstance);

    // Status of the last run or fetch.
    int status() const;
    QString lastErrorText() const;
    bool runSucceeded() const;
    void reset();

    bool restartWizardRequested() const;
    void setRestartWizardRequested(bool request);

    QObject *guiObject() const;
    void setGuiObject(QObject *gui);

    bool allowCompressedRepositoryInstall() const;
    void setAutoConfirmCommand();
    bool autoConfirmCommand() const;
    bool autoAcceptLicenses() const;
    void setMaintenanceToolWritingDisabled(bool disabled);
    bool maintenanceToolWritingDisabled() const;
    void setOfflineBaseBinary(const QString &path);
    QString offlineBaseBinary() const;
    void addResourcesForOfflineGeneration(const QString &path);
    QStringList offlineGenerationResources() const;
    QString installerBinaryPath() const;
    QString dataFileName() const;
    QMap<QString, NyUpdater::LocalPackage> installedPackages() const;
    // Why the components file could not be read (a missing file included);
    // empty when it was.
    QString installedPackagesError() const;
    void setCommandLineOptionNames(const QStringList &names);
    QStringList commandLineOptionNames() const;

    ScriptEngine *componentScriptEngine() const;
    ScriptEngine *controlScriptEngine() const;

    // The operations restored from the binary content and those performed
    // by the current run; both owned by the core.
    QList<NyUpdater::UpdateOperation *> recordedOperations() const;
    void commitCurrentOperations();

    // Core variables.
    QString substituteVariables(const QString &text) const;
    QStringList substituteVariablesInList(const QStringList &list) const;
    QByteArray substituteVariablesInBytes(const QByteArray &bytes) const;

    void addFilesForDelayedDeletion(const QStringList &files);
    QStringList filesForDelayedDeletion() const;

    // Threads of the unpack phase's operation runner; 0 means the ideal count.
    void setMaxConcurrentOperations(int count);
    int maxConcurrentOperations() const;

    QString installerBaseBinary() const;

    // Component lookup and selection.
    QList<Component *> components(ComponentType mask, const QString &regexp = QString()) const;
    static Component *findComponentInList(const QString &identifier, const QList<Component *> &list);
    static void parseNameAndVersion(const QString &identifier, QString *name, QString *version);
    static bool componentMatches(const Component *component, const QString &name,
                                 const QString &version);
    static QString plainComponentIdentifier(const QString &name);
    QList<Component *> componentsDependingOn(const Component *component) const;
    QList<Component *> componentsMarkedForInstallation() const;
    void restoreSavedCheckStates();
    void updateLocalDependencyIndex(const QString &componentName, const QString &value);
    void updateAutoDependOnIndex(const QString &componentName, const QString &oldValue,
                                 const QString &newValue);
    QHash<QString, QStringList> autoDependOnIndex() const;
    // Whether an essential or forced update was found for the updater tree.
    bool foundEssentialUpdate() const;
    void setFoundEssentialUpdate(bool found);
    QHash<QString, QStringList> localDependencyIndex() const;
    ComponentModel *defaultComponentModel() const;
    ComponentModel *updaterComponentModel() const;
    ComponentSortFilterProxyModel *componentSortFilterProxyModel() const;

    // Members added by the repository and download code go in the block below.
    // -- repositories and downloads
    // The settings of the loaded configuration, by reference.
    Settings &installerSettings() const;
    // A new proxy factory owned by the caller: a copy of the installed one,
    // else a new one for this core.
    NyUpdater::FileDownloaderProxyFactory *proxyFactory() const;
    // Takes ownership and gives the downloader factory a copy.
    void setProxyFactory(NyUpdater::FileDownloaderProxyFactory *factory);
    // Takes ownership of the component.
    void appendRootComponent(Component *component);
    // -- end of repositories and downloads

    // -- repository metadata
    // True when a file can be created in the directory.
    bool directoryWritable(const QString &path) const;
    // Writes the maintenance tool's settings file and the network settings
    // after the repository set changed. Returns false when they cannot be
    // written.
    bool writeMaintenanceSettingsFiles();
    // -- end of repository metadata

    // -- installer and uninstaller calculators, aliases and licences
    // The calculators' results; each creates its calculator when none exists.
    QList<Component *> componentsToInstallInOrder() const;
    QSet<QString> componentSetToInstall() const;
    QString installCalculationError() const;
    QString installReasonText(Component *component) const;
    QList<Component *> componentsToUninstallInOrder() const;
    QSet<QString> componentSetToUninstall() const;
    QString uninstallCalculationError() const;
    QString uninstallReasonText(Component *component) const;
    // The names of dependency entries, without their version requirements.
    static QStringList identifierNames(const QStringList &identifiers);
    // Installed packages with a dependency entry that the component meets.
    QStringList installedDependantsOf(const Component *component) const;
    bool isNeededBySelection(const Component *component) const;
    // Whether the user may deselect the component and its listed children;
    // logs why not.
    bool checkComponentUninstallable(const QString &name) const;
    // What the calculators decided and why, as HTML.
    QString dependencyResolutionHtml() const;
    ComponentAlias *componentAliasByName(const QString &name) const;
    void clearLicenses();
    void addLicenses(const QHash<QString, QVariantMap> &licenses);
    bool componentsToInstallHaveLicenses() const;
    // Priority text to licence name to licence text.
    QHash<QString, QMap<QString, QString>> sortedLicenses() const;
    // -- end of calculators, aliases and licences
    // -- target directory, disk space and maintenance settings
    // The reason the path cannot be the target directory; empty when it can.
    QString targetDirectoryError(const QString &path) const;
    // True when the path may be used, after asking about an existing directory.
    bool confirmTargetDirectory(const QString &path);
    // Bytes the selected change needs on the target volume; negative when it
    // frees space.
    Q_INVOKABLE qint64 requiredDiskSpace() const;
    // Bytes of archives to download into the local cache.
    Q_INVOKABLE quint64 requiredTemporaryDiskSpace() const;
    // Compares the sizes with the free space of the volumes, leaves the
    // result in diskSpaceMessage() and emits availableSpaceChanged().
    bool verifyFreeDiskSpace();
    QString diskSpaceMessage() const;
    void setCheckAvailableSpace(bool check);
    // The component's value under key as a byte count, 0 unless it is to be
    // installed.
    quint64 componentSize(Component *component, const QString &key) const;
    // Rereads the network settings: drops the fetched metadata, stores the
    // settings for the maintenance tool and renews the proxy factory.
    void applyNetworkSettings();
    bool validRepositoriesAvailable() const;
    void setRepositoryCategoryEnabled(const QString &displayName, bool enabled);
    bool addLocalArchiveRepositories(const QStringList &archivePaths);
    // -- end of target directory, disk space and maintenance settings
    // -- component trees
    // Builds the tree of the installed packages alone (package manager only).
    bool fetchLocalPackagesTree();
    // Whether the updater found an essential or forced update.
    bool hasMandatoryUpdate() const;
    void setMandatoryUpdate(bool mandatory);
    // With repository categories configured, an installer that may go
    // online allows unstable components; answers whether it did.
    bool allowUnstableComponentsForCategories();
    // -- end of component trees
    // -- metadata fetch and repository sources
    // Fetches the repositories' metadata and builds the component tree of
    // the current mode; names are the components a command line asked for.
    bool loadRemoteComponentTree(const QStringList &names = QStringList());
    bool loadCompressedRepositoryPackages();
    QList<NyUpdater::Update *> remotePackages();
    QMap<QString, QVariant> repositoryCategoriesByName() const;
    bool resetMetadataCache(bool initialize = false);
    bool clearLocalCache(QString *error = nullptr);
    bool metadataCacheUsable() const;
    // -- end of metadata fetch and repository sources
    // -- runs: downloads, maintenance tool, rollback and offline generation
    // Downloads the archives of the components to install; the number of
    // archives fetched. Throws Ostra::Error.
    int downloadArchives(double share);
    // Undoes the operations of the current run, newest first.
    void rollBackFailedRun();
    // Writes the maintenance tool when a run left it pending; reports its
    // own failures in the "WriteError" box and answers false after one.
    bool saveMaintenanceTool();
    QString maintenanceToolName() const;
    void setOfflineGenerator();
    void setPackageViewer();
    void clearGeneratorMode();
    // Generates the offline installer of the names; the command's exit code.
    int prepareOfflineGeneration(const QStringList &names, qint64 hybrid);
    void setOfflineBinaryName(const QString &name);
    QString offlineBinaryName() const;
    bool isHybridGeneration() const;
    // -- end of runs
    // -- command-line flows: each answers the command's exit code (Ostra::ExitCode)
    enum SearchResult { Found, NothingFound, SearchFailed };
    int checkUpdatesFromCommandLine();
    void listInstalledPackagesFromCommandLine(const QString &regexp);
    SearchResult searchPackages(const QString &regexp, const QHash<QString, QString> &filters = {});
    SearchResult searchAliases(const QString &regexp);
    int selectComponentsFromCommandLine(const QStringList &names);
    int installDefaultComponentsFromCommandLine();
    int updateComponentsFromCommandLine(const QStringList &names);
    int uninstallComponentsFromCommandLine(const QStringList &names);
    int uninstallEverythingFromCommandLine();
    bool runByMode();
    bool loadTreeWithAdditionalRepositories(const QStringList &names, bool *additionalSearched);
    bool checkComponentsForInstallation(const QStringList &names, QString *errorMessage,
                                        bool *retry, bool additionalRepositoriesSearched);
    // -- end of command-line flows
    // -- script utilities
    // Identifier to answer of the file dialogs of scripts.
    QHash<QString, QString> fileDialogAutomaticAnswers() const;
    // Starts the configured RunProgram with its RunProgramArguments, detached.
    void launchRunProgram();
    // --

Q_SIGNALS:
    void aboutCalculateComponentsToInstall();
    void finishedCalculateComponentsToInstall();
    void aboutCalculateComponentsToUninstall();
    void finishedCalculateComponentsToUninstall();
    void componentAdded(Ostra::Component *comp);
    void valueChanged(const QString &key, const QString &value);
    void statusChanged(Ostra::PackageManagerCore::Status status);
    void defaultTranslationsLoadedForLanguage(QLocale lang);
    void currentPageChanged(int page);
    void finishButtonClicked();
    void metaJobProgress(int progress);
    void metaJobTotalProgress(int progress);
    void metaJobInfoMessage(const QString &message);
    void startAllComponentsReset();
    void finishAllComponentsReset(const QList<Ostra::Component *> &rootComponents);
    void startUpdaterComponentsReset();
    void finishUpdaterComponentsReset(const QList<Ostra::Component *> &componentsWithUpdates);
    void installationStarted();
    void installationInterrupted();
    void installationFinished();
    void updateFinished();
    void uninstallationStarted();
    void uninstallationFinished();
    void offlineGenerationStarted();
    void offlineGenerationFinished();
    void titleMessageChanged(const QString &title);
    void downloadArchivesFinished();
    void wizardPageInsertionRequested(QWidget *widget, Ostra::PackageManagerCore::WizardPage page);
    void wizardPageRemovalRequested(QWidget *widget);
    void wizardWidgetInsertionRequested(QWidget *widget, Ostra::PackageManagerCore::WizardPage page,
                                        int position);
    void wizardWidgetRemovalRequested(QWidget *widget);
    void wizardPageVisibilityChangeRequested(bool visible, int page);
    void setValidatorForCustomPageRequested(Ostra::Component *component, const QString &name,
                                            const QString &callbackName);
    void setAutomatedPageSwitchEnabled(bool request);
    void coreNetworkSettingsChanged();
    void guiObjectChanged(QObject *gui);
    void unstableComponentFound(const QString &type, const QString &errorMessage,
                                const QString &component);
    void installerBinaryMarkerChanged(qint64 magicMarker);
    void componentsRecalculated();
    void guiElementsReady();
    void installDirectoryChanged(const QString &newDirectory);
    void availableSpaceChanged(Ostra::PackageManagerCore::SpaceInfo spaceInfo);

public Q_SLOTS:
    bool runInstaller();
    bool runUninstaller();
    bool runPackageUpdater();
    bool runOfflineGenerator();
    void interrupt();
    void setCanceled();
    void languageChanged();
    void setCompleteUninstallation(bool complete);
    void cancelMetaInfoJob();
    void componentsToInstallNeedsRecalculation();
    void clearComponentsToInstallCalculated();

public:
    Q_INVOKABLE static bool virtualComponentsVisible();
    Q_INVOKABLE static bool noForceInstallation();
    Q_INVOKABLE static bool noDefaultInstallation();
    Q_INVOKABLE void setDependsOnLocalInstallerBinary();
    Q_INVOKABLE bool localInstallerBinaryUsed();

    // -- script utilities: programs and environment
    // Runs the program (variables substituted) and waits for it: a list of
    // its standard output decoded with stdOutCodec and its exit code; an
    // empty list when it does not start or a codec is unknown.
    Q_INVOKABLE QVariantList execute(const QString &program,
                                     const QStringList &arguments = QStringList(),
                                     const QString &stdIn = QString(),
                                     const QString &stdInCodec = QStringLiteral("latin1"),
                                     const QString &stdOutCodec = QStringLiteral("latin1")) const;
    Q_INVOKABLE bool executeDetached(const QString &program,
                                     const QStringList &arguments = QStringList(),
                                     const QString &workingDirectory = QString()) const;
    Q_INVOKABLE QString environmentVariable(const QString &name) const;
    // --

    Q_INVOKABLE bool operationExists(const QString &name);
    Q_INVOKABLE bool performOperation(const QString &name, const QStringList &arguments);
    Q_INVOKABLE static bool versionMatches(const QString &version, const QString &requirement);
    // -- script utilities: file search
    // The first file matching the wildcard name in the first folder of
    // paths that has one; empty when none matches.
    Q_INVOKABLE static QString findPath(const QString &name, const QStringList &paths = QStringList());
    // "lib<name>.so*", else "lib<name>.a", in the listed folders (the
    // standard library folders when none are given), then in the
    // platform's multiarch folders.
    Q_INVOKABLE static QString findLibrary(const QString &name, const QStringList &paths = QStringList());
    // --

    Q_INVOKABLE void setInstallerBaseBinary(const QString &path);

    Q_INVOKABLE bool containsValue(const QString &key) const;
    Q_INVOKABLE void setValue(const QString &key, const QString &value);
    Q_INVOKABLE QString value(const QString &key, const QString &defaultValue = QString(),
                              int format = 0) const;
    Q_INVOKABLE QStringList values(const QString &key,
                                   const QStringList &defaultValue = QStringList()) const;
    Q_INVOKABLE QString key(const QString &value) const;
    Q_INVOKABLE void addUserRepositories(const QStringList &repositories);
    Q_INVOKABLE void setTemporaryRepositories(const QStringList &repositories, bool replace = false,
                                              bool compressed = false);

    Q_INVOKABLE void setAllowCompressedRepositoryInstall(bool allow);
    // -- script utilities: automatic answers of message boxes
    Q_INVOKABLE void autoAcceptMessageBoxes();
    Q_INVOKABLE void autoRejectMessageBoxes();
    Q_INVOKABLE void setMessageBoxAutomaticAnswer(const QString &identifier, int button);
    Q_INVOKABLE void acceptMessageBoxDefaultButton();
    // --
    Q_INVOKABLE void setAutoAcceptLicenses();
    // -- script utilities: file dialogs, files and the console
    Q_INVOKABLE void setFileDialogAutomaticAnswer(const QString &identifier, const QString &value);
    Q_INVOKABLE void removeFileDialogAutomaticAnswer(const QString &identifier);
    Q_INVOKABLE bool containsFileDialogAutomaticAnswer(const QString &identifier) const;
    Q_INVOKABLE bool isFileExtensionRegistered(const QString &extension) const;
    Q_INVOKABLE bool fileExists(const QString &filePath) const;
    // The file's bytes decoded with the named codec; empty when the file
    // cannot be read or there is no such codec.
    Q_INVOKABLE QString readFile(const QString &filePath, const QString &codecName) const;
    // One line of standard input on the command line (at most maxlen
    // characters, 0 for any length), empty elsewhere. Throws Ostra::Error
    // when standard output is not a terminal.
    Q_INVOKABLE QString readConsoleLine(const QString &title = QString(), qint64 maxlen = 0) const;
    // --

    Q_INVOKABLE QString toNativeSeparators(const QString &path) const;
    Q_INVOKABLE QString fromNativeSeparators(const QString &path) const;

    // The component of that identifier ("name", "name:requirement" or
    // "name-requirement"), or null.
    Q_INVOKABLE Ostra::Component *componentByName(const QString &identifier) const;
    Q_INVOKABLE QList<Ostra::Component *> components(const QString &regexp = QString()) const;
    Q_INVOKABLE bool calculateComponentsToInstall();
    Q_INVOKABLE bool recalculateAllComponents();
    Q_INVOKABLE bool calculateComponentsToUninstall();

    Q_INVOKABLE void setInstaller();
    Q_INVOKABLE bool isInstaller() const;
    Q_INVOKABLE bool isOfflineOnly() const;
    Q_INVOKABLE void setUninstaller();
    Q_INVOKABLE bool isUninstaller() const;
    Q_INVOKABLE void setUpdater();
    Q_INVOKABLE bool isUpdater() const;
    Q_INVOKABLE void setPackageManager();
    Q_INVOKABLE bool isPackageManager() const;
    Q_INVOKABLE bool isOfflineGenerator() const;
    Q_INVOKABLE bool isPackageViewer() const;
    Q_INVOKABLE bool isUserSetBinaryMarker() const;
    Q_INVOKABLE bool isCommandLineInstance() const;
    Q_INVOKABLE bool isCommandLineDefaultInstall() const;
    Q_INVOKABLE bool gainAdminRights();
    Q_INVOKABLE void dropAdminRights();
    Q_INVOKABLE bool hasAdminRights() const;

    Q_INVOKABLE bool isProcessRunning(const QString &name) const;
    Q_INVOKABLE bool killProcess(const QString &absoluteFilePath, int timeoutMilliseconds = 30000) const;
    Q_INVOKABLE void setAllowedRunningProcesses(const QStringList &processes);
    Q_INVOKABLE QStringList allowedRunningProcesses() const;

    // -- script utilities: wizard page requests (false on the command line
    // and for a form the component did not load)
    Q_INVOKABLE bool addWizardPage(Ostra::Component *component, const QString &name, int page);
    Q_INVOKABLE bool removeWizardPage(Ostra::Component *component, const QString &name);
    Q_INVOKABLE bool addWizardPageItem(Ostra::Component *component, const QString &name, int page,
                                       int position = 100);
    Q_INVOKABLE bool removeWizardPageItem(Ostra::Component *component, const QString &name);
    Q_INVOKABLE bool setDefaultPageVisible(int page, bool visible);
    Q_INVOKABLE void setValidatorForCustomPage(Ostra::Component *component, const QString &name,
                                               const QString &callbackName);
    // --

    Q_INVOKABLE void selectComponent(const QString &id);
    Q_INVOKABLE void deselectComponent(const QString &id);

    Q_INVOKABLE bool isMaintenanceMode() const;

private:
    // Compares the recorded operations with the installed packages; a
    // mismatch is only logged.
    void checkRecordedOperations() const;

    friend class PackageManagerCorePrivate;
    PackageManagerCorePrivate *const d;
};

// Warnings about contradictory properties of the component, in a fixed order.
QStringList componentPropertyWarnings(const Component *component);

} // namespace Ostra

Q_DECLARE_OPERATORS_FOR_FLAGS(Ostra::PackageManagerCore::ComponentType)
