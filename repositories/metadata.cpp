#include <repositories/metadata.h>

#include <foundation/loggingcategories.h>

#include <QtConcurrent/QtConcurrentMap>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

namespace Ostra {

namespace {

void readWarning(const QFile &file)
{
    qCWarning(lcInstallerInstallLog) << "Cannot open" << file.fileName() << "for reading:" << file.errorString();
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
    return otherPath == persistentRepositoryPath()
        || otherPath == QString::fromUtf8(m_repository.url().toEncoded());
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
    if (!document.setContent(&file, &error)) {
        qCWarning(lcInstallerInstallLog) << "Cannot set document content:" << error;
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
    const QString text = QString::fromUtf8(url.toEncoded()).trimmed();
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

void collectChecks(const QDomElement &element, const QString &tag, const QString &attribute, const QString &folder,
                   QList<MetaFileCheck> *checks)
{
    for (QDomElement child = element.firstChildElement(tag); !child.isNull(); child = child.nextSiblingElement(tag)) {
        const QString fileName = attribute.isEmpty() ? child.text() : child.attribute(attribute);
        if (fileName.isEmpty())
            continue;
        MetaFileCheck check;
        check.fileName = fileName;
        check.folder = folder;
        if (!Metadata::isSafePathComponent(fileName))
            check.unsafeName = fileName;
        checks->append(check);
    }
}

} // namespace

bool Metadata::verifyMetaFiles(QFile *updateFile) const
{
    QDomDocument document;
    QString error;
    if (!document.setContent(updateFile, &error)) {
        qCWarning(lcInstallerInstallLog) << "Cannot set document content:" << error;
        return false;
    }

    // The checks in document order; the first failing one decides and is logged.
    static const char *const metaTags[] = { "Script", "Licenses", "UserInterfaces", "Translations" };
    QList<MetaFileCheck> checks;
    const QDomElement root = document.documentElement();
    for (QDomElement package = root.firstChildElement(QStringLiteral("PackageUpdate")); !package.isNull();
         package = package.nextSiblingElement(QStringLiteral("PackageUpdate"))) {
        bool hasMeta = false;
        for (const char *tag : metaTags)
            hasMeta = hasMeta || !package.firstChildElement(QLatin1String(tag)).isNull();
        if (!hasMeta)
            continue;

        const QString name = package.firstChildElement(QStringLiteral("Name")).text();
        // The name comes from a downloaded file and becomes a folder name.
        if (!isSafePathComponent(name)) {
            MetaFileCheck check;
            check.unsafeName = name.isNull() ? QStringLiteral("") : name;
            check.outcome = MetaFileCheck::Unsafe;
            checks.append(check);
            break;
        }
        const QString folder = QDir(QStringLiteral("%1/%2/").arg(path(), name)).absolutePath();

        // Script files are the texts of every Script child of the package.
        if (!package.firstChildElement(QStringLiteral("Script")).isNull())
            collectChecks(package, QStringLiteral("Script"), QString(), folder, &checks);
        const struct { const char *container; const char *tag; const char *attribute; } lists[] = {
            { "Licenses", "License", "file" },
            { "UserInterfaces", "UserInterface", nullptr },
            { "Translations", "Translation", nullptr },
        };
        for (const auto &list : lists) {
            const QDomElement container = package.firstChildElement(QLatin1String(list.container));
            if (!container.isNull()) {
                collectChecks(container, QLatin1String(list.tag),
                              list.attribute ? QLatin1String(list.attribute) : QString(), folder, &checks);
            }
        }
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
