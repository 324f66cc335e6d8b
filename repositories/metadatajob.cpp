/*
 * Fetches the Updates.xml of the enabled repositories, then the meta archives they list, unpacks
 * these and hands the finished items to the metadata cache. doStart() queues the indexes, and from
 * there each stage is started by the finished signal of the one before: index batches, parsing,
 * archive batches, unpacking, cache update. An index whose checksum the cache already knows is
 * served from there and skips the later stages. Repository actions in an index, or a login typed
 * by the user, change the settings and send the run round again through restart(). Failing stages
 * call reset() before finishWithErrorCode(), because reset() clears the error. Compressed
 * repositories take a pass of their own, which unpacks and tests them first and then joins the
 * same path at startXMLTask().
 */
#include <repositories/metadatajob.h>

#include <core/packagemanagercore.h>
#include <foundation/consoleutils.h>
#include <foundation/errors.h>
#include <foundation/loggingcategories.h>
#include <foundation/secretmask.h>
#include <foundation/xmldepth.h>
#include <repositories/credentialprompts.h>
#include <repositories/downloadfiletask.h>
#include <repositories/packagemanagerproxyfactory.h>
#include <repositories/testrepository.h>
#include <repositories/unziparchivetask.h>
#include <repositories/updatecachetask.h>
#include <repositories/urlorigin.h>

#include <QtConcurrent/QtConcurrentFilter>
#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QAuthenticator>
#include <QtXml/QDomDocument>

#include <cmath>
#include <limits>
#include <optional>

namespace Ostra {

namespace {

// The number that every Updates.xml URL of this process carries, so that
// intermediate caches do not answer with an old index.
const QString &updatesXmlNumber()
{
    // Drawn once, at the first call, and then kept, so a restarted pass asks for the same URL as
    // the pass before it.
    static const QString number = QString::number(QRandomGenerator::global()->generate());
    return number;
}

// Gives how many files one download task takes. Unset, non-decimal, zero, negative or too large
// values all give 1000: "250" gives 250, "0" and "abc" give 1000. The text is parsed as a 64-bit
// number first, so that 3000000000 is read in full and turned down by the range check instead of
// being cut to an int.
int batchSizeFromEnvironment()
{
    const QByteArray text = qgetenv("OKT_METADATA_SIZE");
    if (text.isEmpty())
        return 1000;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    if (!ok || value <= 0 || value > std::numeric_limits<int>::max())
        return 1000;
    return int(value);
}

// A server can name a new repository on every pass; after this many changes
// of the repositories in one run their actions are no longer followed.
constexpr int MaxRepositoryChanges = 100;

// Rounds up, so that a last, partly filled batch counts too: 2500 items in batches of 1000 give
// 2.5 and so 3, and no items give 0. The batch size must be above zero, which
// batchSizeFromEnvironment() ensures.
int batchCount(qsizetype items, int batchSize)
{
    return int(std::ceil(double(items) / double(batchSize)));
}

// Follows a result back to the task item it came from and takes the repository stored there. It
// fits index downloads only: the items of meta archives carry the path of their cache item under
// UserRole instead. Where nothing fits, the result is a default-constructed Repository.
Repository repositoryOf(const FileTaskResult &result)
{
    return result.value(TaskItem).value<FileTaskItem>().value(UserRole).value<Repository>();
}

bool isSafeComponent(const QString &name)
{
    return Metadata::isSafePathComponent(name);
}

// Versions become part of a file name; they may be empty (local repositories).
bool isSafeVersion(const QString &version)
{
    return version.isEmpty() || Metadata::isSafePathComponent(version);
}

// A PackageUpdate element as the job reads it: the texts of its Name,
// Version and SHA1 children (a later one of a kind overrides an earlier one;
// null without one) and whether it lists meta files.
struct PackageEntry
{
    QString name;
    QString version;
    QString sha1;
    // Set if the package has a meta archive to download; a package without one only gets an empty
    // folder in the cache item.
    bool hasMeta = false;
};

// What the job takes from a downloaded Updates.xml. The texts are those the
// document tree gives (QDomElement::text()), of the first such child of the
// root element.
struct UpdatesIndex
{
    // An unset optional means that the root has no such child, which is not the same as an empty
    // text. parseUpdatesXml() relies on the difference: without a Checksum element the archives
    // are tested, while one with a text other than "true", in upper or lower case, switches the
    // test off.
    std::optional<QString> checksum;
    std::optional<QString> sha1;
    std::optional<QString> metadataName;
    // In document order, including packages without a name or meta files; parseUpdatesXml() sorts
    // these out.
    QList<PackageEntry> packages;
    bool hasRepositoryUpdate = false;
};

// Expects the reader on the start tag of a PackageUpdate and leaves it on the matching end tag,
// where readNextStartElement() returns false. Each branch has to use up its child completely, or
// the elements nested in that child would be taken for children of the package.
void readPackageEntry(DepthLimitedReader &reader, PackageEntry *package)
{
    while (reader.readNextStartElement()) {
        const QStringView tag = reader.qualifiedName();
        if (tag == QLatin1String("Name")) {
            package->name = reader.readDocumentText();
        } else if (tag == QLatin1String("Version")) {
            package->version = reader.readDocumentText();
        } else if (tag == QLatin1String("SHA1")) {
            package->sha1 = reader.readDocumentText();
        } else {
            // Any one of these four elements is enough, and their content does not matter here:
            // the files they name come in the package's meta archive.
            if (tag == QLatin1String("Script") || tag == QLatin1String("Licenses")
                || tag == QLatin1String("UserInterfaces") || tag == QLatin1String("Translations")) {
                package->hasMeta = true;
            }
            reader.skipCurrentElement();
        }
    }
}

// Reads the index in one stream pass that also holds its nesting to the
// limit. A file the document tree would refuse is refused with the message
// the job has always given: the depth error first, then the parser's.
bool readUpdatesIndex(const QByteArray &bytes, UpdatesIndex *index, QString *error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    DepthLimitedReader reader(&buffer);
    // Names as written, as the document tree takes them.
    reader.setNamespaceProcessing(false);

    // Runs through everything ahead of the root element and counts the document type declarations
    // on the way. The loop ends at the first start tag, at the end of the document or at the first
    // error; in the last two cases root stays false and the element loop below is skipped.
    bool root = false;
    int doctypes = 0;
    while (reader.readNext() != QXmlStreamReader::Invalid) {
        if (reader.tokenType() == QXmlStreamReader::DTD)
            ++doctypes;
        else if (reader.tokenType() == QXmlStreamReader::StartElement)
            root = true;
        if (root || reader.tokenType() == QXmlStreamReader::EndDocument)
            break;
    }
    if (root) {
        // Visits the direct children of the root only. What lies deeper is consumed by
        // readPackageEntry(), readDocumentText() or skipCurrentElement().
        while (reader.readNextStartElement()) {
            const QStringView tag = reader.qualifiedName();
            std::optional<QString> *text = nullptr;
            if (tag == QLatin1String("Checksum"))
                text = &index->checksum;
            else if (tag == QLatin1String("SHA1"))
                text = &index->sha1;
            else if (tag == QLatin1String("MetadataName"))
                text = &index->metadataName;
            // The first Checksum, SHA1 or MetadataName wins. A second one finds its optional set,
            // is no PackageUpdate either and so ends in the last branch, where it is skipped.
            if (text && !*text) {
                *text = reader.readDocumentText();
            } else if (tag == QLatin1String("PackageUpdate")) {
                // The entry is appended first and filled in place. If the reader fails halfway, a
                // partial entry stays in the list, but then the function returns false and the
                // caller drops the whole index.
                index->packages.append(PackageEntry());
                readPackageEntry(reader, &index->packages.last());
            } else {
                // The tag is a view into the reader's current token, so it has to be compared
                // before skipCurrentElement() moves the reader on.
                if (tag == QLatin1String("RepositoryUpdate"))
                    index->hasRepositoryUpdate = true;
                reader.skipCurrentElement();
            }
        }
        // Anything after the root element must still be well-formed.
        while (!reader.atEnd() && !reader.hasError())
            reader.readNext();
    }

    // An error in any part of the file counts, even if all the elements needed were read before
    // it. Only a document that passes all four tests yields true.
    if (!reader.depthError().isEmpty()) {
        *error = reader.depthError().toString();
    } else if (doctypes > 1) {
        // The stream reader passes a second document type declaration, the
        // document tree refuses it: in its own words.
        QDomDocument().setContent(bytes, error);
    } else if (reader.hasError()) {
        *error = reader.errorString();
    } else if (!root) {
        *error = MetadataJob::tr("The file has no root element.");
    } else {
        return true;
    }
    // The index can be partly filled at this point, so a caller must not use it after false.
    return false;
}

} // namespace

// The watchers are members and serve all batches and passes, so these connections are made once.
// They exist before any future is set, so that the end of a very short task is not missed.
MetadataJob::MetadataJob(QObject *parent)
    : Job(parent)
{
    m_downloadableChunkSize = batchSizeFromEnvironment();
    setCapabilities(Cancelable);
    connect(&m_xmlTask, &QFutureWatcherBase::finished, this, &MetadataJob::xmlTaskFinished);
    connect(&m_metadataTask, &QFutureWatcherBase::finished, this, &MetadataJob::metadataTaskFinished);
    connect(&m_metadataTask, &QFutureWatcherBase::progressValueChanged, this, &MetadataJob::progressChanged);
    connect(&m_updateCacheTask, &QFutureWatcherBase::finished, this, &MetadataJob::updateCacheTaskFinished);
}

MetadataJob::~MetadataJob()
{
    // The unpacking tasks are ended first, because reset() deletes the temporary folders that some
    // of them write into.
    resetCompressedFetch();
    reset();
    // Pool tasks still hold pointers into this job: let them end first. A
    // failed cache task has reported its error when it finished; waiting
    // raises it again, and it must not leave the destructor.
    m_updateCacheTask.disconnect(this);
    try {
        m_updateCacheTask.waitForFinished();
    } catch (...) {
    }
    for (auto it = m_unzipTasks.cbegin(); it != m_unzipTasks.cend(); ++it) {
        it.key()->disconnect(this);
        it.key()->cancel();
        it.key()->waitForFinished();
        delete it.key();
        delete it.value();
    }
    m_unzipTasks.clear();
    // A cache that is not meant to persist ends with the job. It is cleared last, when none of the
    // tasks that work on it is running any more. Without a core the setting cannot be read, and
    // the cache is left as it is.
    if (m_core && m_metaFromCache.isValid() && !m_core->installerSettings().persistentLocalCache())
        m_metaFromCache.clear();
}

// Gives the active cache items that belong to this run's choice: uncategorized ones, and those
// whose repository is in an enabled category. The filter runs on pool threads while the caller
// waits. Without a core no category counts as enabled, so only uncategorized items remain.
QList<Metadata *> MetadataJob::metadata() const
{
    QList<RepositoryCategory> enabledCategories;
    if (m_core) {
        const QSet<RepositoryCategory> all = m_core->installerSettings().repositoryCategories();
        for (const RepositoryCategory &category : all) {
            if (category.isEnabled())
                enabledCategories.append(category);
        }
    }
    // Collected once, ahead of the parallel filter, so that the worker threads merely read these
    // sets and do not touch the settings.
    QList<QSet<Repository>> enabledSets;
    for (const RepositoryCategory &category : std::as_const(enabledCategories))
        enabledSets.append(category.repositories());

    return QtConcurrent::blockingFiltered(m_metaFromCache.items(), [&enabledSets](Metadata *item) {
        if (!item->isActive())
            return false;
        if (item->isUncategorized())
            return true;
        for (const QSet<Repository> &set : enabledSets) {
            if (set.contains(item->repository()))
                return true;
        }
        return false;
    });
}

// Finds the repository from the last folder name of the path, which for a cache item is its
// checksum. A path outside the cache, a folder name that is no checksum or a checksum without an
// item gives an empty Repository. So does an item that resetCacheRepositories() has detached and
// no later pass has assigned again.
Repository MetadataJob::repositoryForCacheDirectory(const QString &path) const
{
    const QString cachePath = m_metaFromCache.path();
    if (cachePath.isEmpty() || !path.startsWith(cachePath))
        return Repository();
    const QByteArray checksum = QDir(path).dirName().toUtf8();
    if (!isCacheChecksum(checksum))
        return Repository();
    if (Metadata *item = m_metaFromCache.itemByChecksum(checksum))
        return item->repository();
    return Repository();
}

bool MetadataJob::isCacheValid() const
{
    return m_metaFromCache.isValid();
}

// Records a failure in the job's error and error text but does not finish the job, since it can be
// called while no run is going on.
bool MetadataJob::clearCache()
{
    if (m_metaFromCache.clear())
        return true;
    setError(CacheError);
    setErrorString(m_metaFromCache.errorString());
    return false;
}

// Points the cache at the path from the settings and, with init set, loads it. doCancel() passes
// false and leaves the loading to the next doStart(), which calls this again if the cache is not
// valid. False means that there is no core or that loading failed; for the latter the reason is in
// the error text of the cache.
bool MetadataJob::resetCache(bool init)
{
    if (!m_core) {
        qCWarning(lcInstallerInstallLog) << "Cannot reset metadata cache: missing package manager core engine.";
        return false;
    }
    const Settings &settings = m_core->installerSettings();
    // Cleared before setPath(), while the cache still refers to the folder that is to be emptied.
    if (m_metaFromCache.isValid() && !settings.persistentLocalCache())
        m_metaFromCache.clear();
    m_metaFromCache.setPath(settings.localCachePath());
    if (!init)
        return true;
    if (!m_metaFromCache.initialize())
        return false;
    qCDebug(lcInstallerInstallLog) << "Using metadata cache from" << m_metaFromCache.path();
    qCDebug(lcInstallerInstallLog) << "Found" << m_metaFromCache.items().count() << "cached items.";
    return true;
}

void MetadataJob::doStart()
{
    // Later stages read error() to see whether the run has already ended, so an error of an
    // earlier run must be gone before anything starts.
    setError(NoError);
    setErrorString(QString());
    m_metadataResult.clear();
    setTotalProgress(100);
    // Only a fresh run forgets these tables. A further pass of the same run needs them: the
    // indexes save a second download, the seen sets stop loops, and the logins are what the user
    // typed a moment ago.
    if (!m_restarting) {
        m_fetchedIndexes.clear();
        m_seenRepositorySets.clear();
        m_originCredentials.clear();
        // A repaired repository must not keep reporting the mismatches of
        // an earlier run.
        m_shaMismatchPackages.clear();
        // The pass over the compressed repositories follows the one over
        // all and adds to what that one found.
        if (m_downloadType == All)
            m_repositoryProblems.clear();
        // The set the run starts with is the first entry, so that actions which lead back to it
        // are recognised as a loop.
        if (m_core)
            m_seenRepositorySets.append(m_core->installerSettings().defaultRepositories());
    }
    // Taken back at once, so that the next start from outside counts as a fresh run even if this
    // pass returns early.
    m_restarting = false;

    if (!m_core) {
        finishWithErrorCode(Canceled, tr("Missing package manager core engine."));
        return;
    }
    if (!m_metaFromCache.isValid() && !resetCache(true)) {
        finishWithErrorCode(CacheError, m_metaFromCache.errorString());
        return;
    }
    if (m_downloadType == CompressedPackage) {
        resetCompressedFetch();
        Settings &settings = m_core->installerSettings();
        bool started = false;
        // A copy to iterate over, because the loop changes the set in the settings.
        const QSet<Repository> temporaries = settings.temporaryRepositories();
        for (const Repository &repository : temporaries) {
            if (!repository.isCompressed() || !repository.isEnabled())
                continue;
            startUnzipRepositoryTask(repository);
            started = true;
            // Taken once: a disabled copy stays in the set.
            QSet<Repository> current = settings.temporaryRepositories();
            // The enabled entry has to go first: QSet::insert() keeps an equal element that is
            // already in the set, and the disabled copy could be dropped.
            current.remove(repository);
            Repository disabled = repository;
            disabled.setEnabled(false);
            current.insert(disabled);
            settings.setTemporaryRepositories(current, true);
        }
        // Only startUnzipRepositoryTask() adds to the table, and it adds nothing if it gets no
        // temporary folder. Started with an empty table therefore means that no archive at all
        // could be unpacked, which is an error. Not started means that there was no compressed
        // repository, which is a normal end.
        if (!started || m_unzipRepositoryTasks.isEmpty()) {
            if (started) {
                finishWithErrorCode(DownloadError, tr("Cannot create unique temporary directory."));
                return;
            }
            emitFinished();
            return;
        }
        setTotalProgress(0);
        emit infoMessage(this, tr("Unpacking compressed repositories. This may take a while..."));
        return;
    }

    emit infoMessage(this, tr("Fetching latest update information..."));
    const QSet<Repository> repositories = getRepositories();
    // An online installer goes on in any case, even without repositories, and so does maintenance
    // mode. Other modes go on only if the settings allow repositories for an offline installer and
    // there is at least one; otherwise the run ends here without an error.
    if (!(m_core->isInstaller() && !m_core->isOfflineOnly())) {
        if (!m_core->isMaintenanceMode()
            && (!m_core->installerSettings().allowRepositoriesForOfflineInstaller() || repositories.isEmpty())) {
            emitFinished();
            return;
        }
    }

    setTotalProgress(0);
    int cachedCount = 0;
    const QString queryString = m_core->value(QStringLiteral("UrlQueryString"));
    for (const Repository &repository : repositories) {
        if (!repository.isEnabled() || repository.isCompressed())
            continue;
        QAuthenticator authenticator;
        authenticator.setUser(repository.username());
        authenticator.setPassword(repository.password());

        // With the query string "a=1" and the number 42 the URL ends in "/Updates.xml?a=1&42",
        // without a query string in "/Updates.xml?42".
        QString url = repository.url().toString() + QLatin1String("/Updates.xml?");
        if (!queryString.isEmpty())
            url += queryString + QLatin1Char('&');
        url += updatesXmlNumber();

        // The cheapest source comes first: an item in the cache, then an index fetched earlier in
        // this run, then a download. A cached item can be found here only for a repository that
        // states the checksum of its Updates.xml; for the others the cache is asked after the
        // download, in parseUpdatesXml().
        const CacheLookup lookup = findCachedUpdatesFile(repository, url);
        if (lookup == CacheLookup::Served) {
            ++cachedCount;
            continue;
        }
        if (lookup == CacheLookup::Restart) {
            // Begin the pass afresh: items queued so far belong to the old set.
            restart();
            return;
        }
        if (takeFetchedIndex(repository, url))
            continue;

        const QString directory = createDownloadDirectory();
        if (directory.isEmpty())
            continue;
        FileTaskItem item(url, directory + QLatin1String("/Updates.xml"));
        // The repository travels with the download, since the results are handled in a later slot;
        // repositoryOf() takes it out again.
        item.insert(UserRole, QVariant::fromValue(repository));
        item.insert(Authenticator, QVariant::fromValue(authenticator));
        item.insert(OriginAuthenticators, originCredentials(repository, authenticator));
        m_xmlItems.append(item);
    }
    setTotalProgress(100);

    if (cachedCount > 0) {
        qDebug().nospace().noquote() << "Loaded from cache " << cachedCount << "/" << repositories.count()
                                     << ". Downloading remaining " << m_xmlItems.count() << "/"
                                     << repositories.count() << ".";
    } else {
        qDebug().nospace().noquote() << "Downloading " << m_xmlItems.count() << " items to cache.";
    }
    // With nothing to download no finished signal will come, so the run has to be carried on from
    // here. Without results every usable repository was served from the cache and the work is
    // done; otherwise indexes taken over from an earlier pass wait to be parsed.
    if (m_xmlItems.isEmpty()) {
        if (m_updatesXmlResult.isEmpty())
            emitFinished();
        else
            parseIndexes();
        return;
    }
    m_taskNumber = 0;
    m_totalTaskCount = batchCount(m_xmlItems.count(), m_downloadableChunkSize);
    startXMLTask();
}

// A folder for one repository's downloads, inside the cache: it becomes the
// cache item, and what a killed run leaves there is removed by the next one
// or by clearing the cache.
QString MetadataJob::createDownloadDirectory()
{
    const QString base = m_metaFromCache.temporaryPath();
    if (base.isEmpty() || !QDir().mkpath(base)) {
        qWarning() << "Cannot create unique temporary directory.";
        return QString();
    }
    QTemporaryDir directory(base + QLatin1String("/remoterepo-XXXXXX"));
    if (!directory.isValid()) {
        qWarning() << "Cannot create unique temporary directory.";
        qCDebug(lcInstallerInstallLog).noquote() << base + QLatin1Char(':') << directory.errorString();
        return QString();
    }
    // QTemporaryDir would delete the folder at the end of this function. m_tempDirDeleter takes
    // over that duty, and reset() makes it delete what it still holds.
    directory.setAutoRemove(false);
    m_tempDirDeleter.add(directory.path());
    return directory.path();
}

// The logins a download may offer after a redirect: those typed in this run
// for other origins, and the repository's own for its origin, so that a
// redirect back to it still logs in.
QVariantMap MetadataJob::originCredentials(const Repository &repository, const QAuthenticator &own) const
{
    // The repository's own login is inserted last and so replaces a typed one for the same origin.
    // A repository without a user name adds nothing.
    QVariantMap credentials = m_originCredentials;
    if (!own.user().isEmpty())
        credentials.insert(urlOrigin(repository.url()), QVariant::fromValue(own));
    return credentials;
}

// Drops the state of the current pass and queues the next one. The call is queued so that the slot
// or loop that asked for the restart can return first; doStart() would otherwise run nested in its
// own loop over the repositories. Callers must return right after it, since the queued items and
// results are gone.
void MetadataJob::restart()
{
    reset();
    QMetaObject::invokeMethod(this, "doRestart", Qt::QueuedConnection);
}

// The next pass of the same run: what the run learnt so far stays.
void MetadataJob::doRestart()
{
    m_restarting = true;
    doStart();
}

// The line breaks keep the parts apart: user "a" with password "bc" and user "ab" with password
// "c" get different keys. With the login in the key, an index fetched before the user typed a new
// one is not taken for the changed repository.
QString MetadataJob::fetchKey(const Repository &repository)
{
    // What the download depends on: where, and with which login.
    return repository.url().toString() + QLatin1Char('\n') + repository.username() + QLatin1Char('\n')
        + repository.password();
}

// Every index of the pass, before any of them can restart the run.
void MetadataJob::rememberFetchedIndexes(const QList<FileTaskResult> &results)
{
    // Has to run before parseUpdatesXml(), because a restart removes the index that caused it and
    // reset() deletes the download folders. Results without a target file, or with one that cannot
    // be read, are passed over, and their repositories are downloaded again in the next pass.
    for (const FileTaskResult &result : results) {
        QFile file(result.value(TargetFile).toString());
        if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
            continue;
        m_fetchedIndexes.insert(fetchKey(repositoryOf(result)), file.readAll());
    }
}

// Queues the index downloaded in an earlier pass of this run for parsing, as
// if it had just been downloaded for this repository.
bool MetadataJob::takeFetchedIndex(const Repository &repository, const QString &fileUrl)
{
    // The bytes are written to a new download folder, because the later stages work on a folder
    // with an Updates.xml in it, not on memory. False means that the caller should download
    // instead; a folder already made is left to m_tempDirDeleter.
    const auto it = m_fetchedIndexes.constFind(fetchKey(repository));
    if (it == m_fetchedIndexes.cend())
        return false;
    const QString directory = createDownloadDirectory();
    if (directory.isEmpty())
        return false;
    const QString target = directory + QLatin1String("/Updates.xml");
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
        return false;
    // Closed before the result is queued, so that the bytes are on disk when parseUpdatesXml()
    // opens the file by name.
    file.close();
    FileTaskItem item(fileUrl, target);
    item.insert(UserRole, QVariant::fromValue(repository));
    // No Checksum is set in this result, which makes parseUpdatesXml() hash the bytes itself.
    FileTaskResult result;
    result.insert(TargetFile, target);
    result.insert(TaskItem, QVariant::fromValue(item));
    result.insert(ChecksumMismatch, false);
    m_updatesXmlResult.append(result);
    qDebug().noquote() << "Taking Updates.xml of" << maskSecrets(repository.displayname())
                       << "fetched earlier in this run.";
    return true;
}

void MetadataJob::doCancel()
{
    // The order matters: unpacking ends before reset() deletes temporary folders, and the Canceled
    // error comes last because both resets clear the error.
    resetCompressedFetch();
    reset();
    resetCache(false);
    finishWithErrorCode(Canceled, tr("Metadata download canceled."));
}

// Gives what this job still has to fetch. The repositories of the settings are handed out once and
// those of enabled categories until they are noted as fetched, so a second run after the user
// enabled a category fetches just the new ones. reset() clears both notes, after which the full
// set comes again. A repository found in several places is in the set once.
QSet<Repository> MetadataJob::getRepositories()
{
    QSet<Repository> repositories;
    const Settings &settings = m_core->installerSettings();
    if (!m_defaultRepositoriesFetched) {
        repositories = settings.repositories();
        m_defaultRepositoriesFetched = true;
    }
    const QSet<RepositoryCategory> categories = settings.repositoryCategories();
    for (const RepositoryCategory &category : categories) {
        if (!category.isEnabled())
            continue;
        const QSet<Repository> members = category.repositories();
        for (const Repository &repository : members) {
            if (!m_fetchedCategorizedRepositories.contains(repository))
                repositories.insert(repository);
        }
    }
    return repositories;
}

// Starts the download of the next batch and returns false if none is left, which is how
// parseIndexes() learns that all indexes are there. With 2500 items and a size of 1000 the calls
// take 1000, 1000 and 500 items, and the fourth returns false.
bool MetadataJob::startXMLTask()
{
    if (m_xmlItems.isEmpty())
        return false;
    const qsizetype count = qMin<qsizetype>(m_xmlItems.count(), m_downloadableChunkSize);
    const QList<FileTaskItem> batch = m_xmlItems.mid(0, count);
    m_xmlItems.remove(0, count);

    // Replaces the task of the batch before, which has finished by now. The task is a member
    // because its future works on a plain pointer and the object has to outlive it.
    m_xmlDownloadTask = std::make_unique<DownloadFileTask>(batch);
    m_xmlDownloadTask->setProxyFactory(m_core->proxyFactory());
    // This line runs for each batch; Qt::UniqueConnection keeps the progress from being reported
    // once more with every further batch.
    connect(&m_xmlTask, &QFutureWatcherBase::progressValueChanged, this, &MetadataJob::progressChanged,
            Qt::UniqueConnection);
    m_xmlTask.setFuture(runTask<FileTaskResult>(m_xmlDownloadTask.get()));
    setInfoMessage(tr("Retrieving information from remote repositories..."));
    return true;
}

// The counterpart of startXMLTask() for meta archives. metadataTaskFinished() calls it again after
// each batch until it returns false.
bool MetadataJob::startMetadataTask()
{
    if (m_metadataItems.isEmpty())
        return false;
    const qsizetype count = qMin<qsizetype>(m_metadataItems.count(), m_downloadableChunkSize);
    const QList<FileTaskItem> batch = m_metadataItems.mid(0, count);
    m_metadataItems.remove(0, count);

    setProgress(0);
    m_metadataDownloadTask = std::make_unique<DownloadFileTask>(batch);
    m_metadataDownloadTask->setProxyFactory(m_core->proxyFactory());
    m_metadataTask.setFuture(runTask<FileTaskResult>(m_metadataDownloadTask.get()));
    setInfoMessage(tr("Retrieving meta information from remote repository..."));
    return true;
}

// Counts the batch and names it in the message if there are several: the second of three adds
// "2/3". The counter has to be set to 0 before the first batch of a stage, together with the new
// total.
void MetadataJob::setInfoMessage(const QString &message)
{
    ++m_taskNumber;
    QString text = message;
    if (m_totalTaskCount > 1)
        text = QStringLiteral(" %1 %2/%3 ").arg(message).arg(m_taskNumber).arg(m_totalTaskCount);
    emit infoMessage(this, text);
}

void MetadataJob::progressChanged(int progress)
{
    // Negative values are raised to 0 first, since -1 converted to quint64 would become a huge
    // number.
    setProgress(quint64(qMax(progress, 0)));
}

void MetadataJob::setProgressTotalAmount(int maximum)
{
    setTotalProgress(quint64(qMax(maximum, 0)));
}

// Returns true only if admin rights were gained here, in which case the caller has to drop them
// again. Gaining them can throw, which writeMaintenanceSettings() catches.
bool MetadataJob::gainRightsFor(const QString &directory)
{
    if (m_core->directoryWritable(directory))
        return false;
    m_core->gainAdminRights();
    return true;
}

void MetadataJob::writeMaintenanceSettings()
{
    const QString targetDir = m_core->value(QStringLiteral("TargetDir"));
    bool gained = false;
    try {
        gained = gainRightsFor(targetDir);
    } catch (const Ostra::Error &e) {
        qCWarning(lcInstallerInstallLog).noquote() << e.message();
    }
    // Tried even if no rights were gained. A failure does not stop the run, since the changed
    // settings are already in force in memory.
    if (!m_core->writeMaintenanceSettingsFiles())
        qCWarning(lcInstallerInstallLog) << "The changed repositories are used for this run only.";
    // Rights that were there before this call are not given up.
    if (gained)
        m_core->dropAdminRights();
}

// Asks for the login that a server or proxy demanded and starts another pass with it. Each of the
// two branches ends either in restart() or, if no user name was entered, in reset() and a
// DownloadError. Other kinds of this exception end the run, unless an error is already set.
void MetadataJob::handleAuthenticationFailure(const AuthenticationRequiredException &e)
{
    Settings &settings = m_core->installerSettings();
    if (e.type() == AuthenticationRequiredException::Server) {
        qWarning().noquote() << e.message();
        QString user;
        QString password;
        if (m_core->isCommandLineInstance()) {
            qDebug() << "Server Requires Authentication";
            qDebug() << "You need to supply a username and password to access this site.";
            askForCredentials(&user, &password, QStringLiteral("Username: "), QStringLiteral("Password: "));
        } else {
            execServerAuthenticationDialog(e, &user, &password);
        }
        // An empty user name counts as giving up. reset() comes before the error is set, because
        // it would clear it.
        if (user.isEmpty()) {
            reset();
            finishWithErrorCode(DownloadError, tr("Authentication failed."));
            return;
        }
        const Repository original = e.taskItem().value(UserRole).value<Repository>();
        // A redirect led to another origin that asked: what was typed is its
        // login, used for it in this run and never stored as the repository's.
        const QUrl asking(e.taskItem().value(SourceFile).toString());
        if (original.url().isEmpty() || !isSameOrigin(asking, original.url())) {
            QAuthenticator entered;
            entered.setUser(user);
            entered.setPassword(password);
            // Stored under the origin that asked. The table outlives the restart, and
            // originCredentials() gives it to the downloads of the next pass.
            m_originCredentials.insert(urlOrigin(asking), QVariant::fromValue(entered));
            qDebug().noquote() << "Retrying with the credentials for" << urlOrigin(asking);
            restart();
            return;
        }
        Repository replacement = original;
        replacement.setUsername(user);
        replacement.setPassword(password);

        // A temporary repository is known to this run only, so it is exchanged in the temporary
        // set. Others are replaced in the categories and in the default repositories, and among
        // the user repositories if the defaults did not change.
        QSet<Repository> temporaries = settings.temporaryRepositories();
        if (temporaries.contains(original)) {
            temporaries.remove(original);
            temporaries.insert(replacement);
            // Replaces the set: the repository without the credentials must
            // not stay in the run beside the one with them.
            settings.setTemporaryRepositories(temporaries, settings.temporaryRepositoriesReplaceDefaults());
        } else {
            Settings::RepositoryUpdates updates;
            updates.insert(QStringLiteral("replace"), qMakePair(original, replacement));
            if (settings.updateRepositoryCategories(updates) == Settings::UpdatesApplied)
                qCDebug(lcDeveloperBuild) << "Repository categories updated.";
            bool changed = settings.updateDefaultRepositories(updates) == Settings::UpdatesApplied;
            if (!changed)
                changed = settings.updateUserRepositories(updates) == Settings::UpdatesApplied;
            if (changed && m_core->isMaintenanceMode())
                writeMaintenanceSettings();
        }
        restart();
    } else if (e.type() == AuthenticationRequiredException::Proxy) {
        qWarning().noquote() << e.message();
        const QNetworkProxy proxy = e.proxy();
        QString user;
        QString password;
        if (m_core->isCommandLineInstance()) {
            qDebug().noquote() << tr("The proxy %1:%2 requires a username and password")
                                      .arg(proxy.hostName())
                                      .arg(proxy.port());
            askForCredentials(&user, &password, QStringLiteral("Username: "), QStringLiteral("Password: "));
        } else {
            execProxyCredentialsDialog(proxy, &user, &password);
        }
        if (user.isEmpty()) {
            reset();
            finishWithErrorCode(DownloadError, tr("Missing proxy credentials."));
            return;
        }
        qDebug() << "Retrying with new credentials ...";
        // Put in place before the restart, because the download tasks of the next pass take their
        // proxy factory from the core.
        PackageManagerProxyFactory::addProxyCredentialsTo(m_core, proxy, user, password);
        restart();
    } else if (error() == NoError) {
        reset();
        finishWithErrorCode(DownloadError, tr("Failure to fetch repositories."));
    }
}

void MetadataJob::xmlTaskFinished()
{
    try {
        // results() throws again, in this thread, what the download task threw. Appending keeps
        // the results of earlier batches and of indexes taken over from an earlier pass.
        m_updatesXmlResult.append(m_xmlTask.future().results());
    } catch (...) {
        failIndexPass();
        return;
    }
    parseIndexes();
}

// Called from a catch block: ends the pass for the exception in flight.
void MetadataJob::failIndexPass()
{
    // Throwing again allows one list of handlers to serve several callers. Outside a catch block
    // there is no exception to throw and the program would terminate. The authentication case is
    // handled first, since it can lead to another pass, while the others end the run with a
    // DownloadError.
    try {
        throw;
    } catch (const AuthenticationRequiredException &e) {
        handleAuthenticationFailure(e);
    } catch (const TaskException &e) {
        reset();
        finishWithErrorCode(DownloadError, e.message());
    } catch (const QUnhandledException &e) {
        reset();
        finishWithErrorCode(DownloadError, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        reset();
        finishWithErrorCode(DownloadError, tr("Unknown exception during download."));
    }
}

// Called after each index batch, or straight from doStart() if there is nothing to download. While
// batches remain it only starts the next one; after the last it parses all results together and
// then goes on to the meta archives, to another pass or to an error.
void MetadataJob::parseIndexes()
{
    Outcome outcome = Outcome::Failure;
    try {
        if (startXMLTask())
            return;
        rememberFetchedIndexes(m_updatesXmlResult);
        outcome = parseUpdatesXml(m_updatesXmlResult);
        m_updatesXmlResult.clear();
    } catch (...) {
        failIndexPass();
        return;
    }

    if (error() != NoError)
        return;
    if (outcome == Outcome::Proceed) {
        // Starts reading the file lists on pool threads now, so that this runs beside the download
        // of the archives. The key is the folder of the item, the same as in m_fetchedMetadata,
        // and startUpdateCacheTask() collects the results.
        for (auto it = m_fetchedMetadata.cbegin(); it != m_fetchedMetadata.cend(); ++it) {
            if (!m_preparedChecks.contains(it.key()))
                m_preparedChecks.insert(it.key(), QtConcurrent::run(&Metadata::prepareCheck, it.key()));
        }
        // Without a single archive to fetch, metadataTaskFinished() would not be called, so the
        // cache update starts directly.
        if (!startMetadataTask())
            startUpdateCacheTask();
    } else if (outcome == Outcome::Restart) {
        restart();
    } else {
        reset();
        finishWithErrorCode(DownloadError, tr("Failure to fetch repositories."));
    }
}

// Each problem is listed once. A restarted pass meets the same broken repository again, and the
// list is kept across the passes of a run.
void MetadataJob::addRepositoryProblem(const QString &problem)
{
    if (!m_repositoryProblems.contains(problem))
        m_repositoryProblems.append(problem);
}

// Turns each index into a Metadata item plus download items for its archives. A repository whose
// index failed to download, cannot be parsed or contains an unusable name is left out and the loop
// goes on with the next one. Failure ends the whole pass, and Restart means that the index changed
// the set of repositories, so that the items collected so far no longer count.
MetadataJob::Outcome MetadataJob::parseUpdatesXml(const QList<FileTaskResult> &results)
{
    for (const FileTaskResult &result : results) {
        if (error() != NoError)
            return Outcome::Failure;
        const QString failure = result.value(ErrorText).toString();
        if (!failure.isEmpty()) {
            addRepositoryProblem(QStringLiteral("\"%1\": %2").arg(maskedUrl(repositoryOf(result).url()), failure));
            continue;
        }
        const QString fileName = result.value(TargetFile).toString();
        if (fileName.isEmpty())
            continue;
        // The download folder is also the folder of the cache item. Its path is the item's key in
        // m_fetchedMetadata and the target for unpacking its archives.
        const QString metadataPath = QFileInfo(fileName).absolutePath();
        auto metadata = std::make_unique<Metadata>(metadataPath);

        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "Cannot open Updates.xml for reading:" << file.errorString();
            return Outcome::Failure;
        }
        const Repository repository = repositoryOf(result);
        const QString repositoryName = maskSecrets(repository.displayname());
        // The download hashed the bytes as they came. An index without that
        // digest (one taken over from an earlier pass) is hashed here, from
        // the bytes read once for both the checksum and the parse; an index
        // served from the cache is not read at all.
        const QByteArray digest = result.value(Checksum).toByteArray();
        // A download stores the digest as raw bytes, 20 for SHA-1; toHex() makes the 40 digits by
        // which the cache finds its items. Any other length, also none, leads to hashing the file
        // here.
        const bool downloaded = digest.size() == QCryptographicHash::hashLength(QCryptographicHash::Sha1);
        QByteArray bytes;
        if (!downloaded)
            bytes = file.readAll();
        const QByteArray checksum = downloaded ? digest.toHex()
                                               : QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();

        if (!repository.xmlChecksum().isEmpty() && repository.xmlChecksum() != checksum) {
            qCWarning(lcDeveloperBuild).nospace().noquote()
                << "The checksum for Updates.xml file downloaded from repository:\n"
                << maskedUrl(repository.url()) << "\ndoes not match the expected value:\n\tActual SHA1: "
                << checksum << "\n\tExpected SHA1: " << repository.xmlChecksum();
        }

        // An index with the same content may already be in the cache, which shows only now that
        // the checksum is known. Then nothing more is downloaded for this repository, and the new
        // Metadata object is deleted at the end of the turn.
        bool served = false;
        const Outcome cached = parseCachedMetadata(result, checksum, &served);
        if (cached != Outcome::Proceed)
            return cached;
        if (served)
            continue;
        if (downloaded)
            bytes = file.readAll();
        file.close();

        // Handed over so that the item does not have to hash its Updates.xml again.
        metadata->setChecksum(checksum);
        UpdatesIndex index;
        QString parseError;
        if (!readUpdatesIndex(bytes, &index, &parseError)) {
            qWarning().noquote() << QLatin1String("Cannot fetch a valid version of Updates.xml from repository ")
                    + repositoryName + QLatin1String(": ") + parseError;
            addRepositoryProblem(tr("\"%1\": no valid Updates.xml: %2").arg(maskedUrl(repository.url()), parseError));
            continue;
        }
        // Must come before addFileTaskItem() is called below, which takes the login from the
        // item's repository.
        metadata->setRepository(repository);

        // A URL without a scheme marks a repository whose archive names have no version.
        const bool online = !repository.url().scheme().isEmpty();
        const bool testCheckSum = !index.checksum || index.checksum->toLower() == QLatin1String("true");
        const QString repositoryUrl = repository.url().toString();

        // Collect first, queue afterwards: a hostile name drops the whole
        // repository instead of leaving a cache item that never validates.
        struct Archive { QString source, target, sha1, name; };
        QList<Archive> archives;
        QStringList emptyPackages;
        bool unsafe = false;
        QString unsafeName;

        // With both elements present, one archive at the root of the repository holds the meta
        // files of all packages, and the single package entries are not looked at.
        if (index.sha1 && index.metadataName) {
            const QString &name = *index.metadataName;
            unsafe = !isSafeComponent(name);
            unsafeName = name;
            archives.append({ QStringLiteral("%1/%2").arg(repositoryUrl, name),
                              metadataPath + QStringLiteral("/%1").arg(name), *index.sha1, QString() });
        } else {
            for (const PackageEntry &package : std::as_const(index.packages)) {
                const QString &name = package.name;
                // Local repositories have no versions in their file names,
                // and with the test switched off no checksums.
                const QString version = online ? package.version : QString();
                const QString sha1 = testCheckSum ? package.sha1 : QString();
                const bool hasMeta = package.hasMeta;
                // A package with neither a name nor meta files needs nothing. One with meta files
                // but no name goes on to the next test, which turns it down because an empty name
                // is no usable component.
                if (!hasMeta && name.isEmpty())
                    continue;
                // The version is tested only if there is an archive, because only then does it
                // become part of a file name.
                if (!isSafeComponent(name) || (hasMeta && !isSafeVersion(version))) {
                    unsafe = true;
                    // Names the part that failed: the version if the name itself was in order.
                    unsafeName = isSafeComponent(name) ? version : name;
                    break;
                }
                if (hasMeta) {
                    // For the package "org.a" with version "1.0" this fetches "org.a/1.0meta.7z"
                    // below the repository URL into "org.a-1.0-meta.7z" in the item folder.
                    // Without a version the names are "org.a/meta.7z" and "org.a--meta.7z".
                    archives.append({ QStringLiteral("%1/%2/%3meta.7z").arg(repositoryUrl, name, version),
                                      metadataPath + QStringLiteral("/%1-%2-meta.7z").arg(name, version), sha1,
                                      name });
                } else {
                    emptyPackages.append(name);
                }
            }
        }
        // Names become file and folder names below the item folder.
        if (unsafe) {
            qWarning().noquote() << QLatin1String("Cannot fetch a valid version of Updates.xml from repository ")
                    + repositoryName + QLatin1String(": ")
                    + tr("invalid package or archive name \"%1\".").arg(unsafeName);
            continue;
        }
        if (!testCheckSum && !index.sha1) {
            qWarning().noquote() << tr("The checksum test of the meta archives is switched off by "
                                       "repository \"%1\".").arg(repositoryName);
        }
        for (const Archive &archive : std::as_const(archives))
            addFileTaskItem(archive.source, archive.target, metadata.get(), archive.sha1, archive.name);
        // Packages without meta files still get their folder in the item.
        for (const QString &name : std::as_const(emptyPackages))
            QDir(metadataPath).mkpath(name);

        // Uncategorized items are marked, since metadata() returns them whatever categories are
        // enabled. A categorized repository is noted as fetched, so that getRepositories() leaves
        // it out in a later run.
        if (repository.categoryname().isEmpty())
            metadata->setUncategorized(true);
        else
            m_fetchedCategorizedRepositories.insert(repository);

        // From here on m_fetchedMetadata owns the item. An older item under the same path is
        // deleted first, since insert() would overwrite the pointer and leak it.
        Metadata *stored = metadata.release();
        delete m_fetchedMetadata.take(metadataPath);
        m_fetchedMetadata.insert(metadataPath, stored);

        // Rare and small: the actions are read from the document tree, which
        // the index is now known to give.
        if (index.hasRepositoryUpdate) {
            QDomDocument document;
            document.setContent(bytes);
            // If this returns true, updateRepositories() has deleted all fetched items, the stored
            // one included, so the function has to return without using them again.
            if (parseRepositoryUpdates(document.documentElement(), result, stored)) {
                resetCacheRepositories();
                return Outcome::Restart;
            }
        }
    }
    // Starts the batch count of the next stage, the meta archives.
    m_taskNumber = 0;
    m_totalTaskCount = batchCount(m_metadataItems.count(), m_downloadableChunkSize);
    return Outcome::Proceed;
}

void MetadataJob::addFileTaskItem(const QString &source, const QString &target, Metadata *metadata,
                                  const QString &sha1, const QString &name)
{
    FileTaskItem item(source, target);
    QAuthenticator authenticator;
    authenticator.setUser(metadata->repository().username());
    authenticator.setPassword(metadata->repository().password());
    // The path, not the repository as for an index: metadataTaskFinished() unpacks the archive
    // into this folder. The name is kept for the list of packages with a checksum mismatch and is
    // empty for an archive that serves all packages.
    item.insert(UserRole, metadata->path());
    item.insert(Checksum, sha1.toLatin1());
    item.insert(Authenticator, QVariant::fromValue(authenticator));
    item.insert(OriginAuthenticators, originCredentials(metadata->repository(), authenticator));
    item.insert(Name, name);
    m_metadataItems.append(item);
}

// Gathers the batches and, after the last one, starts one unpacking task per archive. The work
// then continues in unzipTaskFinished(), or directly with the cache update if there is nothing to
// unpack.
void MetadataJob::metadataTaskFinished()
{
    try {
        m_metadataResult.append(m_metadataTask.future().results());
        if (startMetadataTask())
            return;
        if (!m_metadataResult.isEmpty()) {
            emit infoMessage(this, tr("Extracting meta information..."));
            for (const FileTaskResult &result : std::as_const(m_metadataResult)) {
                const FileTaskItem item = result.value(TaskItem).value<FileTaskItem>();
                if (result.value(ChecksumMismatch).toBool()) {
                    const QString message = tr("Checksum mismatch detected for \"%1\".")
                                                .arg(maskSecrets(item.value(SourceFile).toString()));
                    // Without support for unstable components one bad archive ends the run; the
                    // exception is caught at the end of this function. With it, only the
                    // repository of that archive is given up.
                    if (!m_core->installerSettings().allowUnstableComponents())
                        throw TaskException(message);
                    m_shaMismatchPackages.append(item.value(Name).toString());
                    qWarning().noquote() << message;
                    const QString path = QFileInfo(result.value(TargetFile).toString()).absolutePath();
                    // Taken out of the table, the item is not handed to the cache update and is
                    // deleted at the end of this turn. A second bad archive of the same repository
                    // finds nothing here, hence the test for null below.
                    const std::unique_ptr<Metadata> dropped(m_fetchedMetadata.take(path));
                    // The repository gets no cache item in this run: the
                    // next run fetches it again, so that a repaired
                    // repository is used instead of staying missing.
                    if (dropped) {
                        const Repository repository = dropped->repository();
                        if (repository.categoryname().isEmpty())
                            m_defaultRepositoriesFetched = false;
                        else
                            m_fetchedCategorizedRepositories.remove(repository);
                    }
                    continue;
                }
                auto *task = new UnzipArchiveTask(result.value(TargetFile).toString(),
                                                  item.value(UserRole).toString());
                // The archive was downloaded into the item folder itself, so it has to go once its
                // files are unpacked beside it.
                task->setRemoveArchive(true);
                task->setStoreChecksums(true);
                auto *watcher = new QFutureWatcher<void>();
                // Entered before the task starts, because unzipTaskFinished() ignores watchers
                // that are not in the table and takes an empty table as the end of the stage.
                m_unzipTasks.insert(watcher, task);
                connect(watcher, &QFutureWatcherBase::finished, this, &MetadataJob::unzipTaskFinished);
                watcher->setFuture(runTask<void>(task));
            }
            if (!m_unzipTasks.isEmpty())
                return;
        }
        startUpdateCacheTask();
    } catch (const TaskException &e) {
        reset();
        finishWithErrorCode(DownloadError, e.message());
    } catch (const QUnhandledException &e) {
        reset();
        finishWithErrorCode(DownloadError, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        reset();
        finishWithErrorCode(DownloadError, tr("Unknown exception during download."));
    }
}

void MetadataJob::unzipTaskFinished()
{
    // Works only as a slot, since the watcher is found through sender(). One that is no longer in
    // the table belongs to work that was given up.
    auto *watcher = static_cast<QFutureWatcher<void> *>(sender());
    if (!m_unzipTasks.contains(watcher))
        return;
    try {
        // The task has finished already; the call is there to throw its exception again in this
        // thread.
        watcher->waitForFinished();
    } catch (const UnzipArchiveException &e) {
        finishWithErrorCode(ExtractionError, e.message());
    } catch (const QUnhandledException &e) {
        finishWithErrorCode(DownloadError, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        finishWithErrorCode(DownloadError, tr("Unknown exception during extracting."));
    }
    // Once an archive has failed, the error stays set, so the tasks that finish later stop here as
    // well and the cache update is not started.
    if (error() != NoError)
        return;
    // The task can be deleted at once because it has ended. The watcher is the sender of the
    // signal being handled, so its deletion waits for the event loop.
    delete m_unzipTasks.take(watcher);
    watcher->deleteLater();
    if (m_unzipTasks.isEmpty())
        startUpdateCacheTask();
}

// Gives the items their prepared file lists and moves them into the cache on a pool thread. The
// task also runs if there are no new items, because the run ends in updateCacheTaskFinished().
void MetadataJob::startUpdateCacheTask()
{
    for (auto it = m_fetchedMetadata.cbegin(); it != m_fetchedMetadata.cend(); ++it) {
        const auto prepared = m_preparedChecks.constFind(it.key());
        // result() waits if the list is still being read. Lists whose item was dropped after a
        // mismatch are not asked for and go with the table below.
        if (prepared != m_preparedChecks.cend())
            it.value()->setPreparedCheck(prepared->result());
    }
    m_preparedChecks.clear();
    if (!m_fetchedMetadata.isEmpty()) {
        emit infoMessage(this, tr("Updating local cache with %n new items...", nullptr,
                                  int(m_fetchedMetadata.count())));
    }
    m_cacheTaskObject = std::make_unique<UpdateCacheTask>(m_metaFromCache, m_fetchedMetadata);
    m_updateCacheTask.setFuture(runTask<void>(m_cacheTaskObject.get()));
}

void MetadataJob::updateCacheTaskFinished()
{
    try {
        // Throws again what the cache task threw, so that the failure can be reported as a
        // CacheError with its message.
        m_updateCacheTask.waitForFinished();
    } catch (const CacheTaskException &e) {
        finishWithErrorCode(CacheError, e.message());
    } catch (const QUnhandledException &e) {
        finishWithErrorCode(CacheError, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        finishWithErrorCode(CacheError, tr("Unknown exception during updating cache."));
    }
    if (error() != NoError)
        return;
    setProgress(100);
    emitFinished();
}

void MetadataJob::deleteFetchedMetadata()
{
    // The prepared lists belong to the items by path and are dropped with them, so that a later
    // pass starts with none.
    m_preparedChecks.clear();
    qDeleteAll(m_fetchedMetadata);
    m_fetchedMetadata.clear();
}

// Takes the job back to the state before a pass: queues, results and fetched items are dropped,
// running downloads are ended and the temporary folders are deleted. What a run keeps across its
// passes stays. The error is cleared too, so a caller that wants to report one has to set it
// afterwards.
void MetadataJob::reset()
{
    m_metadataItems.clear();
    m_xmlItems.clear();
    // With both notes cleared, getRepositories() gives the full set again for the next pass.
    m_defaultRepositoriesFetched = false;
    m_fetchedCategorizedRepositories.clear();
    // The cache task uses the table while it runs.
    if (m_updateCacheTask.isRunning())
        m_updateCacheTask.waitForFinished();
    deleteFetchedMetadata();

    setError(NoError);
    setErrorString(QString());
    setCapabilities(Cancelable);

    // The downloads write into the temporary folders, so they have to end before those are deleted
    // below. Waiting can throw the exception of a failed download again; it is of no interest
    // here.
    try {
        m_xmlTask.cancel();
        m_xmlTask.waitForFinished();
        m_metadataTask.cancel();
        m_metadataTask.waitForFinished();
    } catch (...) {
    }
    m_tempDirDeleter.releaseAndDeleteAll();
    m_metadataResult.clear();
    m_updatesXmlResult.clear();
    m_taskNumber = 0;
}

// -- cached Updates.xml, repository actions and compressed repositories

MetadataJob::CacheLookup MetadataJob::findCachedUpdatesFile(const Repository &repository, const QString &fileUrl)
{
    // Without a stated checksum there is nothing to look up before the index is downloaded. The
    // checksum comes from the repository's settings, not from a file.
    const QByteArray checksum = repository.xmlChecksum();
    if (checksum.isEmpty())
        return CacheLookup::Download;
    Metadata *item = m_metaFromCache.itemByChecksum(checksum);
    if (!item)
        return CacheLookup::Download;

    const QString updatesFile = item->path() + QLatin1String("/Updates.xml");
    FileTaskItem taskItem(fileUrl, updatesFile);
    taskItem.insert(UserRole, QVariant::fromValue(repository));
    // Built like the result of a download, so that parseCachedMetadata() treats both alike. The
    // source URL is needed too, because relative URLs in repository actions are resolved against
    // it.
    FileTaskResult result;
    result.insert(Checksum, checksum);
    result.insert(TargetFile, updatesFile);
    result.insert(TaskItem, QVariant::fromValue(taskItem));
    result.insert(ChecksumMismatch, false);

    bool served = false;
    const Outcome outcome = parseCachedMetadata(result, checksum, &served);
    if (served)
        return CacheLookup::Served;
    if (outcome == Outcome::Restart)
        return CacheLookup::Restart;
    // Anything but a served item or a restart ends in a download, also the case that an invalid
    // item could not be removed from the cache.
    return CacheLookup::Download;
}

// Tries to use the cached item with this checksum in place of a fetched one. Proceed with served
// set means that the item is in use; Proceed without it means that the caller has to process the
// index itself. Restart reports changed repositories, and Failure that an unusable item could not
// be removed.
MetadataJob::Outcome MetadataJob::parseCachedMetadata(const FileTaskResult &result, const QByteArray &checksum,
                                                      bool *served)
{
    *served = false;
    Metadata *item = m_metaFromCache.itemByChecksum(checksum);
    if (!item)
        return Outcome::Proceed;
    const Repository repository = repositoryOf(result);
    // An item that no longer validates, or one that matches a compressed repository, is removed so
    // that the item fetched now can take its place under the same checksum.
    if (!item->isValid() || repository.isCompressed()) {
        if (!m_metaFromCache.removeItem(checksum)) {
            qWarning().noquote() << m_metaFromCache.errorString();
            return Outcome::Failure;
        }
        return Outcome::Proceed;
    }

    // The item may come from an earlier run or have been detached by resetCacheRepositories(), so
    // it is tied to the repository that asked for it now; metadata() chooses by this.
    item->setRepository(repository);
    if (repository.categoryname().isEmpty())
        item->setUncategorized(true);
    else
        m_fetchedCategorizedRepositories.insert(repository);
    item->setPersistentRepositoryPath(repository.url());

    // A cached index can contain repository actions too, and they have to be followed as if it had
    // just been downloaded.
    if (item->containsRepositoryUpdates()) {
        const QDomDocument document = item->updatesDocument();
        if (parseRepositoryUpdates(document.documentElement(), result, item)) {
            resetCacheRepositories();
            return Outcome::Restart;
        }
    }
    *served = true;
    return Outcome::Proceed;
}

// Follows the actions of the first RepositoryUpdate element. False means that nothing changed and
// the pass can go on; true means that the repositories are different now, the fetched items are
// deleted and the caller has to restart.
bool MetadataJob::parseRepositoryUpdates(const QDomElement &root, const FileTaskResult &result, Metadata *metadata)
{
    const QDomElement element = root.firstChildElement(QStringLiteral("RepositoryUpdate"));
    if (element.isNull())
        return false;
    Settings::RepositoryUpdates updates = readRepositoryUpdates(element, result, metadata);
    if (updates.isEmpty())
        return false;
    return updateRepositories(&updates, result, metadata);
}

// Absolute URLs are returned as they are; relative ones are resolved against the URL of the index
// that contains them. With the index at "/repo/Updates.xml?42", "extra" becomes "/repo/extra" and
// "../extra" becomes "/extra".
QUrl MetadataJob::resolveUrl(const FileTaskResult &result, const QString &url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isRelative())
        return parsed;
    const QUrl base(result.value(TaskItem).value<FileTaskItem>().value(SourceFile).toString());
    return base.resolved(parsed);
}

// Collects the actions without applying any. Each is stored under its name with a pair of
// repositories: "add" and "remove" use the first and leave the second empty, "replace" uses both.
// Other elements are passed over, and an unknown action is logged and skipped.
Settings::RepositoryUpdates MetadataJob::readRepositoryUpdates(const QDomElement &element,
                                                               const FileTaskResult &result,
                                                               Metadata *metadata) const
{
    Settings::RepositoryUpdates updates;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName() != QLatin1String("Repository"))
            continue;
        const QString action = child.attribute(QStringLiteral("action"));
        if (action == QLatin1String("add")) {
            Repository repository(resolveUrl(result, child.attribute(QStringLiteral("url"))), true);
            repository.setUsername(child.attribute(QStringLiteral("username")));
            repository.setPassword(child.attribute(QStringLiteral("password")));
            repository.setDisplayName(child.attribute(QStringLiteral("displayname")));
            updates.insert(action, qMakePair(repository, Repository()));
            qDebug().noquote() << "Repository to add:" << maskSecrets(repository.displayname());
        } else if (action == QLatin1String("remove")) {
            Repository repository(resolveUrl(result, child.attribute(QStringLiteral("url"))), true);
            repository.setDisplayName(child.attribute(QStringLiteral("displayname")));
            updates.insert(action, qMakePair(repository, Repository()));
            qDebug().noquote() << "Repository to remove:" << maskSecrets(repository.displayname());
        } else if (action == QLatin1String("replace")) {
            const Repository oldRepository(resolveUrl(result, child.attribute(QStringLiteral("oldUrl"))), true);
            Repository newRepository(resolveUrl(result, child.attribute(QStringLiteral("newUrl"))), true);
            newRepository.setUsername(child.attribute(QStringLiteral("username")));
            newRepository.setPassword(child.attribute(QStringLiteral("password")));
            newRepository.setDisplayName(child.attribute(QStringLiteral("displayname")));
            // The settings apply a replacement as (old, new).
            updates.insert(action, qMakePair(oldRepository, newRepository));
            qDebug().noquote() << "Replace repository" << maskSecrets(oldRepository.displayname()) << "with"
                               << maskSecrets(newRepository.displayname());
        } else {
            qDebug().noquote() << "Invalid additional repositories action set in Updates.xml fetched from"
                               << maskSecrets(metadata->repository().displayname()) << "line:"
                               << child.lineNumber();
        }
    }
    return updates;
}

// Applies the actions to the temporary repositories if the index came from one of them, otherwise
// to the default repositories. It returns true only if the set really changed, since each true
// costs another pass.
bool MetadataJob::updateRepositories(Settings::RepositoryUpdates *updates, const FileTaskResult &result,
                                     Metadata *metadata)
{
    Settings &settings = m_core->installerSettings();
    const QSet<Repository> temporaries = settings.temporaryRepositories();
    // A copy, because the item can be deleted further down.
    const Repository repository = metadata->repository();
    const QString updatesFile = result.value(TargetFile).toString();
    // The list starts with the set the run began with and grows by one with each change. After 100
    // changes it has 101 entries, and the next action is refused.
    if (m_seenRepositorySets.size() > MaxRepositoryChanges) {
        qWarning().noquote() << tr("The repository actions of \"%1\" are ignored: the repositories changed %2 "
                                   "times in this run.").arg(maskSecrets(repository.displayname())).arg(MaxRepositoryChanges);
        return false;
    }

    // From a temporary repository only additions are taken: "add" gives its repository, "replace"
    // its new one, and "remove" has no effect.
    if (temporaries.contains(repository)) {
        QSet<Repository> added;
        for (auto it = updates->cbegin(); it != updates->cend(); ++it) {
            if (it.key() == QLatin1String("add"))
                added.insert(it.value().first);
            else if (it.key() == QLatin1String("replace"))
                added.insert(it.value().second);
        }
        // Repositories that are already known do not count as a change. Without this, the same
        // index would add the same repository in every pass and cause a restart each time.
        for (const Repository &known : temporaries)
            added.remove(known);
        if (added.isEmpty())
            return false;
        settings.addTemporaryRepositories(added, true);
        m_seenRepositorySets.append(settings.temporaryRepositories());
        QFile::remove(updatesFile);
        m_defaultRepositoriesFetched = false;
        deleteFetchedMetadata();
        return true;
    }

    // Kept to undo the update if it turns out to lead back to an earlier set.
    const QSet<Repository> before = settings.defaultRepositories();
    if (settings.updateDefaultRepositories(*updates) == Settings::NoUpdatesApplied)
        return false;
    // Repositories that replace each other would send the job round for
    // ever: a set fetched before stays as it was fetched last.
    const QSet<Repository> after = settings.defaultRepositories();
    // If A's index replaces A by B and B's index replaces B by A, the sets are {A}, {B} and {A}
    // again. The third equals the first, so the settings go back to {B} and the pass ends with
    // what B delivered.
    if (m_seenRepositorySets.contains(after)) {
        settings.setDefaultRepositories(before);
        qWarning().noquote() << tr("The repository actions of \"%1\" lead back to repositories fetched before; "
                                   "they are ignored.").arg(maskSecrets(repository.displayname()));
        return false;
    }
    m_seenRepositorySets.append(after);
    if (m_core->isMaintenanceMode())
        writeMaintenanceSettings();
    m_defaultRepositoriesFetched = false;
    // The item passed in can be one of those deleted here, so it must not be used after this line.
    deleteFetchedMetadata();
    QFile::remove(updatesFile);
    return true;
}

// Unties all cached items from their repositories after the set has changed. The next pass assigns
// those it uses again, so an item whose repository was removed does not keep matching an enabled
// category in metadata().
void MetadataJob::resetCacheRepositories()
{
    const QList<Metadata *> items = m_metaFromCache.items();
    for (Metadata *item : items)
        item->setRepository(Repository());
}

// Ends all unpacking, of meta archives and of compressed repositories, and empties both tables.
// Disconnecting comes first, so that no slot of this job runs for a task given up here. The error
// is cleared, so callers set theirs afterwards.
void MetadataJob::resetCompressedFetch()
{
    setError(NoError);
    setErrorString(QString());
    for (auto *table : { &m_unzipTasks, &m_unzipRepositoryTasks }) {
        for (auto it = table->cbegin(); it != table->cend(); ++it) {
            // Cancel, then wait: the task must not be deleted while it runs.
            it.key()->disconnect(this);
            it.key()->cancel();
            try {
                it.key()->waitForFinished();
            } catch (...) {
            }
            // This function is also called from the slot of such a watcher, so the watcher must
            // not be deleted directly. Its task has ended and can be.
            it.key()->deleteLater();
            delete it.value();
        }
        table->clear();
    }
}

// Unpacks one local archive into a temporary folder of its own. If the folder cannot be made,
// nothing is added to the table, which doStart() checks after its loop.
void MetadataJob::startUnzipRepositoryTask(const Repository &repository)
{
    QTemporaryDir directory(QDir::tempPath() + QLatin1String("/compressedRepo-XXXXXX"));
    if (!directory.isValid()) {
        qWarning() << "Cannot create unique temporary directory.";
        return;
    }
    // As in createDownloadDirectory(), the folder has to outlive this function and is left to
    // m_tempDirDeleter.
    directory.setAutoRemove(false);
    m_tempDirDeleter.add(directory.path());

    auto *task = new UnzipArchiveTask(repository.url().toLocalFile(), directory.path());
    auto *watcher = new QFutureWatcher<void>();
    m_unzipRepositoryTasks.insert(watcher, task);
    connect(watcher, &QFutureWatcherBase::finished, this, &MetadataJob::unzipRepositoryTaskFinished);
    connect(watcher, &QFutureWatcherBase::progressValueChanged, this, &MetadataJob::progressChanged);
    watcher->setFuture(runTask<void>(task));
}

// Treats the unpacked folder as a local repository: it is tested, and if it passes, its
// Updates.xml is queued like any other index. When the last archive is done, the index stage
// starts and the run follows the usual path.
void MetadataJob::unzipRepositoryTaskFinished()
{
    auto *watcher = static_cast<QFutureWatcher<void> *>(sender());
    if (!m_unzipRepositoryTasks.contains(watcher))
        return;
    try {
        watcher->waitForFinished();
    } catch (const UnzipArchiveException &e) {
        // One archive that cannot be unpacked ends the whole pass, so the other tasks are stopped
        // first; the error is set after that, because the reset clears it.
        resetCompressedFetch();
        finishWithErrorCode(ExtractionError, e.message());
        return;
    } catch (const QUnhandledException &e) {
        resetCompressedFetch();
        finishWithErrorCode(DownloadError, QString::fromLocal8Bit(e.what()));
        return;
    } catch (...) {
        resetCompressedFetch();
        finishWithErrorCode(DownloadError, tr("Unknown exception during extracting."));
        return;
    }

    auto *task = static_cast<UnzipArchiveTask *>(m_unzipRepositoryTasks.value(watcher));
    const QUrl url = QUrl::fromLocalFile(task->targetDirectory());
    const Repository repository(url, false, true);
    const QString source = url.toString() + QLatin1String("/Updates.xml");

    // The test runs to its end within this slot, so its result is known before the decision below.
    TestRepository test(m_core);
    test.setRepository(repository);
    test.start();
    test.waitForFinished();
    const int testError = test.error();
    const QString testErrorString = test.errorString();

    bool noDirectory = false;
    Settings &settings = m_core->installerSettings();
    if (testError != NoError) {
        QSet<Repository> temporaries = settings.temporaryRepositories();
        // The set contains the archive's repository, not the unpacked folder, so the entry is
        // found by comparing absolute file paths.
        const QString archive = QFileInfo(task->archive()).absoluteFilePath();
        for (auto it = temporaries.begin(); it != temporaries.end();) {
            // erase() already returns the next position, so the iterator is advanced only if
            // nothing was removed.
            if (QFileInfo(it->url().toLocalFile()).absoluteFilePath() == archive)
                it = temporaries.erase(it);
            else
                ++it;
        }
        settings.setTemporaryRepositories(temporaries, false);
    } else {
        const QString directory = createDownloadDirectory();
        if (!directory.isEmpty()) {
            FileTaskItem item(source, directory + QLatin1String("/Updates.xml"));
            item.insert(UserRole, QVariant::fromValue(repository));
            m_xmlItems.append(item);
        } else {
            noDirectory = true;
        }
    }

    // Not before this point, because the archive path was read from the task above. The entry has
    // to be gone before the next test, where an empty table means that this was the last archive.
    delete m_unzipRepositoryTasks.take(watcher);
    watcher->deleteLater();

    // The downloads start only if all archives are done and at least one index is queued.
    // Otherwise the slot of a later archive goes on, unless the run is ended here.
    if (m_xmlItems.isEmpty() || !m_unzipRepositoryTasks.isEmpty()) {
        if (testError != NoError) {
            resetCompressedFetch();
            finishWithErrorCode(DownloadError, testErrorString);
        } else if (noDirectory && m_unzipRepositoryTasks.isEmpty()) {
            // Nothing is queued and nothing runs: without an end here the
            // run would wait for ever.
            finishWithErrorCode(DownloadError, tr("Cannot create unique temporary directory."));
        }
        return;
    }
    // The same start of the index stage as at the end of doStart(), now for the unpacked
    // repositories.
    setTotalProgress(100);
    m_taskNumber = 0;
    m_totalTaskCount = batchCount(m_xmlItems.count(), m_downloadableChunkSize);
    startXMLTask();
}

} // namespace Ostra
