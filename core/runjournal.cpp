#include <core/runjournal.h>

#include <foundation/errors.h>
#include <foundation/faultinjection.h>
#include <operations/updateoperation.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMutexLocker>
#include <QtCore/QSet>

#include <atomic>
#include <utility>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ostra {

namespace {

std::atomic<RunJournal *> g_active { nullptr };

QString tr(const char *text)
{
    return QCoreApplication::translate("Ostra::RunJournal", text);
}

// Tags of the lines.
constexpr char RunTag = 'H';
constexpr char PerformTag = 'P';
constexpr char PerformedTag = 'p';
constexpr char RolledBackTag = 'R';
constexpr char UndoTag = 'U';
constexpr char UndoneTag = 'u';
constexpr char RestoredTag = 'r';
constexpr char MakeTag = 'M';
constexpr char AsideTag = 'A';
constexpr char CommitTag = 'C';
constexpr char CommittedTag = 'c';

constexpr QLatin1Char FieldSeparator('\n');

// Milliseconds a written line may wait for its sync.
constexpr qint64 SyncInterval = 200;

const QString KindNames[] = { QStringLiteral("installation"), QStringLiteral("update"),
                              QStringLiteral("removal"), QStringLiteral("purge") };

QString operationText(const NyUpdater::UpdateOperation *operation)
{
    return operation->name() + FieldSeparator + operation->toXml().toString(-1);
}

// Makes the journal's own name in its folder durable.
void syncFolder(const QString &folder)
{
    const int handle = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return;
    ::fsync(handle);
    ::close(handle);
}

} // namespace

RunJournal::~RunJournal()
{
    RunJournal *self = this;
    g_active.compare_exchange_strong(self, nullptr);
    if (m_file.isOpen())
        m_file.close();
}

QString RunJournal::fileName(const QString &targetDirectory)
{
    return QDir(targetDirectory).absoluteFilePath(QStringLiteral(".okt-run-journal"));
}

QString RunJournal::kindText(Kind kind)
{
    return KindNames[int(kind)];
}

RunJournal *RunJournal::active()
{
    return g_active.load();
}

void RunJournal::begin(const QString &targetDirectory, Kind kind, Flags flags)
{
    end();
    m_ids.clear();
    m_nextId = 1;
    // Through the file engine: an elevated run writes it by the server.
    m_path = fileName(targetDirectory);
    m_file.setFileName(m_path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        throw Error(tr("Cannot write the run journal \"%1\": %2")
                        .arg(QDir::toNativeSeparators(m_file.fileName()), m_file.errorString()));
    }
    append(RunTag, int(flags.toInt()), kindText(kind), true);
    syncFolder(targetDirectory);
    g_active.store(this);
}

void RunJournal::end()
{
    RunJournal *self = this;
    g_active.compare_exchange_strong(self, nullptr);
    if (!m_file.isOpen())
        return;
    m_file.close();
    if (!m_file.remove()) {
        // Through a server that has gone since: once more through the
        // engine of now.
        m_file.setFileName(QString());
        m_file.setFileName(m_path);
        m_file.remove();
    }
    syncFolder(QFileInfo(m_path).absolutePath());
    m_path.clear();
}

int RunJournal::idOf(const NyUpdater::UpdateOperation *operation)
{
    auto it = m_ids.constFind(operation);
    if (it == m_ids.constEnd())
        it = m_ids.insert(operation, m_nextId++);
    return it.value();
}

void RunJournal::aboutToPerform(const NyUpdater::UpdateOperation *operation)
{
    if (isOpen())
        append(PerformTag, idOf(operation), operationText(operation), false);
}

void RunJournal::performed(const NyUpdater::UpdateOperation *operation)
{
    if (isOpen())
        append(PerformedTag, idOf(operation), operationText(operation), false);
}

void RunJournal::rolledBack(const NyUpdater::UpdateOperation *operation)
{
    if (isOpen() && m_ids.contains(operation))
        append(RolledBackTag, idOf(operation), QString(), false);
}

void RunJournal::aboutToUndo(const NyUpdater::UpdateOperation *operation)
{
    if (isOpen())
        append(UndoTag, idOf(operation), operationText(operation), false);
}

void RunJournal::undone(const NyUpdater::UpdateOperation *operation)
{
    if (isOpen())
        append(UndoneTag, idOf(operation), QString(), false);
}

void RunJournal::restored(const NyUpdater::UpdateOperation *operation)
{
    if (isOpen() && m_ids.contains(operation))
        append(RestoredTag, idOf(operation), QString(), false);
}

void RunJournal::aboutToMake(const QString &path)
{
    // Written before the path is, so that a kill never leaves a file of the
    // run the journal does not name.
    if (!isOpen())
        return;
    append(MakeTag, 0, path, false);
    QMutexLocker locker(&m_mutex);
    m_made.append(path);
}

void RunJournal::syncMadeFiles()
{
    QStringList made;
    {
        QMutexLocker locker(&m_mutex);
        made = std::exchange(m_made, {});
    }
    // The data of every file first: its write to the disk is started for
    // all files at once, then waited for. Then the folders that name them:
    // the first sync of a folder commits the file system's journal with
    // every new name in it, so that the others cost little. A file this
    // process may not open (one the elevated server made private) is left
    // to the server.
    QStringList files;
    QSet<QString> folders;
    if (isOpen())
        folders.insert(QFileInfo(m_file.fileName()).absolutePath());
    for (const QString &path : std::as_const(made)) {
        const QByteArray name = QFile::encodeName(path);
        struct stat status;
        if (::lstat(name.constData(), &status) != 0)
            continue;
        folders.insert(QFileInfo(path).absolutePath());
        if (S_ISDIR(status.st_mode)) {
            folders.insert(path);
            continue;
        }
        if (!S_ISREG(status.st_mode) || status.st_size == 0)
            continue;
        files.append(path);
    }
    // Opened once per pass: a run may make more files than a process may
    // hold open.
    for (const unsigned int flags : { unsigned(SYNC_FILE_RANGE_WRITE),
                                      unsigned(SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE
                                               | SYNC_FILE_RANGE_WAIT_AFTER) }) {
        for (const QString &path : std::as_const(files)) {
            const int handle = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (handle < 0)
                continue;
            ::sync_file_range(handle, 0, 0, flags);
            ::close(handle);
        }
    }
    for (const QString &folder : std::as_const(folders))
        syncFolder(folder);
    if (isOpen())
        append(MakeTag, 0, QString(), true);
}

void RunJournal::movedAside(const QString &path, const QString &backup)
{
    if (isOpen())
        append(AsideTag, 0, path + FieldSeparator + backup, false);
}

void RunJournal::aboutToCommit()
{
    if (isOpen())
        append(CommitTag, 0, QString(), true);
}

void RunJournal::committed()
{
    if (isOpen())
        append(CommittedTag, 0, QString(), true);
}

void RunJournal::append(char tag, int id, const QString &text, bool sync)
{
    QByteArray line;
    line.reserve(text.size() * 2 + 16);
    line += tag;
    line += ' ';
    line += QByteArray::number(id);
    line += ' ';
    line += text.toUtf8().toBase64();
    line += '\n';

    injectedFailure("journal");
    QMutexLocker locker(&m_mutex);
    if (!m_file.isOpen())
        return;
    if (!writeLine(line, sync)) {
        // A journal the elevated server held is open through that server's
        // connection: once a new server took over, it is opened again.
        const QString cause = m_file.error() == QFileDevice::NoError ? QString::fromLocal8Bit(strerror(errno))
                                                                     : m_file.errorString();
        try {
            reopen();
        } catch (const Error &) {
        }
        if (!m_file.isOpen() || !writeLine(line, true)) {
            throw Error(tr("Cannot write the run journal \"%1\": %2")
                            .arg(QDir::toNativeSeparators(m_path), cause));
        }
    }
    locker.unlock();
    injectedFailure("journal");
}

bool RunJournal::writeLine(const QByteArray &line, bool sync)
{
    if (m_file.write(line) != line.size())
        return false;
    // The line is in the file before its step begins, whatever kills the
    // process then. Against a power loss it is synced at the marks of a run
    // (its start, the commit) and otherwise at most a short while after it
    // was written: a sync per step would cost more than the steps. A file
    // of the elevated server (no local handle) is synced by the server.
    if (!sync && (!m_sinceSync.isValid() || m_sinceSync.hasExpired(SyncInterval)))
        sync = true;
    if (sync)
        m_sinceSync.start();
    return !sync || m_file.handle() < 0 || ::fdatasync(m_file.handle()) == 0 || errno == EINVAL;
}

void RunJournal::reopen()
{
    if (m_path.isEmpty())
        return;
    m_file.close();
    // A new file name gives the file a new engine: the one of the current
    // server, or the local one.
    m_file.setFileName(QString());
    m_file.setFileName(m_path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        throw Error(tr("Cannot write the run journal \"%1\": %2")
                        .arg(QDir::toNativeSeparators(m_path), m_file.errorString()));
    }
}

void RunJournal::abandon()
{
    RunJournal *self = this;
    g_active.compare_exchange_strong(self, nullptr);
    m_file.close();
    m_path.clear();
}

RunJournal::Contents RunJournal::read(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(tr("Cannot read the run journal \"%1\": %2")
                        .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    }
    const QByteArray data = file.readAll();
    Contents contents;
    bool headerSeen = false;
    // Where each operation's step stands in the lists.
    QHash<int, qsizetype> performedAt;
    QHash<int, qsizetype> undoneAt;
    const auto operationStep = [](int id, const QString &text) {
        Step step;
        step.id = id;
        const qsizetype separator = text.indexOf(FieldSeparator);
        step.name = text.left(separator);
        step.xml = separator < 0 ? QString() : text.mid(separator + 1);
        return step;
    };
    // A step the run took back itself is dropped at the end.
    const auto dropStep = [](QList<Step> &steps, const QHash<int, qsizetype> &at, int id) {
        if (at.contains(id))
            steps[at.value(id)].id = 0;
    };

    qsizetype start = 0;
    for (qsizetype end = data.indexOf('\n'); end >= 0; start = end + 1, end = data.indexOf('\n', start)) {
        const QByteArray line = data.mid(start, end - start);
        const QList<QByteArray> fields = line.split(' ');
        bool numberOk = false;
        const int id = fields.value(1).toInt(&numberOk);
        if (fields.size() != 3 || fields.at(0).size() != 1 || !numberOk) {
            throw Error(tr("Cannot read the run journal \"%1\": line %2 is damaged.")
                            .arg(QDir::toNativeSeparators(fileName)).arg(data.left(start).count('\n') + 1));
        }
        const QString text = QString::fromUtf8(QByteArray::fromBase64(fields.at(2)));
        switch (fields.at(0).at(0)) {
        case RunTag: {
            const qsizetype kind = std::distance(std::begin(KindNames),
                                                 std::find(std::begin(KindNames), std::end(KindNames), text));
            if (kind >= qsizetype(std::size(KindNames))) {
                throw Error(tr("Cannot read the run journal \"%1\": unknown kind of run \"%2\".")
                                .arg(QDir::toNativeSeparators(fileName), text));
            }
            contents.kind = Kind(kind);
            contents.flags = Flags::fromInt(id);
            headerSeen = true;
            break;
        }
        case PerformTag:
            performedAt.insert(id, contents.performed.size());
            contents.performed.append(operationStep(id, text));
            break;
        case PerformedTag:
            if (performedAt.contains(id)) {
                Step &step = contents.performed[performedAt.value(id)];
                step = operationStep(id, text);
                step.finished = true;
            }
            break;
        case RolledBackTag:
            dropStep(contents.performed, performedAt, id);
            break;
        case UndoTag:
            undoneAt.insert(id, contents.undone.size());
            contents.undone.append(operationStep(id, text));
            break;
        case UndoneTag:
            if (undoneAt.contains(id))
                contents.undone[undoneAt.value(id)].finished = true;
            break;
        case RestoredTag:
            dropStep(contents.undone, undoneAt, id);
            break;
        case MakeTag:
            if (!text.isEmpty())
                contents.made.append(text);
            break;
        case AsideTag:
            contents.movedAside.append(qMakePair(text.section(FieldSeparator, 0, 0),
                                                 text.section(FieldSeparator, 1)));
            break;
        case CommitTag:
            contents.commitBegun = true;
            break;
        case CommittedTag:
            contents.committed = true;
            break;
        default:
            break;
        }
    }
    const auto dropped = [](const Step &step) { return step.id == 0; };
    contents.performed.removeIf(dropped);
    contents.undone.removeIf(dropped);
    // A journal cut within its first line: the run changed nothing yet.
    if (!headerSeen && start > 0) {
        throw Error(tr("Cannot read the run journal \"%1\": it names no run.")
                        .arg(QDir::toNativeSeparators(fileName)));
    }
    return contents;
}

} // namespace Ostra
