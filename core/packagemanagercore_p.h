#pragma once

#include <core/corevariablestore.h>
#include <core/packagemanagercore.h>
// -- repositories and downloads
#include <components/component.h>
#include <foundation/settings.h>
#include <repositories/filedownloaderproxyfactory.h>

#include <memory>
#include <vector>
// --

#include <QtCore/QObject>
#include <QtCore/QStringList>

namespace Ostra {

// All state of the core. Lives on the main thread, exactly as long as the core.
class PackageManagerCorePrivate : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(PackageManagerCorePrivate)

public:
    explicit PackageManagerCorePrivate(PackageManagerCore *core);
    ~PackageManagerCorePrivate() override;

    static PackageManagerCorePrivate *get(PackageManagerCore *core) { return core->d; }

    // Stores the error text (logged when not empty) and emits the core's
    // statusChanged when the status differs from the stored one.
    void setStatus(int status, const QString &errorText = QString());

    bool isInstaller() const;
    bool isUninstaller() const;
    bool isUpdater() const;
    bool isPackageManager() const;
    bool isOfflineOnly() const;

    QStringList m_filesForDelayedDeletion;
    int m_status = PackageManagerCore::Unfinished;
    QString m_error;
    bool m_startedAsAdmin = false;
    bool m_commandLineInstance = false;
    bool m_userSetBinaryMarker = false;
    CoreVariableStore m_data;
    QString m_installerBaseBinary;
    PackageManagerCore *m_core = nullptr;
    qint64 m_magicBinaryMarker = 0;
    int m_maxConcurrentOperations = 0;

    // -- repositories and downloads
    std::unique_ptr<NyUpdater::FileDownloaderProxyFactory> m_proxyFactory;
    std::vector<std::unique_ptr<Component>> m_rootComponents;
    // --
};

} // namespace Ostra
