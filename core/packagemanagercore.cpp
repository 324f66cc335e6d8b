#include "packagemanagercore.h"
#include "packagemanagercore_p.h"

#include <foundation/errors.h>
#include <foundation/loggingcategories.h>
#include <foundation/sysinfo.h>
#include <operations/updateoperation.h>
#include <operations/updateoperationfactory.h>
#include <remote/remoteclient.h>
// -- repositories and downloads
#include <repositories/filedownloaderfactory.h>
#include <repositories/packagemanagerproxyfactory.h>
// --

#include <QtConcurrent/QtConcurrentRun>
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
constexpr qint64 InstallerMarker = 0x12023233;
constexpr qint64 UninstallerMarker = 0x12023234;
constexpr qint64 UpdaterMarker = 0x12023235;
constexpr qint64 PackageManagerMarker = 0x12023236;

void registerCoreMetaTypes()
{
    qRegisterMetaType<Ostra::PackageManagerCore::Status>("Ostra::PackageManagerCore::Status");
    qRegisterMetaType<Ostra::PackageManagerCore::WizardPage>("Ostra::PackageManagerCore::WizardPage");
}

// Runs work on the global thread pool while the calling thread keeps
// processing its events.
template <typename T, typename Function>
T runOnGlobalPool(Function &&function)
{
    QFutureWatcher<T> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(std::forward<Function>(function)));
    if (!watcher.isFinished())
        loop.exec();
    return watcher.result();
}
} // namespace

// -- PackageManagerCorePrivate

PackageManagerCorePrivate::PackageManagerCorePrivate(PackageManagerCore *core)
    : m_startedAsAdmin(::geteuid() == 0)
    , m_core(core)
{
}

PackageManagerCorePrivate::~PackageManagerCorePrivate() = default;

void PackageManagerCorePrivate::setStatus(int status, const QString &errorText)
{
    m_error = errorText;
    if (!m_error.isEmpty())
        qCWarning(lcInstallerInstallLog).noquote() << m_error;
    if (m_status == status)
        return;
    m_status = status;
    emit m_core->statusChanged(PackageManagerCore::Status(status));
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

bool PackageManagerCorePrivate::isOfflineOnly() const
{
    if (!isInstaller())
        return false;
    QSettings confInternal(QStringLiteral(":/config/config-internal.ini"), QSettings::IniFormat);
    return confInternal.value(QStringLiteral("offlineOnly"), false).toBool();
}

// -- PackageManagerCore

PackageManagerCore::PackageManagerCore()
    : d(new PackageManagerCorePrivate(this))
{
    registerCoreMetaTypes();
}

PackageManagerCore::~PackageManagerCore()
{
    delete d;
}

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
    d->m_magicBinaryMarker = UpdaterMarker;
    emit installerBinaryMarkerChanged(d->m_magicBinaryMarker);
}

void PackageManagerCore::setPackageManager()
{
    d->m_magicBinaryMarker = PackageManagerMarker;
    emit installerBinaryMarkerChanged(d->m_magicBinaryMarker);
}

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

void PackageManagerCore::reset()
{
    d->m_status = Unfinished;
    d->m_installerBaseBinary.clear();
}

void PackageManagerCore::setCanceled()
{
    d->setStatus(Canceled);
}

void PackageManagerCore::interrupt()
{
    setCanceled();
    emit installationInterrupted();
}

QString PackageManagerCore::value(const QString &key, const QString &defaultValue, int format) const
{
    Q_UNUSED(format)
    return d->m_data.value(key, defaultValue).toString();
}

QStringList PackageManagerCore::values(const QString &key, const QStringList &defaultValue) const
{
    const QVariant value = d->m_data.value(key, defaultValue);
    if (value.metaType().id() == QMetaType::QString)
        return QStringList(value.toString());
    return value.toStringList();
}

void PackageManagerCore::setValue(const QString &key, const QString &value)
{
    const QString normalized = substituteVariables(value);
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

bool PackageManagerCore::performOperation(const QString &name, const QStringList &arguments)
{
    std::unique_ptr<NyUpdater::UpdateOperation> op(
        NyUpdater::UpdateOperationFactory::instance().create(name, this));
    if (!op)
        return false;

    op->setArguments(substituteVariablesInList(arguments));
    op->backup();
    const bool ok = runOnGlobalPool<bool>([&op] { return op->performOperation(); });
    if (!ok) {
        qCWarning(lcInstallerInstallLog).noquote()
            << "Operation" << name << "failed:" << op->errorString();
        runOnGlobalPool<bool>([&op] { return op->undoOperation(); });
    }
    return ok;
}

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

bool PackageManagerCore::killProcess(const QString &absoluteFilePath, int timeoutMilliseconds) const
{
    const auto normalized = [](QString path) {
        return QDir::cleanPath(path.replace(QLatin1Char('\\'), QLatin1Char('/')));
    };
    const QString wanted = normalized(substituteVariables(absoluteFilePath));
    const QList<NyUpdater::ProcessInfo> processes = NyUpdater::listRunningProcesses();
    bool allStopped = true;
    for (const NyUpdater::ProcessInfo &process : processes) {
        if (process.id <= 0 || process.id == int(::getpid()) || normalized(process.name) != wanted)
            continue;
        qCDebug(lcInstallerInstallLog).nospace() << "try to kill process " << process.name << " (" << process.id << ")";
        const bool killed = runOnGlobalPool<bool>([process, timeoutMilliseconds] {
            return NyUpdater::killProcess(process, timeoutMilliseconds);
        });
        if (killed)
            qCDebug(lcInstallerInstallLog) << process.name << "killed!";
        allStopped = allStopped && killed;
    }
    return allStopped;
}

bool PackageManagerCore::gainAdminRights()
{
    if (::geteuid() == 0)
        return true;
    if (isCommandLineInstance()) {
        throw Error(tr("Cannot elevate access rights while running from command line. "
                       "Please restart the application as administrator."));
    }
    RemoteClient::instance().setActive(true);
    if (RemoteClient::instance().isActive())
        return true;
    throw Error(tr("Error while elevating access rights."));
}

void PackageManagerCore::dropAdminRights()
{
    RemoteClient::instance().setActive(false);
}

bool PackageManagerCore::hasAdminRights() const
{
    return ::geteuid() == 0 || RemoteClient::instance().isActive();
}

void PackageManagerCore::setMaxConcurrentOperations(int count)
{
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

// -- repositories and downloads

Settings &PackageManagerCore::installerSettings() const
{
    return d->m_data.settingsRef();
}

NyUpdater::FileDownloaderProxyFactory *PackageManagerCore::proxyFactory() const
{
    if (d->m_proxyFactory)
        return d->m_proxyFactory->clone();
    return new PackageManagerProxyFactory(const_cast<PackageManagerCore *>(this));
}

void PackageManagerCore::setProxyFactory(NyUpdater::FileDownloaderProxyFactory *factory)
{
    d->m_proxyFactory.reset(factory);
    NyUpdater::FileDownloaderFactory::setProxyFactory(proxyFactory());
}

void PackageManagerCore::appendRootComponent(Component *component)
{
    if (component)
        d->m_rootComponents.emplace_back(component);
}

Component *PackageManagerCore::componentByName(const QString &identifier) const
{
    if (identifier.isEmpty())
        return nullptr;
    const qsizetype colon = identifier.indexOf(QLatin1Char(':'));
    const QString name = colon < 0 ? identifier : identifier.left(colon);
    const QString requirement = colon < 0 ? QString() : identifier.mid(colon + 1);
    if (!requirement.isEmpty())
        return nullptr; // version requirements need the component tree
    for (const std::unique_ptr<Component> &component : d->m_rootComponents) {
        if (component->name() == name)
            return component.get();
    }
    return nullptr;
}

QString PackageManagerCore::plainComponentIdentifier(const QString &name)
{
    if (name.contains(QLatin1Char('-')) && !name.contains(QLatin1Char(':')))
        return name + QLatin1Char(':');
    return name;
}

// -- repository metadata

bool PackageManagerCore::directoryWritable(const QString &path) const
{
    QTemporaryFile probe(QDir(path).absoluteFilePath(QStringLiteral("writable-probe-XXXXXX")));
    return probe.open();
}

bool PackageManagerCore::writeMaintenanceSettingsFiles()
{
    // The maintenance settings writer (settings file and network.xml, with
    // passwords in protected form) is not part of this build yet.
    qCWarning(lcInstallerInstallLog) << "Cannot write the maintenance settings files: not supported by this build.";
    return false;
}

// -- end of repository metadata

// -- end of repositories and downloads

} // namespace Ostra
