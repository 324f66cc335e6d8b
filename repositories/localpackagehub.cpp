/*
 * Keeps the list of installed packages in memory, sorted by name, and moves it between there and
 * an XML file. load() replaces the whole state from the file, the package methods change the map
 * and mark it as modified, and save() passes a modified list to saveAs(), which builds the
 * document and writes it. Texts set through the hub are cleaned before they are stored, so memory
 * and file agree. The state of the last load also steers saving: after a failed load, the old file
 * is moved aside before anything is written.
 */
#include <repositories/localpackagehub.h>

#include <foundation/atomicfilewrite.h>
#include <foundation/consoleutils.h>
#include <foundation/loggingcategories.h>
#include <foundation/xmldepth.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtXml/QDomDocument>

namespace NyUpdater {

// Load errors and save errors are kept apart: errorState and error describe the last load,
// saveError the last attempt to write. A failed save therefore does not make the hub invalid.
class LocalPackageHub::Private
{
    Q_DECLARE_TR_FUNCTIONS(LocalPackageHub)

public:
    QString error;
    // This start value makes a new hub valid before any file name is set, since isValid() accepts
    // a missing file.
    int errorState = LocalPackageHub::FileDoesNotExist;
    QString fileName;
    QString applicationName;
    QString applicationVersion;
    // Set by inserting, removing and clearing packages; save() does nothing while it is false.
    bool modified = false;
    QMap<QString, LocalPackage> packages;
    QString saveError;
    bool unreadableKept = false; // the file of a failed load was moved aside

    void setError(int state, const QString &text)
    {
        errorState = state;
        error = text;
    }
};

namespace {

// Used for the moveChildren attribute only. It is looser than the flags in readPackage(), which
// must read "true": a text of "1" is true here but false for an element such as Virtual.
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
    // Stays null until the first invalid character, so a text without one is returned as it is,
    // with no copying. For "ab", a 0x01 and "c", result becomes "ab" at index 2, gets U+FFFD in
    // the same pass and then "c".
    QString result;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = text.at(i).unicode();
        // A high surrogate counts only with a low one right after it. A lone half of either kind
        // falls in the gap from 0xD800 to 0xDFFF that the ranges below leave out, and is replaced.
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
        // The low half has been handled with its partner; visited by itself it would be taken for
        // a lone surrogate and replaced.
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
    // Splitting an empty text gives one empty string, which would otherwise count as a dependency
    // without a name.
    names.removeAll(QString());
    return names;
}

// Elements may come in any order, and unknown ones are ignored. A missing element leaves the
// default of LocalPackage, and of a repeated one the last wins. saveAs() relies on the defaults
// when it leaves out flags that are false, so changing a default changes the meaning of existing
// files.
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
            // A number that does not parse as a whole, such as "12abc", counts as 0 and does not
            // fail the load.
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
        } else if (tag == QLatin1String("Essential")) {
            package.essential = text.toLower() == QLatin1String("true");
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

// Appends at the end of parent, so that saveAs() can reach the new element through
// lastChildElement() to add an attribute.
void addText(QDomDocument &document, QDomElement &parent, const QString &tag, const QString &text)
{
    QDomElement element = document.createElement(tag);
    element.appendChild(document.createTextNode(text));
    parent.appendChild(element);
}

} // namespace

LocalPackageHub::LocalPackageHub()
    : d(new Private)
{
}

// save() still needs the private data, which the scoped pointer frees only after this body. The
// result is dropped here, so a caller who wants to know about a failure calls save() beforehand.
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

// Switching to another path discards the packages in memory, changed or not, because load() starts
// by clearing them; save them first if they matter. The same path again does not reload, and keeps
// unsaved changes.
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
    // The caller gets a copy by value, which later changes to the hub do not reach.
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
    // In the order of the names, as in packageNames(), so equal indexes in the two lists belong to
    // the same package while the hub is unchanged.
    return d->packages.values();
}

LocalPackage LocalPackageHub::packageInfo(const QString &name) const
{
    // An unknown name gives a default LocalPackage, recognizable by its empty name.
    return d->packages.value(name);
}

void LocalPackageHub::insertPackage(const QString &name, const QString &version, const QString &title,
                                    const QPair<QString, bool> &treeName, const QString &description,
                                    int sortingPriority, const QStringList &dependencies,
                                    const QStringList &autoDependencies, bool forcedInstallation,
                                    bool virtualComp, quint64 uncompressedSize,
                                    const QString &inheritVersionFrom, bool checkable,
                                    bool expandedByDefault, const QString &contentSha1, bool essential)
{
    // Kept as it will be written, so that a load gives the same records.
    auto it = d->packages.find(xmlText(name));
    // The title, dependencies, size and remaining details of a known package stay as first
    // recorded, and so does its install date.
    if (it != d->packages.end()) {
        it->version = xmlText(version);
        it->lastUpdateDate = QDate::currentDate();
        it->essential = essential;
    } else {
        // lastUpdateDate stays null for a new package; only a later insertion under the same name
        // sets it.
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
        package.essential = essential;
        package.installDate = QDate::currentDate();
        // The key is the cleaned name, the same text that load() will use as key when it reads the
        // file back.
        d->packages.insert(package.name, package);
    }
    d->modified = true;
}

bool LocalPackageHub::removePackage(const QString &name)
{
    // A name that is not in the list leaves the modified flag alone, so it causes no write.
    if (d->packages.remove(name) == 0)
        return false;
    d->modified = true;
    return true;
}

void LocalPackageHub::clearPackages()
{
    d->packages.clear();
    // Set even if the list was empty already; save() decides whether an empty list needs writing.
    d->modified = true;
}

// Any early return leaves an empty hub with the error set, never a mixture of old and new records.
// Only reaching the end sets NoError.
void LocalPackageHub::load()
{
    d->applicationName.clear();
    d->applicationVersion.clear();
    d->packages.clear();
    d->modified = false;
    d->unreadableKept = false;

    QFile file(d->fileName);
    // A missing file is an error state that still counts as valid, as it is the normal start of a
    // new installation.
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
    // The nesting is checked before a document tree is built from the file.
    const Ostra::XmlDepthError depth = Ostra::checkXmlDepth(&file);
    if (!depth.isEmpty()) {
        message = depth.message;
        line = int(depth.line);
        column = int(depth.column);
    }
    // When the depth check failed, setContent() is not called, so the message and position copied
    // above survive for the error text.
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
            // An element without content has no name and would end up in the map under an empty
            // key.
            if (!child.hasChildNodes())
                continue;
            const LocalPackage package = readPackage(child);
            // If two elements carry the same name, the later one replaces the earlier.
            d->packages.insert(package.name, package);
        }
    }
    d->setError(NoError, QString());
}

bool LocalPackageHub::save()
{
    if (!d->modified)
        return true;
    // An empty list does not create a file, but it does overwrite an existing one; otherwise
    // packages that were removed would come back with the next load.
    if (d->packages.isEmpty() && !QFile::exists(d->fileName))
        return true;
    if (!saveAs(d->fileName))
        return false;
    // Cleared only after a successful write, so that a failed save can be repeated, at the latest
    // by the destructor.
    d->modified = false;
    return true;
}

void LocalPackageHub::markSaved()
{
    d->modified = false;
}

// Leaves the modified flag alone, since the file written may not be the hub's own. The steps are
// ordered: build the document, move an unreadable old file aside, write, then set the permissions.
// A failure in the second or third step returns before anything later happens.
bool LocalPackageHub::saveAs(const QString &fileName)
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("Packages"));
    document.appendChild(root);
    addText(document, root, QStringLiteral("ApplicationName"), d->applicationName);
    addText(document, root, QStringLiteral("ApplicationVersion"), d->applicationVersion);

    const QString trueText = QStringLiteral("true");
    // The map is walked in the order of its keys, so the same packages are always written in the
    // same sequence.
    for (const LocalPackage &package : std::as_const(d->packages)) {
        QDomElement element = document.createElement(QStringLiteral("Package"));
        addText(document, element, QStringLiteral("Name"), package.name);
        addText(document, element, QStringLiteral("Title"), package.title);
        addText(document, element, QStringLiteral("Description"), package.description);
        addText(document, element, QStringLiteral("SortingPriority"), QString::number(package.sortingPriority));
        addText(document, element, QStringLiteral("TreeName"), package.treeName.first);
        // This must directly follow the addText() for TreeName, as it changes whichever element
        // was added last. The same holds for the inheritVersionFrom attribute after Version.
        element.lastChildElement().setAttribute(QStringLiteral("moveChildren"),
                                                package.treeName.second ? trueText : QStringLiteral("false"));
        addText(document, element, QStringLiteral("Version"), package.version);
        if (!package.inheritVersionFrom.isEmpty())
            element.lastChildElement().setAttribute(QStringLiteral("inheritVersionFrom"), package.inheritVersionFrom);
        // A null date becomes an empty text, which readPackage() turns back into a null date.
        addText(document, element, QStringLiteral("LastUpdateDate"), package.lastUpdateDate.toString(Qt::ISODate));
        addText(document, element, QStringLiteral("InstallDate"), package.installDate.toString(Qt::ISODate));
        addText(document, element, QStringLiteral("Size"), QString::number(package.size));
        if (!package.dependencies.isEmpty())
            addText(document, element, QStringLiteral("Dependencies"), package.dependencies.join(QLatin1Char(',')));
        if (!package.autoDependOn.isEmpty())
            addText(document, element, QStringLiteral("AutoDependOn"), package.autoDependOn.join(QLatin1Char(',')));
        // From here on, flags and texts are written only when set; readPackage() gives a missing
        // element the same value.
        if (package.forcedInstallation)
            addText(document, element, QStringLiteral("ForcedInstallation"), trueText);
        if (package.isVirtual)
            addText(document, element, QStringLiteral("Virtual"), trueText);
        if (package.checkable)
            addText(document, element, QStringLiteral("Checkable"), trueText);
        if (package.expandedByDefault)
            addText(document, element, QStringLiteral("ExpandedByDefault"), trueText);
        if (!package.contentSha1.isEmpty())
            addText(document, element, QStringLiteral("ContentSha1"), package.contentSha1);
        if (package.essential)
            addText(document, element, QStringLiteral("Essential"), trueText);
        root.appendChild(element);
    }

    // Records the reason for saveErrorString() and returns false, so each failing step can leave
    // with a single return.
    const auto fail = [&](const QString &reason) {
        d->saveError = Private::tr("Cannot write %1: %2").arg(fileName, reason);
        return false;
    };
    // A file that could not be read still holds every earlier record: it
    // moves aside instead of being replaced by the records of this run.
    if (!isValid() && !d->unreadableKept && QFileInfo::exists(d->fileName)) {
        QString kept = d->fileName + QLatin1String(".unreadable");
        // Finds a free name: for a list.xml it tries list.xml.unreadable, then
        // list.xml.unreadable.1, and so on. The link test is needed because exists() follows links
        // and reports a dangling one as missing.
        for (int n = 1; QFileInfo::exists(kept) || QFileInfo(kept).isSymLink(); ++n)
            kept = d->fileName + QLatin1String(".unreadable.") + QString::number(n);
        QFile old(d->fileName);
        // If the old file cannot be kept, nothing is written and it stays where it is.
        if (!old.rename(kept))
            return fail(Private::tr("Cannot keep the unreadable file as %1: %2").arg(kept, old.errorString()));
        d->unreadableKept = true;
        // Added to the load error, so that errorString() also tells where the old records went.
        d->error += QLatin1Char(' ') + Private::tr("The unreadable file is kept as %1.").arg(kept);
        qCWarning(Ostra::lcInstallerInstallLog).noquote()
            << Private::tr("The unreadable list of installed packages %1 is kept as %2.").arg(d->fileName, kept);
    }
    // Written beside the old file, synced and renamed over it, so a failed
    // or killed write never leaves a truncated list of installed packages;
    // while elevated, all of it happens in the server.
    Ostra::FileWriteError error;
    if (!Ostra::writeFileAtomically(fileName, document.toByteArray(4), &error))
        return fail(error.cause);
    // Everyone may read the list, but only its owner may write it. The result is not checked, so a
    // failure here does not fail the save.
    QFile::setPermissions(fileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                        | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    d->saveError.clear();
    return true;
}

// Meaningful right after save() or saveAs() returned false. A successful write empties it, but a
// save() that finds nothing to write leaves an earlier text in place.
QString LocalPackageHub::saveErrorString() const
{
    return d->saveError;
}

} // namespace NyUpdater
