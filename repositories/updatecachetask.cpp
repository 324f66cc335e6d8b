/*
 * Runs a cache update in a fixed order: move the pending items into the cache, take the registered
 * ones out of the table, remove obsolete items, then sync. The first item that fails to register
 * ends the run early. Both paths clean the table from the same list of registered keys.
 */
#include <repositories/updatecachetask.h>

#include <repositories/metadatacache.h>

namespace Ostra {

namespace {

QString hint()
{
    return QCoreApplication::translate("Ostra::MetadataJob",
                                       "Clearing the cache directory and restarting the application may solve this.");
}

} // namespace

UpdateCacheTask::UpdateCacheTask(GenericDataCache<Metadata> &cache, QHash<QString, Metadata *> &updates)
    : m_cache(&cache), m_updates(&updates)
{
}

void UpdateCacheTask::perform(QFutureInterface<void> &fi)
{
    fi.reportStarted();
    // Keys are collected first because removing from the QHash inside the loop would invalidate
    // its iterator.
    QStringList registered;
    for (auto it = m_updates->cbegin(); it != m_updates->cend(); ++it) {
        Metadata *metadata = it.value();
        if (!m_cache->registerItem(metadata, true, GenericDataCache<Metadata>::Move)) {
            for (const QString &path : std::as_const(registered))
                m_updates->remove(path);
            fi.reportException(CacheTaskException(m_cache->errorString() + QLatin1Char(' ') + hint()));
            // Still syncs, so that items moved before the failure are recorded; obsolete items are
            // left alone.
            m_cache->sync();
            fi.reportFinished();
            return;
        }
        metadata->setPersistentRepositoryPath(metadata->repository().url());
        registered.append(it.key());
    }
    for (const QString &path : std::as_const(registered))
        m_updates->remove(path);

    const QList<Metadata *> obsolete = m_cache->obsoleteItems();
    for (Metadata *item : obsolete)
        m_cache->removeItem(item->checksum());

    if (!m_cache->sync())
        fi.reportException(CacheTaskException(m_cache->errorString() + QLatin1Char(' ') + hint()));
    fi.reportFinished();
}

} // namespace Ostra
