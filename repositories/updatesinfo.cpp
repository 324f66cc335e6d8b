/*
 * Turns one Updates.xml into package records in a single forward pass of a QXmlStreamReader.
 * parseFile() walks the children of the root and hands each PackageUpdate to parsePackageUpdate(),
 * which passes licenses and operations on to helpers. They share the one reader, and each stops on
 * the end tag of its element so that its caller can go on from there. An XML error stays in the
 * reader and ends the loops through atEnd(); readerFailed() then makes the index invalid.
 * UpdatesInfo wraps the shared data for callers.
 */
#include <repositories/updatesinfo.h>
#include <repositories/updatesinfo_p.h>

#include <foundation/xmldepth.h>

#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QPair>
#include <QtCore/QStringList>
#include <QtCore/QXmlStreamReader>

namespace NyUpdater {

void UpdatesInfoData::setInvalidContentError(const QString &detail)
{
    error = UpdatesInfo::InvalidContentError;
    errorMessage = tr("Updates.xml contains invalid content: %1").arg(detail);
}

// A damaged or cut-off file is an invalid index, never a shorter valid one:
// the packages after the damage would silently vanish otherwise.
bool UpdatesInfoData::readerFailed(const QXmlStreamReader &reader)
{
    if (!reader.hasError())
        return false;
    setInvalidContentError(tr("%1 at line %2, column %3.")
                               .arg(reader.errorString())
                               .arg(reader.lineNumber())
                               .arg(reader.columnNumber()));
    return true;
}

// NoError is set only at the very end, and each early return leaves an error behind. Packages read
// before a failure stay in the list, so callers must check isValid() before using them.
void UpdatesInfoData::parseFile()
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = UpdatesInfo::CouldNotReadUpdateInfoFileError;
        errorMessage = tr("Cannot read \"%1\"").arg(fileName);
        return;
    }

    const Ostra::XmlDepthError depth = Ostra::checkXmlDepth(&file);
    if (!depth.isEmpty()) {
        setInvalidContentError(depth.toString());
        return;
    }
    QXmlStreamReader reader(&file);
    if (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("Updates")) {
            setInvalidContentError(tr("Root element %1 unexpected, should be \"Updates\".")
                                       .arg(reader.name().toString()));
            return;
        }
        while (reader.readNextStartElement()) {
            const QStringView name = reader.name();
            if (name == QLatin1String("ApplicationName")) {
                applicationName = reader.readElementText();
            } else if (name == QLatin1String("ApplicationVersion")) {
                applicationVersion = reader.readElementText();
            } else if (name == QLatin1String("PackageUpdate")) {
                if (!parsePackageUpdate(reader))
                    return;
            } else {
                // Other elements must be consumed whole; otherwise the next readNextStartElement()
                // would go down into their children.
                reader.skipCurrentElement();
            }
        }
        // Anything after the root element must still be well-formed.
        while (!reader.atEnd() && !reader.hasError())
            reader.readNext();
    }
    // Comes before the header checks, so that damage is not reported as a missing element. A file
    // without a root element also ends here, with a reader error.
    if (readerFailed(reader))
        return;

    if (applicationName.isEmpty()) {
        setInvalidContentError(tr("ApplicationName element is missing."));
    } else if (applicationVersion.isEmpty()) {
        setInvalidContentError(tr("ApplicationVersion element is missing."));
    } else {
        errorMessage.clear();
        error = UpdatesInfo::NoError;
    }
}

// Collects one package in values and appends it only when complete. A false return makes
// parseFile() give up the index, so one bad package makes the others unusable too.
bool UpdatesInfoData::parsePackageUpdate(QXmlStreamReader &reader)
{
    QHash<QString, QVariant> values;
    QHash<QString, QVariant> scripts;

    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isEndElement() && reader.name() == QLatin1String("PackageUpdate"))
            break;
        if (!reader.isStartElement())
            continue;

        // Name and attributes are taken first, because readElementText() moves the reader on to
        // the end tag.
        const QString name = reader.name().toString();
        const QXmlStreamAttributes attributes = reader.attributes();
        if (name == QLatin1String("Script")) {
            bool postLoad = scriptsPostLoadByDefault;
            // A postLoad attribute beats the default of the source. Only "true", in any letter
            // case, counts as set, so "1" selects installScript. A second script for the same
            // phase replaces the first.
            if (attributes.hasAttribute(QLatin1String("postLoad")))
                postLoad = attributes.value(QLatin1String("postLoad")).toString().toLower() == QLatin1String("true");
            scripts.insert(postLoad ? QStringLiteral("postLoadScript") : QStringLiteral("installScript"),
                           reader.readElementText());
        } else if (name == QLatin1String("Version")) {
            values.insert(QStringLiteral("inheritVersionFrom"),
                          attributes.value(QLatin1String("inheritVersionFrom")).toString());
            values.insert(name, reader.readElementText());
        } else if (name == QLatin1String("Licenses")) {
            parseLicenses(reader, values);
        } else if (name == QLatin1String("TreeName")) {
            const bool moveChildren =
                attributes.value(QLatin1String("moveChildren")).toString().toLower() == QLatin1String("true");
            values.insert(name, QVariant::fromValue(qMakePair(reader.readElementText(), moveChildren)));
        } else if (name == QLatin1String("UpdateFile")) {
            // Only the attributes are kept; a missing size is stored as an empty string.
            values.insert(QStringLiteral("CompressedSize"),
                          attributes.value(QLatin1String("CompressedSize")).toString());
            values.insert(QStringLiteral("UncompressedSize"),
                          attributes.value(QLatin1String("UncompressedSize")).toString());
        } else if (name == QLatin1String("Operations")) {
            parseOperations(reader, values);
        } else if (name == QLatin1String("DisplayName") || name == QLatin1String("Description")) {
            const QString language = attributes.value(QLatin1String("xml:lang")).toString().toLower();
            const QString text = reader.readElementText();
            // Text without a language is a fallback that never replaces stored text, while text
            // matching the current locale does. Under de_DE, "Tool" without a language gives way
            // to "Werkzeug" marked de, in either order; text marked fr is dropped.
            if (language.isEmpty()) {
                if (!values.contains(name))
                    values.insert(name, text);
            } else if (QLocale().name().startsWith(language, Qt::CaseInsensitive)) {
                values.insert(name, text);
            }
        } else {
            // By default readElementText() raises an error on child elements, so an element with
            // children that has no branch above makes the index invalid.
            values.insert(name, reader.readElementText());
        }
    }
    if (readerFailed(reader))
        return false;

    if (!scripts.isEmpty())
        values.insert(QStringLiteral("Script"), scripts);

    // The three checks ask only for presence: an empty Name element passes.
    if (!values.contains(QLatin1String("Name"))) {
        setInvalidContentError(tr("PackageUpdate element without Name"));
        return false;
    }
    if (!values.contains(QLatin1String("Version"))) {
        setInvalidContentError(tr("PackageUpdate element without Version"));
        return false;
    }
    if (!values.contains(QLatin1String("ReleaseDate"))) {
        setInvalidContentError(tr("PackageUpdate element without ReleaseDate"));
        return false;
    }
    packageUpdates.append(PackageUpdateInfo { values });
    return true;
}

void UpdatesInfoData::parseLicenses(QXmlStreamReader &reader, QHash<QString, QVariant> &values)
{
    QHash<QString, QVariant> licenses;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isEndElement() && reader.name() == QLatin1String("Licenses"))
            break;
        if (!reader.isStartElement() || reader.name() != QLatin1String("License"))
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        QVariantMap license;
        license.insert(QStringLiteral("file"), attributes.value(QLatin1String("file")).toString());
        license.insert(QStringLiteral("priority"),
                       attributes.hasAttribute(QLatin1String("priority"))
                           ? attributes.value(QLatin1String("priority")).toString()
                           : QStringLiteral("0"));
        // Keyed by name, so a repeated name keeps only the last license.
        licenses.insert(attributes.value(QLatin1String("name")).toString(), license);
    }
    if (!licenses.isEmpty())
        values.insert(QStringLiteral("Licenses"), licenses);
}

// Builds a list, not a hash, so that operations keep their document order and a name may occur
// more than once. An Operation named Copy with the arguments a and b becomes the pair of "Copy"
// and the list a, b.
void UpdatesInfoData::parseOperations(QXmlStreamReader &reader, QHash<QString, QVariant> &values)
{
    QList<QPair<QString, QStringList>> operations;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isEndElement() && reader.name() == QLatin1String("Operations"))
            break;
        if (!reader.isStartElement() || reader.name() != QLatin1String("Operation"))
            continue;
        const QString operationName = reader.attributes().value(QLatin1String("name")).toString();
        QStringList arguments;
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.isEndElement() && reader.name() == QLatin1String("Operation"))
                break;
            if (reader.isStartElement() && reader.name() == QLatin1String("Argument"))
                arguments.append(reader.readElementText());
        }
        operations.append(qMakePair(operationName, arguments));
    }
    // Stored even when empty, unlike the licenses. Readers must ask the QVariant for this same
    // list type to get the operations back.
    values.insert(QStringLiteral("Operations"), QVariant::fromValue(operations));
}

UpdatesInfo::UpdatesInfo(bool scriptsPostLoadByDefault)
    : d(new UpdatesInfoData(scriptsPostLoadByDefault))
{
}

// Defaulted here and not in the header, because QSharedDataPointer needs the complete
// UpdatesInfoData to copy or delete it, and the header only declares that class.
UpdatesInfo::UpdatesInfo(const UpdatesInfo &other) = default;
UpdatesInfo &UpdatesInfo::operator=(const UpdatesInfo &other) = default;
UpdatesInfo::~UpdatesInfo() = default;

bool UpdatesInfo::isValid() const
{
    return d->error == NoError;
}

int UpdatesInfo::error() const
{
    return d->error;
}

QString UpdatesInfo::errorString() const
{
    return d->errorMessage;
}

QString UpdatesInfo::fileName() const
{
    return d->fileName;
}

void UpdatesInfo::setFileName(const QString &updateXmlFile)
{
    if (d->fileName == updateXmlFile)
        return;
    d->applicationName.clear();
    d->applicationVersion.clear();
    d->packageUpdates.clear();
    d->fileName = updateXmlFile;
}

void UpdatesInfo::parse()
{
    // Access through the non-const d detaches first, so other copies of this object keep their old
    // content.
    d->parseFile();
}

QString UpdatesInfo::applicationName() const
{
    return d->applicationName;
}

QString UpdatesInfo::applicationVersion() const
{
    return d->applicationVersion;
}

int UpdatesInfo::packageUpdateCount() const
{
    return int(d->packageUpdates.count());
}

PackageUpdateInfo UpdatesInfo::packageUpdate(int index) const
{
    // An index out of range gives a default record, since at() must not be called with one.
    if (index < 0 || index >= d->packageUpdates.count())
        return PackageUpdateInfo();
    return d->packageUpdates.at(index);
}

QList<PackageUpdateInfo> UpdatesInfo::packageUpdates() const
{
    return d->packageUpdates;
}

} // namespace NyUpdater
