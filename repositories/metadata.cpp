#include <repositories/metadata.h>

#include <foundation/loggingcategories.h>
#include <foundation/xmldepth.h>

#include <QtConcurrent/QtConcurrentMap>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtCore/QXmlStreamReader>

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

bool Metadata::isValid() const
{
    QFile file(path() + QLatin1String("/Updates.xml"));
    if (!file.open(QIODevice::ReadOnly)) {
        readWarning(file);
        return false;
    }
    return verifyMetaFiles(&file);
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
    while (!file.atEnd()) {
        if (file.readLine().contains("<RepositoryUpdate>"))
            return true;
    }
    return false;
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

// One meta file to check against its marker.
struct MetaFileCheck
{
    QString fileName;   // as listed in Updates.xml
    QString folder;     // absolute package folder
    QString unsafeName; // set when a listed name may not be used as a file name
    enum Outcome { Passed, Unsafe, CannotOpen, NoMarker } outcome = Passed;
    QString error;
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
    QFile file(check.folder + QLatin1Char('/') + check.fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        check.outcome = MetaFileCheck::CannotOpen;
        check.error = file.errorString();
        return;
    }
    const QString marker = check.folder + QLatin1Char('/') + QString::fromLatin1(sha1Hex(&file)) + QLatin1String(".sha1");
    check.outcome = QFileInfo::exists(marker) ? MetaFileCheck::Passed : MetaFileCheck::NoMarker;
}

MetaFileCheck makeCheck(const QString &fileName, const QString &folder)
{
    MetaFileCheck check;
    check.fileName = fileName;
    check.folder = folder;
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

    void read(QXmlStreamReader &reader)
    {
        static const char *const containers[] = { "Licenses", "UserInterfaces", "Translations" };
        static const char *const entries[] = { "License", "UserInterface", "Translation" };
        bool nameSeen = false;
        bool listSeen[3] = { false, false, false };
        while (reader.readNextStartElement()) {
            const QStringView tag = reader.qualifiedName();
            if (tag == QLatin1String("Name")) {
                const QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                if (!nameSeen)
                    name = text;
                nameSeen = true;
                continue;
            }
            if (tag == QLatin1String("Script")) {
                hasMeta = true;
                const QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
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
                    fileName = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                }
                if (!fileName.isEmpty())
                    lists[list].append(fileName);
            }
        }
    }
};

} // namespace

bool Metadata::verifyMetaFiles(QFile *updateFile) const
{
    // A stream reader: this runs whenever an item is looked at or registered,
    // and a document tree of a large index costs several times the reading.
    // The texts below are read with their child elements, recursively.
    const XmlDepthError depth = checkXmlDepth(updateFile);
    if (!depth.isEmpty()) {
        qCWarning(lcInstallerInstallLog).noquote() << "Cannot set document content:"
                                                   << updateFile->fileName() + QLatin1Char(':') << depth.toString();
        return false;
    }
    QXmlStreamReader reader(updateFile);
    QList<MetaFileCheck> checks;
    bool collecting = true;
    if (!reader.readNextStartElement()) {
        qCWarning(lcInstallerInstallLog) << "Cannot set document content:"
                                         << (reader.hasError() ? reader.errorString() : QStringLiteral("no root element"));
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
            if (!isSafePathComponent(package.name)) {
                MetaFileCheck check;
                check.unsafeName = package.name.isNull() ? QStringLiteral("") : package.name;
                check.outcome = MetaFileCheck::Unsafe;
                checks.append(check);
                collecting = false;
                continue;
            }
            const QString folder = QDir(QStringLiteral("%1/%2/").arg(path(), package.name)).absolutePath();
            // The checks in this order; the first failing one decides and is logged.
            for (const QString &fileName : std::as_const(package.scripts))
                checks.append(makeCheck(fileName, folder));
            for (const QStringList &list : package.lists) {
                for (const QString &fileName : list)
                    checks.append(makeCheck(fileName, folder));
            }
        }
        // Anything after the root element must still be well-formed.
        while (!reader.atEnd() && !reader.hasError())
            reader.readNext();
    }
    if (reader.hasError()) {
        qCWarning(lcInstallerInstallLog) << "Cannot set document content:" << reader.errorString();
        return false;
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
    return true;
}

} // namespace Ostra
