#include <repositories/metadata.h>

#include <foundation/loggingcategories.h>
#include <foundation/xmldepth.h>

#include <QtConcurrent/QtConcurrentMap>
#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtCore/QTemporaryFile>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ostra {

namespace {

void readWarning(const QFile &file)
{
    qCWarning(lcInstallerInstallLog) << "Cannot open" << file.fileName() << "for reading:" << file.errorString();
}

// The repository address as repository.txt keeps it: never with a password,
// which would lie in a world-readable file in clear.
QString storedForm(const QUrl &url)
{
    return QString::fromUtf8(url.toEncoded(QUrl::RemovePassword)).trimmed();
}

QByteArray sha1Hex(QFile *file)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(file);
    return hash.result().toHex();
}

} // namespace

Metadata::Metadata() = default;

Metadata::Metadata(const QString &path)
    : CacheableItem(path)
{
}

Metadata::~Metadata() = default;

bool Metadata::isSafePathComponent(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.contains(QChar(0));
}

QByteArray Metadata::checksum() const
{
    if (!m_checksum.isEmpty())
        return m_checksum;
    QFile file(path() + QLatin1String("/Updates.xml"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    m_checksum = sha1Hex(&file);
    return m_checksum;
}

void Metadata::setChecksum(const QByteArray &checksum)
{
    m_checksum = checksum;
}

Repository Metadata::repository() const
{
    return m_repository;
}

void Metadata::setRepository(const Repository &repository)
{
    m_repository = repository;
}

bool Metadata::isActive() const
{
    return m_repository.url().isValid();
}

bool Metadata::obsoletes(CacheableItem *other) const
{
    const auto *otherMetadata = dynamic_cast<Metadata *>(other);
    if (!otherMetadata)
        return false;
    if (!isActive() || otherMetadata->isActive())
        return false;
    const QString otherPath = otherMetadata->persistentRepositoryPath();
    return otherPath == persistentRepositoryPath() || otherPath == storedForm(m_repository.url());
}

QDomDocument Metadata::updatesDocument() const
{
    QFile file(path() + QLatin1String("/Updates.xml"));
    if (!file.open(QIODevice::ReadOnly)) {
        readWarning(file);
        return QDomDocument();
    }
    QDomDocument document;
    QString error;
    const XmlDepthError depth = checkXmlDepth(&file);
    if (!depth.isEmpty() || !document.setContent(&file, &error)) {
        qCWarning(lcInstallerInstallLog).noquote() << "Cannot set document content:" << file.fileName() + QLatin1Char(':')
                                                   << (depth.isEmpty() ? error : depth.toString());
        return QDomDocument();
    }
    return document;
}

QString Metadata::persistentRepositoryPath() const
{
    if (!m_persistentRepositoryPath.isEmpty())
        return m_persistentRepositoryPath;
    QFile file(path() + QLatin1String("/repository.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCWarning(lcDeveloperBuild) << "Cannot open" << file.fileName() << "for reading:" << file.errorString();
        return QString();
    }
    m_persistentRepositoryPath = QString::fromUtf8(file.readAll()).trimmed();
    return m_persistentRepositoryPath;
}

void Metadata::setPersistentRepositoryPath(const QUrl &url)
{
    const QString text = storedForm(url);
    if (text == m_persistentRepositoryPath)
        return;
    // An item taken from the cache mostly has it already.
    if (m_persistentRepositoryPath.isEmpty() && QFileInfo::exists(path() + QLatin1String("/repository.txt"))
        && persistentRepositoryPath() == text) {
        return;
    }
    QFile file(path() + QLatin1String("/repository.txt"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) {
        qCWarning(lcInstallerInstallLog) << "Cannot open" << file.fileName() << "for writing:" << file.errorString();
        return;
    }
    file.write(text.toUtf8());
    m_persistentRepositoryPath = text;
}

bool Metadata::containsRepositoryUpdates() const
{
    QFile file(path() + QLatin1String("/Updates.xml"));
    if (!file.open(QIODevice::ReadOnly)) {
        readWarning(file);
        return false;
    }
    // Read in large pieces into one buffer, the end of each piece kept for
    // a tag that spans two: the index of a large repository has megabytes.
    static const QByteArray tag("<RepositoryUpdate>");
    constexpr qint64 PieceSize = 256 * 1024;
    QByteArray buffer(PieceSize + tag.size(), Qt::Uninitialized);
    qsizetype kept = 0;
    for (;;) {
        const qint64 read = file.read(buffer.data() + kept, PieceSize);
        if (read <= 0)
            return false;
        const QByteArrayView piece(buffer.constData(), kept + read);
        if (piece.contains(tag))
            return true;
        kept = std::min<qsizetype>(tag.size() - 1, piece.size());
        std::memmove(buffer.data(), piece.data() + piece.size() - kept, size_t(kept));
    }
}

bool Metadata::isUncategorized() const
{
    return m_uncategorized;
}

void Metadata::setUncategorized(bool uncategorized)
{
    m_uncategorized = uncategorized;
}

namespace {

// What a file looked like when it was checked: a later write, rename,
// removal or change of mode changes its change time (which no one but the
// kernel sets) and mostly its size, times or inode as well.
struct Fingerprint
{
    qint64 device = -1;
    qint64 inode = -1;
    qint64 mode = 0;
    qint64 size = 0;
    qint64 modified = 0; // ns
    qint64 changed = 0;  // ns

    bool isValid() const { return inode >= 0; }
    bool operator==(const Fingerprint &other) const
    {
        return device == other.device && inode == other.inode && mode == other.mode && size == other.size
            && modified == other.modified && changed == other.changed;
    }

    static Fingerprint of(const QString &path)
    {
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return Fingerprint();
        return of(st);
    }

    static Fingerprint of(const struct stat &st)
    {
        Fingerprint fingerprint;
        fingerprint.device = qint64(st.st_dev);
        fingerprint.inode = qint64(st.st_ino);
        fingerprint.mode = qint64(st.st_mode);
        fingerprint.size = qint64(st.st_size);
        fingerprint.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        fingerprint.changed = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
        return fingerprint;
    }

    QByteArray toText() const
    {
        QByteArray text;
        appendTo(&text);
        return text;
    }

    void appendTo(QByteArray *text) const
    {
        if (!isValid()) {
            text->append('-');
            return;
        }
        char buffer[6 * 21];
        char *end = buffer;
        for (const qint64 field : { device, inode, mode, size, modified, changed }) {
            if (end != buffer)
                *end++ = ':';
            end = std::to_chars(end, buffer + sizeof buffer, field).ptr;
        }
        text->append(buffer, end - buffer);
    }

    static Fingerprint fromText(QByteArrayView text)
    {
        Fingerprint fingerprint;
        qint64 *fields[] = { &fingerprint.device, &fingerprint.inode, &fingerprint.mode,
                             &fingerprint.size, &fingerprint.modified, &fingerprint.changed };
        int field = 0;
        qsizetype start = 0;
        for (qsizetype i = 0; i <= text.size() && field < 6; ++i) {
            if (i < text.size() && text.at(i) != ':')
                continue;
            const char *first = text.data() + start;
            const char *last = text.data() + i;
            const auto [end, error] = std::from_chars(first, last, *fields[field++]);
            if (error != std::errc() || end != last || first == last)
                return Fingerprint();
            start = i + 1;
        }
        if (field != 6 || start != text.size() + 1)
            return Fingerprint();
        return fingerprint;
    }
};

// The kernel stamps changes with a coarse clock (one tick, 10 ms at most):
// a file changed less than this before it was read may change again
// within the same tick, unseen by its fingerprint. Such files are checked
// again next time instead of being recorded.
constexpr qint64 RacyMargin = 20 * 1000000; // ns

qint64 realTimeNow()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A fingerprint taken before a file was read, and kept only when the file
// had not changed shortly before: then any later change shows.
Fingerprint recordable(const Fingerprint &fingerprint, qint64 readStart)
{
    if (!fingerprint.isValid() || fingerprint.changed >= readStart - RacyMargin)
        return Fingerprint();
    return fingerprint;
}

// The record of a passed check, beside Updates.xml: the fingerprints of
// the index, of every package folder (markers come and go only by changing
// their folder) and of every meta file checked. While all of them are
// unchanged, the check would pass again without reading a file.
const char RecordFileName[] = "metafiles.verified";
const char RecordHeader[] = "okt-metafiles 1";

// One meta file to check against its marker.
struct MetaFileCheck
{
    QString fileName;   // as listed in Updates.xml
    QString folder;     // absolute package folder
    QString package;    // its name
    QString unsafeName; // set when a listed name may not be used as a file name
    enum Outcome { Passed, Unsafe, CannotOpen, NoMarker } outcome = Passed;
    QString error;
    Fingerprint fingerprint; // before the file was read; kept only when recordable
    qint64 readStart = 0;
};

// Reads the listed files on threads of their own pool: the check may run on
// a thread of the global pool already, and a cache item can list thousands.
Q_GLOBAL_STATIC(QThreadPool, checkPool)

void runCheck(MetaFileCheck &check)
{
    if (!check.unsafeName.isNull()) {
        check.outcome = MetaFileCheck::Unsafe;
        return;
    }
    const QString fileName = check.folder + QLatin1Char('/') + check.fileName;
    check.fingerprint = recordable(Fingerprint::of(fileName), check.readStart);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        check.outcome = MetaFileCheck::CannotOpen;
        check.error = file.errorString();
        return;
    }
    const QString marker = check.folder + QLatin1Char('/') + QString::fromLatin1(sha1Hex(&file)) + QLatin1String(".sha1");
    check.outcome = QFileInfo::exists(marker) ? MetaFileCheck::Passed : MetaFileCheck::NoMarker;
}

// One line of the record: a package folder or a meta file in it.
struct RecordEntry
{
    bool isFolder = false;
    QString package;
    QString fileName;  // empty for a folder
    Fingerprint recorded;
    // Filled by the check against the record.
    bool passed = false;
    bool checkedAfresh = false;
    Fingerprint current; // when checked afresh: its fingerprint, when recordable
};

QString folderPath(const QString &base, const QString &package)
{
    return QDir(QStringLiteral("%1/%2/").arg(base, package)).absolutePath();
}

bool writeRecordText(const QString &base, const QByteArray &text);

// The first two lines of a record: its kind, then the index's fingerprint.
QByteArray recordHeader(const QByteArray &indexFingerprint)
{
    return QByteArray(RecordHeader) + "\nU " + indexFingerprint + '\n';
}

// One line of a record: "D" for a folder or "F" for a file, the fingerprint
// and the name (a folder's, or "package/file").
void appendRecordLine(QByteArray *text, bool isFolder, const Fingerprint &fingerprint, QByteArrayView name)
{
    text->append(isFolder ? "D " : "F ");
    fingerprint.appendTo(text);
    text->append(' ');
    text->append(name);
    text->append('\n');
}

bool writeRecord(const QString &base, const QByteArray &indexFingerprint, const QList<RecordEntry> &entries)
{
    QByteArray text = recordHeader(indexFingerprint);
    text.reserve(text.size() + entries.size() * 96);
    for (const RecordEntry &entry : entries) {
        // A line break in a name would start a line of its own.
        if (entry.package.contains(QLatin1Char('\n')) || entry.package.contains(QLatin1Char('\r'))
            || entry.fileName.contains(QLatin1Char('\n')) || entry.fileName.contains(QLatin1Char('\r'))) {
            return false;
        }
        const QByteArray name = entry.isFolder ? entry.package.toUtf8()
                                               : entry.package.toUtf8() + '/' + entry.fileName.toUtf8();
        appendRecordLine(&text, entry.isFolder, entry.recorded, name);
    }
    return writeRecordText(base, text);
}

// Written in full, then put in place in one step.
bool writeRecordText(const QString &base, const QByteArray &text)
{
    const QString recordPath = base + QLatin1Char('/') + QLatin1String(RecordFileName);
    QTemporaryFile file(recordPath + QLatin1String(".XXXXXX"));
    if (!file.open() || file.write(text) != text.size() || !file.flush())
        return false;
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(recordPath).constData()) != 0)
        return false;
    file.setAutoRemove(false);
    return true;
}

// Whether a name of the record may be a file name, as isSafePathComponent()
// tells, on its bytes.
bool isSafeRecordedName(QByteArrayView name)
{
    return !name.isEmpty() && name != QByteArrayView(".") && name != QByteArrayView("..")
        && !name.contains('/') && !name.contains('\\') && !name.contains('\0');
}

MetaFileCheck makeCheck(const QString &fileName, const QString &folder, const QString &package)
{
    MetaFileCheck check;
    check.fileName = fileName;
    check.folder = folder;
    check.package = package;
    if (!Metadata::isSafePathComponent(fileName))
        check.unsafeName = fileName;
    return check;
}

// The meta files one PackageUpdate element lists, read from its start tag to
// its end tag: the package name, the texts of its Script children and the
// entries of its first Licenses, UserInterfaces and Translations lists.
struct PackageMetaFiles
{
    QString name;
    bool hasMeta = false;
    QStringList scripts;
    QStringList lists[3]; // licences, user interfaces, translations

    void read(DepthLimitedReader &reader)
    {
        static const char *const containers[] = { "Licenses", "UserInterfaces", "Translations" };
        static const char *const entries[] = { "License", "UserInterface", "Translation" };
        bool nameSeen = false;
        bool listSeen[3] = { false, false, false };
        while (reader.readNextStartElement()) {
            const QStringView tag = reader.qualifiedName();
            if (tag == QLatin1String("Name")) {
                const QString text = reader.readElementText();
                if (!nameSeen)
                    name = text;
                nameSeen = true;
                continue;
            }
            if (tag == QLatin1String("Script")) {
                hasMeta = true;
                const QString text = reader.readElementText();
                if (!text.isEmpty())
                    scripts.append(text);
                continue;
            }
            int list = -1;
            for (int i = 0; i < 3; ++i) {
                if (tag == QLatin1String(containers[i]))
                    list = i;
            }
            if (list < 0) {
                reader.skipCurrentElement();
                continue;
            }
            hasMeta = true;
            const bool first = !listSeen[list];
            listSeen[list] = true;
            while (reader.readNextStartElement()) {
                if (!first || reader.qualifiedName() != QLatin1String(entries[list])) {
                    reader.skipCurrentElement();
                    continue;
                }
                QString fileName;
                if (list == 0) {
                    fileName = reader.attributes().value(QLatin1String("file")).toString();
                    reader.skipCurrentElement();
                } else {
                    fileName = reader.readElementText();
                }
                if (!fileName.isEmpty())
                    lists[list].append(fileName);
            }
        }
    }
};

// The meta files an index lists, in the order they are checked, from one
// read of it; false (logged when log is set) when it is not well-formed or
// nests too deep.
bool listMetaFiles(QIODevice *device, const QString &fileName, const QString &itemPath,
                   QList<MetaFileCheck> *checks, bool log)
{
    // A stream reader: this runs whenever an item is looked at or registered,
    // and a document tree of a large index costs several times the reading.
    DepthLimitedReader reader(device);
    const auto depthFailure = [&reader, &fileName, log] {
        if (reader.depthError().isEmpty())
            return false;
        if (log) {
            qCWarning(lcInstallerInstallLog).noquote() << "Cannot set document content:"
                                                       << fileName + QLatin1Char(':') << reader.depthError().toString();
        }
        return true;
    };
    bool collecting = true;
    if (!reader.readNextStartElement()) {
        if (depthFailure())
            return false;
        if (log) {
            qCWarning(lcInstallerInstallLog) << "Cannot set document content:"
                                             << (reader.hasError() ? reader.errorString() : QStringLiteral("no root element"));
        }
        return false;
    }
    {
        while (reader.readNextStartElement()) {
            if (!collecting || reader.qualifiedName() != QLatin1String("PackageUpdate")) {
                reader.skipCurrentElement();
                continue;
            }
            PackageMetaFiles package;
            package.read(reader);
            if (!package.hasMeta)
                continue;
            // The name comes from a downloaded file and becomes a folder name.
            if (!Metadata::isSafePathComponent(package.name)) {
                MetaFileCheck check;
                check.unsafeName = package.name.isNull() ? QStringLiteral("") : package.name;
                check.outcome = MetaFileCheck::Unsafe;
                checks->append(check);
                collecting = false;
                continue;
            }
            const QString folder = QDir(QStringLiteral("%1/%2/").arg(itemPath, package.name)).absolutePath();
            // The checks in this order; the first failing one decides and is logged.
            for (const QString &fileName : std::as_const(package.scripts))
                checks->append(makeCheck(fileName, folder, package.name));
            for (const QStringList &list : package.lists) {
                for (const QString &fileName : list)
                    checks->append(makeCheck(fileName, folder, package.name));
            }
        }
        // Anything after the root element must still be well-formed.
        while (!reader.atEnd() && !reader.hasError())
            reader.readNext();
    }
    if (depthFailure())
        return false;
    if (reader.hasError()) {
        if (log)
            qCWarning(lcInstallerInstallLog) << "Cannot set document content:" << reader.errorString();
        return false;
    }

    return true;
}

// The same, from the index's content in memory.
bool listMetaFiles(const QByteArray &content, const QString &fileName, const QString &itemPath,
                   QList<MetaFileCheck> *checks, bool log)
{
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    return listMetaFiles(&buffer, fileName, itemPath, checks, log);
}

} // namespace

// The list of meta files read ahead, for the content with this SHA-1 and
// the item at this path.
class Metadata::PreparedCheck
{
public:
    QString itemPath;
    QByteArray sha1;
    QList<MetaFileCheck> checks;
};

bool Metadata::verifyMetaFiles(QFile *updateFile, const QByteArray &indexFingerprint) const
{
    QList<MetaFileCheck> checks;
    // A list read ahead is taken while the index still has the content it
    // was read from.
    const std::shared_ptr<const PreparedCheck> prepared = std::move(m_preparedCheck);
    m_preparedCheck.reset();
    if (prepared && prepared->itemPath == path()) {
        const QByteArray content = updateFile->readAll();
        if (QCryptographicHash::hash(content, QCryptographicHash::Sha1) == prepared->sha1) {
            checks = prepared->checks;
        } else {
            if (!listMetaFiles(content, updateFile->fileName(), path(), &checks, true))
                return false;
        }
    } else if (!listMetaFiles(updateFile, updateFile->fileName(), path(), &checks, true)) {
        return false;
    }

    // Folders are looked at before the markers in them.
    const qint64 readStart = realTimeNow();
    QList<RecordEntry> folders;
    {
        QSet<QString> seen;
        for (MetaFileCheck &check : checks) {
            check.readStart = readStart;
            if (!check.folder.isEmpty() && check.unsafeName.isNull() && !seen.contains(check.folder)) {
                seen.insert(check.folder);
                RecordEntry entry;
                entry.isFolder = true;
                entry.package = check.package;
                entry.fileName = check.folder; // absolute while the folders are looked at
                folders.append(entry);
            }
        }
        QtConcurrent::blockingMap(checkPool(), folders, [readStart](RecordEntry &entry) {
            entry.recorded = recordable(Fingerprint::of(entry.fileName), readStart);
            entry.fileName.clear();
        });
    }
    QtConcurrent::blockingMap(checkPool(), checks, runCheck);

    for (const MetaFileCheck &check : std::as_const(checks)) {
        switch (check.outcome) {
        case MetaFileCheck::Passed:
            continue;
        case MetaFileCheck::Unsafe:
            if (check.folder.isEmpty()) {
                qCWarning(lcInstallerInstallLog) << "Unexpected package name" << check.unsafeName << "in"
                                                 << updateFile->fileName();
            } else {
                qCWarning(lcInstallerInstallLog) << "Unexpected meta file name" << check.unsafeName << "in"
                                                 << check.folder;
            }
            return false;
        case MetaFileCheck::CannotOpen:
            qCWarning(lcInstallerInstallLog) << "Cannot open" << (check.folder + QLatin1Char('/') + check.fileName)
                                             << "for reading:" << check.error;
            return false;
        case MetaFileCheck::NoMarker:
            qCWarning(lcInstallerInstallLog) << "Unexpected checksum for file" << check.fileName;
            return false;
        }
    }
    if (indexFingerprint != "-") {
        QList<RecordEntry> entries = folders;
        for (const MetaFileCheck &check : std::as_const(checks)) {
            RecordEntry entry;
            entry.package = check.package;
            entry.fileName = check.fileName;
            entry.recorded = check.fingerprint;
            entries.append(entry);
        }
        writeRecord(path(), indexFingerprint, entries);
    }
    return true;
}

std::shared_ptr<const Metadata::PreparedCheck> Metadata::prepareCheck(const QString &itemPath)
{
    QFile file(itemPath + QLatin1String("/Updates.xml"));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    auto prepared = std::make_shared<PreparedCheck>();
    prepared->itemPath = itemPath;
    const QByteArray content = file.readAll();
    prepared->sha1 = QCryptographicHash::hash(content, QCryptographicHash::Sha1);
    // Whatever is wrong with the index is found and logged by the check itself.
    if (!listMetaFiles(content, file.fileName(), itemPath, &prepared->checks, false))
        return nullptr;
    return prepared;
}

void Metadata::setPreparedCheck(std::shared_ptr<const PreparedCheck> prepared)
{
    m_preparedCheck = std::move(prepared);
}

bool Metadata::isValid() const
{
    const qint64 readStart = realTimeNow();
    const QString updatesFile = path() + QLatin1String("/Updates.xml");
    const Fingerprint index = Fingerprint::of(updatesFile);
    if (index.isValid() && matchesRecord(index.toText()))
        return true;
    QFile file(updatesFile);
    if (!file.open(QIODevice::ReadOnly)) {
        readWarning(file);
        return false;
    }
    return verifyMetaFiles(&file, recordable(index, readStart).toText());
}

// The check without reading a file, as far as the record of an earlier
// passed check still holds: false whenever anything differs, and the full
// check decides. The lines are compared as they stand, their names relative
// to the item's folder, on the check pool; only a folder or file that
// changed since, or was too new to be recorded, is checked afresh (every
// file of a changed folder, whose markers may have changed), and then
// recorded anew when it can be.
bool Metadata::matchesRecord(const QByteArray &indexFingerprint) const
{
    const QString base = path();
    QFile file(base + QLatin1Char('/') + QLatin1String(RecordFileName));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray text = file.readAll();
    file.close();
    const QByteArray header = recordHeader(indexFingerprint);
    if (!text.startsWith(header))
        return false;

    struct Line
    {
        qsizetype start = 0; // of the line in text
        qsizetype size = 0;
        qsizetype nameStart = 0;
        qsizetype nameSize = 0;
        qsizetype packageSize = 0; // the package part of a file's name
        bool isFolder = false;
        Fingerprint recorded;
        bool passed = false;
        bool checkedAfresh = false;
        Fingerprint current;
    };
    // Only the lines are found here; they are read on the check pool. Each
    // name ends in a NUL where the line break was, for the system calls.
    std::vector<Line> lines;
    char *data = text.data();
    const qsizetype size = text.size();
    for (qsizetype start = header.size(); start < size;) {
        char *end = static_cast<char *>(std::memchr(data + start, '\n', size_t(size - start)));
        if (!end)
            return false; // a record cut short
        *end = '\0';
        Line line;
        line.start = start;
        line.size = end - (data + start);
        lines.push_back(line);
        start = end - data + 1;
    }

    const int folder = ::open(QFile::encodeName(base).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const auto fingerprintOf = [folder](const char *name) {
        struct stat st;
        if (::fstatat(folder, name, &st, 0) != 0)
            return Fingerprint();
        return Fingerprint::of(st);
    };
    const qint64 readStart = realTimeNow();
    // Every line is read, and each folder compared with its fingerprint.
    std::atomic<bool> malformed { false };
    QtConcurrent::blockingMap(checkPool(), lines, [&](Line &entry) {
        const QByteArrayView line(data + entry.start, entry.size);
        if (line.size() < 4 || (line.at(0) != 'D' && line.at(0) != 'F') || line.at(1) != ' ') {
            malformed = true;
            return;
        }
        const qsizetype space = line.indexOf(' ', 2);
        if (space < 0) {
            malformed = true;
            return;
        }
        entry.isFolder = line.at(0) == 'D';
        entry.nameStart = entry.start + space + 1;
        const QByteArrayView name = line.sliced(space + 1);
        entry.nameSize = name.size();
        if (entry.isFolder) {
            entry.packageSize = name.size();
            if (!isSafeRecordedName(name)) {
                malformed = true;
                return;
            }
        } else {
            const qsizetype slash = name.indexOf('/');
            entry.packageSize = slash;
            if (slash < 0 || !isSafeRecordedName(name.first(slash)) || !isSafeRecordedName(name.sliced(slash + 1))) {
                malformed = true;
                return;
            }
        }
        const QByteArrayView fingerprint = line.sliced(2, space - 2);
        if (fingerprint != QByteArrayView("-")) {
            entry.recorded = Fingerprint::fromText(fingerprint);
            if (!entry.recorded.isValid()) {
                malformed = true;
                return;
            }
        }
        // A file passes here unless its folder turns out changed.
        const Fingerprint now = fingerprintOf(data + entry.nameStart);
        entry.passed = entry.recorded.isValid() && now == entry.recorded;
        if (entry.isFolder && !entry.passed) {
            entry.checkedAfresh = true;
            entry.current = recordable(now, readStart);
        }
    });
    if (malformed) {
        ::close(folder);
        return false;
    }
    std::vector<Line *> folders;
    std::vector<Line *> files;
    for (Line &line : lines)
        (line.isFolder ? folders : files).push_back(&line);
    // The markers of a folder that changed since, or was too new to be
    // recorded, are looked up again for each of its files.
    QSet<QByteArrayView> changedFolders;
    for (const Line *line : folders) {
        if (!line->passed)
            changedFolders.insert(QByteArrayView(data + line->nameStart, line->nameSize));
    }
    std::vector<Line *> afresh;
    for (Line *line : files) {
        if (!line->passed || changedFolders.contains(QByteArrayView(data + line->nameStart, line->packageSize)))
            afresh.push_back(line);
    }
    QtConcurrent::blockingMap(checkPool(), afresh, [&](Line *line) {
        const char *name = data + line->nameStart;
        const QByteArrayView package(name, line->packageSize);
        const QString packageName = QString::fromUtf8(package);
        MetaFileCheck check = makeCheck(QString::fromUtf8(name + line->packageSize + 1),
                                        folderPath(base, packageName), packageName);
        check.readStart = readStart;
        runCheck(check);
        line->passed = check.outcome == MetaFileCheck::Passed;
        line->checkedAfresh = true;
        line->current = check.fingerprint;
    });
    ::close(folder);
    for (const Line *line : files) {
        if (!line->passed)
            return false;
    }
    // What was checked afresh is recorded anew when it can be: a file too
    // new to be recorded last time is then not read again next time. Other
    // lines stay as they were.
    bool refreshed = false;
    for (const Line &line : lines)
        refreshed = refreshed || (line.checkedAfresh && line.current.isValid());
    if (refreshed) {
        QByteArray record = header;
        record.reserve(size + lines.size() * 8);
        for (const Line &line : lines) {
            if (!line.checkedAfresh) {
                record.append(data + line.start, line.nameStart + line.nameSize - line.start);
                record += '\n';
            } else {
                appendRecordLine(&record, line.isFolder, line.current, QByteArrayView(data + line.nameStart, line.nameSize));
            }
        }
        writeRecordText(base, record);
    }
    return true;
}

} // namespace Ostra
