// The machine-readable listings of the command line (check-updates, list,
// search), printed on standard output.

#include <foundation/logmanager.h>

#include <foundation/consoleutils.h>

#include <components/component.h>
#include <components/componentalias.h>
#include <repositories/localpackagehub.h>
#include <repositories/update.h>

#include <QtCore/QXmlStreamWriter>

#include <algorithm>

namespace Ostra {

namespace {

// Both spellings are fixed and lower case, the same as TextValues::True and TextValues::False, so
// flags read alike whatever the locale.
QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A document with one root and empty entry elements, indented by four blanks.
class ListingWriter
{
public:
    // The root element is left open here, so whatever is written through writer() becomes its
    // child until finish() closes it.
    explicit ListingWriter(const QString &root)
        : m_writer(&m_text)
    {
        // Set before the first token, so that the indentation holds for the whole document.
        m_writer.setAutoFormatting(true);
        m_writer.setAutoFormattingIndent(4);
        m_writer.writeStartDocument();
        m_writer.writeStartElement(root);
    }

    // A reference to the one writer, for adding entries between construction and finish(). It must
    // not be used after the ListingWriter is gone.
    QXmlStreamWriter &writer() { return m_writer; }

    // Ends the document, so it is called once, after the last entry. Without entries the result is
    // still well-formed XML with just the root.
    QString finish()
    {
        m_writer.writeEndElement();
        m_writer.writeEndDocument();
        // Adds a line end only when the writer has not left one, so the shell prompt starts on its
        // own line and no blank line follows.
        if (!m_text.endsWith(u'\n'))
            m_text += u'\n';
        return m_text;
    }

private:
    // Must stay declared before m_writer: members are built in this order and destroyed in
    // reverse, and the writer holds a pointer to this string throughout.
    QString m_text;
    QXmlStreamWriter m_writer;
};

} // namespace

// Collects the whole listing in memory and prints it once. The pointers are used unchecked, so the
// list must not hold null.
void LogManager::printUpdates(const QList<Component *> &components)
{
    ListingWriter listing(QStringLiteral("updates"));
    QXmlStreamWriter &xml = listing.writer();
    for (const Component *component : components) {
        // The tag stays open for attributes until the next element or the end of the root is
        // written, so its attributes have to follow directly.
        xml.writeEmptyElement(QStringLiteral("update"));
        xml.writeAttribute(QStringLiteral("name"), component->value(QStringLiteral("DisplayName")));
        xml.writeAttribute(QStringLiteral("version"), component->value(QStringLiteral("Version")));
        // The size shown is the unpacked one, not that of the download.
        xml.writeAttribute(QStringLiteral("size"),
                           component->value(QStringLiteral("UncompressedSize")));
        // In this listing "id" carries the Name key and "name" the DisplayName, whereas the two
        // package listings put the package name in "name" and the title in "displayname".
        xml.writeAttribute(QStringLiteral("id"), component->value(QStringLiteral("Name")));
    }
    // Printing comes last, so an exception while collecting leaves no half document on the output.
    // A failed write throws Ostra::Error to the caller.
    writeToStandardOutput(listing.finish());
}

void LogManager::printLocalPackages(const QList<NyUpdater::LocalPackage> &packages)
{
    // Exactly level 2 selects the long form; levels 1 and 3 both give the three basic attributes.
    const bool detailed = verboseLevel() == 2;
    ListingWriter listing(QStringLiteral("localpackages"));
    QXmlStreamWriter &xml = listing.writer();
    for (const NyUpdater::LocalPackage &package : packages) {
        xml.writeEmptyElement(QStringLiteral("package"));
        xml.writeAttribute(QStringLiteral("name"), package.name);
        xml.writeAttribute(QStringLiteral("displayname"), package.title);
        xml.writeAttribute(QStringLiteral("version"), package.version);
        if (!detailed)
            continue;
        xml.writeAttribute(QStringLiteral("description"), package.description);
        xml.writeAttribute(QStringLiteral("sortingPriority"),
                           QString::number(package.sortingPriority));
        // The pair is split over two attributes: its text goes here and its flag into
        // moveChildren.
        xml.writeAttribute(QStringLiteral("treeName"), package.treeName.first);
        xml.writeAttribute(QStringLiteral("moveChildren"), boolText(package.treeName.second));
        // Joined with a bare comma, one of the separators commaRegExp() accepts: "a" and "b"
        // become "a,b". An empty list gives an empty attribute, not a missing one.
        xml.writeAttribute(QStringLiteral("dependencies"), package.dependencies.join(u','));
        xml.writeAttribute(QStringLiteral("autoDependencies"), package.autoDependOn.join(u','));
        xml.writeAttribute(QStringLiteral("virtual"), boolText(package.isVirtual));
        xml.writeAttribute(QStringLiteral("forcedInstallation"),
                           boolText(package.forcedInstallation));
        xml.writeAttribute(QStringLiteral("checkable"), boolText(package.checkable));
        // Spelled with a capital S here but "uncompressedsize" in printAvailablePackages. XML
        // names are case-sensitive, so a reader must look for each spelling.
        xml.writeAttribute(QStringLiteral("uncompressedSize"), QString::number(package.size));
        // Qt::TextDate starts with the day name, so these texts do not sort by date. An invalid
        // date gives an empty attribute.
        xml.writeAttribute(QStringLiteral("installDate"),
                           package.installDate.toString(Qt::TextDate));
        xml.writeAttribute(QStringLiteral("lastUpdateDate"),
                           package.lastUpdateDate.toString(Qt::TextDate));
    }
    writeToStandardOutput(listing.finish());
}

// Prints one entry per update and looks its name up in installed, which must therefore be keyed by
// package name.
void LogManager::printAvailablePackages(const QList<NyUpdater::Update *> &updates,
                                        const QMap<QString, NyUpdater::LocalPackage> &installed)
{
    const bool detailed = verboseLevel() == 2;
    ListingWriter listing(QStringLiteral("availablepackages"));
    QXmlStreamWriter &xml = listing.writer();

    // Attribute name and the key of the value it shows, in output order.
    static const QList<QPair<QLatin1String, QLatin1String>> details = {
        { QLatin1String("dependencies"), QLatin1String("Dependencies") },
        { QLatin1String("autoDependencies"), QLatin1String("AutoDependOn") },
        { QLatin1String("virtual"), QLatin1String("Virtual") },
        { QLatin1String("forcedInstallation"), QLatin1String("ForcedInstallation") },
        { QLatin1String("checkable"), QLatin1String("Checkable") },
        { QLatin1String("default"), QLatin1String("Default") },
        { QLatin1String("essential"), QLatin1String("Essential") },
        { QLatin1String("forcedUpdate"), QLatin1String("ForcedUpdate") },
        { QLatin1String("compressedsize"), QLatin1String("CompressedSize") },
        { QLatin1String("uncompressedsize"), QLatin1String("UncompressedSize") },
        { QLatin1String("releaseDate"), QLatin1String("ReleaseDate") },
        { QLatin1String("downloadableArchives"), QLatin1String("DownloadableArchives") },
        { QLatin1String("licenses"), QLatin1String("Licenses") },
        { QLatin1String("script"), QLatin1String("script") },
        { QLatin1String("sortingPriority"), QLatin1String("SortingPriority") },
        { QLatin1String("replaces"), QLatin1String("Replaces") },
        { QLatin1String("requiresAdminRights"), QLatin1String("RequiresAdminRights") },
    };

    for (const NyUpdater::Update *update : updates) {
        // Turns the stored value into text. One that has no string form gives an empty text, so
        // its attribute is written but empty.
        const auto text = [update](const QString &key) {
            return update->data(key).toString();
        };
        const QString name = text(QStringLiteral("Name"));
        xml.writeEmptyElement(QStringLiteral("package"));
        xml.writeAttribute(QStringLiteral("name"), name);
        xml.writeAttribute(QStringLiteral("displayname"), text(QStringLiteral("DisplayName")));
        xml.writeAttribute(QStringLiteral("version"), text(QStringLiteral("Version")));
        // The attribute is left out for a package that is not installed, so its absence, not an
        // empty value, tells a reader so.
        const auto installedPackage = installed.constFind(name);
        if (installedPackage != installed.constEnd())
            xml.writeAttribute(QStringLiteral("installedVersion"), installedPackage->version);
        if (!detailed)
            continue;
        xml.writeAttribute(QStringLiteral("description"), text(QStringLiteral("Description")));
        // TreeName is stored as a pair, which text() could not show. A value of another type
        // yields an empty name and false.
        const auto treeName =
            update->data(QStringLiteral("TreeName")).value<QPair<QString, bool>>();
        xml.writeAttribute(QStringLiteral("treeName"), treeName.first);
        xml.writeAttribute(QStringLiteral("moveChildren"), boolText(treeName.second));
        // These values appear as they are stored, flags included, without going through
        // boolText().
        for (const auto &[attribute, key] : details)
            xml.writeAttribute(attribute, text(key));
    }
    writeToStandardOutput(listing.finish());
}

// Prints plain text blocks rather than XML. Without aliases the output is a single line end.
void LogManager::printAliases(const QList<ComponentAlias *> &aliases)
{
    // Sorts a copy of the pointer list, so the caller's order stays as it is; the aliases
    // themselves are not copied.
    QList<ComponentAlias *> sorted = aliases;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ComponentAlias *lhs, const ComponentAlias *rhs) {
                         // Compares by character code, so "Zeta" comes before "alpha". Aliases of
                         // the same name keep their given order because the sort is stable.
                         return lhs->name() < rhs->name();
                     });

    const bool detailed = verboseLevel() == 2;
    QString text = QStringLiteral("\n");
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const ComponentAlias *alias = sorted.at(i);
        text += QLatin1String("Name: ") + alias->name() + u'\n';
        text += QLatin1String("Display name: ") + alias->displayName() + u'\n';
        text += QLatin1String("Description: ") + alias->description() + u'\n';
        text += QLatin1String("Version: ") + alias->version() + u'\n';
        if (detailed)
            text += QLatin1String("Virtual: ") + alias->value(QStringLiteral("Virtual")) + u'\n';
        text += QLatin1String("Components: ") + alias->value(QStringLiteral("RequiredComponents"))
            + u'\n';
        text += QLatin1String("Required aliases: ")
            + alias->value(QStringLiteral("RequiredAliases")) + u'\n';
        text += QLatin1String("Optional components: ")
            + alias->value(QStringLiteral("OptionalComponents")) + u'\n';
        text += QLatin1String("Optional aliases: ")
            + alias->value(QStringLiteral("OptionalAliases")) + u'\n';
        // The ruler stands only between blocks: of three aliases, those at 0 and 1 are followed by
        // one, while at 2 the test 3 < 3 fails.
        if (i + 1 < sorted.size())
            text += QString(40, u'=') + u'\n';
    }
    writeToStandardOutput(text);
}

} // namespace Ostra
