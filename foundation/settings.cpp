#include <foundation/settings.h>
#include <foundation/settings_p.h>

#include <foundation/constants.h>

#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QUuid>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>

#include <cmath>
#include <limits>

namespace Ostra {

namespace Keys = ConfigurationKeys;

static const QString &updateActionAdd()
{
    static const QString text = QStringLiteral("add");
    return text;
}

static const QString &updateActionRemove()
{
    static const QString text = QStringLiteral("remove");
    return text;
}

static const QString &updateActionReplace()
{
    static const QString text = QStringLiteral("replace");
    return text;
}

Settings::Settings()
    : d(new SettingsData)
{
    RepositoryCategory::registerMetaType();
}

Settings::Settings(const Settings &other) = default;
Settings &Settings::operator=(const Settings &other) = default;
Settings::~Settings() = default;

// -- value table

QVariant Settings::value(const QString &key, const QVariant &defaultValue) const
{
    return d->m_data.value(key, defaultValue);
}

QVariantList Settings::values(const QString &key, const QVariantList &defaultValues) const
{
    const QVariantList result = d->m_data.values(key);
    return result.isEmpty() ? defaultValues : result;
}

bool Settings::containsValue(const QString &key) const
{
    return d->m_data.contains(key);
}

void Settings::setValue(const QString &key, const QVariant &value)
{
    d->m_data.remove(key);
    d->m_data.insert(key, value);
}

void Settings::addValue(const QString &key, const QVariant &value)
{
    d->m_data.insert(key, value);
}

void Settings::removeValues(const QString &key)
{
    d->m_data.remove(key);
}

// -- text values

QString Settings::name() const { return value(Keys::Name).toString(); }
QString Settings::version() const { return value(Keys::Version).toString(); }
QString Settings::title() const { return value(Keys::Title).toString(); }
QString Settings::publisher() const { return value(Keys::Publisher).toString(); }
QString Settings::productUrl() const { return value(Keys::ProductUrl).toString(); }
QString Settings::targetDir() const { return value(Keys::TargetDir).toString(); }
QString Settings::adminTargetDir() const { return value(Keys::AdminTargetDir).toString(); }
QString Settings::startMenuDir() const { return value(Keys::StartMenuDir).toString(); }
QString Settings::maintenanceToolName() const { return value(Keys::MaintenanceToolName).toString(); }
QString Settings::maintenanceToolIniFile() const { return value(Keys::MaintenanceToolIniFile).toString(); }
QString Settings::maintenanceToolAlias() const { return value(Keys::MaintenanceToolAlias).toString(); }
QString Settings::removeTargetDir() const { return value(Keys::RemoveTargetDir).toString(); }
QString Settings::runProgram() const { return value(Keys::RunProgram).toString(); }
QString Settings::runProgramDescription() const { return value(Keys::RunProgramDescription).toString(); }
QString Settings::targetConfigurationFile() const { return value(Keys::TargetConfigurationFile).toString(); }
QString Settings::wizardStyle() const { return value(Keys::WizardStyle).toString(); }
QString Settings::titleColor() const { return value(Keys::TitleColor).toString(); }
QString Settings::controlScript() const { return value(QStringLiteral("ControlScript")).toString(); }

// -- file names

// Relative names are joined to the configuration's folder. Without a known
// folder the name is returned as written: joining it to an empty prefix
// would turn it into a path below the file system root.
QString Settings::prefixedPath(const QString &key, const QString &suffix) const
{
    const QString text = value(key).toString();
    if (text.isEmpty())
        return QString();
    const QString path = text + suffix;
    if (!QFileInfo(path).isRelative())
        return path;
    const QString prefix = value(Keys::Prefix).toString();
    if (prefix.isEmpty())
        return path;
    return prefix + QLatin1Char('/') + path;
}

QString Settings::logo() const { return prefixedPath(Keys::Logo); }
QString Settings::watermark() const { return prefixedPath(Keys::Watermark); }
QString Settings::banner() const { return prefixedPath(Keys::Banner); }
QString Settings::background() const { return prefixedPath(Keys::Background); }
QString Settings::pageListPixmap() const { return prefixedPath(Keys::PageListPixmap); }
QString Settings::aliasDefinitionsFile() const { return prefixedPath(Keys::AliasDefinitionsFile); }
QString Settings::styleSheet() const { return prefixedPath(Keys::StyleSheet); }
QString Settings::installerWindowIcon() const { return prefixedPath(Keys::InstallerWindowIcon); }

QString Settings::installerApplicationIcon() const
{
    return prefixedPath(Keys::InstallerApplicationIcon, iconFileSuffix);
}

// -- flags

bool Settings::installActionColumnVisible() const { return value(Keys::InstallActionColumnVisible, false).toBool(); }
bool Settings::saveDefaultRepositories() const { return value(Keys::SaveDefaultRepositories, true).toBool(); }
bool Settings::allowSpaceInPath() const { return value(Keys::AllowSpaceInPath, true).toBool(); }
bool Settings::wizardShowPageList() const { return value(Keys::WizardShowPageList, true).toBool(); }
bool Settings::repositorySettingsPageVisible() const { return value(Keys::RepositorySettingsPageVisible, true).toBool(); }
bool Settings::allowNonAsciiCharacters() const { return value(Keys::AllowNonAsciiCharacters, false).toBool(); }
bool Settings::persistentLocalCache() const { return value(Keys::PersistentLocalCache, true).toBool(); }
bool Settings::disableCommandLineInterface() const { return value(Keys::DisableCommandLineInterface, false).toBool(); }
bool Settings::allowRepositoriesForOfflineInstaller() const { return value(Keys::AllowRepositoriesForOfflineInstaller, true).toBool(); }
bool Settings::allowUnstableComponents() const { return value(Keys::AllowUnstableComponents, true).toBool(); }
bool Settings::disableAuthorizationFallback() const { return value(Keys::DisableAuthorizationFallback, false).toBool(); }
bool Settings::supportsModify() const { return value(Keys::SupportsModify, true).toBool(); }
bool Settings::dependsOnLocalInstallerBinary() const { return value(Keys::DependsOnLocalInstallerBinary, false).toBool(); }
bool Settings::createLocalRepository() const { return value(Keys::CreateLocalRepository, false).toBool(); }

// -- lists and maps

QStringList Settings::translations() const
{
    const QVariant v = value(Keys::Translations);
    return v.canConvert<QStringList>() ? v.toStringList() : QStringList();
}

QStringList Settings::runProgramArguments() const
{
    const QVariant v = value(Keys::RunProgramArguments);
    return v.canConvert<QStringList>() ? v.toStringList() : QStringList();
}

QMap<QString, QVariant> Settings::productImages() const
{
    const QVariant v = value(Keys::ProductImages);
    return v.canConvert<QVariantMap>() ? v.toMap() : QVariantMap();
}

// -- wizard sizes

static int roundedToInt(double value)
{
    if (!std::isfinite(value) || value >= double(std::numeric_limits<int>::max()) + 0.5
            || value <= double(std::numeric_limits<int>::min()) - 0.5) {
        return 0;
    }
    return int(std::lround(value));
}

int Settings::lengthToPixels(const QVariant &value)
{
    QString text = value.toString().trimmed();
    const bool em = text.endsWith(QLatin1String("em"), Qt::CaseInsensitive);
    const bool ex = !em && text.endsWith(QLatin1String("ex"), Qt::CaseInsensitive);
    if (em || ex) {
        text.chop(2);
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (!ok)
            return 0;
        // Font metrics need the GUI application's font database; without
        // one there is no default font to measure.
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return 0;
        const QFontMetricsF metrics(QGuiApplication::font());
        return roundedToInt(number * (em ? metrics.height() : metrics.xHeight()));
    }
    if (text.endsWith(QLatin1String("px"), Qt::CaseInsensitive))
        text.chop(2);
    bool ok = false;
    const int pixels = text.toInt(&ok, 10);
    return ok ? pixels : 0;
}

int Settings::wizardDefaultWidth() const
{
    return lengthToPixels(value(Keys::WizardDefaultWidth, wizardShowPageList() ? 800 : 0));
}

int Settings::wizardDefaultHeight() const { return lengthToPixels(value(Keys::WizardDefaultHeight)); }
int Settings::wizardMinimumWidth() const { return lengthToPixels(value(Keys::WizardMinimumWidth)); }
int Settings::wizardMinimumHeight() const { return lengthToPixels(value(Keys::WizardMinimumHeight)); }

// -- cache

QString Settings::localCacheDir() const
{
    const QString fallback = QLatin1String("ostrakit/")
        + QUuid::createUuidV3(QUuid(), name().toUtf8()).toString(QUuid::WithoutBraces);
    return value(Keys::LocalCacheDir, fallback).toString();
}

QString Settings::localCachePath() const
{
    const QString fallback = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QLatin1Char('/') + localCacheDir();
    return value(Keys::LocalCachePath, fallback).toString();
}

QString Settings::repositoryCategoryDisplayName() const
{
    const QString text = value(Keys::RepositoryCategoryDisplayName).toString();
    return text.isEmpty() ? tr("Categories") : text;
}

// -- proxies

Settings::ProxyType Settings::proxyType() const
{
    return ProxyType(value(Keys::ProxyType, int(NoProxy)).toInt());
}

static QNetworkProxy proxyValue(const QVariant &v)
{
    return v.canConvert<QNetworkProxy>() ? v.value<QNetworkProxy>() : QNetworkProxy();
}

QNetworkProxy Settings::httpProxy() const { return proxyValue(value(Keys::HttpProxy)); }
QNetworkProxy Settings::ftpProxy() const { return proxyValue(value(Keys::FtpProxy)); }

// -- setters

void Settings::setLocalCacheDir(const QString &dir) { setValue(Keys::LocalCacheDir, dir); }
void Settings::setLocalCachePath(const QString &path) { setValue(Keys::LocalCachePath, path); }
void Settings::setPersistentLocalCache(bool persistent) { setValue(Keys::PersistentLocalCache, persistent); }
void Settings::setProxyType(ProxyType type) { setValue(Keys::ProxyType, int(type)); }
void Settings::setHttpProxy(const QNetworkProxy &proxy) { setValue(Keys::HttpProxy, QVariant::fromValue(proxy)); }
void Settings::setFtpProxy(const QNetworkProxy &proxy) { setValue(Keys::FtpProxy, QVariant::fromValue(proxy)); }
void Settings::setAllowUnstableComponents(bool allow) { setValue(Keys::AllowUnstableComponents, allow); }
void Settings::setRepositorySettingsPageVisible(bool visible) { setValue(Keys::RepositorySettingsPageVisible, visible); }
void Settings::setSaveDefaultRepositories(bool save) { setValue(Keys::SaveDefaultRepositories, save); }
void Settings::setTranslations(const QStringList &translations) { setValue(Keys::Translations, translations); }
void Settings::setRunProgramArguments(const QStringList &arguments) { setValue(Keys::RunProgramArguments, arguments); }
void Settings::setRepositoryCategoryDisplayName(const QString &name) { setValue(Keys::RepositoryCategoryDisplayName, name); }
void Settings::setProductImages(const QMap<QString, QVariant> &images) { addValue(Keys::ProductImages, images); }

// -- repository sets

static QSet<Repository> repositorySet(const QVariantList &values)
{
    QSet<Repository> result;
    for (const QVariant &v : values)
        result.insert(v.value<Repository>());
    return result;
}

QSet<Repository> Settings::defaultRepositories() const { return repositorySet(values(Keys::Repositories)); }
QSet<Repository> Settings::userRepositories() const { return repositorySet(values(Keys::UserRepositories)); }
QSet<Repository> Settings::temporaryRepositories() const { return repositorySet(values(Keys::TemporaryRepositories)); }

QSet<Repository> Settings::repositories() const
{
    if (d->m_replacementRepos)
        return temporaryRepositories();
    return defaultRepositories().unite(userRepositories()).unite(temporaryRepositories());
}

void Settings::addDefaultRepositories(const QSet<Repository> &repositories)
{
    for (const Repository &repository : repositories)
        addValue(Keys::Repositories, QVariant::fromValue(repository));
}

void Settings::setDefaultRepositories(const QSet<Repository> &repositories)
{
    removeValues(Keys::Repositories);
    addDefaultRepositories(repositories);
}

void Settings::addUserRepositories(const QSet<Repository> &repositories)
{
    for (const Repository &repository : repositories)
        addValue(Keys::UserRepositories, QVariant::fromValue(repository));
}

void Settings::setUserRepositories(const QSet<Repository> &repositories)
{
    removeValues(Keys::UserRepositories);
    addUserRepositories(repositories);
}

void Settings::addTemporaryRepositories(const QSet<Repository> &repositories, bool replace)
{
    d->m_replacementRepos = replace;
    for (const Repository &repository : repositories)
        addValue(Keys::TemporaryRepositories, QVariant::fromValue(repository));
}

void Settings::setTemporaryRepositories(const QSet<Repository> &repositories, bool replace)
{
    removeValues(Keys::TemporaryRepositories);
    addTemporaryRepositories(repositories, replace);
}

bool Settings::temporaryRepositoriesReplaceDefaults() const
{
    return d->m_replacementRepos;
}

// -- categories

QSet<RepositoryCategory> Settings::repositoryCategories() const
{
    // Most recent first; a set keeps the first of equal members.
    QSet<RepositoryCategory> result;
    const QVariantList stored = values(Keys::RepositoryCategories);
    for (const QVariant &v : stored) {
        const RepositoryCategory category = v.value<RepositoryCategory>();
        if (!result.contains(category))
            result.insert(category);
    }
    return result;
}

QMap<QString, RepositoryCategory> Settings::repositoryCategoriesByName() const
{
    QMap<QString, RepositoryCategory> result;
    const QSet<RepositoryCategory> categories = repositoryCategories();
    for (const RepositoryCategory &category : categories)
        result.insert(category.displayname(), category);
    return result;
}

void Settings::addRepositoryCategories(const QSet<RepositoryCategory> &categories)
{
    for (const RepositoryCategory &category : categories)
        addValue(Keys::RepositoryCategories, QVariant::fromValue(category));
}

void Settings::setRepositoryCategories(const QSet<RepositoryCategory> &categories)
{
    removeValues(Keys::RepositoryCategories);
    addRepositoryCategories(categories);
}

// -- updates requested by repositories

Settings::UpdateResult Settings::applyRepositoryUpdates(const RepositoryUpdates &updates, bool user)
{
    if (updates.isEmpty())
        return NoUpdatesApplied;

    QMultiHash<QUrl, Repository> lookup;
    const QSet<Repository> current = user ? userRepositories() : defaultRepositories();
    for (const Repository &repository : current)
        lookup.insert(repository.url(), repository);

    const auto replacements = updates.values(updateActionReplace());
    for (const auto &pair : replacements) {
        if (lookup.contains(pair.first.url())) {
            lookup.remove(pair.first.url());
            lookup.insert(pair.second.url(), pair.second);
        }
    }
    const auto removals = updates.values(updateActionRemove());
    for (const auto &pair : removals)
        lookup.remove(pair.first.url());
    const auto additions = updates.values(updateActionAdd());
    for (const auto &pair : additions) {
        if (!lookup.contains(pair.first.url()))
            lookup.insert(pair.first.url(), pair.first);
    }

    QSet<Repository> result;
    for (auto it = lookup.cbegin(); it != lookup.cend(); ++it)
        result.insert(it.value());
    // A replacement by an equal repository changes nothing; reporting it as
    // a change would make the caller fetch the same set again and again.
    if (result == current)
        return NoUpdatesApplied;
    if (user)
        setUserRepositories(result);
    else
        setDefaultRepositories(result);
    return UpdatesApplied;
}

Settings::UpdateResult Settings::updateDefaultRepositories(const RepositoryUpdates &updates)
{
    return applyRepositoryUpdates(updates, false);
}

Settings::UpdateResult Settings::updateUserRepositories(const RepositoryUpdates &updates)
{
    return applyRepositoryUpdates(updates, true);
}

// Every "replace" request is applied, in the order the table returns them,
// to each category that holds the repository to replace.
Settings::UpdateResult Settings::updateRepositoryCategories(const RepositoryUpdates &updates)
{
    if (updates.isEmpty())
        return NoUpdatesApplied;

    QList<RepositoryCategory> categories = repositoryCategories().values();
    bool changed = false;
    const auto replacements = updates.values(updateActionReplace());
    for (const auto &pair : replacements) {
        for (RepositoryCategory &category : categories) {
            const QSet<Repository> before = category.repositories();
            if (!before.contains(pair.first))
                continue;
            QSet<Repository> repositories = before;
            repositories.remove(pair.first);
            repositories.insert(pair.second);
            if (repositories == before)
                continue;
            category.addRepositories(repositories, true);
            changed = true;
        }
    }

    if (!changed)
        return NoUpdatesApplied;

    setRepositoryCategories(QSet<RepositoryCategory>(categories.cbegin(), categories.cend()));
    return UpdatesApplied;
}

} // namespace Ostra
