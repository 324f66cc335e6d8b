#pragma once

#include <repositories/job.h>

#include <foundation/repository.h>
#include <foundation/settings.h>
#include <foundation/temppaths.h>
#include <repositories/filetaskitem.h>
#include <repositories/metadatacache.h>

#include <QtCore/QFutureWatcher>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <memory>

QT_BEGIN_NAMESPACE
class QAuthenticator;
class QDomElement;
QT_END_NAMESPACE

namespace Ostra {

class DownloadFileTask;
class PackageManagerCore;
class UpdateCacheTask;

enum DownloadType {
    All = 0,
    CompressedPackage = 1
};

// Brings the metadata of every repository into the local metadata cache:
// downloads each Updates.xml, applies its repository actions, downloads the
// meta archives in batches, unpacks them and registers the new cache items.
// Repositories whose announced Updates.xml checksum is cached are taken from
// the cache without a download.
class MetadataJob : public Job
{
    Q_OBJECT
    Q_DISABLE_COPY(MetadataJob)

public:
    explicit MetadataJob(QObject *parent = nullptr);
    ~MetadataJob() override;

    // The cached items that belong to the current repositories.
    QList<Metadata *> metadata() const;
    Repository repositoryForCacheDirectory(const QString &path) const;

    void setPackageManagerCore(PackageManagerCore *core) { m_core = core; }
    void setDownloadType(DownloadType type) { m_downloadType = type; }
    QStringList shaMismatchPackages() const { return m_shaMismatchPackages; }
    // Why repositories of the last run were left out: each entry names the
    // repository and the cause (a network error, an index that is not one).
    QStringList repositoryProblems() const { return m_repositoryProblems; }

    bool isCacheValid() const;
    bool clearCache();
    bool resetCache(bool init = false);

private Q_SLOTS:
    void doStart() override;
    void doCancel() override;
    void doRestart();
    void xmlTaskFinished();
    void unzipTaskFinished();
    void metadataTaskFinished();
    void updateCacheTaskFinished();
    void progressChanged(int progress);
    void setProgressTotalAmount(int maximum);
    void unzipRepositoryTaskFinished();
    bool startXMLTask();
    void parseIndexes();

private:
    enum class Outcome { Restart, Failure, Proceed };

    bool startMetadataTask();
    void startUpdateCacheTask();
    void setInfoMessage(const QString &message);
    void addRepositoryProblem(const QString &problem);
    void reset();
    QSet<Repository> getRepositories();
    Outcome parseUpdatesXml(const QList<FileTaskResult> &results);
    void addFileTaskItem(const QString &source, const QString &target, Metadata *metadata,
                         const QString &sha1, const QString &name);
    void handleAuthenticationFailure(const class AuthenticationRequiredException &exception);
    void failIndexPass();
    bool gainRightsFor(const QString &directory);

    // Cached Updates.xml, repository actions, compressed repositories.
    enum class CacheLookup { Served, Restart, Download };
    CacheLookup findCachedUpdatesFile(const Repository &repository, const QString &fileUrl);
    Outcome parseCachedMetadata(const FileTaskResult &result, const QByteArray &checksum, bool *served);
    bool parseRepositoryUpdates(const QDomElement &root, const FileTaskResult &result, Metadata *metadata);
    Settings::RepositoryUpdates readRepositoryUpdates(const QDomElement &element, const FileTaskResult &result,
                                                     Metadata *metadata) const;
    bool updateRepositories(Settings::RepositoryUpdates *updates, const FileTaskResult &result,
                            Metadata *metadata);
    static QUrl resolveUrl(const FileTaskResult &result, const QString &url);
    void resetCacheRepositories();
    void resetCompressedFetch();
    void startUnzipRepositoryTask(const Repository &repository);
    void deleteFetchedMetadata();
    void writeMaintenanceSettings();

    // Repository actions restart the job with the changed set. An index
    // downloaded earlier in the same run is taken again instead of being
    // downloaded again, and a set of repositories that was fetched before
    // ends the restarts.
    void restart();
    QString createDownloadDirectory();
    QVariantMap originCredentials(const Repository &repository, const QAuthenticator &own) const;
    bool takeFetchedIndex(const Repository &repository, const QString &fileUrl);
    void rememberFetchedIndexes(const QList<FileTaskResult> &results);
    static QString fetchKey(const Repository &repository);

    PackageManagerCore *m_core = nullptr;
    QList<FileTaskItem> m_metadataItems;
    QList<FileTaskItem> m_xmlItems;
    TempPathDeleter m_tempDirDeleter;
    QFutureWatcher<FileTaskResult> m_xmlTask;
    QFutureWatcher<FileTaskResult> m_metadataTask;
    QFutureWatcher<void> m_updateCacheTask;
    QHash<QFutureWatcher<void> *, QObject *> m_unzipTasks;
    QHash<QFutureWatcher<void> *, QObject *> m_unzipRepositoryTasks;
    DownloadType m_downloadType = All;
    QList<FileTaskResult> m_metadataResult;
    QList<FileTaskResult> m_updatesXmlResult;
    int m_downloadableChunkSize = 1000;
    int m_taskNumber = 0;
    int m_totalTaskCount = 0;
    QStringList m_shaMismatchPackages;
    QStringList m_repositoryProblems;
    bool m_defaultRepositoriesFetched = false;
    QSet<Repository> m_fetchedCategorizedRepositories;
    QHash<QString, Metadata *> m_fetchedMetadata;
    // By item path: the lists of meta files of the fetched items, read while
    // their meta archives come and are unpacked.
    QHash<QString, QFuture<std::shared_ptr<const Metadata::PreparedCheck>>> m_preparedChecks;
    QHash<QString, QByteArray> m_fetchedIndexes; // fetchKey() -> Updates.xml
    QList<QSet<Repository>> m_seenRepositorySets;
    bool m_restarting = false;
    QVariantMap m_originCredentials; // urlOrigin() -> QAuthenticator, typed in this run
    MetadataCache m_metaFromCache;

    std::unique_ptr<DownloadFileTask> m_xmlDownloadTask;
    std::unique_ptr<DownloadFileTask> m_metadataDownloadTask;
    std::unique_ptr<UpdateCacheTask> m_cacheTaskObject;
};

} // namespace Ostra
