#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace NyUpdater {
class FileDownloaderProxyFactory;
}

namespace Ostra {

class PackageManagerCorePrivate;
// -- used by the repository and download code
class Component;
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

    // A core without binary content; the variables are only those set later.
    PackageManagerCore();
    ~PackageManagerCore() override;

    // Run mode, given by the binary marker.
    void setInstaller();
    void setUninstaller();
    void setUpdater();
    void setPackageManager();
    void setUserSetBinaryMarker(qint64 magicMarker);
    qint64 binaryMarker() const;

    Q_INVOKABLE bool isInstaller() const;
    Q_INVOKABLE bool isUninstaller() const;
    Q_INVOKABLE bool isUpdater() const;
    Q_INVOKABLE bool isPackageManager() const;
    Q_INVOKABLE bool isMaintenanceMode() const;
    Q_INVOKABLE bool isOfflineOnly() const;
    bool isUserSetBinaryMarker() const;
    bool isCommandLineInstance() const;
    void setCommandLineInstance(bool commandLineInstance);

    // Status of the last run or fetch.
    int status() const;
    QString lastErrorText() const;
    void reset();
    Q_INVOKABLE void setCanceled();
    Q_INVOKABLE void interrupt();

    // Core variables.
    Q_INVOKABLE QString value(const QString &key, const QString &defaultValue = QString(),
                              int format = 0) const;
    Q_INVOKABLE QStringList values(const QString &key,
                                   const QStringList &defaultValue = QStringList()) const;
    Q_INVOKABLE void setValue(const QString &key, const QString &value);
    Q_INVOKABLE bool containsValue(const QString &key) const;
    Q_INVOKABLE QString key(const QString &value) const;
    QString substituteVariables(const QString &text) const;
    QStringList substituteVariablesInList(const QStringList &list) const;
    QByteArray substituteVariablesInBytes(const QByteArray &bytes) const;

    // Operations.
    Q_INVOKABLE bool operationExists(const QString &name);
    Q_INVOKABLE bool performOperation(const QString &name, const QStringList &arguments);
    void addFilesForDelayedDeletion(const QStringList &files);
    QStringList filesForDelayedDeletion() const;

    // Processes.
    Q_INVOKABLE bool isProcessRunning(const QString &name) const;
    Q_INVOKABLE bool killProcess(const QString &absoluteFilePath, int timeoutMilliseconds = 30000) const;

    // Administrator rights.
    Q_INVOKABLE bool gainAdminRights();
    Q_INVOKABLE void dropAdminRights();
    Q_INVOKABLE bool hasAdminRights() const;

    // Threads of the unpack phase's operation runner; 0 means the ideal count.
    void setMaxConcurrentOperations(int count);
    int maxConcurrentOperations() const;

    Q_INVOKABLE void setInstallerBaseBinary(const QString &path);
    QString installerBaseBinary() const;
    Q_INVOKABLE QString toNativeSeparators(const QString &path) const;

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
    // The component of that name ("name" or "name:requirement"), or null.
    Q_INVOKABLE Ostra::Component *componentByName(const QString &identifier) const;
    static QString plainComponentIdentifier(const QString &name);
    // -- end of repositories and downloads

    // -- repository metadata
    // True when a file can be created in the directory.
    bool directoryWritable(const QString &path) const;
    // Writes the maintenance tool's settings file and the network settings
    // after the repository set changed. Returns false when they cannot be
    // written.
    bool writeMaintenanceSettingsFiles();
    // -- end of repository metadata


Q_SIGNALS:
    void statusChanged(Ostra::PackageManagerCore::Status status);
    void installationInterrupted();
    void valueChanged(const QString &key, const QString &value);
    void installerBinaryMarkerChanged(qint64 magicMarker);

private:
    friend class PackageManagerCorePrivate;
    PackageManagerCorePrivate *const d;
};

} // namespace Ostra
