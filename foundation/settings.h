#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QMap>
#include <QtCore/QMultiHash>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtCore/QSharedDataPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtNetwork/QNetworkProxy>

#include <foundation/repository.h>
#include <foundation/repositorycategory.h>

namespace Ostra {

// Suffix added to the application icon's base name.
inline constexpr QLatin1String iconFileSuffix(".png");

class SettingsData;

// The configuration of one installer: the values of config.xml and those
// set while the installer runs. Implicitly shared; a shared record is copied
// before it is changed.
class Settings
{
    Q_DECLARE_TR_FUNCTIONS(Settings)

public:
    enum ParseMode {
        Strict = 0,  // unexpected elements and attributes are errors
        Relaxed = 1  // they are logged as warnings and reading goes on
    };

    enum ProxyType {
        NoProxy = 0,
        SystemProxy = 1,
        UserDefinedProxy = 2
    };

    enum UpdateResult {
        UpdatesApplied = 0,
        NoUpdatesApplied = 1
    };

    // Requests of a repository's Updates.xml: "add", "remove" or "replace"
    // mapped to (repository, replacement).
    using RepositoryUpdates = QMultiHash<QString, QPair<Repository, Repository>>;

    Settings();
    Settings(const Settings &other);
    Settings &operator=(const Settings &other);
    ~Settings();

    // Reads config.xml (":/overrideconfig.xml" instead when that resource
    // exists). Relative file names in it are resolved against prefix.
    // Throws Ostra::Error.
    static Settings loadFromFile(const QString &path, const QString &prefix = QString(),
                                 ParseMode mode = Strict);
    // The names of the elements that loadFromFile() accepts under the root.
    static const QStringList &elementNames();

    // General value table access. value() returns the most recently stored
    // value, values() all of them, most recent first.
    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    QVariantList values(const QString &key, const QVariantList &defaultValues = QVariantList()) const;
    bool containsValue(const QString &key) const;

    // Text values.
    QString name() const;
    QString version() const;
    QString title() const;
    QString publisher() const;
    QString productUrl() const;
    QString targetDir() const;
    QString adminTargetDir() const;
    QString startMenuDir() const;
    QString maintenanceToolName() const;
    QString maintenanceToolIniFile() const;
    QString maintenanceToolAlias() const;
    QString removeTargetDir() const;
    QString runProgram() const;
    QString runProgramDescription() const;
    QString targetConfigurationFile() const;
    QString wizardStyle() const;
    QString titleColor() const;
    QString controlScript() const;

    // File names, joined to "Prefix" when relative.
    QString logo() const;
    QString watermark() const;
    QString banner() const;
    QString background() const;
    QString pageListPixmap() const;
    QString aliasDefinitionsFile() const;
    QString styleSheet() const;
    QString installerWindowIcon() const;
    QString installerApplicationIcon() const;

    // Flags.
    bool installActionColumnVisible() const;
    bool saveDefaultRepositories() const;
    bool allowSpaceInPath() const;
    bool wizardShowPageList() const;
    bool repositorySettingsPageVisible() const;
    bool allowNonAsciiCharacters() const;
    bool persistentLocalCache() const;
    bool disableCommandLineInterface() const;
    bool allowRepositoriesForOfflineInstaller() const;
    bool allowUnstableComponents() const;
    bool disableAuthorizationFallback() const;
    bool supportsModify() const;
    bool dependsOnLocalInstallerBinary() const;
    bool createLocalRepository() const;

    QStringList translations() const;
    QStringList runProgramArguments() const;
    QMap<QString, QVariant> productImages() const;

    // Wizard sizes in pixels ("640", "640px", "2.5em", "3ex").
    int wizardDefaultWidth() const;
    int wizardDefaultHeight() const;
    int wizardMinimumWidth() const;
    int wizardMinimumHeight() const;

    // The metadata cache's folder below the user's cache folder, and its
    // full path.
    QString localCacheDir() const;
    QString localCachePath() const;

    QString repositoryCategoryDisplayName() const;

    ProxyType proxyType() const;
    QNetworkProxy httpProxy() const;
    QNetworkProxy ftpProxy() const;

    void setLocalCacheDir(const QString &dir);
    void setLocalCachePath(const QString &path);
    void setPersistentLocalCache(bool persistent);
    void setProxyType(ProxyType type);
    void setHttpProxy(const QNetworkProxy &proxy);
    void setFtpProxy(const QNetworkProxy &proxy);
    void setAllowUnstableComponents(bool allow);
    void setRepositorySettingsPageVisible(bool visible);
    void setSaveDefaultRepositories(bool save);
    void setTranslations(const QStringList &translations);
    void setRunProgramArguments(const QStringList &arguments);
    void setRepositoryCategoryDisplayName(const QString &name);
    // Adds a further map; productImages() returns the newest.
    void setProductImages(const QMap<QString, QVariant> &images);

    // Repository sets. repositories() is the temporary set alone when it
    // replaces the others, else the union of the three sets.
    QSet<Repository> repositories() const;
    QSet<Repository> defaultRepositories() const;
    QSet<Repository> userRepositories() const;
    QSet<Repository> temporaryRepositories() const;

    void addDefaultRepositories(const QSet<Repository> &repositories);
    void setDefaultRepositories(const QSet<Repository> &repositories);
    void addUserRepositories(const QSet<Repository> &repositories);
    void setUserRepositories(const QSet<Repository> &repositories);
    void addTemporaryRepositories(const QSet<Repository> &repositories, bool replace);
    void setTemporaryRepositories(const QSet<Repository> &repositories, bool replace);
    bool temporaryRepositoriesReplaceDefaults() const;

    QSet<RepositoryCategory> repositoryCategories() const;
    QMap<QString, RepositoryCategory> repositoryCategoriesByName() const;
    void addRepositoryCategories(const QSet<RepositoryCategory> &categories);
    void setRepositoryCategories(const QSet<RepositoryCategory> &categories);

    // Apply the add, remove and replace requests of a repository.
    UpdateResult updateDefaultRepositories(const RepositoryUpdates &updates);
    UpdateResult updateUserRepositories(const RepositoryUpdates &updates);
    UpdateResult updateRepositoryCategories(const RepositoryUpdates &updates);

    // "640", "640px" (integers), "2.5em", "3ex" (in units of the default
    // font); anything else gives 0.
    static int lengthToPixels(const QVariant &value);

private:
    friend class SettingsReader;

    void setValue(const QString &key, const QVariant &value);
    void addValue(const QString &key, const QVariant &value);
    void removeValues(const QString &key);
    QString prefixedPath(const QString &key, const QString &suffix = QString()) const;
    UpdateResult applyRepositoryUpdates(const RepositoryUpdates &updates, bool user);

    QSharedDataPointer<SettingsData> d;
};

} // namespace Ostra
