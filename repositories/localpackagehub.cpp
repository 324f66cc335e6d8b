#include <repositories/localpackagehub.h>

#include <foundation/consoleutils.h>
#include <foundation/loggingcategories.h>
#include <foundation/xmldepth.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QSaveFile>
#include <QtCore/QXmlStreamWriter>
#include <QtXml/QDomDocument>

namespace NyUpdater {

class LocalPackageHub::Private
{
    Q_DECLARE_TR_FUNCTIONS(LocalPackageHub)

public:
    QString error;
    int errorState = LocalPackageHub::FileDoesNotExist;
    QString fileName;
    QString applicationName;
    QString applicationVersion;
    bool modified = false;
    QMap<QString, LocalPackage> packages;
    // The written form of each package, kept until it changes: a run saves
    // the file after every component, and building every record again each
    // time made saving quadratic in the number of components.
    QHash<QString, QByteArray> writtenPackages;
    QString saveError;
    bool unreadableKept = false; // the file of a failed load was moved aside

    void setError(int state, const QString &text)
    {
        errorState = state;
        error = text;
    }
};

namespace {

bool textToBool(const QString &text)
{
    // The conversion of a text to a boolean: only empty, "0" and "false" are false.
    const QString lower = text.toLower();
    return !(lower.isEmpty() || lower == QLatin1String("0") || lower == QLatin1String("false"));
}

// XML 1.0 has no form, not even a character reference, for control
// characters other than tab and line ends, for U+FFFE and U+FFFF, and for a
// surrogate without its partner. Such a character (a script may put one into
// a value) becomes U+FFFD, so that what is written reads back as it is kept.
QString xmlText(const QString &text)
{
    QString result;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = text.at(i).unicode();
        const bool pair = QChar::isHighSurrogate(u) && i + 1 < size && text.at(i + 1).isLowSurrogate();
        const bool valid = pair || u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u < 0xD800)
            || (u >= 0xE000 && u <= 0xFFFD);
        if (result.isNull() && !valid)
            result = text.left(i);
        if (!result.isNull()) {
            if (!valid)
                result.append(QChar(QChar::ReplacementCharacter));
            else
                result.append(text.mid(i, pair ? 2 : 1));
        }
        if (pair)
            ++i;
    }
    return result.isNull() ? text : result;
}

QStringList xmlTexts(const QStringList &texts)
{
    QStringList result;
    result.reserve(texts.size());
    for (const QString &text : texts)
        result.append(xmlText(text));
    return result;
}

QStringList splitNames(const QString &text)
{
    QStringList names = text.split(Ostra::commaRegExp());
    names.removeAll(QString());
    return names;
}

LocalPackage readPackage(const QDomElement &element)
{
    LocalPackage package;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString tag = child.tagName();
        const QString text = child.text();
        if (tag == QLatin1String("Name")) {
            package.name = text;
        } else if (tag == QLatin1String("Title")) {
            package.title = text;
        } else if (tag == QLatin1String("Description")) {
            package.description = text;
        } else if (tag == QLatin1String("ContentSha1")) {
            package.contentSha1 = text;
        } else if (tag == QLatin1String("SortingPriority")) {
            bool ok = false;
            const int value = text.toInt(&ok);
            package.sortingPriority = ok ? value : 0;
        } else if (tag == QLatin1String("TreeName")) {
            package.treeName = qMakePair(text, textToBool(child.attribute(QStringLiteral("moveChildren"))));
        } else if (tag == QLatin1String("Version")) {
            package.version = text;
            package.inheritVersionFrom = child.attribute(QStringLiteral("inheritVersionFrom"));
        } else if (tag == QLatin1String("Virtual")) {
            package.isVirtual = text.toLower() == QLatin1String("true");
        } else if (tag == QLatin1String("ForcedInstallation")) {
            package.forcedInstallation = text.toLower() == QLatin1String("true");
        } else if (tag == QLatin1String("Checkable")) {
            package.checkable = text.toLower() == QLatin1String("true");
        } else if (tag == QLatin1String("ExpandedByDefault")) {
            package.expandedByDefault = text.toLower() == QLatin1String("true");
        } else if (tag == QLatin1String("Size")) {
            bool ok = false;
            const quint64 value = text.toULongLong(&ok);
            package.size = ok ? value : 0;
        } else if (tag == QLatin1String("Dependencies")) {
            package.dependencies = splitNames(text);
        } else if (tag == QLatin1String("AutoDependOn")) {
            package.autoDependOn = splitNames(text);
        } else if (tag == QLatin1String("LastUpdateDate")) {
            package.lastUpdateDate = QDate::fromString(text, Qt::ISODate);
        } else if (tag == QLatin1String("InstallDate")) {
            package.installDate = QDate::fromString(text, Qt::ISODate);
        }
    }
    return package;
}

// Text content with each carriage return as a character reference: a raw
// one would read back as a line feed.
void writeCharacters(QXmlStreamWriter &writer, const QString &text)
{
    qsizetype from = 0;
    for (qsizetype cr = text.indexOf(QLatin1Char('\r')); cr >= 0; cr = text.indexOf(QLatin1Char('\r'), from)) {
        writer.writeCharacters(text.mid(from, cr - from));
        writer.writeEntityReference(QStringLiteral("#xd"));
        from = cr + 1;
    }
    writer.writeCharacters(text.mid(from));
}

void writeText(QXmlStreamWriter &writer, const QString &tag, const QString &text)
{
    writer.writeStartElement(tag);
    writeCharacters(writer, text);
    writer.writeEndElement();
}

// One package's record as it stands in the file: a line break, then the
// element indented one level below the root.
QByteArray packageRecord(const LocalPackage &package)
{
    QByteArray data;
    QXmlStreamWriter writer(&data);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartElement(QStringLiteral("Packages"));
    const qsizetype start = data.size() + 1; // after the ">" that ends the root's start tag
    const QString trueText = QStringLiteral("true");
    const auto text = [&writer](const QString &tag, const QString &value) { writeText(writer, tag, value); };

    writer.writeStartElement(QStringLiteral("Package"));
    text(QStringLiteral("Name"), package.name);
    text(QStringLiteral("Title"), package.title);
    text(QStringLiteral("Description"), package.description);
    text(QStringLiteral("SortingPriority"), QString::number(package.sortingPriority));
    // The two elements with attributes: the attribute comes with the start tag.
    writer.writeStartElement(QStringLiteral("TreeName"));
    writer.writeAttribute(QStringLiteral("moveChildren"), package.treeName.second ? trueText : QStringLiteral("false"));
    writeCharacters(writer, package.treeName.first);
    writer.writeEndElement();
    writer.writeStartElement(QStringLiteral("Version"));
    if (!package.inheritVersionFrom.isEmpty())
        writer.writeAttribute(QStringLiteral("inheritVersionFrom"), package.inheritVersionFrom);
    writeCharacters(writer, package.version);
    writer.writeEndElement();
    text(QStringLiteral("LastUpdateDate"), package.lastUpdateDate.toString(Qt::ISODate));
    text(QStringLiteral("InstallDate"), package.installDate.toString(Qt::ISODate));
    text(QStringLiteral("Size"), QString::number(package.size));
    if (!package.dependencies.isEmpty())
        text(QStringLiteral("Dependencies"), package.dependencies.join(QLatin1Char(',')));
    if (!package.autoDependOn.isEmpty())
        text(QStringLiteral("AutoDependOn"), package.autoDependOn.join(QLatin1Char(',')));
    if (package.forcedInstallation)
        text(QStringLiteral("ForcedInstallation"), trueText);
    if (package.isVirtual)
        text(QStringLiteral("Virtual"), trueText);
    if (package.checkable)
        text(QStringLiteral("Checkable"), trueText);
    if (package.expandedByDefault)
        text(QStringLiteral("ExpandedByDefault"), trueText);
    if (!package.contentSha1.isEmpty())
        text(QStringLiteral("ContentSha1"), package.contentSha1);
    writer.writeEndElement();
    return data.mid(start);
}

} // namespace

LocalPackageHub::LocalPackageHub()
    : d(new Private)
{
}

LocalPackageHub::~LocalPackageHub()
{
    save();
}

bool LocalPackageHub::isValid() const
{
    return d->errorState == NoError || d->errorState == FileDoesNotExist;
}

QString LocalPackageHub::errorString() const
{
    return d->error;
}

int LocalPackageHub::error() const
{
    return d->errorState;
}

QString LocalPackageHub::fileName() const
{
    return d->fileName;
}

void LocalPackageHub::setFileName(const QString &fileName)
{
    if (d->fileName == fileName)
        return;
    d->fileName = fileName;
    load();
}

QString LocalPackageHub::applicationName() const
{
    return d->applicationName;
}

void LocalPackageHub::setApplicationName(const QString &name)
{
    d->applicationName = xmlText(name);
}

QString LocalPackageHub::applicationVersion() const
{
    return d->applicationVersion;
}

void LocalPackageHub::setApplicationVersion(const QString &version)
{
    d->applicationVersion = xmlText(version);
}

QMap<QString, LocalPackage> LocalPackageHub::packageMap() const
{
    return d->packages;
}

int LocalPackageHub::packageCount() const
{
    return int(d->packages.count());
}

QStringList LocalPackageHub::packageNames() const
{
    return d->packages.keys();
}

QList<LocalPackage> LocalPackageHub::packageList() const
{
    return d->packages.values();
}

LocalPackage LocalPackageHub::packageInfo(const QString &name) const
{
    return d->packages.value(name);
}

void LocalPackageHub::insertPackage(const QString &name, const QString &version, const QString &title,
                                    const QPair<QString, bool> &treeName, const QString &description,
                                    int sortingPriority, const QStringList &dependencies,
                                    const QStringList &autoDependencies, bool forcedInstallation,
                                    bool virtualComp, quint64 uncompressedSize,
                                    const QString &inheritVersionFrom, bool checkable,
                                    bool expandedByDefault, const QString &contentSha1)
{
    // Kept as it will be written, so that a load gives the same records.
    d->writtenPackages.remove(xmlText(name));
    auto it = d->packages.find(xmlText(name));
    if (it != d->packages.end()) {
        it->version = xmlText(version);
        it->lastUpdateDate = QDate::currentDate();
    } else {
        LocalPackage package;
        package.name = xmlText(name);
        package.version = xmlText(version);
        package.title = xmlText(title);
        package.treeName = qMakePair(xmlText(treeName.first), treeName.second);
        package.description = xmlText(description);
        package.sortingPriority = sortingPriority;
        package.dependencies = xmlTexts(dependencies);
        package.autoDependOn = xmlTexts(autoDependencies);
        package.forcedInstallation = forcedInstallation;
        package.isVirtual = virtualComp;
        package.size = uncompressedSize;
        package.inheritVersionFrom = xmlText(inheritVersionFrom);
        package.checkable = checkable;
        package.expandedByDefault = expandedByDefault;
        package.contentSha1 = xmlText(contentSha1);
        package.installDate = QDate::currentDate();
        d->packages.insert(package.name, package);
    }
    d->modified = true;
}

bool LocalPackageHub::removePackage(const QString &name)
{
    d->writtenPackages.remove(name);
    if (d->packages.remove(name) == 0)
        return false;
    d->modified = true;
    return true;
}

void LocalPackageHub::clearPackages()
{
    d->packages.clear();
    d->writtenPackages.clear();
    d->modified = true;
}

void LocalPackageHub::load()
{
    d->applicationName.clear();
    d->applicationVersion.clear();
    d->packages.clear();
    d->writtenPackages.clear();
    d->modified = false;
    d->unreadableKept = false;

    QFile file(d->fileName);
    if (!file.exists()) {
        d->setError(FileDoesNotExist, Private::tr("The file %1 does not exist.").arg(d->fileName));
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        d->setError(CannotOpenFile, Private::tr("Cannot open %1.").arg(d->fileName));
        return;
    }

    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    const Ostra::XmlDepthError depth = Ostra::checkXmlDepth(&file);
    if (!depth.isEmpty()) {
        message = depth.message;
        line = int(depth.line);
        column = int(depth.column);
    }
    if (!depth.isEmpty() || !document.setContent(&file, &message, &line, &column)) {
        d->setError(ParseError, Private::tr("Parse error in %1 at %2, %3: %4")
                                    .arg(d->fileName, QString::number(line), QString::number(column), message));
        return;
    }

    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("Packages")) {
        d->setError(InvalidContent,
                    Private::tr("%1 contains invalid content: %2")
                        .arg(d->fileName,
                             Private::tr("Root element %1 unexpected, should be 'Packages'.").arg(root.tagName())));
        return;
    }

    for (QDomElement child = root.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString tag = child.tagName();
        if (tag == QLatin1String("ApplicationName")) {
            d->applicationName = child.text();
        } else if (tag == QLatin1String("ApplicationVersion")) {
            d->applicationVersion = child.text();
        } else if (tag == QLatin1String("Package")) {
            if (!child.hasChildNodes())
                continue;
            const LocalPackage package = readPackage(child);
            d->packages.insert(package.name, package);
        }
    }
    d->setError(NoError, QString());
}

bool LocalPackageHub::save()
{
    if (!d->modified)
        return true;
    if (d->packages.isEmpty() && !QFile::exists(d->fileName))
        return true;

    // The head, then each package's kept record, then the end: the form
    // QXmlStreamWriter gives the whole document with an indent of 4.
    QByteArray data;
    {
        QXmlStreamWriter writer(&data);
        writer.setAutoFormatting(true);
        writer.setAutoFormattingIndent(4);
        writer.writeStartElement(QStringLiteral("Packages"));
        writeText(writer, QStringLiteral("ApplicationName"), d->applicationName);
        writeText(writer, QStringLiteral("ApplicationVersion"), d->applicationVersion);
    }
    for (const LocalPackage &package : std::as_const(d->packages)) {
        auto it = d->writtenPackages.find(package.name);
        if (it == d->writtenPackages.end())
            it = d->writtenPackages.insert(package.name, packageRecord(package));
        data += *it;
    }
    data += "\n</Packages>\n";

    // Written beside the old file and renamed over it, so a failed write
    // never leaves a truncated list of installed packages.
    QSaveFile file(d->fileName);
    const auto fail = [&](const QString &reason) {
        d->saveError = Private::tr("Cannot write %1: %2").arg(d->fileName, reason);
        return false;
    };
    // A file that could not be read still holds every earlier record: it
    // moves aside instead of being replaced by the records of this run.
    if (!isValid() && !d->unreadableKept && QFileInfo::exists(d->fileName)) {
        QString kept = d->fileName + QLatin1String(".unreadable");
        for (int n = 1; QFileInfo::exists(kept) || QFileInfo(kept).isSymLink(); ++n)
            kept = d->fileName + QLatin1String(".unreadable.") + QString::number(n);
        QFile old(d->fileName);
        if (!old.rename(kept))
            return fail(Private::tr("Cannot keep the unreadable file as %1: %2").arg(kept, old.errorString()));
        d->unreadableKept = true;
        d->error += QLatin1Char(' ') + Private::tr("The unreadable file is kept as %1.").arg(kept);
        qCWarning(Ostra::lcInstallerInstallLog).noquote()
            << Private::tr("The unreadable list of installed packages %1 is kept as %2.").arg(d->fileName, kept);
    }
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    if (file.write(data) != data.size())
        return fail(file.errorString());
    if (!file.commit())
        return fail(file.errorString());
    QFile::setPermissions(d->fileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                           | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    d->saveError.clear();
    d->modified = false;
    return true;
}

QString LocalPackageHub::saveErrorString() const
{
    return d->saveError;
}

} // namespace NyUpdater
