/*
 * Gives Qt's file classes an engine that decides on each call whether the elevated server or a
 * local engine does the work. The handler makes one engine per file name and hands it to Qt only
 * if naming the file brought up a server connection, or if the server is lost. From then on most
 * operations ask isRemote() first, which connects when needed and may also exchange the local
 * engine, and then either send a command or call m_fileEngine. Operations that can fail copy the
 * cause into the base class, where Qt looks for it. Directory listings are fetched whole and then
 * walked locally.
 */
#include <remote/remotefileengine.h>

#include <remote/remoteclient.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/private/qfiledevice_p.h>
#include <QtCore/private/qfsfileengine_p.h>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace Ostra {

namespace {

// Set while a handler makes an engine on this thread: the engine's own file
// access must not come back to the handler.
thread_local bool t_creatingEngine = false;

// The engine of an open file: Qt keeps it in the file's private part, where
// only a member pointer taken in a derived class reaches it.
struct FileEngineAccess : QFileDevicePrivate
{
    // The file must have its Qt private part, which a QFileDevice has from construction. The
    // result still belongs to the file, so callers must not delete it or keep it beyond the file's
    // life.
    static QAbstractFileEngine *engineOf(QFileDevice *file)
    {
        auto *d = static_cast<QFileDevicePrivate *>(QObjectPrivate::get(file));
        // The call through the member pointer is still virtual, so the file's own class decides
        // which engine is returned; the cast above changes only the static type.
        return (d->*(&FileEngineAccess::engine))();
    }
};

} // namespace

// The type name is what connectAndCreate() sends with "Create", and the same word prefixes each
// command in remote(). The local engine is built directly, not through Qt's factory, so the
// handler is not asked for it.
RemoteFileEngine::RemoteFileEngine()
    : RemoteObject(QStringLiteral("QAbstractFileEngine"))
    , m_fileEngine(new QFSFileEngine)
{
}

RemoteFileEngine::~RemoteFileEngine() = default;

// Stands in for the local engine once the server is lost: it fails every
// call with the reason, so that nothing is done with the wrong rights.
class LostServerFileEngine : public QAbstractFileEngine
{
public:
    LostServerFileEngine(const QString &fileName, const QString &reason)
        : m_fileName(fileName)
    {
        // Set once, here: operations not overridden in this class fall to the base's defaults,
        // which refuse without changing the error. takeError() can therefore copy this reason
        // after any refused operation.
        setError(QFile::FatalError, reason);
    }
    // The name is kept up to date because isRemote() reads it back when it restores a real local
    // engine.
    void setFileName(const QString &fileName) override { m_fileName = fileName; }
    QString fileName(FileName) const override { return m_fileName; }

private:
    QString m_fileName;
};

// Must run before m_fileEngine is used in a call, since it may replace that object; a pointer to
// the old engine would dangle. True means send the command, false means use m_fileEngine as it is
// now.
bool RemoteFileEngine::isRemote() const
{
    if (RemoteClient::instance().isActive() && RemoteClient::instance().isServerLost()) {
        // The cast makes the exchange happen once per loss. The name is read from the old engine
        // before the assignment destroys it, along with any local descriptor it held.
        if (!dynamic_cast<LostServerFileEngine *>(m_fileEngine.get())) {
            m_fileEngine = std::make_unique<LostServerFileEngine>(m_fileEngine->fileName(),
                                                                  RemoteClient::instance().lostServerMessage());
        }
        // False leads the caller to m_fileEngine, which is now the refusing one, so the call fails
        // there. Going on to connectAndCreate() would throw instead of giving an ordinary file
        // error.
        return false;
    }
    if (dynamic_cast<LostServerFileEngine *>(m_fileEngine.get())) {
        // The client was switched off (or has a new server): the engine
        // acts on the same file again.
        auto local = std::make_unique<QFSFileEngine>();
        // Only the name is carried over. The new engine is not open, so a file that was open
        // before the loss has to be opened again.
        local->setFileName(m_fileEngine->fileName());
        m_fileEngine = std::move(local);
    }
    // The first call may connect and create the server's object; later ones find the socket open
    // and return quickly. The cast is needed because const queries such as size() can be the first
    // to connect.
    return const_cast<RemoteFileEngine *>(this)->connectAndCreate();
}

// For example, remote<qint64>("size") sends "QAbstractFileEngine::size". Arguments are serialised
// with the type they have here, which is why callers cast enums and flags to fixed-width integers.
// A failed exchange throws Ostra::Error rather than returning a value.
template <typename R, typename... Args>
R RemoteFileEngine::remote(const char *operation, const Args &...args) const
{
    return callRemote<R>(QLatin1String("QAbstractFileEngine::") + QLatin1String(operation), args...);
}

void RemoteFileEngine::takeError(bool remoteEngine) const
{
    // Const operations such as mkdir() must record errors too, while setError() is not const.
    auto *self = const_cast<RemoteFileEngine *>(this);
    if (remoteEngine) {
        // These are two further exchanges on the same connection. They have to follow the failed
        // operation directly, because another operation in between could change the error the
        // server's engine holds.
        const auto code = QFile::FileError(remote<qint32>("error"));
        self->setError(code, remote<QString>("errorString"));
    } else {
        self->setError(m_fileEngine->error(), m_fileEngine->errorString());
    }
}

// Failure is passed in separately because its sign differs: false for the bool operations, a
// negative count for reads and writes. The result itself goes through unchanged.
template <typename R>
R RemoteFileEngine::checked(R result, bool failed, bool remoteEngine) const
{
    if (failed)
        takeError(remoteEngine);
    return result;
}

// Forwards an operation with a bool result and takes the error on false.
#define OKT_FORWARD_BOOL(operation, localCall, ...)                                   \
    {                                                                                 \
        const bool remoteEngine = isRemote();                                         \
        const bool result = remoteEngine ? remote<bool>(operation, ##__VA_ARGS__)     \
                                         : (localCall);                               \
        return checked(result, !result, remoteEngine);                                \
    }

bool RemoteFileEngine::open(QIODevice::OpenMode openMode, std::optional<QFile::Permissions> permissions)
{
    // The parameter is a copy, so the flag reaches the engine but not the mode the caller holds.
    openMode |= QIODevice::Unbuffered;
    // The permissions a new file gets, when given, travel with the mode: the
    // file must not be open to others between its creation and a later change.
    if (permissions) {
        // The macro returns on both of its paths, so the line after this block runs only without
        // permissions. Flags travel as plain numbers: ReadOnly (1) with Unbuffered (32) is sent as
        // 33.
        OKT_FORWARD_BOOL("open", m_fileEngine->open(openMode, permissions), qint32(openMode.toInt()),
                         qint32(permissions->toInt()))
    }
    OKT_FORWARD_BOOL("open", m_fileEngine->open(openMode, permissions), qint32(openMode.toInt()))
}

bool RemoteFileEngine::close()
{
    OKT_FORWARD_BOOL("close", m_fileEngine->close())
}

bool RemoteFileEngine::flush()
{
    OKT_FORWARD_BOOL("flush", m_fileEngine->flush())
}

bool RemoteFileEngine::syncToDisk()
{
    OKT_FORWARD_BOOL("syncToDisk", m_fileEngine->syncToDisk())
}

// Plain queries like this one return what they get and leave the stored error alone; only
// operations that go through checked() update it.
qint64 RemoteFileEngine::size() const
{
    return isRemote() ? remote<qint64>("size") : m_fileEngine->size();
}

qint64 RemoteFileEngine::pos() const
{
    return isRemote() ? remote<qint64>("pos") : m_fileEngine->pos();
}

bool RemoteFileEngine::seek(qint64 offset)
{
    OKT_FORWARD_BOOL("seek", m_fileEngine->seek(offset), qint64(offset))
}

bool RemoteFileEngine::isSequential() const
{
    return isRemote() ? remote<bool>("isSequential") : m_fileEngine->isSequential();
}

bool RemoteFileEngine::remove()
{
    OKT_FORWARD_BOOL("remove", m_fileEngine->remove())
}

bool RemoteFileEngine::copy(const QString &newName)
{
    OKT_FORWARD_BOOL("copy", m_fileEngine->copy(newName), newName)
}

bool RemoteFileEngine::rename(const QString &newName)
{
    OKT_FORWARD_BOOL("rename", m_fileEngine->rename(newName), newName)
}

bool RemoteFileEngine::renameOverwrite(const QString &newName)
{
    OKT_FORWARD_BOOL("renameOverwrite", m_fileEngine->renameOverwrite(newName), newName)
}

bool RemoteFileEngine::link(const QString &newName)
{
    OKT_FORWARD_BOOL("link", m_fileEngine->link(newName), newName)
}

bool RemoteFileEngine::mkdir(const QString &dirName, bool createParentDirectories,
                             std::optional<QFile::Permissions> permissions) const
{
    OKT_FORWARD_BOOL("mkdir", m_fileEngine->mkdir(dirName, createParentDirectories, permissions),
                     dirName, createParentDirectories)
}

bool RemoteFileEngine::rmdir(const QString &dirName, bool recurseParentDirectories) const
{
    OKT_FORWARD_BOOL("rmdir", m_fileEngine->rmdir(dirName, recurseParentDirectories), dirName,
                     recurseParentDirectories)
}

bool RemoteFileEngine::setSize(qint64 size)
{
    OKT_FORWARD_BOOL("setSize", m_fileEngine->setSize(size), qint64(size))
}

bool RemoteFileEngine::setPermissions(uint perms)
{
    OKT_FORWARD_BOOL("setPermissions", m_fileEngine->setPermissions(perms), qint32(perms))
}

#undef OKT_FORWARD_BOOL

bool RemoteFileEngine::caseSensitive() const
{
    return isRemote() ? remote<bool>("caseSensitive") : m_fileEngine->caseSensitive();
}

bool RemoteFileEngine::isRelativePath() const
{
    return isRemote() ? remote<bool>("isRelativePath") : m_fileEngine->isRelativePath();
}

QAbstractFileEngine::FileFlags RemoteFileEngine::fileFlags(FileFlags type) const
{
    // The flags cross the connection as a number in both directions and are rebuilt here.
    if (isRemote())
        return FileFlags::fromInt(remote<qint32>("fileFlags", qint32(type.toInt())));
    return m_fileEngine->fileFlags(type);
}

QString RemoteFileEngine::fileName(FileName file) const
{
    return isRemote() ? remote<QString>("fileName", qint32(file)) : m_fileEngine->fileName(file);
}

uint RemoteFileEngine::ownerId(FileOwner owner) const
{
    return isRemote() ? remote<quint32>("ownerId", qint32(owner)) : m_fileEngine->ownerId(owner);
}

QString RemoteFileEngine::owner(FileOwner owner) const
{
    return isRemote() ? remote<QString>("owner", qint32(owner)) : m_fileEngine->owner(owner);
}

QDateTime RemoteFileEngine::fileTime(FileTime time) const
{
    return isRemote() ? remote<QDateTime>("fileTime", qint32(time)) : m_fileEngine->fileTime(time);
}

void RemoteFileEngine::setFileName(const QString &fileName)
{
    // During create() this isRemote() call is what opens the connection, so the name reaches the
    // server's object before anything else is asked of it.
    if (isRemote())
        remote<void>("setFileName", fileName);
    // Done in the remote case too: if the server is lost later, isRemote() takes the name for the
    // replacement engine from here.
    m_fileEngine->setFileName(fileName);
}

// A file the server opened has a descriptor only in the server: its number
// means nothing here (or names some other file of this process), so no
// caller ever gets it.
int RemoteFileEngine::handle() const
{
    return isRemote() ? -1 : m_fileEngine->handle();
}

QStringList RemoteFileEngine::entryList(QDir::Filters filters, const QStringList &filterNames) const
{
    if (isRemote())
        return remote<QStringList>("entryList", qint32(filters.toInt()), filterNames);
    return m_fileEngine->entryList(filters, filterNames);
}

QAbstractFileEngine::Iterator *RemoteFileEngine::beginEntryList(QDir::Filters filters,
                                                               const QStringList &filterNames)
{
    if (!isRemote())
        return m_fileEngine->beginEntryList(filters, filterNames);
    // One exchange brings all names, so walking the iterator needs no further commands and does
    // not see later changes to the directory.
    QStringList entries = entryList(filters, filterNames);
    // An empty string is what the iterator returns when it has no current entry, so no real entry
    // may look like that.
    entries.removeAll(QString());
    return new RemoteFileEngineIterator(filters, filterNames, entries);
}

QAbstractFileEngine::Iterator *RemoteFileEngine::endEntryList()
{
    // No end iterator is needed for a remote listing: hasNext() compares its index with the size
    // of the list.
    return isRemote() ? nullptr : m_fileEngine->endEntryList();
}

// Reads in pieces the server allows; a line read stops after its end.
qint64 RemoteFileEngine::remoteRead(const char *operation, char *data, qint64 maxlen)
{
    const bool line = std::strcmp(operation, "readLine") == 0;
    qint64 total = 0;
    // A maxlen of 0 sends nothing and returns 0. With a server limit of L and a maxlen of 2.5 L,
    // full replies come in pieces of L, L and L/2.
    while (total < maxlen) {
        const qint64 piece = qMin(maxlen - total, Protocol::MaxReadSize);
        const auto [count, bytes] = remote<std::pair<qint64, QByteArray>>(operation, piece);
        if (count < 0) {
            // Bytes from earlier pieces are already in the caller's buffer, so they are reported
            // as a short read and the error is not taken. Only a failure on the first piece
            // returns the negative count.
            if (total > 0)
                break;
            takeError(true);
            return count;
        }
        // The copy is limited by the announced count, by the bytes that really came and by the
        // piece asked for, so a reply whose parts disagree cannot write past the caller's buffer.
        const qint64 copied = qMin(count, qMin(qint64(bytes.size()), piece));
        if (copied > 0)
            std::memcpy(data + total, bytes.constData(), size_t(copied));
        total += copied;
        // A count below the request ends the read: 300 bytes for a piece of 1000 stop the loop.
        // The newline test covers a line that fills its piece exactly, where another request would
        // append the following line. It needs copied > 0 so that it looks at a byte of this piece.
        if (count < piece || (line && copied > 0 && data[total - 1] == '\n'))
            break;
    }
    return total;
}

qint64 RemoteFileEngine::read(char *data, qint64 maxlen)
{
    if (isRemote())
        return remoteRead("read", data, maxlen);
    const qint64 count = m_fileEngine->read(data, maxlen);
    // The remote case has returned already, with its error taken in remoteRead(), so the source
    // here is always the local engine.
    return checked(count, count < 0, false);
}

qint64 RemoteFileEngine::readLine(char *data, qint64 maxlen)
{
    if (isRemote())
        return remoteRead("readLine", data, maxlen);
    const qint64 count = m_fileEngine->readLine(data, maxlen);
    return checked(count, count < 0, false);
}

qint64 RemoteFileEngine::write(const char *data, qint64 len)
{
    const bool remoteEngine = isRemote();
    // fromRawData() wraps the caller's buffer without copying it. That holds because the call
    // returns only after the exchange has ended, and nothing here keeps the array.
    const qint64 written = remoteEngine
        ? remote<qint64>("write", QByteArray::fromRawData(data, qsizetype(len)))
        : m_fileEngine->write(data, len);
    // A count smaller than len is passed on as it is; only a negative one counts as failure.
    return checked(written, written < 0, remoteEngine);
}

// Extensions such as memory mapping work on a file opened in this process, and their option and
// output pointers mean nothing to the server. Refusing them makes Qt use the ordinary calls.
bool RemoteFileEngine::extension(Extension extension, const ExtensionOption *option,
                                 ExtensionReturn *output)
{
    return isRemote() ? false : m_fileEngine->extension(extension, option, output);
}

bool RemoteFileEngine::supportsExtension(Extension extension) const
{
    return isRemote() ? false : m_fileEngine->supportsExtension(extension);
}

bool RemoteFileEngine::atEnd() const
{
    return isRemote() ? remote<bool>("atEnd") : m_fileEngine->atEnd();
}

// Hides the base's error(), which is not virtual. Code holding a QAbstractFileEngine pointer, as
// Qt does, gets the copy stored by takeError() and sends no command; the same goes for
// errorString().
QFile::FileError RemoteFileEngine::error() const
{
    return isRemote() ? QFile::FileError(remote<qint32>("error")) : m_fileEngine->error();
}

QString RemoteFileEngine::errorString() const
{
    return isRemote() ? remote<QString>("errorString") : m_fileEngine->errorString();
}

// RemoteFileEngineIterator

RemoteFileEngineIterator::RemoteFileEngineIterator(QDir::Filters filters,
                                                   const QStringList &nameFilters,
                                                   const QStringList &entries)
    : QAbstractFileEngineIterator(filters, nameFilters)
    , m_entries(entries)
{
}

bool RemoteFileEngineIterator::hasNext() const
{
    // The index starts at -1, before the first name. With three names it is true for -1, 0 and 1
    // and false at 2; with none, -1 < -1 is false at once.
    return m_index < m_entries.size() - 1;
}

QString RemoteFileEngineIterator::next()
{
    if (!hasNext())
        return QString();
    ++m_index;
    // The base class joins its path with currentFileName(), so the index must have moved first.
    return currentFilePath();
}

QString RemoteFileEngineIterator::currentFileName() const
{
    // value() gives an empty string for an index outside the list, as before the first next().
    return m_entries.value(m_index);
}

// RemoteFileEngineHandler

QAbstractFileEngine *RemoteFileEngineHandler::create(const QString &fileName) const
{
    // A null result makes Qt go on to its default engine. The first two tests stop recursion on
    // this thread, since making an engine and connecting may themselves touch files; other threads
    // are not affected.
    if (t_creatingEngine || RemoteObject::isConnecting() || !RemoteClient::instance().isActive())
        return nullptr;
    static const QRegularExpression scheme(QStringLiteral("^[a-z0-9]*://.*$"));
    if (fileName.isEmpty() || fileName.startsWith(QLatin1Char(':')) || scheme.match(fileName).hasMatch())
        return nullptr;

    t_creatingEngine = true;
    // Runs on an exception as well, which a failed exchange in setFileName() can throw. A flag
    // left set would keep this thread from getting a remote engine again.
    const auto done = qScopeGuard([] { t_creatingEngine = false; });
    auto engine = std::make_unique<RemoteFileEngine>();
    engine->setFileName(fileName);
    // After a lost server the engine fails every call: Qt's own engine
    // would act with this process's rights instead.
    if (engine->hasServerConnection() || RemoteClient::instance().isServerLost())
        return engine.release();
    return nullptr;
}

bool syncFileToDisk(QFileDevice *file, QString *cause)
{
    // Data still in the file's own buffer must reach the engine first, or the sync would miss it.
    // The cause is written only on failure and must point to a string.
    if (!file->flush()) {
        *cause = file->errorString();
        return false;
    }
    // A local descriptor: synced here. A file system that cannot sync
    // (EINVAL) has nothing more to write.
    const int descriptor = file->handle();
    // A served file reports -1 from RemoteFileEngine::handle() and so goes on to the engine below.
    if (descriptor >= 0) {
        if (::fsync(descriptor) == 0 || errno == EINVAL)
            return true;
        *cause = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // No local descriptor: the file's engine syncs it where the file is
    // open, in the elevated server for a file the server serves.
    QAbstractFileEngine *engine = FileEngineAccess::engineOf(file);
    if (!engine || !file->isOpen()) {
        *cause = QCoreApplication::translate("RemoteFileEngine", "The file is not open.");
        return false;
    }
    // For a served file this becomes a "syncToDisk" command, and on failure the cause has been
    // copied to the engine before errorString() reads it.
    if (engine->syncToDisk())
        return true;
    *cause = engine->errorString();
    // Gives the caller some text to show even when the engine recorded no reason.
    if (cause->isEmpty())
        *cause = QCoreApplication::translate("RemoteFileEngine", "Unknown error");
    return false;
}

} // namespace Ostra
