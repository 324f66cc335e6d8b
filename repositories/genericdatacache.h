/*
 * Keeps a set of items on disk, one folder per checksum, and the list of them in memory.
 * initialize() takes the lock file, empties the scratch folder and reads the manifest; from then
 * on items can be registered, looked up and removed. The manifest is written by sync(), setPath()
 * and the destructor, not when an item is registered or removed. invalidate() deletes the item
 * objects and gives up the lock, after which initialize() has to run again. The public methods
 * take the one mutex; the private helpers do not lock it themselves.
 */
#pragma once

#include <repositories/cacheableitem.h>

#include <foundation/atomicfilewrite.h>
#include <foundation/errors.h>
#include <foundation/fileutils.h>
#include <foundation/lockfile.h>
#include <foundation/loggingcategories.h>
#include <repositories/versioncompare.h>

#include <QtConcurrent/QtConcurrentFilter>
#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

#include <memory>

namespace Ostra {

// Text of the cache's messages; one translation context for every item type.
class GenericDataCacheTexts
{
    // The macro adds a static tr() that looks texts up under the name in the brackets, so the
    // context stays GenericDataCache although this class is called otherwise.
    Q_DECLARE_TR_FUNCTIONS(GenericDataCache)
    template <typename T> friend class GenericDataCache;
};

// True for a checksum that can name an item folder: 40 lower-case hex digits.
inline bool isCacheChecksum(const QByteArray &checksum)
{
    // Length and alphabet together rule out separators and dots, so a checksum can be appended to
    // the cache path without leading out of it. Upper-case digits fail too, which gives an item a
    // single possible folder name.
    if (checksum.size() != 40)
        return false;
    for (const char c : checksum) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// A directory of items keyed by checksum, one folder per item, listed in
// manifest.json and guarded by cache.lock against a second process.
template <typename T>
class GenericDataCache
{
    Q_DISABLE_COPY(GenericDataCache)

public:
    // Copy leaves the source folder where it is; Move takes its contents away from there.
    enum RegisterMode {
        Copy = 0,
        Move = 1
    };

    // Leaves the cache invalid. Path, type and version have to be set before initialize(), which
    // compares the manifest with them while reading it.
    GenericDataCache() = default;
    // A failed initialize() cannot be returned from here; it shows in isValid() and errorString().
    GenericDataCache(const QString &path, const QString &type, const QString &version)
        : m_path(path), m_type(type), m_version(version)
    {
        initialize();
    }

    virtual ~GenericDataCache()
    {
        // After invalidate() the item list is empty, so writing it now would replace the manifest
        // on disk with one that lists nothing.
        if (!m_invalidated) {
            toDisk();
            invalidate();
        }
    }

    // Can be called again after setPath() or clear(). A failure leaves m_invalidated as it was,
    // which for a new cache means that lookups and registrations keep being refused.
    bool initialize()
    {
        QMutexLocker locker(&m_mutex);
        if (m_path.isEmpty()) {
            setErrorString(tr("Cannot initialize cache with empty path."));
            return false;
        }
        if (!QDir(m_path).exists() && !createDirectoryWithParents(m_path)) {
            setErrorString(tr("Cannot create directory \"%1\" for cache.").arg(m_path));
            return false;
        }
        // A lock from an earlier call is given up first, because m_path may have changed since and
        // the new lock file belongs to the present path.
        if (m_lock && !m_lock->unlock()) {
            setErrorString(tr("Cannot initialize cache: %1").arg(m_lock->errorString()));
            return false;
        }
        m_lock.reset(new NyUpdater::LockFile(m_path + QLatin1String("/cache.lock")));
        if (!m_lock->lock()) {
            setErrorString(tr("Cannot initialize cache: %1").arg(m_lock->errorString()));
            return false;
        }
        // With the lock held no other process works in it: what is there
        // was left by a run that was killed.
        removeTemporaryFolder();
        if (!fromDisk())
            return false;
        m_invalidated = false;
        return true;
    }

    bool clear()
    {
        QMutexLocker locker(&m_mutex);
        if (m_invalidated) {
            setErrorString(tr("Cannot clear invalidated cache."));
            return false;
        }
        // The manifest goes before the folders: if the process dies halfway, the next run finds no
        // list and starts empty, instead of listing folders that are gone.
        QFile manifest(manifestPath());
        if (manifest.exists() && !manifest.remove()) {
            setErrorString(tr("Cannot remove manifest file: %1").arg(manifest.errorString()));
            invalidate();
            return false;
        }
        bool success = true;
        // A folder that cannot be removed does not stop the loop. The result becomes false and the
        // error text is that of the latest failure.
        for (T *item : std::as_const(m_items)) {
            try {
                removeEntry(item->path());
            } catch (const Error &error) {
                setErrorString(tr("Error while clearing cache: %1").arg(error.message()));
                success = false;
            }
        }
        removeTemporaryFolder();
        invalidate();
        // rmdir() removes an empty directory and nothing else, so a path that still holds other
        // files stays, without changing the result.
        QDir().rmdir(m_path);
        return success;
    }

    // Writes the manifest now, so that the items registered so far are still listed if the process
    // ends without running the destructor.
    bool sync()
    {
        QMutexLocker locker(&m_mutex);
        if (m_invalidated) {
            setErrorString(tr("Cannot synchronize invalidated cache."));
            return false;
        }
        return toDisk();
    }

    bool isValid() const
    {
        QMutexLocker locker(&m_mutex);
        return !m_invalidated;
    }

    QString errorString() const
    {
        QMutexLocker locker(&m_mutex);
        return m_error;
    }

    QString path() const
    {
        QMutexLocker locker(&m_mutex);
        return m_path;
    }

    // Scratch folders of the cache's user (downloads before they become
    // items) go below this path: it is emptied when the cache is taken and
    // removed with the cache, so that nothing of a killed run stays behind.
    QString temporaryPath() const
    {
        QMutexLocker locker(&m_mutex);
        return m_path.isEmpty() ? QString() : m_path + QLatin1String("/tmp");
    }

    // The manifest is saved under the old path before m_path changes; then the items are dropped
    // and the lock is released. The cache is unusable until initialize() runs for the new path.
    void setPath(const QString &path)
    {
        QMutexLocker locker(&m_mutex);
        if (!m_invalidated)
            toDisk();
        m_path = path;
        invalidate();
    }

    void setType(const QString &type)
    {
        QMutexLocker locker(&m_mutex);
        m_type = type;
    }

    void setVersion(const QString &version)
    {
        QMutexLocker locker(&m_mutex);
        m_version = version;
    }

    // The pointers stay the property of the cache and dangle once removeItem(), clear() or
    // setPath() has deleted their items.
    QList<T *> items() const
    {
        QMutexLocker locker(&m_mutex);
        if (m_invalidated) {
            setErrorString(tr("Cannot retrieve items from invalidated cache."));
            return {};
        }
        return m_items.values();
    }

    T *itemByChecksum(const QByteArray &checksum) const
    {
        QMutexLocker locker(&m_mutex);
        if (m_invalidated) {
            setErrorString(tr("Cannot retrieve item from invalidated cache."));
            return nullptr;
        }
        // An unknown checksum gives a null pointer and leaves the error text alone.
        return m_items.value(checksum);
    }

    // Compares path texts after unifying the separators; case, relative parts and links are not
    // resolved. An invalidated cache holds no items, so the answer is null there.
    T *itemByPath(const QString &path) const
    {
        QMutexLocker locker(&m_mutex);
        const QString wanted = QDir::fromNativeSeparators(path);
        for (T *item : m_items) {
            if (QDir::fromNativeSeparators(item->path()) == wanted)
                return item;
        }
        return nullptr;
    }

    // Brings the item's folder to the cache path plus checksum, points the item at it and lists
    // it. On success the cache owns the item and deletes it later; an item for which false is
    // returned has not been added to the list.
    bool registerItem(T *item, bool replace = false, RegisterMode mode = Copy)
    {
        QMutexLocker locker(&m_mutex);
        if (m_invalidated) {
            setErrorString(tr("Cannot register item to invalidated cache."));
            return false;
        }
        if (!item) {
            setErrorString(tr("Cannot register null item."));
            return false;
        }
        const QByteArray checksum = item->checksum();
        if (!item->isValid()) {
            setErrorString(tr("Cannot register invalid item with checksum %1").arg(QString::fromLatin1(checksum)));
            return false;
        }
        // The checksum names the item's folder inside the cache.
        if (!isCacheChecksum(checksum)) {
            setErrorString(tr("Cannot register item with invalid checksum %1").arg(QString::fromLatin1(checksum)));
            return false;
        }
        if (m_items.contains(checksum)) {
            if (!replace) {
                setErrorString(
                    tr("Cannot register item with checksum %1. An item with the same checksum already exists in cache.")
                        .arg(QString::fromLatin1(checksum)));
                return false;
            }
            // The old object and its folder go before the new folder arrives, so a failure further
            // down leaves neither of the two listed.
            removeItemUnlocked(checksum);
        }

        const QString newPath = m_path + QLatin1Char('/') + QString::fromLatin1(checksum);
        // An unlisted entry can still occupy the place, for example after a manifest was discarded
        // for its version or a removal failed. A dangling link is asked for separately, because
        // exists() follows links and reports false for it.
        try {
            if (QFileInfo::exists(newPath) || QFileInfo(newPath).isSymLink())
                removeEntry(newPath);
            if (mode == Move) {
                // A rename can fail where moving the contents still works, for instance between
                // two file systems.
                if (!QDir().rename(item->path(), newPath)) {
                    qCDebug(lcDeveloperBuild) << "Failed to rename directory" << item->path() << "to" << newPath
                                              << ". Trying again.";
                    moveTreeContents(item->path(), newPath);
                }
            } else if (mode == Copy) {
                copyTreeContents(item->path(), newPath);
            } else {
                throw Error(tr("Unknown register mode selected!"));
            }
        } catch (const Error &error) {
            setErrorString(tr("Error while copying item to path \"%1\": %2").arg(newPath, error.message()));
            return false;
        }
        item->setPath(newPath);
        // Asked again at the new path, so that a folder that did not arrive intact is not listed.
        if (!item->isValid())
            return false;
        m_items.insert(checksum, item);
        return true;
    }

    bool removeItem(const QByteArray &checksum)
    {
        QMutexLocker locker(&m_mutex);
        return removeItemUnlocked(checksum);
    }

    // Items that are not active and that some item in the cache obsoletes. The filter runs on
    // worker threads while this thread holds the mutex, so isActive() and obsoletes() must bear
    // concurrent calls and must not call back into the cache, which would deadlock. An item is
    // compared with itself as well.
    QList<T *> obsoleteItems() const
    {
        QMutexLocker locker(&m_mutex);
        const QList<T *> all = m_items.values();
        return QtConcurrent::blockingFiltered(all, [&all](T *item) {
            if (item->isActive())
                return false;
            for (T *other : all) {
                if (other->obsoletes(item))
                    return true;
            }
            return false;
        });
    }

private:
    static QString tr(const char *text) { return GenericDataCacheTexts::tr(text); }

    QString manifestPath() const { return m_path + QLatin1String("/manifest.json"); }

    // Const, so that lookups can record an error too. It writes m_error directly: errorString()
    // would try to lock the mutex that the public methods already hold.
    void setErrorString(const QString &error) const
    {
        m_error = error;
        qCWarning(lcInstallerInstallLog).noquote() << error;
    }

    // Deletes the item objects but leaves their folders on disk. Forgetting m_writtenState makes
    // the next toDisk() write, instead of comparing with a list that may belong to another path.
    void invalidate()
    {
        qDeleteAll(m_items);
        m_items.clear();
        m_writtenState.clear();
        if (m_lock && !m_lock->unlock())
            setErrorString(tr("Error while invalidating cache: %1").arg(m_lock->errorString()));
        m_invalidated = true;
    }

    // Fills m_items from the manifest. A missing manifest, or one of another type or version,
    // counts as success with nothing loaded; one that exists but cannot be opened is a failure.
    bool fromDisk()
    {
        QFile file(manifestPath());
        if (!file.exists())
            return true;
        if (!file.open(QIODevice::ReadOnly)) {
            setErrorString(tr("Cannot open manifest file: %1").arg(file.errorString()));
            return false;
        }
        // Text that is not JSON gives an empty object and so an empty type and version. An empty
        // m_type is left out by toDisk() and reads back as an empty string, which matches again.
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        const QString type = object.value(QLatin1String("type")).toString();
        if (type != m_type) {
            qCDebug(lcInstallerInstallLog) << "Discarding existing items from cache of type:" << type
                                           << ". New type:" << m_type;
            return true;
        }
        const QString version = object.value(QLatin1String("version")).toString();
        if (NyUpdater::compareVersionStrings(version, m_version) != 0) {
            qCDebug(lcInstallerInstallLog) << "Discarding existing items from cache with version:" << version
                                           << ". New version:" << m_version;
            // Just the list is dropped. The folders stay until an item with the same checksum is
            // registered and takes their place.
            return true;
        }
        const QJsonArray entries = object.value(QLatin1String("items")).toArray();
        // Malformed entries are skipped and repeated ones collapse, so there can be fewer items
        // than entries. Three entries with one repeated give two items; the sizes differ,
        // m_writtenState is not set, and the next toDisk() rewrites the manifest.
        for (const QJsonValue &entry : entries) {
            const QByteArray checksum = entry.toString().toLatin1();
            // Only checksums name folders: anything else could point outside the cache.
            if (!isCacheChecksum(checksum)) {
                qCWarning(lcInstallerInstallLog) << "Ignoring invalid item" << entry.toString()
                                                 << "in manifest file" << file.fileName();
                continue;
            }
            // A checksum that is already listed has its object deleted first; insert() alone would
            // overwrite the pointer and leak it.
            delete m_items.take(checksum);
            m_items.insert(checksum, new T(m_path + QLatin1Char('/') + QString::fromLatin1(checksum)));
        }
        // Only a manifest that lists exactly these items needs no rewrite.
        if (entries.size() == m_items.size())
            m_writtenState = manifestState();
        return true;
    }

    // The items, version and type as the manifest on disk lists them.
    QByteArray manifestState() const
    {
        // QHash has no stable order, so the keys are sorted to give equal sets equal texts. Items
        // b and a with version 1.0.0 and type X give "a,b", "1.0.0" and "X" on three lines.
        QList<QByteArray> checksums = m_items.keys();
        std::sort(checksums.begin(), checksums.end());
        return checksums.join(',') + '\n' + m_version.toUtf8() + '\n' + m_type.toUtf8();
    }

    bool toDisk()
    {
        // A manifest that would list the same is not written again (a run
        // that took everything from the cache writes nothing).
        const QByteArray state = manifestState();
        // The existence check matters when the manifest was deleted from outside: the state still
        // matches then, but the file has to be written again.
        if (state == m_writtenState && QFileInfo::exists(manifestPath()))
            return true;
        QJsonArray entries;
        for (auto it = m_items.cbegin(); it != m_items.cend(); ++it)
            entries.append(QString::fromLatin1(it.key()));
        QJsonObject object;
        object.insert(QLatin1String("items"), entries);
        object.insert(QLatin1String("version"), m_version);
        if (!m_type.isEmpty())
            object.insert(QLatin1String("type"), m_type);
        const QByteArray data = QJsonDocument(object).toJson(QJsonDocument::Indented);
        // Replaced in one step, without a sync: a manifest lost with the
        // power leaves an empty cache, which the next run fills again.
        FileWriteError error;
        if (!writeFileAtomically(manifestPath(), data, &error, AtomicWrite::NoSync)) {
            setErrorString(error.opened ? tr("Cannot write contents for manifest file: %1").arg(error.cause)
                                        : tr("Cannot open manifest file: %1").arg(error.cause));
            return false;
        }
        // Remembered after the write has succeeded, so a failed write is tried again by the next
        // call.
        m_writtenState = state;
        return true;
    }

    // For callers that already hold the mutex, such as registerItem() when it replaces an item.
    bool removeItemUnlocked(const QByteArray &checksum)
    {
        if (m_invalidated) {
            setErrorString(tr("Cannot remove item from invalidated cache."));
            return false;
        }
        // The object is unlisted and deleted on leaving, even if removing its folder fails. Such a
        // leftover folder is cleared when the checksum is registered again.
        std::unique_ptr<T> item(m_items.take(checksum));
        if (!item) {
            setErrorString(tr("Cannot remove item specified by checksum %1: no such item exists.")
                               .arg(QString::fromLatin1(checksum)));
            return false;
        }
        try {
            removeEntry(item->path());
        } catch (const Error &error) {
            setErrorString(tr("Error while removing directory \"%1\": %2").arg(item->path(), error.message()));
            return false;
        }
        return true;
    }

    // An item's place may hold a plain file or a link where its folder
    // should be (a damaged cache): it goes as it is, not as a tree.
    static void removeEntry(const QString &path)
    {
        // isDir() follows links, so a link to a directory needs the second test; otherwise the
        // tree it points to would be deleted instead of the link.
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink()) {
            removeTree(path, false);
            return;
        }
        // An entry that is already gone is no error.
        if (!info.exists() && !info.isSymLink())
            return;
        QFile file(path);
        if (!file.remove())
            throw Error(tr("Cannot remove file \"%1\": %2").arg(path, file.errorString()));
    }

    void removeTemporaryFolder()
    {
        // With an empty path the name below would be "/tmp", the system's own directory.
        if (m_path.isEmpty())
            return;
        const QString path = m_path + QLatin1String("/tmp");
        try {
            removeEntry(path);
        } catch (const Error &error) {
            // Logged and not passed on: a scratch folder that cannot be removed does not keep the
            // cache from being used.
            qCWarning(lcInstallerInstallLog).noquote() << error.message();
        }
    }

    std::unique_ptr<NyUpdater::LockFile> m_lock;
    // Not recursive: a method that holds it must use the unlocked helpers, not the public methods.
    mutable QMutex m_mutex;
    // Owns the items; the key is also the name of the item's folder.
    QHash<QByteArray, T *> m_items;
    QString m_path;
    QString m_type;
    QString m_version = QStringLiteral("1.0.0");
    mutable QString m_error;
    QByteArray m_writtenState; // what the manifest on disk lists, when known
    // True until initialize() succeeds, and again after invalidate().
    bool m_invalidated = true;
};

} // namespace Ostra
