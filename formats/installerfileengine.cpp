/*
 * Makes registered resource collections readable through Qt's ordinary file classes. The handler
 * keeps the collections in a hash behind a mutex, and Qt asks its nested QtHandler for an engine
 * whenever it resolves a file name. An engine sorts its path once, in setFileName(): with a
 * resource set it acts as a file, with only a collection name as that collection's directory, and
 * with neither as the root. The other engine methods rely on that result, so they need no parsing
 * of their own, except fileName(), which splits the stored path.
 */
#include <formats/installerfileengine_p.h>

#include <formats/installerfileengine.h>

#include <foundation/errors.h>

#include <QtCore/QFile>
#include <QtCore/QMutexLocker>
#include <QtCore/QRegularExpression>

namespace Ostra {

namespace {

QLatin1String schemePrefix()
{
    return QLatin1String("installer://");
}

bool hasSchemePrefix(const QString &fileName)
{
    return fileName.startsWith(schemePrefix(), Qt::CaseInsensitive);
}

// The part behind the prefix, without trailing slashes.
QString pathRest(const QString &fileName)
{
    // Cuts by length alone, 12 characters, so the name must already begin with the prefix.
    QString rest = fileName.mid(schemePrefix().size());
    while (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    return rest;
}

// Both names are UTF-8 bytes, the form in which collections are keyed and resources looked up.
struct ParsedPath
{
    QByteArray collection;
    QByteArray resource;
};

ParsedPath parsePath(const QString &fileName)
{
    const QStringList parts = pathRest(fileName).split(QLatin1Char('/'));
    ParsedPath parsed;
    parsed.collection = parts.value(0).toUtf8();
    parsed.resource = parts.value(1).toUtf8();
    return parsed;
}

class StringListIterator : public QAbstractFileEngineIterator
{
public:
    StringListIterator(const QStringList &entries, QDir::Filters filters,
                       const QStringList &nameFilters)
        : QAbstractFileEngineIterator(filters, nameFilters)
        , m_entries(entries)
    {
    }

    // The index starts at -1, before the first entry. With two entries this is true at -1 and 0
    // and false at 1; with none, -1 < -1 is false at once.
    bool hasNext() const override { return m_index < m_entries.size() - 1; }

    QString next() override
    {
        if (!hasNext())
            return QString();
        ++m_index;
        // The base class builds this path from currentFileName(), so the index has to move first.
        return currentFilePath();
    }

    QString currentFileName() const override
    {
        if (m_index < 0 || m_index >= m_entries.size())
            return QString();
        return m_entries.at(m_index);
    }

private:
    QStringList m_entries;
    qsizetype m_index = -1;
};

} // namespace

// -- BinaryFormatEngine

BinaryFormatEngine::BinaryFormatEngine(const QHash<QByteArray, ResourceBundle> &collections,
                                       const QString &fileName)
    : m_collections(collections)
{
    // Looks the path up in m_collections, which the initializer list has filled by now.
    setFileName(fileName);
}

BinaryFormatEngine::~BinaryFormatEngine() = default;

void BinaryFormatEngine::setFileName(const QString &file)
{
    m_fileName = file;
    const ParsedPath parsed = parsePath(file);
    // An unknown name yields an empty bundle, which still gets the name below, so the path is
    // treated as an empty collection and not as the root.
    m_collection = m_collections.value(parsed.collection);
    m_collection.setName(parsed.collection);

    // The engine can be given another name later; without the reset, a path that names no resource
    // would go on serving the previous one.
    m_resource.reset();
    // Each engine reads through its own device over the registered bytes, so
    // that two files open on the same path, or on different threads, never
    // share a position or an open state.
    if (const QSharedPointer<Resource> registered = m_collection.resourceByName(parsed.resource)) {
        m_resource = QSharedPointer<Resource>::create(registered->fileName(),
                                                      registered->segment());
        m_resource->setName(registered->name());
    }
}

bool BinaryFormatEngine::open(QIODevice::OpenMode, std::optional<QFile::Permissions>)
{
    // Directories cannot be opened. The requested mode is not looked at, as the resource is opened
    // the same way for any mode.
    if (!m_resource)
        return false;
    if (!m_resource->open()) {
        setError(QFile::OpenError, m_resource->errorString());
        return false;
    }
    return true;
}

bool BinaryFormatEngine::close()
{
    if (!m_resource)
        return false;
    // Has to be read before closing, because the result tells whether there was anything to close.
    const bool wasOpen = m_resource->isOpen();
    m_resource->close();
    return wasOpen;
}

qint64 BinaryFormatEngine::size() const
{
    return m_resource ? m_resource->size() : 0;
}

qint64 BinaryFormatEngine::pos() const
{
    return m_resource ? m_resource->pos() : 0;
}

bool BinaryFormatEngine::seek(qint64 pos)
{
    return m_resource ? m_resource->seek(pos) : false;
}

qint64 BinaryFormatEngine::read(char *data, qint64 maxlen)
{
    if (!m_resource)
        return -1;
    const qint64 n = m_resource->read(data, maxlen);
    if (n < 0)
        setError(QFile::ReadError, m_resource->errorString());
    return n;
}

bool BinaryFormatEngine::copy(const QString &newName)
{
    if (QFile::exists(newName))
        return false;
    if (!m_resource)
        return false;

    // Created exclusively: an entry that appeared meanwhile, or a link
    // (even a dangling one) at newName, is never written through.
    QFile target(newName);
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    // From here on the target exists and was made by this call, so each failure has to remove it.
    if (!open(QIODevice::ReadOnly, std::nullopt)) {
        target.close();
        target.remove();
        return false;
    }

    // A failed copy leaves no partial file behind.
    auto fail = [&]() {
        m_resource->close();
        target.close();
        target.remove();
        return false;
    };
    try {
        m_resource->copyData(&target);
    } catch (const Error &) {
        return fail();
    }
    m_resource->close();
    // QFile buffers its writes, so a full disk may show up only here or on closing; success is
    // reported after both were checked.
    if (!target.flush())
        return fail();
    target.close();
    if (target.error() != QFileDevice::NoError) {
        target.remove();
        return false;
    }
    return true;
}

QStringList BinaryFormatEngine::entryList(QDir::Filters filters,
                                          const QStringList &filterNames) const
{
    QStringList names;
    // A resource is a file and has no entries.
    if (m_resource)
        return names;

    if (!m_collection.name().isEmpty()) {
        if (filters & QDir::Files) {
            const QList<QSharedPointer<Resource>> resources = m_collection.resources();
            for (const QSharedPointer<Resource> &resource : resources)
                names.append(QString::fromUtf8(resource->name()));
        }
    } else if (filters & QDir::Dirs) {
        // The order is that of the hash, so it is unspecified.
        for (auto it = m_collections.cbegin(); it != m_collections.cend(); ++it)
            names.append(QString::fromUtf8(it.key()));
    }

    // QString() equals any empty string, so this drops entries without a name.
    names.removeAll(QString());
    if (filterNames.isEmpty())
        return names;

    QList<QRegularExpression> patterns;
    for (const QString &filter : filterNames) {
        // The converted pattern is anchored: "*.txt" matches "A.TXT" but not "a.txt.bak".
        patterns.append(QRegularExpression(
            QRegularExpression::wildcardToRegularExpression(filter),
            QRegularExpression::CaseInsensitiveOption));
    }
    QStringList matching;
    for (const QString &name : std::as_const(names)) {
        for (const QRegularExpression &pattern : std::as_const(patterns)) {
            if (pattern.match(name).hasMatch()) {
                matching.append(name);
                // Lists a name once even if several filters match it, as "a.txt" does with "*.txt"
                // and "a*".
                break;
            }
        }
    }
    return matching;
}

QAbstractFileEngine::FileFlags BinaryFormatEngine::fileFlags(FileFlags type) const
{
    FileFlags flags;
    if (m_resource) {
        flags |= FileType | ExistsFlag;
    } else {
        flags |= DirectoryType;
        if (!m_collection.name().isEmpty())
            flags |= ExistsFlag;
    }
    // The caller gets only the flags it asked for.
    return flags & type;
}

QString BinaryFormatEngine::fileName(FileName file) const
{
    switch (file) {
    case DefaultName:
    case AbsoluteName:
    case CanonicalName:
        return m_fileName;
    case PathName:
    case AbsolutePathName:
    case CanonicalPathName: {
        QStringList pieces = m_fileName.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!pieces.isEmpty())
            pieces.removeLast();
        return pieces.join(QLatin1Char('/'));
    }
    case BaseName: {
        const QStringList pieces = m_fileName.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        return pieces.isEmpty() ? QString() : pieces.constLast();
    }
    default:
        return QString();
    }
}

QAbstractFileEngine::Iterator *BinaryFormatEngine::beginEntryList(QDir::Filters filters,
                                                                 const QStringList &filterNames)
{
    // The entries are filtered already; the iterator merely passes the filters on to its base
    // class.
    return new StringListIterator(entryList(filters, filterNames), filters, filterNames);
}

// -- BinaryFormatEngineHandler

class BinaryFormatEngineHandler::QtHandler : public QAbstractFileEngineHandler
{
public:
    explicit QtHandler(const BinaryFormatEngineHandler *owner) : m_owner(owner) {}
    QAbstractFileEngine *create(const QString &fileName) const override
    {
        return m_owner->create(fileName);
    }

private:
    // Not owned: the owner holds this object and destroys it first.
    const BinaryFormatEngineHandler *m_owner;
};

BinaryFormatEngineHandler::BinaryFormatEngineHandler()
{
    // Registered with Qt last, when the object is ready to answer.
    m_qtHandler = std::make_unique<QtHandler>(this);
}

BinaryFormatEngineHandler::~BinaryFormatEngineHandler()
{
    // Unregisters from Qt while the mutex and the hash still exist. Left to member order, the Qt
    // handler, declared first, would go last and could be asked after they were gone.
    m_qtHandler.reset();
}

BinaryFormatEngineHandler *BinaryFormatEngineHandler::instance()
{
    static BinaryFormatEngineHandler handler;
    return &handler;
}

QAbstractFileEngine *BinaryFormatEngineHandler::create(const QString &fileName) const
{
    // Null tells Qt that the name is not ours, so it goes on to other handlers or the native file
    // system.
    if (!hasSchemePrefix(fileName))
        return nullptr;
    return new BinaryFormatEngine(registeredCollections(), fileName);
}

QHash<QByteArray, ResourceBundle> BinaryFormatEngineHandler::registeredCollections() const
{
    // The copy is made before the lock is released. QHash shares its data until one side changes,
    // so this is cheap and later registrations do not alter the copy.
    QMutexLocker locker(&m_mutex);
    return m_collections;
}

void BinaryFormatEngineHandler::registerResourceCollections(
    const QList<ResourceBundle> &collections)
{
    QMutexLocker locker(&m_mutex);
    for (const ResourceBundle &collection : collections)
        m_collections.insert(collection.name(), collection);
}

void BinaryFormatEngineHandler::registerResource(const QString &resourcePath,
                                                 const QString &fileName)
{
    const ParsedPath parsed = parsePath(resourcePath);

    // Made outside the lock: sizing the file goes through Qt's file engines,
    // which ask this handler again.
    auto resource = QSharedPointer<Resource>::create(fileName, parsed.resource);

    // Taken only now because QMutex is not recursive: a file lookup under the lock that came back
    // to create() with a prefixed name would deadlock.
    QMutexLocker locker(&m_mutex);
    // Creates the collection on first use and otherwise adds to it, where
    // registerResourceCollections() replaces it.
    ResourceBundle &collection = m_collections[parsed.collection];
    collection.setName(parsed.collection);
    collection.appendResource(resource);
}

void BinaryFormatEngineHandler::clear()
{
    // Engines already made keep their own copy and go on working.
    QMutexLocker locker(&m_mutex);
    m_collections.clear();
}

} // namespace Ostra
