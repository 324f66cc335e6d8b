/*
 * Keeps the state of one installer or maintenance run, from its run mode and variables to its
 * status and components, and decides when that state is set up, recovered and torn down. The
 * public class passes most calls to its private part through d, which the settings code uses too.
 * A core made from a binary loads the recorded operations, reads the stored settings, deals with
 * an interrupted run, and then prepares the remote client and checks the records. The binary
 * marker selects the component lists and models in use. Administrator rights are gained through
 * the remote client, and whoever gains them has to drop them.
 */
#include "packagemanagercore.h"
#include "packagemanagercore_p.h"

#include <components/component.h>
#include <components/componentmodel.h>
#include <components/componentsortfilterproxymodel.h>
#include <components/scriptengine.h>
#include <foundation/consoleutils.h>
#include <foundation/errors.h>
#include <foundation/loggingcategories.h>
#include <foundation/temppaths.h>
#include <foundation/logmanager.h>
#include <foundation/messageboxhandler.h>
#include <foundation/sysinfo.h>
#include <foundation/verbosewriter.h>
#include <foundation/verbosewriteradminoutput.h>
#include <operations/updateoperation.h>
#include <operations/updateoperationfactory.h>
#include <remote/elevation.h>
#include <remote/remoteclient.h>
#include <remote/remotefileengine.h>
#include <repositories/versioncompare.h>
// -- repositories and downloads
#include <repositories/filedownloaderfactory.h>
#include <repositories/packagemanagerproxyfactory.h>
// --

#include <QtConcurrent/QtConcurrentFilter>
#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QMutex>
#include <QtCore/QRegularExpression>
#include <QtGui/QFont>
#include <QtCore/QDir>
#include <QtCore/QTemporaryFile>
#include <QtCore/QEventLoop>
#include <QtCore/QThread>
#include <QtCore/QFileInfo>
#include <QtCore/QFutureWatcher>
#include <QtCore/QSettings>

#include <algorithm>

#include <unistd.h>

namespace Ostra {

namespace {
// The run mode is the one marker value held by the private part. The is...() tests below compare
// against these constants, so at most one of the four holds, and for another value none does.
constexpr qint64 InstallerMarker = 0x12023233;
constexpr qint64 UninstallerMarker = 0x12023234;
constexpr qint64 UpdaterMarker = 0x12023235;
constexpr qint64 PackageManagerMarker = 0x12023236;

// The elevated server's own check lives with the remote client; the core
// only needs to know whether it already runs with the administrator's id.
void registerCoreMetaTypes()
{
    // Makes the types known to Qt by name, which signals need when their arguments are queued
    // between threads. Both constructors of the core call this, and registering a type again
    // changes nothing.
    qRegisterMetaType<Ostra::PackageManagerCore::Status>("Ostra::PackageManagerCore::Status");
    qRegisterMetaType<Ostra::PackageManagerCore::WizardPage>("Ostra::PackageManagerCore::WizardPage");
    qRegisterMetaType<Ostra::Repository>("Repository");
}

// Runs work on the global thread pool while the calling thread keeps
// processing its events.
template <typename T, typename Function>
T runOnGlobalPool(Function &&function)
{
    // Because events are processed while the work runs, slots and timers of the calling thread can
    // fire before this returns. Callers must be ready for their own state to change meanwhile.
    QFutureWatcher<T> watcher;
    QEventLoop loop;
    // Connected before the future is set, so the end of very short work is not missed.
    QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(std::forward<Function>(function)));
    // If the work ends between this test and exec(), its finished event is still waiting in the
    // queue and ends the loop.
    if (!watcher.isFinished())
        loop.exec();
    return watcher.result();
}
} // namespace

// -- PackageManagerCorePrivate

PackageManagerCorePrivate::PackageManagerCorePrivate(PackageManagerCore *core)
    : m_localPackageHub(new NyUpdater::LocalPackageHub)
    , m_startedAsAdmin(isSuperUser())
    , m_core(core)
{
    // Held by value: the job must never delete itself.
    m_metadataJob.setAutoDelete(false);

    // The runs' start and end signals reach the core's listeners whichever
    // constructor made the core.
    connect(this, &PackageManagerCorePrivate::installationStarted,
            core, &PackageManagerCore::installationStarted);
    connect(this, &PackageManagerCorePrivate::installationFinished,
            core, &PackageManagerCore::installationFinished);
    connect(this, &PackageManagerCorePrivate::uninstallationStarted,
            core, &PackageManagerCore::uninstallationStarted);
    connect(this, &PackageManagerCorePrivate::uninstallationFinished,
            core, &PackageManagerCore::uninstallationFinished);
    connect(this, &PackageManagerCorePrivate::offlineGenerationStarted,
            core, &PackageManagerCore::offlineGenerationStarted);
    connect(this, &PackageManagerCorePrivate::offlineGenerationFinished,
            core, &PackageManagerCore::offlineGenerationFinished);
}

// The plain constructor runs first through delegation. The core is still being built at this point
// and its d is not set before this returns, so code called from here may keep the core pointer but
// must not call methods that use d.
PackageManagerCorePrivate::PackageManagerCorePrivate(PackageManagerCore *core, qint64 magicMarker,
                                                     const QList<OperationRecord> &operations,
                                                     const QString &datFileName)
    : PackageManagerCorePrivate(core)
{
    // Marks a core of a real run; the destructor of the core writes the installation log only for
    // such a core.
    m_builtFromBinary = true;
    m_magicBinaryMarker = magicMarker;
    m_remoteFileEngineHandler = std::make_unique<RemoteFileEngineHandler>();
    m_datFileName = datFileName;

    // The order of the records is kept. An operation with an unknown name or unreadable XML is
    // logged and left out, and the start goes on with the others.
    for (const OperationRecord &record : operations) {
        std::unique_ptr<NyUpdater::UpdateOperation> operation(
            NyUpdater::UpdateOperationFactory::instance().create(record.name, core));
        if (!operation) {
            qCWarning(lcInstallerInstallLog) << "Failed to load unknown operation" << record.name;
            continue;
        }
        if (!operation->fromXml(record.xml)) {
            qCWarning(lcInstallerInstallLog) << "Failed to load XML for operation" << record.name;
            continue;
        }
        // From here the list owns the operation, and releaseOwnedObjects() deletes it.
        m_performedOperationsOld.append(operation.release());
    }
}

PackageManagerCorePrivate::~PackageManagerCorePrivate()
{
    releaseOwnedObjects();
}

// Runs twice in the life of a core: called by the core's destructor before the log is written, and
// again by the destructor of this class. The exchange empties each member before its objects are
// deleted, so the second call finds nothing to delete.
void PackageManagerCorePrivate::releaseOwnedObjects()
{
    clearComponentLists();
    qDeleteAll(std::exchange(m_performedOperationsOld, {}));
    qDeleteAll(std::exchange(m_performedOperationsCurrentRun, {}));
    qDeleteAll(std::exchange(m_ownedOperations, {}));
    delete std::exchange(m_componentScriptEngine, nullptr);
    delete std::exchange(m_controlScriptEngine, nullptr);
}

// The order of the steps counts: variables and settings first, then the clean-up and recovery that
// depend on them, then the list of installed packages, and last the sources and the download job.
void PackageManagerCorePrivate::initializeFromBinary(const QHash<QString, QString> &parameters)
{
    m_checkStateSnapshot.reset();
    m_data = CoreVariableStore(parameters, isInstaller());

    // An administrator installs into AdminTargetDir, unless the command line
    // named the target directory.
    if (m_startedAsAdmin && isInstaller() && !parameters.contains(QStringLiteral("TargetDir"))) {
        // The configured directory may itself contain variables, so they are replaced before it is
        // stored.
        m_data.setValue(QStringLiteral("TargetDir"),
                        m_data.substitute(m_data.settings().value(QStringLiteral("AdminTargetDir")).toString()));
    }

    if (!isInstaller()) {
        // The maintenance tool's stored variables come first; the command
        // line wins over them.
        readMaintenanceSettingsFiles(QCoreApplication::applicationDirPath());
        // The parameters are already in the store, but reading the settings lets a stored
        // StartMenuDir replace the given one. Setting them again gives the command line the last
        // word.
        m_data.setValues(parameters);
    }

    // Comes after the settings were read, since those fill the list of files left for deletion.
    deleteFilesScheduledForDeletion();
    // What killed runs left in the temporary folder.
    removeAbandonedRunDirectories();

    // Has to stay ahead of the use of the package list below, since recovery can change the files
    // of the installation.
    if (!isInstaller())
        recoverInterruptedRunAtStart();

    if (!isInstaller()) {
        // The installer wrote the list under the configured name.
        m_localPackageHub->setFileName(componentsFilePath());
    }
    // An installer sets the name from its configuration. A maintenance tool keeps the name
    // recorded in the package list and fills it in only when it is empty.
    if (isInstaller() || m_localPackageHub->applicationName().isEmpty())
        m_localPackageHub->setApplicationName(m_data.settings().value(QStringLiteral("Name")).toString());
    if (isInstaller() || m_localPackageHub->applicationVersion().isEmpty())
        m_localPackageHub->setApplicationVersion(QStringLiteral("1.0.0"));

    // Only an installer carries metadata in its own resources, so only it gets this built-in
    // source.
    if (isInstaller()) {
        NyUpdater::UpdateSourceEntry embedded;
        embedded.url = QUrl(QStringLiteral("resource://metadata/"), QUrl::TolerantMode);
        embedded.priority = 1;
        m_updateSources.insert(embedded);
    }

    const QString aliasFile = m_data.settings().aliasDefinitionsFile();
    if (!aliasFile.isEmpty())
        m_aliasSources.insert(AliasSource(AliasSource::Xml, aliasFile, -1));

    // Drops earlier connections first, so that each message and progress step is reported once
    // even if this were to run again.
    m_metadataJob.disconnect();
    m_metadataJob.setAutoDelete(false);
    m_metadataJob.setPackageManagerCore(m_core);
    connect(&m_metadataJob, &Job::infoMessage, this, &PackageManagerCorePrivate::infoMessage);
    connect(&m_metadataJob, &Job::progress, this, &PackageManagerCorePrivate::infoProgress);
    connect(&m_metadataJob, &Job::totalProgress, this, &PackageManagerCorePrivate::totalProgress);

    NyUpdater::FileDownloaderFactory::setProxyFactory(m_core->proxyFactory());
}

// Looks for what a killed run leaves behind: a folder of files set aside, a journal, or a new
// version of a file that was not yet moved into place. One sign is enough, and the disk is only
// read.
bool PackageManagerCorePrivate::interruptedRunPending() const
{
    // isDir() follows links, so a link with this name is ruled out separately.
    const QFileInfo aside(setAsideFolder());
    if (aside.isDir() && !aside.isSymLink())
        return true;
    // A run that was killed leaves its journal; one that ended removed it.
    if (QFileInfo::exists(RunJournal::fileName(targetDir())))
        return true;
    // For components.xml, for example, this looks for components.xml.new beside it.
    for (const QString &path : { committedDataFileName(), componentsFilePath(), maintenanceToolName() }) {
        if (QFileInfo::exists(path + QLatin1String(".new")))
            return true;
    }
    return false;
}

QString PackageManagerCorePrivate::interruptedRunPendingMessage() const
{
    return tr("An interrupted run is pending in \"%1\": the installation on disk is not the one its records "
              "name. The next run with the rights to change the installation completes or undoes it.")
        .arg(QDir::toNativeSeparators(targetDir()));
}

void PackageManagerCorePrivate::recoverInterruptedRunAtStart()
{
    // What an interrupted run left is completed or undone before the
    // installed packages are read.
    const QString target = m_data.value(QStringLiteral("TargetDir")).toString();
    // With no target directory, or one that is not there, nothing can have been interrupted.
    if (target.isEmpty() || !QFileInfo(target).isDir())
        return;
    if (directoryWritable(target)) {
        // Unless another run is at work: it holds the lock.
        InstallationLock lock;
        // Here a lock that is unavailable ends the attempt just as one held by another run does:
        // files are changed only under the lock.
        if (lock.lock(target) != InstallationLock::Locked)
            return;
        try {
            // An error is logged and does not stop the start of the tool.
            recoverInterruptedRun();
        } catch (const Error &error) {
            qCWarning(lcInstallerInstallLog).noquote() << error.message();
        }
        return;
    }
    // Without the rights to write here the work waits for a run that has
    // them; the records describe a state that is not on disk until then.
    // A run that holds the lock is at work, not interrupted.
    InstallationLock probe;
    // Only a lock held by another run ends the check. Without write rights the lock can also be
    // unavailable, and then the signs on disk are still examined.
    if (probe.lock(target) == InstallationLock::HeldByOther)
        return;
    // The lock was taken only to learn whether another run is at work, so it is given back before
    // the disk is examined.
    probe.unlock();
    // recoverPendingRunWithRights() reads this flag and does the work later.
    m_interruptedRunPending = interruptedRunPending();
    if (m_interruptedRunPending)
        qCWarning(lcInstallerInstallLog).noquote() << interruptedRunPendingMessage();
}

void PackageManagerCorePrivate::recoverPendingRunWithRights()
{
    // Acts only if the start found a pending run. A command line instance is left out because
    // gainAdminRights() throws there unless the process is already the superuser.
    if (!m_interruptedRunPending || m_commandLineInstance || isUpdater() || m_pendingRecoveryTried)
        return;
    // Asked once: a refusal is not asked again at every later read.
    m_pendingRecoveryTried = true;
    // Declared outside the try block, so that rights gained before an error are still dropped at
    // the end.
    bool gained = false;
    try {
        gained = m_core->gainAdminRights();
        InstallationLock lock;
        switch (lock.lock(targetDir())) {
        // Only after a recovery without an error is the flag cleared. The package list is then
        // loaded again, because the one in memory may describe the state before it.
        case InstallationLock::Locked:
            recoverInterruptedRun();
            m_interruptedRunPending = false;
            m_localPackageHub->load();
            break;
        // The flag stays set, but the attempt counts as made, so this core does not ask for rights
        // again.
        case InstallationLock::HeldByOther:
        case InstallationLock::Unavailable:
            qCWarning(lcInstallerInstallLog).noquote() << lock.errorString();
            break;
        }
    } catch (const Error &error) {
        qCWarning(lcInstallerInstallLog).noquote() << error.message();
    }
    if (gained)
        m_core->dropAdminRights();
}

void PackageManagerCorePrivate::infoMessage(Job *, const QString &message)
{
    emit m_core->metaJobInfoMessage(message);
}

// The job counts in 64 bits while the signals of the core carry an int, so the value is narrowed
// here and in totalProgress().
void PackageManagerCorePrivate::infoProgress(Job *, quint64 progress, quint64)
{
    emit m_core->metaJobProgress(int(progress));
}

void PackageManagerCorePrivate::totalProgress(quint64 total)
{
    emit m_core->metaJobTotalProgress(int(total));
}

// Example: Failure with "disk full" followed by Failure without a text keeps "disk full", while
// Canceled without a text clears it. The text is stored before the signal, so a listener that asks
// for lastErrorText() gets the matching one.
void PackageManagerCorePrivate::setStatus(int status, const QString &errorText)
{
    // A failure said again without a text keeps the cause it was given.
    if (!(errorText.isEmpty() && status == PackageManagerCore::Failure && m_status == status))
        m_error = errorText;
    if (!m_error.isEmpty())
        qCWarning(lcInstallerInstallLog).noquote() << m_error;
    // The signal marks a change of status only. A new text for the same status is stored and
    // logged above but not signalled.
    if (m_status == status)
        return;
    m_status = status;
    emit m_core->statusChanged(PackageManagerCore::Status(status));
}

bool PackageManagerCorePrivate::statusCanceledOrFailed() const
{
    return m_status == PackageManagerCore::Canceled || m_status == PackageManagerCore::Failure;
}

bool PackageManagerCorePrivate::isInstaller() const
{
    return m_magicBinaryMarker == InstallerMarker;
}

bool PackageManagerCorePrivate::isUninstaller() const
{
    return m_magicBinaryMarker == UninstallerMarker;
}

bool PackageManagerCorePrivate::isUpdater() const
{
    return m_magicBinaryMarker == UpdaterMarker;
}

bool PackageManagerCorePrivate::isPackageManager() const
{
    return m_magicBinaryMarker == PackageManagerMarker;
}

// Read from the installer's own resources at each call; a missing key counts as false. The other
// run modes are never offline only.
bool PackageManagerCorePrivate::isOfflineOnly() const
{
    if (!isInstaller())
        return false;
    QSettings confInternal(QStringLiteral(":/config/config-internal.ini"), QSettings::IniFormat);
    return confInternal.value(QStringLiteral("offlineOnly"), false).toBool();
}

// Made on first use and kept until releaseOwnedObjects() deletes it. The control script has an
// engine of its own, so the two kinds of script do not share one.
ScriptEngine *PackageManagerCorePrivate::componentScriptEngine()
{
    if (!m_componentScriptEngine)
        m_componentScriptEngine = new ScriptEngine(m_core);
    return m_componentScriptEngine;
}

ScriptEngine *PackageManagerCorePrivate::controlScriptEngine()
{
    if (!m_controlScriptEngine)
        m_controlScriptEngine = new ScriptEngine(m_core);
    return m_controlScriptEngine;
}

bool PackageManagerCorePrivate::metadataJobSucceeded(int errorCode)
{
    // IgnoredError is set by no job of this system; a job that ends with it
    // has nothing to report and counts as a success.
    return errorCode == Job::NoError || errorCode == Job::IgnoredError;
}

// Returns true when the metadata is fetched, or when an installer that works offline has nothing
// to fetch. In the offline case the flags stay as they were. Otherwise a false result comes with a
// status of Canceled or Failure and the text of the cause.
bool PackageManagerCorePrivate::fetchRepositoryMetadata(int mode)
{
    if (isOfflineOnly() && mode != CompressedPackage)
        return true;

    // Cleared before the job starts, so that a failed or cancelled fetch cannot leave older
    // results marked as current.
    m_remoteTreeFetched = false;
    m_metadataFetched = false;
    m_updateSourcesBuilt = false;
    try {
        m_metadataJob.setPackageManagerCore(m_core);
        // Only the compressed mode is passed on as such; another mode fetches everything.
        m_metadataJob.setDownloadType(mode == CompressedPackage ? CompressedPackage : All);
        // Tells cancelMetaInfoJob() that there is something to cancel. It is cleared on the normal
        // path and in the handler below; left set, it would let an idle job be cancelled.
        m_metadataJobRunning = true;
        m_metadataJob.start();
        m_metadataJob.waitForFinished();
        m_metadataJobRunning = false;
    } catch (const Error &error) {
        m_metadataJobRunning = false;
        setStatus(PackageManagerCore::Failure,
                  tr("Cannot retrieve meta information: %1").arg(error.message()));
        return false;
    }
    // Tested before the general check, which would otherwise report a cancellation as a failure.
    if (m_metadataJob.error() == Job::Canceled) {
        // Stopped by a signal or by the user while it ran: a cancellation.
        setStatus(PackageManagerCore::Canceled, m_metadataJob.errorString());
        return false;
    }
    if (!metadataJobSucceeded(m_metadataJob.error())) {
        setStatus(PackageManagerCore::Failure, m_metadataJob.errorString());
        return false;
    }
    m_metadataFetched = true;
    return true;
}

// The name cache and the snapshot hold bare pointers to components, so they are dropped before the
// lists and their components go.
void PackageManagerCorePrivate::clearComponentLists()
{
    clearCalculationState();
    m_componentByNameCache.reset();
    m_checkStateSnapshot.reset();
    // A replaced component can stay in the tree and be listed as replaced:
    // each list is cleared by the code that knows who owns what.
    clearAllComponentLists();
    clearUpdaterComponentLists();
}

// -- PackageManagerCore

namespace {
// One set for the whole process and not part of a core: the static setters can be used before a
// core exists, and the values outlive it.
struct ProcessFlags
{
    bool virtualComponentsVisible = false;
    bool noForceInstallation = false;
    bool noDefaultInstallation = false;
    bool createLocalRepositoryFromBinary = false;
};

// Made at the first call, which avoids depending on the order in which static objects are built.
// There is no lock around the flags.
ProcessFlags &processFlags()
{
    static ProcessFlags flags;
    return flags;
}

QMutex &virtualComponentsFontMutex()
{
    static QMutex mutex;
    return mutex;
}

// Hold the mutex above for as long as the returned reference is used.
std::unique_ptr<QFont> &virtualComponentsFontStorage()
{
    static std::unique_ptr<QFont> font;
    return font;
}
} // namespace

PackageManagerCore::PackageManagerCore()
    : d(new PackageManagerCorePrivate(this))
{
    registerCoreMetaTypes();
}

PackageManagerCore::PackageManagerCore(qint64 magicMarker, const QList<OperationRecord> &operations,
                                       const QString &datFileName, const QString &socketName,
                                       const QString &key, Protocol::Mode mode,
                                       const QHash<QString, QString> &parameters,
                                       bool commandLineInstance)
    : d(new PackageManagerCorePrivate(this, magicMarker, operations, datFileName))
{
    d->m_commandLineInstance = commandLineInstance;
    registerCoreMetaTypes();
    try {
        d->initializeFromBinary(parameters);
    } catch (...) {
        // When a constructor throws, C++ does not run the destructor of that object, so the
        // private part has to be deleted here before the error goes on.
        delete d;
        throw;
    }

    // The elevated server is started only when rights are gained; until
    // then the client only keeps the socket name and key.
    if (!d->isUpdater()) {
        // Only keeps what a later gainAdminRights() needs. An updater does not set up the client.
        RemoteClient::instance().init(socketName, key, mode, Protocol::Administrator);
        RemoteClient::instance().setDisableAuthorizationFallback(
            d->m_data.settings().disableAuthorizationFallback());
    }

    checkRecordedOperations();
}

// Compares the names of the installed packages with the components named by the recorded
// operations, and only logs the result. With A and B installed and operations for B and C, A is
// reported as missing and C as orphaned.
void PackageManagerCore::checkRecordedOperations() const
{
    const QStringList installed = d->m_localPackageHub->packageNames();
    QSet<QString> withOperations;
    for (const NyUpdater::UpdateOperation *operation : std::as_const(d->m_performedOperationsOld)) {
        // Operations that name no component say nothing about a package and are not counted.
        if (operation->hasValue(QStringLiteral("component")))
            withOperations.insert(operation->value(QStringLiteral("component")).toString());
    }
    const QSet<QString> installedSet(installed.cbegin(), installed.cend());
    QStringList missing = (installedSet - withOperations).values();
    QStringList orphaned = (withOperations - installedSet).values();
    if (missing.isEmpty() && orphaned.isEmpty()) {
        qCDebug(lcInstallerInstallLog) << "Operations sanity check succeeded.";
        return;
    }
    // The lists come from sets without a fixed order; sorting makes the log the same from run to
    // run.
    missing.sort();
    orphaned.sort();
    qCCritical(lcInstallerInstallLog) << "Operations missing for installed packages" << missing;
    qCCritical(lcInstallerInstallLog) << "Orphaned operations" << orphaned;
    qCCritical(lcInstallerInstallLog).noquote()
        << "Your installation seems to be corrupted. Please consider re-installing from scratch, "
           "remove the packages from components.xml which operations are missing, or reinstall "
           "the packages.";
}

PackageManagerCore::~PackageManagerCore()
{
    // Only a core of a real run writes the installation log, and only into
    // a target directory: a plain core would otherwise drop a log into
    // whatever folder it was given or the working directory.
    const QString targetDir = value(QStringLiteral("TargetDir"));
    // The log of a first installation that never finished stays where the
    // rollback moved it.
    if (d->m_movedLogFile.isEmpty() && d->m_builtFromBinary && !isUninstaller()
        && !(isInstaller() && status() == Canceled) && !targetDir.isEmpty()) {
        // There may be no log writer, here and below; then no log is written.
        if (VerboseWriter *writer = VerboseWriter::instance()) {
            writer->setFileName(QDir(targetDir).absoluteFilePath(
                value(QStringLiteral("LogFileName"), QStringLiteral("InstallationLog.txt"))));
        }
    }

    // What the private part owns goes first, so that the lines logged while
    // it is destroyed reach the log; the part itself stays until the log is
    // written, since the elevated writer gains rights through this core.
    d->releaseOwnedObjects();

    try {
        if (VerboseWriter *writer = VerboseWriter::instance()) {
            // Writes with the user's own rights first. Only when that fails is the elevated output
            // tried, which may ask for authorization.
            PlainVerboseWriterOutput plain;
            if (!writer->flush(&plain)) {
                // Gains its rights through this core, so the private part must still exist at this
                // point.
                VerboseWriterAdminOutput elevated(this);
                writer->flush(&elevated);
            }
        }
    } catch (...) {
        // The log is best effort: a failing write must not end the program.
    }

    delete d;
    // The client goes with the core: its keep-alive ends, a server it
    // started gets "Shutdown", and a private socket folder is removed.
    RemoteClient::instance().setActive(false);
    // Must follow the flush above, since the elevated output may have needed the client.
    RemoteClient::destroyInstance();

    // The font belongs to the process and not to this core, so after this a new core starts with
    // the default font until one is set again.
    QMutexLocker locker(&virtualComponentsFontMutex());
    virtualComponentsFontStorage().reset();
}

void PackageManagerCore::setVirtualComponentsVisible(bool visible)
{
    processFlags().virtualComponentsVisible = visible;
}

bool PackageManagerCore::virtualComponentsVisible()
{
    return processFlags().virtualComponentsVisible;
}

void PackageManagerCore::setNoForceInstallation(bool value)
{
    processFlags().noForceInstallation = value;
}

bool PackageManagerCore::noForceInstallation()
{
    return processFlags().noForceInstallation;
}

void PackageManagerCore::setNoDefaultInstallation(bool value)
{
    processFlags().noDefaultInstallation = value;
}

bool PackageManagerCore::noDefaultInstallation()
{
    return processFlags().noDefaultInstallation;
}

void PackageManagerCore::setCreateLocalRepositoryFromBinary(bool create)
{
    processFlags().createLocalRepositoryFromBinary = create;
}

bool PackageManagerCore::createLocalRepositoryFromBinary()
{
    return processFlags().createLocalRepositoryFromBinary;
}

bool PackageManagerCore::isVerbose()
{
    return LogManager::instance().isVerbose();
}

void PackageManagerCore::setVerbose(bool on)
{
    LogManager::instance().setVerbose(on);
}

// Returns a copy made under the lock, or a default font when none was set.
QFont PackageManagerCore::virtualComponentsFont()
{
    QMutexLocker locker(&virtualComponentsFontMutex());
    const std::unique_ptr<QFont> &font = virtualComponentsFontStorage();
    return font ? *font : QFont();
}

void PackageManagerCore::setVirtualComponentsFont(const QFont &font)
{
    QMutexLocker locker(&virtualComponentsFontMutex());
    virtualComponentsFontStorage() = std::make_unique<QFont>(font);
}

// Changes the mode only; components and settings already loaded stay. Listeners learn of the new
// marker through the signal, which is sent even if the mode is the same as before.
void PackageManagerCore::setInstaller()
{
    d->m_magicBinaryMarker = InstallerMarker;
    emit installerBinaryMarkerChanged(d->m_magicBinaryMarker);
}

void PackageManagerCore::setUninstaller()
{
    d->m_magicBinaryMarker = UninstallerMarker;
    emit installerBinaryMarkerChanged(d->m_magicBinaryMarker);
}

void PackageManagerCore::setUpdater()
{
    // An updater draws its components from other lists than the other modes, so names looked up
    // before the change may lead to the wrong component.
    d->clearComponentNameCache();
    d->m_magicBinaryMarker = UpdaterMarker;
    emit installerBinaryMarkerChanged(d->m_magicBinaryMarker);
}

void PackageManagerCore::setPackageManager()
{
    // The name cache may still hold components from the updater's lists, so the next lookup has to
    // build it anew.
    d->clearComponentNameCache();
    d->m_magicBinaryMarker = PackageManagerMarker;
    emit installerBinaryMarkerChanged(d->m_magicBinaryMarker);
}

// Takes the marker as given, without checking it against the known ones, and records that it came
// from the user.
void PackageManagerCore::setUserSetBinaryMarker(qint64 magicMarker)
{
    d->m_userSetBinaryMarker = true;
    d->m_magicBinaryMarker = magicMarker;
    emit installerBinaryMarkerChanged(d->m_magicBinaryMarker);
}

qint64 PackageManagerCore::binaryMarker() const
{
    return d->m_magicBinaryMarker;
}

bool PackageManagerCore::isInstaller() const
{
    return d->isInstaller();
}

bool PackageManagerCore::isUninstaller() const
{
    return d->isUninstaller();
}

bool PackageManagerCore::isUpdater() const
{
    return d->isUpdater();
}

bool PackageManagerCore::isPackageManager() const
{
    return d->isPackageManager();
}

bool PackageManagerCore::isMaintenanceMode() const
{
    // Covers the package manager and the updater. An uninstaller does not count, although it too
    // works on an existing installation.
    return isPackageManager() || isUpdater();
}

bool PackageManagerCore::isOfflineOnly() const
{
    return d->isOfflineOnly();
}

bool PackageManagerCore::isUserSetBinaryMarker() const
{
    return d->m_userSetBinaryMarker;
}

bool PackageManagerCore::isCommandLineInstance() const
{
    return d->m_commandLineInstance;
}

void PackageManagerCore::setCommandLineInstance(bool commandLineInstance)
{
    d->m_commandLineInstance = commandLineInstance;
}

int PackageManagerCore::status() const
{
    return d->m_status;
}

QString PackageManagerCore::lastErrorText() const
{
    return d->m_error;
}

// A run also counts as successful when the maintenance tool still has to be written, whatever the
// status says.
bool PackageManagerCore::runSucceeded() const
{
    return d->m_status == Success || d->m_needToWriteMaintenanceTool;
}

// Sets the status directly, so no statusChanged signal is sent. The last error text, the
// components and the variables are kept.
void PackageManagerCore::reset()
{
    d->m_status = Unfinished;
    d->m_restartWizardRequested = false;
    d->m_completeUninstallation = false;
    d->m_installerBaseBinary.clear();
    d->m_checkStateSnapshot.reset();
}

void PackageManagerCore::setCanceled()
{
    // Once the metadata has been fetched there is no download left to stop, and only the status
    // changes.
    if (!d->m_metadataFetched)
        cancelMetaInfoJob();
    d->setStatus(Canceled);
}

void PackageManagerCore::cancelMetaInfoJob()
{
    // An idle job has nothing to cancel; cancelling it would only report a
    // cancelled download that never ran.
    if (d->m_metadataJobRunning)
        d->m_metadataJob.cancel();
}

void PackageManagerCore::interrupt()
{
    // The status is Canceled before the signal goes out, so listeners already see the run as
    // stopped.
    setCanceled();
    emit installationInterrupted();
}

QString PackageManagerCore::value(const QString &key, const QString &defaultValue, int format) const
{
    Q_UNUSED(format)
    return d->m_data.value(key, defaultValue).toString();
}

// A value stored as a single text becomes a list with that one entry and is not split at
// separators.
QStringList PackageManagerCore::values(const QString &key, const QStringList &defaultValue) const
{
    const QVariant value = d->m_data.value(key, defaultValue);
    if (value.metaType().id() == QMetaType::QString)
        return QStringList(value.toString());
    return value.toStringList();
}

void PackageManagerCore::setValue(const QString &key, const QString &value)
{
    // Variables in the value are replaced now, with the values they have at this moment; changing
    // them later does not change what was stored.
    const QString normalized = substituteVariables(value);
    // The signal is sent only when the store reports a change, and it carries the replaced text
    // and not the one passed in.
    if (d->m_data.setValue(key, normalized))
        emit valueChanged(key, normalized);
}

bool PackageManagerCore::containsValue(const QString &key) const
{
    return d->m_data.contains(key);
}

QString PackageManagerCore::key(const QString &value) const
{
    return d->m_data.key(value);
}

QString PackageManagerCore::substituteVariables(const QString &text) const
{
    return d->m_data.substitute(text);
}

QStringList PackageManagerCore::substituteVariablesInList(const QStringList &list) const
{
    QStringList result;
    result.reserve(list.size());
    // Each entry is replaced on its own, so the result has the same length and order as the input.
    for (const QString &entry : list)
        result.append(d->m_data.substitute(entry));
    return result;
}

QByteArray PackageManagerCore::substituteVariablesInBytes(const QByteArray &bytes) const
{
    return d->m_data.substitute(bytes);
}

bool PackageManagerCore::operationExists(const QString &name)
{
    return NyUpdater::UpdateOperationFactory::instance().containsProduct(name);
}

// Adds to the files already listed. The list is saved with the maintenance settings and read back
// when the tool starts the next time.
void PackageManagerCore::addFilesForDelayedDeletion(const QStringList &files)
{
    d->m_filesForDelayedDeletion.append(files);
}

QStringList PackageManagerCore::filesForDelayedDeletion() const
{
    return d->m_filesForDelayedDeletion;
}

bool PackageManagerCore::isProcessRunning(const QString &name) const
{
    const QList<NyUpdater::ProcessInfo> processes = NyUpdater::listRunningProcesses();
    return std::any_of(processes.cbegin(), processes.cend(), [&name](const NyUpdater::ProcessInfo &process) {
        return NyUpdater::processMatchesName(process, name);
    });
}

// Stops the processes whose path equals the given one and returns false if one of them could not
// be stopped. When no process matches the result is true, since nothing is left running.
bool PackageManagerCore::killProcess(const QString &absoluteFilePath, int timeoutMilliseconds) const
{
    // Brings both paths to one form: backslashes become slashes, and doubled or relative parts go.
    // So /opt/app//bin/../bin/tool compares equal to /opt/app/bin/tool. The path is taken by value
    // because replace() changes it.
    const auto normalized = [](QString path) {
        return QDir::cleanPath(path.replace(QLatin1Char('\\'), QLatin1Char('/')));
    };
    const QString wanted = normalized(substituteVariables(absoluteFilePath));
    const QList<NyUpdater::ProcessInfo> processes = NyUpdater::listRunningProcesses();
    bool allStopped = true;
    for (const NyUpdater::ProcessInfo &process : processes) {
        // Passes over entries without a usable id, and this process itself, which may well run
        // from the path to be stopped.
        if (process.id <= 0 || process.id == int(::getpid()) || normalized(process.name) != wanted)
            continue;
        qCDebug(lcInstallerInstallLog).nospace() << "try to kill process " << process.name << " (" << process.id << ")";
        // Waiting for a process to end can take as long as the timeout, so it happens on another
        // thread while events are still handled here. The process and the timeout are captured by
        // value for that thread.
        const bool killed = runOnGlobalPool<bool>([process, timeoutMilliseconds] {
            return NyUpdater::killProcess(process, timeoutMilliseconds);
        });
        if (killed)
            qCDebug(lcInstallerInstallLog) << process.name << "killed!";
        // One failure does not end the loop: the remaining processes are still tried, and the
        // result remembers the failure.
        allStopped = allStopped && killed;
    }
    return allStopped;
}

// Returns true or throws Error, and never returns false. A caller that went on to change files
// should call dropAdminRights() afterwards, on the error path too.
bool PackageManagerCore::gainAdminRights()
{
    // A process with the administrator's id needs neither a server nor a question to the user.
    if (isSuperUser())
        return true;
    if (isCommandLineInstance()) {
        throw Error(tr("Cannot elevate access rights while running from command line. "
                       "Please restart the application as administrator."));
    }
    // The outcome is not returned here; it shows in isActive(), which the loop and the check below
    // read.
    RemoteClient::instance().setActive(true);
    // A mistyped password or a dismissed dialog can be tried again: Retry
    // runs pkexec anew. The box is the same whether the fallback is
    // disabled or not: a server started by hand would admit this client
    // only with the key, which is never shown. A client without a server
    // to start has nothing to try again.
    while (!RemoteClient::instance().isActive() && !RemoteClient::instance().socketName().isEmpty()) {
        const QMessageBox::StandardButton answer = MessageBoxHandler::showCritical(
            MessageBoxHandler::defaultParentWidget(), QStringLiteral("AuthorizationError"),
            QCoreApplication::translate("RemoteClient", "Cannot get authorization."),
            QCoreApplication::translate("RemoteClient",
                "Cannot get authorization that is needed for continuing the installation.\n\n"
                "Please start the setup program as a user with the appropriate rights,\n"
                "or accept the elevation of access rights if being asked."),
            QMessageBox::Retry | QMessageBox::Abort, QMessageBox::Abort);
        // Any answer but Retry ends the loop, and the error below then tells why the rights are
        // missing.
        if (answer != QMessageBox::Retry)
            break;
        RemoteClient::instance().setActive(true);
    }
    if (RemoteClient::instance().isActive())
        return true;
    // One message, in words the user can act on: the folder, why rights
    // could not be had, and what to do instead.
    const QString folder = QDir::toNativeSeparators(value(QStringLiteral("TargetDir")));
    QString message = tr("Administrator rights are needed to write to \"%1\", but they could not be gained: %2")
                          .arg(folder, RemoteClient::instance().errorString());
    if (isInstaller())
        message += QLatin1Char('\n')
            + tr("Choose a folder that you may write to, or run the installer as an administrator.");
    // For an installer the message also suggests another folder. A maintenance tool is bound to
    // the folder of its installation, so it gets no such advice.
    throw Error(message);
}

void PackageManagerCore::dropAdminRights()
{
    RemoteClient::instance().setActive(false);
}

bool PackageManagerCore::hasAdminRights() const
{
    // Either way of having rights counts: the id of this process or an active client.
    return isSuperUser() || RemoteClient::instance().isActive();
}

void PackageManagerCore::setMaxConcurrentOperations(int count)
{
    // A negative count is raised to 0, so -3 is stored as 0.
    d->m_maxConcurrentOperations = std::max(0, count);
}

int PackageManagerCore::maxConcurrentOperations() const
{
    return d->m_maxConcurrentOperations;
}

void PackageManagerCore::setInstallerBaseBinary(const QString &path)
{
    d->m_installerBaseBinary = path;
}

QString PackageManagerCore::installerBaseBinary() const
{
    return d->m_installerBaseBinary;
}

QString PackageManagerCore::toNativeSeparators(const QString &path) const
{
    return QDir::toNativeSeparators(path);
}

// -- run mode, flags and small accessors

bool PackageManagerCore::isOfflineGenerator() const
{
    return d->isOfflineGenerator();
}

bool PackageManagerCore::isPackageViewer() const
{
    return d->isPackageViewer();
}

bool PackageManagerCore::isCommandLineDefaultInstall() const
{
    return d->m_commandLineDefaultInstall;
}

bool PackageManagerCore::restartWizardRequested() const
{
    return d->m_restartWizardRequested;
}

void PackageManagerCore::setRestartWizardRequested(bool request)
{
    d->m_restartWizardRequested = request;
}

void PackageManagerCore::setCompleteUninstallation(bool complete)
{
    d->m_completeUninstallation = complete;
}

QObject *PackageManagerCore::guiObject() const
{
    return d->m_guiObject;
}

// The object is only remembered: the core does not delete it, and passing null forgets it. Setting
// the same object again sends no signal.
void PackageManagerCore::setGuiObject(QObject *gui)
{
    if (gui == d->m_guiObject)
        return;
    d->m_guiObject = gui;
    emit guiObjectChanged(gui);
}

void PackageManagerCore::setAllowCompressedRepositoryInstall(bool allow)
{
    d->m_allowCompressedRepositoryInstall = allow;
}

bool PackageManagerCore::allowCompressedRepositoryInstall() const
{
    return d->m_allowCompressedRepositoryInstall;
}

void PackageManagerCore::setDependsOnLocalInstallerBinary()
{
    d->m_dependsOnLocalInstallerBinary = true;
}

bool PackageManagerCore::localInstallerBinaryUsed()
{
    return true;
}

void PackageManagerCore::setAllowedRunningProcesses(const QStringList &processes)
{
    d->m_allowedRunningProcesses = processes;
}

QStringList PackageManagerCore::allowedRunningProcesses() const
{
    return d->m_allowedRunningProcesses;
}

// The core offers no way to take this back, so it holds for as long as this core lives. The same
// goes for setAutoConfirmCommand().
void PackageManagerCore::setAutoAcceptLicenses()
{
    d->m_autoAcceptLicenses = true;
}

bool PackageManagerCore::autoAcceptLicenses() const
{
    return d->m_autoAcceptLicenses;
}

void PackageManagerCore::setAutoConfirmCommand()
{
    d->m_autoConfirmCommand = true;
}

bool PackageManagerCore::autoConfirmCommand() const
{
    return d->m_autoConfirmCommand;
}

void PackageManagerCore::setMaintenanceToolWritingDisabled(bool disabled)
{
    d->m_disableWriteMaintenanceTool = disabled;
}

bool PackageManagerCore::maintenanceToolWritingDisabled() const
{
    return d->m_disableWriteMaintenanceTool;
}

void PackageManagerCore::setOfflineBaseBinary(const QString &path)
{
    d->m_offlineBaseBinary = path;
}

QString PackageManagerCore::offlineBaseBinary() const
{
    return d->m_offlineBaseBinary;
}

// Adds one path at each call; a path given twice is listed twice.
void PackageManagerCore::addResourcesForOfflineGeneration(const QString &path)
{
    d->m_offlineGeneratorResources.append(path);
}

QStringList PackageManagerCore::offlineGenerationResources() const
{
    return d->m_offlineGeneratorResources;
}

QString PackageManagerCore::installerBinaryPath() const
{
    return d->installerBinaryPath();
}

QString PackageManagerCore::dataFileName() const
{
    return d->dataFileName();
}

QMap<QString, NyUpdater::LocalPackage> PackageManagerCore::installedPackages() const
{
    return d->m_localPackageHub->packageMap();
}

// An empty text means that the package list reported no error.
QString PackageManagerCore::installedPackagesError() const
{
    const NyUpdater::LocalPackageHub *hub = d->m_localPackageHub.get();
    return hub->error() == NyUpdater::LocalPackageHub::NoError ? QString() : hub->errorString();
}

void PackageManagerCore::setCommandLineOptionNames(const QStringList &names)
{
    d->m_commandLineOptionNames = names;
}

QStringList PackageManagerCore::commandLineOptionNames() const
{
    return d->m_commandLineOptionNames;
}

ScriptEngine *PackageManagerCore::componentScriptEngine() const
{
    return d->componentScriptEngine();
}

ScriptEngine *PackageManagerCore::controlScriptEngine() const
{
    return d->controlScriptEngine();
}

// The list is a copy, but the operations in it still belong to the core and must not be deleted by
// the caller.
QList<NyUpdater::UpdateOperation *> PackageManagerCore::recordedOperations() const
{
    return d->m_performedOperationsOld;
}

// Makes the operations of this run part of the recorded ones, in the order they were performed.
// The exchange empties the current list at the same time; an operation left in both lists would be
// deleted twice.
void PackageManagerCore::commitCurrentOperations()
{
    d->m_performedOperationsOld.append(std::exchange(d->m_performedOperationsCurrentRun, {}));
}

void PackageManagerCore::languageChanged()
{
    // The scripts translate the forms they added to the wizard.
    const QList<Component *> all = components(All);
    for (Component *component : all)
        component->callRetranslateUi();
}

void PackageManagerCore::componentsToInstallNeedsRecalculation()
{
    recalculateAllComponents();
}

void PackageManagerCore::clearComponentsToInstallCalculated()
{
}

// -- component lookup and selection

bool PackageManagerCore::versionMatches(const QString &version, const QString &requirement)
{
    // Splits leading signs from the version: ">=2.0" gives ">=" and "2.0". A requirement without a
    // sign, such as "2.0", is treated as "=2.0". The pattern is static so that it is built only
    // once.
    static const QRegularExpression operatorAndVersion(QStringLiteral("^([<=>]+)(.*)$"));
    const QRegularExpressionMatch match = operatorAndVersion.match(requirement);
    QString op = QStringLiteral("=");
    QString required = requirement;
    if (match.hasMatch()) {
        op = match.captured(1);
        required = match.captured(2);
    }
    // With "=" in the operator, the same text is accepted at once and needs no comparison.
    if (op.contains(QLatin1Char('=')) && version == required)
        return true;
    const int comparison = NyUpdater::compareVersionStrings(version, required);
    // Example: version 2.1 against ">=2.0" differs as text but compares greater, so it is
    // accepted. Version 1.9 compares less and is refused.
    return (op.contains(QLatin1Char('<')) && comparison < 0)
        || (op.contains(QLatin1Char('>')) && comparison > 0);
}

// Each bit of the mask adds one list. The updater has lists of its own: there Descendants adds
// nothing, and in the other modes Dependencies adds nothing.
QList<Component *> PackageManagerCore::components(ComponentType mask, const QString &regexp) const
{
    const bool updater = isUpdater();
    QList<Component *> result;
    if (mask.testFlag(Root))
        result += updater ? d->m_updaterComponents : d->m_rootComponents;
    if (mask.testFlag(Replacements))
        result += updater ? d->m_updaterReplacementComponents : d->m_replacementComponents;
    if (!updater && mask.testFlag(Descendants)) {
        for (Component *component : std::as_const(d->m_rootComponents))
            result += component->descendantComponents();
    }
    if (updater && mask.testFlag(Dependencies))
        result += d->m_updaterDependencyComponents;

    // An empty expression means no filter at all.
    if (regexp.isEmpty())
        return result;
    const QRegularExpression expression(regexp);
    // An invalid expression gives an empty list and not the unfiltered one.
    if (!expression.isValid())
        return {};
    // The test runs on several threads, so it may only read the components; the order of the list
    // is kept. The expression may match anywhere in the name: "core" also finds "app.core.tools".
    return QtConcurrent::blockingFiltered(result, [&expression](const Component *component) {
        return expression.match(component->name()).hasMatch();
    });
}

QList<Component *> PackageManagerCore::components(const QString &regexp) const
{
    return components(All, regexp);
}

void PackageManagerCore::parseNameAndVersion(const QString &identifier, QString *name,
                                             QString *version)
{
    // A colon goes before a hyphen, wherever they stand. "A:>=2.0" gives A and ">=2.0", "A-1.0"
    // gives A and "1.0", and "my-tool:1.0" gives my-tool and "1.0". Without a colon "my-tool"
    // would be split into my and tool; plainComponentIdentifier() prevents that.
    qsizetype separator = identifier.indexOf(QLatin1Char(':'));
    if (separator < 0)
        separator = identifier.indexOf(QLatin1Char('-'));
    // Both results are optional, and a caller that needs only one passes null for the other.
    if (name)
        *name = separator < 0 ? identifier : identifier.left(separator);
    if (version)
        *version = separator < 0 ? QString() : identifier.mid(separator + 1);
}

bool PackageManagerCore::componentMatches(const Component *component, const QString &name,
                                          const QString &version)
{
    // Accepts a null component, so lookups can pass on what they found without a check of their
    // own. The name must be equal, with its case.
    if (!component || name.isEmpty() || component->name() != name)
        return false;
    // Without a required version, any version will do.
    if (version.isEmpty())
        return true;
    return versionMatches(component->value(QStringLiteral("Version")), version);
}

Component *PackageManagerCore::componentByName(const QString &identifier) const
{
    if (identifier.isEmpty())
        return nullptr;
    // Built at the first lookup and used until the cache is cleared. An empty cache is built
    // again, so a lookup made before the components were loaded does not hide them later.
    if (!d->m_componentByNameCache || d->m_componentByNameCache->isEmpty()) {
        QHash<QString, Component *> cache;
        // Replacements are left out and so are not found by name here. If two components share a
        // name, the later one in the list is found.
        const QList<Component *> all = components(Root | Descendants | Dependencies);
        for (Component *component : all)
            cache.insert(component->name(), component);
        d->m_componentByNameCache = cache;
    }
    QString name;
    QString version;
    parseNameAndVersion(identifier, &name, &version);
    // The cache is keyed by the plain name and knows no versions, so the version is checked on the
    // component it yields. An unknown name gives null, which componentMatches() refuses.
    Component *component = d->m_componentByNameCache->value(name);
    return componentMatches(component, name, version) ? component : nullptr;
}

// Searches the given list in order and returns the first match, without using the name cache.
Component *PackageManagerCore::findComponentInList(const QString &identifier,
                                                   const QList<Component *> &list)
{
    if (identifier.isEmpty())
        return nullptr;
    QString name;
    QString version;
    parseNameAndVersion(identifier, &name, &version);
    for (Component *component : list) {
        if (componentMatches(component, name, version))
            return component;
    }
    return nullptr;
}

QString PackageManagerCore::plainComponentIdentifier(const QString &name)
{
    // The added colon marks the end of the name: "my-tool" becomes "my-tool:", which is read as
    // the name my-tool with no version. A name that already has a colon is left alone.
    if (name.contains(QLatin1Char('-')) && !name.contains(QLatin1Char(':')))
        return name + QLatin1Char(':');
    return name;
}

QList<Component *> PackageManagerCore::componentsDependingOn(const Component *component) const
{
    QList<Component *> result;
    if (!component)
        return result;
    const QList<Component *> all = components(All);
    for (Component *candidate : all) {
        const QStringList dependencies = candidate->dependencies();
        for (const QString &dependency : dependencies) {
            QString name;
            QString version;
            parseNameAndVersion(dependency, &name, &version);
            // The version in the dependency counts as well: a candidate that needs "A:>=3.0" is
            // not listed for A at version 2.0.
            if (componentMatches(component, name, version))
                result.append(candidate);
        }
    }
    return result;
}

// For an updater this gives the components with a requested update. In the other modes it gives
// those selected now and those installed that are not to be removed, which together are what will
// be present after the run.
QList<Component *> PackageManagerCore::componentsMarkedForInstallation() const
{
    const QList<Component *> all = components(Root | Descendants);
    QList<Component *> result;
    for (Component *component : all) {
        if (isUpdater()) {
            if (component->updateRequested())
                result.append(component);
        } else if (component->isSelectedForInstallation()
                   || (component->isInstalled() && !component->uninstallationRequested())) {
            result.append(component);
        }
    }
    return result;
}

void PackageManagerCore::selectComponent(const QString &id)
{
    d->setComponentSelection(id, Qt::Checked);
}

void PackageManagerCore::deselectComponent(const QString &id)
{
    d->setComponentSelection(id, Qt::Unchecked);
}

void PackageManagerCorePrivate::setComponentSelection(const QString &identifier, Qt::CheckState state)
{
    // Asking for the model creates it if it does not exist yet.
    ComponentModel *model = isUpdater() ? m_core->updaterComponentModel()
                                        : m_core->defaultComponentModel();
    Component *component = m_core->componentByName(identifier);
    if (!component) {
        qCWarning(lcInstallerInstallLog).nospace()
            << "Unable to set selection for: " << identifier << ". Component not found.";
        return;
    }
    // The model finds its entries by tree name, while the lookup above went by component name. If
    // the model has no such entry, nothing changes.
    const QModelIndex index = model->indexFromComponentName(component->treeName());
    if (index.isValid())
        model->setData(index, state, Qt::CheckStateRole);
}

// Replaces an earlier snapshot. It holds bare pointers to components, so clearComponentLists()
// drops it before they are deleted.
void PackageManagerCorePrivate::storeCheckState()
{
    QHash<Component *, Qt::CheckState> snapshot;
    const QList<Component *> all = m_core->components(PackageManagerCore::Root
                                                      | PackageManagerCore::Descendants
                                                      | PackageManagerCore::Dependencies);
    for (Component *component : all)
        snapshot.insert(component, component->checkState());
    m_checkStateSnapshot = snapshot;
}

void PackageManagerCorePrivate::restoreCheckState()
{
    // Without a snapshot the present states stay; an empty snapshot and none at all are not the
    // same.
    if (!m_checkStateSnapshot)
        return;
    for (auto it = m_checkStateSnapshot->cbegin(); it != m_checkStateSnapshot->cend(); ++it) {
        Component *component = it.key();
        component->setCheckState(it.value());
        // An unstable component that is not installed ends up unchecked, even if the snapshot had
        // it checked.
        if (component->isUnstable() && !component->isInstalled())
            component->setCheckState(Qt::Unchecked);
    }
    // A snapshot serves once, so a second call changes nothing.
    m_checkStateSnapshot.reset();
}

void PackageManagerCore::restoreSavedCheckStates()
{
    d->restoreCheckState();
}

namespace {
QStringList splitCommaList(const QString &value)
{
    // Empty parts are dropped, so an empty value gives no entries at all.
    return value.split(commaRegExp(), Qt::SkipEmptyParts);
}
} // namespace

// Keyed by the whole entry, with a version requirement if it has one. Entries are only added here;
// names from an earlier value are not taken out.
void PackageManagerCore::updateLocalDependencyIndex(const QString &componentName, const QString &value)
{
    const QStringList entries = splitCommaList(value);
    for (const QString &entry : entries) {
        QStringList &names = d->m_localDependencyIndex[entry];
        if (!names.contains(componentName))
            names.append(componentName);
    }
}

// The index is keyed by the plain name of each entry: the calculators look
// it up with the name of the component that is installed or removed, and an
// entry that carries a version requirement ("A:>=2.0") must be found under
// "A" too. Whether the requirement holds is decided by isAutoDependOn.
void PackageManagerCore::updateAutoDependOnIndex(const QString &componentName, const QString &oldValue,
                                                 const QString &newValue)
{
    // Cuts the version requirement off, so that "A:>=2.0" and "A" lead to the same key.
    const auto plainName = [](const QString &entry) {
        QString name;
        parseNameAndVersion(entry, &name, nullptr);
        return name;
    };
    // The old entries go before the new ones are added, so a name listed in both values is in the
    // index afterwards. Example: when X changes from "A:>=2.0" to "B", X leaves the list of A and
    // joins that of B.
    const QStringList oldEntries = splitCommaList(oldValue);
    for (const QString &entry : oldEntries) {
        // Uses find() because the index operator would create an empty list for a name that is not
        // there.
        const auto it = d->m_autoDependOnIndex.find(plainName(entry));
        if (it == d->m_autoDependOnIndex.end())
            continue;
        it->removeAll(componentName);
        // A key whose list became empty is removed, so the names in the index are those that some
        // component still refers to.
        if (it->isEmpty())
            d->m_autoDependOnIndex.erase(it);
    }
    const QStringList newEntries = splitCommaList(newValue);
    for (const QString &entry : newEntries) {
        // The index operator creates the list at first use. The check below keeps a component from
        // being listed twice when two entries share a plain name.
        QStringList &names = d->m_autoDependOnIndex[plainName(entry)];
        if (!names.contains(componentName))
            names.append(componentName);
    }
}

QHash<QString, QStringList> PackageManagerCore::autoDependOnIndex() const
{
    return d->m_autoDependOnIndex;
}

bool PackageManagerCore::foundEssentialUpdate() const
{
    return d->m_foundEssentialUpdate;
}

void PackageManagerCore::setFoundEssentialUpdate(bool found)
{
    d->m_foundEssentialUpdate = found;
}

QHash<QString, QStringList> PackageManagerCore::localDependencyIndex() const
{
    return d->m_localDependencyIndex;
}

namespace {
ComponentModel *createComponentModel(PackageManagerCore *core, const QString &objectName)
{
    // The core is the parent and deletes the model. The six columns are the ones titled below,
    // numbered 0 to 5.
    auto *model = new ComponentModel(6, core);
    model->setObjectName(objectName);
    model->setHeaderData(0, Qt::Horizontal, PackageManagerCore::tr("Component Name"), Qt::EditRole);
    model->setHeaderData(1, Qt::Horizontal, PackageManagerCore::tr("Action"), Qt::EditRole);
    model->setHeaderData(2, Qt::Horizontal, PackageManagerCore::tr("Installed Version"), Qt::EditRole);
    model->setHeaderData(3, Qt::Horizontal, PackageManagerCore::tr("New Version"), Qt::EditRole);
    model->setHeaderData(4, Qt::Horizontal, PackageManagerCore::tr("Release Date"), Qt::EditRole);
    model->setHeaderData(5, Qt::Horizontal, PackageManagerCore::tr("Size"), Qt::EditRole);
    return model;
}
} // namespace

ComponentModel *PackageManagerCore::defaultComponentModel() const
{
    static QMutex mutex;
    // Keeps two threads from both creating the model. The mutex is static and therefore shared by
    // all cores.
    QMutexLocker locker(&mutex);
    if (d->m_defaultModel)
        return d->m_defaultModel;
    // The model is made on demand in a const method, but it needs the core as a parent and sender
    // that is not const.
    auto *self = const_cast<PackageManagerCore *>(this);
    ComponentModel *model = createComponentModel(self, QStringLiteral("AllComponentsModel"));
    d->m_defaultModel = model;
    // Empties the model when a reset begins. The direct connection does this before the emit
    // returns, so the model holds no components by the time the sender goes on to delete them.
    connect(self, &PackageManagerCore::startAllComponentsReset, model,
            [model] { model->reset(QList<Component *>()); }, Qt::DirectConnection);
    // Fills the model with the new list when the reset is finished. The model is the receiver, so
    // the connection ends with it.
    connect(self, &PackageManagerCore::finishAllComponentsReset, model,
            qOverload<const QList<Component *> &>(&ComponentModel::reset));
    return model;
}

// Works like defaultComponentModel(), but follows the reset signals of the updater, so a reset of
// one list leaves the other model alone.
ComponentModel *PackageManagerCore::updaterComponentModel() const
{
    static QMutex mutex;
    QMutexLocker locker(&mutex);
    if (d->m_updaterModel)
        return d->m_updaterModel;
    auto *self = const_cast<PackageManagerCore *>(this);
    ComponentModel *model = createComponentModel(self, QStringLiteral("UpdaterComponentsModel"));
    d->m_updaterModel = model;
    connect(self, &PackageManagerCore::startUpdaterComponentsReset, model,
            [model] { model->reset(QList<Component *>()); }, Qt::DirectConnection);
    connect(self, &PackageManagerCore::finishUpdaterComponentsReset, model,
            qOverload<const QList<Component *> &>(&ComponentModel::reset));
    return model;
}

ComponentSortFilterProxyModel *PackageManagerCore::componentSortFilterProxyModel() const
{
    if (!d->m_proxyModel) {
        auto *proxy = new ComponentSortFilterProxyModel(const_cast<PackageManagerCore *>(this));
        // Keeps a parent in view when only one of its children matches, so that the match can
        // still be reached in the tree.
        proxy->setRecursiveFilteringEnabled(true);
        proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
        d->m_proxyModel = proxy;
    }
    return d->m_proxyModel;
}

// -- repositories and downloads

Settings &PackageManagerCore::installerSettings() const
{
    // Hands out the live settings and not a copy: a change through the reference takes effect at
    // once, although this method is const.
    return d->m_data.settingsRef();
}

// Each call gives a new object for the caller to hand on, either a clone of the factory that was
// set or a default one that works with this core. The stored factory stays with the core.
NyUpdater::FileDownloaderProxyFactory *PackageManagerCore::proxyFactory() const
{
    if (d->m_proxyFactory)
        return d->m_proxyFactory->clone();
    return new PackageManagerProxyFactory(const_cast<PackageManagerCore *>(this));
}

void PackageManagerCore::setProxyFactory(NyUpdater::FileDownloaderProxyFactory *factory)
{
    // The core takes over the factory and lets go of the one before; null brings back the default.
    // The downloads get an object of their own from proxyFactory() and not the stored one.
    d->m_proxyFactory.reset(factory);
    NyUpdater::FileDownloaderFactory::setProxyFactory(proxyFactory());
}

void PackageManagerCore::appendRootComponent(Component *component)
{
    if (!component)
        return;
    d->m_rootComponents.append(component);
    // A name cache built earlier does not know the new component, so it is dropped before the
    // signal, and listeners can already find the component by name.
    d->clearComponentNameCache();
    emit componentAdded(component);
}

// -- repository metadata

// -- end of repository metadata

// -- end of repositories and downloads

} // namespace Ostra
