#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>

#include <components/componentalias.h>
#include <foundation/loggingcategories.h>
#include <foundation/repository.h>
#include <foundation/repositorycategory.h>
#include <foundation/secretmask.h>
#include <foundation/settings.h>
#include <repositories/metadata.h>
#include <repositories/updatefinder.h>

#include <QtConcurrent/QtConcurrentFilter>
#include <QtCore/QSet>

// The front door of every component tree from repositories: metadata
// fetch, update sources and the remote package tree.

namespace Ostra {

namespace {

// The names that fail the test, filtered on the global thread pool.
template<typename Predicate>
QStringList namesFailing(const QStringList &names, Predicate &&matches)
{
    return QtConcurrent::blockingFiltered(names, [&matches](const QString &name) { return !matches(name); });
}

} // namespace

bool PackageManagerCore::loadRemoteComponentTree(const QStringList &names)
{
    d->setStatus(Running);
    if (isUninstaller()) {
        d->setStatus(Failure, tr("Application running in Uninstaller mode."));
        return false;
    }

    // An installer has no components file; any other mode needs a readable one.
    const QMap<QString, NyUpdater::LocalPackage> installed = d->installedPackagesFromFile();
    if (!isInstaller() && d->m_status == Failure)
        return false;

    if (!d->fetchRepositoryMetadata(All) || !d->fetchRepositoryMetadata(CompressedPackage))
        return false;
    if (!d->buildUpdateSources(false))
        return false;

    const QList<NyUpdater::Update *> remotes = d->remotePackageTree();
    if (remotes.isEmpty()) {
        // The finder's own text went to the log with the Failure status; it
        // stays the cause.
        const QString cause = d->m_error;
        d->setStatus(NoPackagesFound);
        d->m_error = cause;
        return false;
    }
    if (!d->installablePackagesFound(names))
        return false;

    d->m_namesRequestedAtFetch = names;
    return d->buildTreeFromFetchedPackages(remotes, installed);
}

bool PackageManagerCore::loadCompressedRepositoryPackages()
{
    const QMap<QString, NyUpdater::LocalPackage> installed = d->installedPackagesFromFile();
    if (!isInstaller() && d->m_status == Failure)
        return false;
    if (!d->fetchRepositoryMetadata(CompressedPackage) || !d->buildUpdateSources(true))
        return false;
    const QList<NyUpdater::Update *> remotes = d->remotePackageTree();
    if (remotes.isEmpty())
        return false;
    return d->buildTreeFromFetchedPackages(remotes, installed);
}

QList<NyUpdater::Update *> PackageManagerCore::remotePackages()
{
    return d->remotePackageTree();
}

QMap<QString, QVariant> PackageManagerCore::repositoryCategoriesByName() const
{
    QMap<QString, QVariant> result;
    const QSet<RepositoryCategory> categories = d->m_data.settings().repositoryCategories();
    for (const RepositoryCategory &category : categories)
        result.insert(category.displayname(), QVariant::fromValue(category));
    return result;
}

bool PackageManagerCore::resetMetadataCache(bool initialize)
{
    d->m_metadataJob.setPackageManagerCore(this);
    return d->m_metadataJob.resetCache(initialize);
}

bool PackageManagerCore::clearLocalCache(QString *error)
{
    if (d->m_metadataJob.clearCache())
        return true;
    if (error)
        *error = d->m_metadataJob.errorString();
    return false;
}

bool PackageManagerCore::metadataCacheUsable() const
{
    return d->m_metadataJob.isCacheValid();
}

// -- PackageManagerCorePrivate

bool PackageManagerCorePrivate::buildUpdateSources(bool compressedOnly)
{
    if (!compressedOnly && m_updateSourcesBuilt)
        return true;

    const QList<Metadata *> items = m_metadataJob.metadata();
    if (items.isEmpty()) {
        m_updateSourcesBuilt = true;
        return true;
    }

    if (compressedOnly) {
        m_compressedUpdateSources.clear();
    } else {
        m_updateSources.clear();
        m_remoteTreeFetched = false;
        m_updateSourcesBuilt = false;
        if (isInstaller()) {
            NyUpdater::UpdateSourceEntry embedded;
            embedded.url = QUrl(QStringLiteral("resource://metadata/"), QUrl::TolerantMode);
            embedded.priority = 1;
            m_updateSources.insert(embedded);
        }
    }

    for (const Metadata *item : items) {
        const Repository repository = item->repository();
        if (compressedOnly && !repository.isCompressed())
            continue;
        if (statusCanceledOrFailed())
            return false;
        if (item->path().isEmpty())
            continue;
        NyUpdater::UpdateSourceEntry entry;
        entry.url = QUrl::fromLocalFile(item->path());
        entry.scriptsPostLoadByDefault = repository.auxiliaryFlag();
        if (repository.isCompressed()) {
            entry.priority = 2;
            m_compressedUpdateSources.insert(entry);
        } else {
            m_updateSources.insert(entry);
        }
    }

    const QSet<NyUpdater::UpdateSourceEntry> &built = compressedOnly ? m_compressedUpdateSources : m_updateSources;
    if (built.isEmpty()) {
        setStatus(PackageManagerCore::Failure, tr("Cannot find any update source information."));
        return false;
    }
    m_updateSourcesBuilt = true;
    return true;
}

QList<NyUpdater::Update *> PackageManagerCorePrivate::remotePackageTree()
{
    if (m_remoteTreeFetched && m_updateFinder)
        return m_updateFinder->updates();
    m_remoteTreeFetched = false;

    // The packages of the previous computation belong to the old finder.
    m_updateFinder.reset();
    m_updateFinder = std::make_unique<NyUpdater::UpdateFinder>();
    m_updateFinder->setAutoDelete(false);
    m_updateFinder->setPackageSources(m_updateSources | m_compressedUpdateSources);
    m_updateFinder->setLocalPackageHub(m_localPackageHub.toWeakRef());
    m_updateFinder->run();

    const QList<NyUpdater::Update *> updates = m_updateFinder->updates();
    if (updates.isEmpty()) {
        // Repositories that could not be read name their own cause; it
        // comes before anything the finder says of the rest.
        const QStringList problems = m_metadataJob.repositoryProblems();
        QString reason = problems.isEmpty() ? m_updateFinder->errorString()
                                            : tr("cannot read the repository %1").arg(problems.join(QLatin1String("; ")));
        if (reason.isEmpty() && !m_updateFinder->otherApplications().isEmpty()) {
            reason = tr("the repositories are for the application %1, not for %2")
                         .arg(m_updateFinder->otherApplications().join(QLatin1String(", ")),
                              m_updateFinder->applicationName());
        }
        if (reason.isEmpty()) {
            // Every source was read, and none offered a package: name the
            // repositories, not the cache folders they were read from.
            const QSet<Repository> repositories = m_data.settings().repositories();
            QStringList urls;
            for (const Repository &repository : repositories) {
                if (repository.isEnabled())
                    urls.append(QLatin1Char('"') + maskedUrl(repository.url()) + QLatin1Char('"'));
            }
            urls.sort();
            reason = urls.isEmpty() ? tr("no repository is set")
                                    : tr("no package for this installation in %1").arg(urls.join(QLatin1String(", ")));
        }
        if (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        setStatus(PackageManagerCore::Failure, tr("Cannot retrieve remote tree: %1.").arg(reason));
        return {};
    }
    m_remoteTreeFetched = true;
    return updates;
}

bool PackageManagerCorePrivate::installablePackagesFound(const QStringList &names)
{
    if (names.isEmpty())
        return true;

    const QList<NyUpdater::Update *> packages = remotePackageTree();
    QStringList missing = namesFailing(names, [&packages](const QString &name) {
        return std::any_of(packages.cbegin(), packages.cend(), [&name](const NyUpdater::Update *package) {
            return package->data(QStringLiteral("Name")).toString() == name;
        });
    });
    if (!missing.isEmpty()) {
        QSet<QString> aliasNames;
        for (const ComponentAlias *alias : loadComponentAliases())
            aliasNames.insert(alias->name());
        missing = namesFailing(missing, [&aliasNames](const QString &name) { return aliasNames.contains(name); });
    }
    if (missing.isEmpty())
        return true;

    const QString text = QLatin1String("Cannot select ") + missing.join(QLatin1String(", "))
        + QLatin1String(". Component(s) not found.");
    qCDebug(lcInstallerInstallLog).noquote() << text;
    setStatus(PackageManagerCore::NoPackagesFound);
    // The cause stays with the status for the command line's error line.
    m_error = text;
    return false;
}

} // namespace Ostra
