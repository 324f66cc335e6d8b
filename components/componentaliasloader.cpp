/*
 * Turns alias definition files into ComponentAlias objects in two passes. The first pass reads the
 * sources into property maps filed by alias name, with the originating AliasSource stored in the
 * map beside the file's own values. The second pass compares definitions that share a name and
 * creates aliases from those not rejected. It has to wait for the first, because a competing
 * definition may come from a source read later, and the set of sources has no fixed order.
 * Reloading, changing the sources or destroying the loader deletes the aliases, so pointers taken
 * from aliases() end there.
 */
#include <components/componentaliasloader.h>

#include <foundation/loggingcategories.h>
#include <repositories/versioncompare.h>

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtXml/QDomDocument>

namespace Ostra {

namespace {
// Not one of aliasKeys(), so an element or member called "source" in a file is reported as
// unexpected and cannot overwrite the stored AliasSource.
const QString SourceKey = QStringLiteral("source");

// The names accepted from both formats, matched with case; other names are logged and dropped.
const QStringList &aliasKeys()
{
    static const QStringList keys = {
        QStringLiteral("Name"), QStringLiteral("DisplayName"), QStringLiteral("Description"),
        QStringLiteral("Version"), QStringLiteral("Virtual"), QStringLiteral("RequiredComponents"),
        QStringLiteral("RequiredAliases"), QStringLiteral("OptionalComponents"),
        QStringLiteral("OptionalAliases"), QStringLiteral("ReleaseDate")
    };
    return keys;
}

bool isListKey(const QString &key)
{
    return key == QLatin1String("RequiredComponents") || key == QLatin1String("RequiredAliases")
        || key == QLatin1String("OptionalComponents") || key == QLatin1String("OptionalAliases");
}

bool openForReading(QFile &file)
{
    if (file.open(QIODevice::ReadOnly))
        return true;
    qCWarning(lcInstallerInstallLog) << "Cannot open alias definition for reading:" << file.errorString();
    return false;
}

void warnUnexpected(const QString &name)
{
    qCWarning(lcInstallerInstallLog) << "Unexpected element name:" << name;
}

QString nameOf(const QVariantMap &definition)
{
    return definition.value(QStringLiteral("Name")).toString();
}

QString versionOf(const QVariantMap &definition)
{
    return definition.value(QStringLiteral("Version")).toString();
}

// Gives a default AliasSource, with format Unknown and priority -1, when the map holds none.
AliasSource sourceOf(const QVariantMap &definition)
{
    return definition.value(SourceKey).value<AliasSource>();
}
} // namespace

ComponentAliasLoader::ComponentAliasLoader(PackageManagerCore *core)
    : m_core(core)
{
}

ComponentAliasLoader::~ComponentAliasLoader()
{
    clear();
}

void ComponentAliasLoader::setAliasSources(const QSet<AliasSource> &sources)
{
    clear();
    m_sources = sources;
}

QList<ComponentAlias *> ComponentAliasLoader::aliases() const
{
    return m_aliases.values();
}

void ComponentAliasLoader::clear()
{
    // The table is emptied before the objects are deleted, so it does not hold dangling pointers
    // in the meantime.
    qDeleteAll(std::exchange(m_aliases, {}));
    m_definitions.clear();
}

bool ComponentAliasLoader::loadAliases()
{
    // Without this a second load would add the same definitions again, as the multi-hash keeps
    // duplicates. It also means that a call without sources returns false with the former aliases
    // gone.
    clear();
    if (m_sources.isEmpty())
        return false;

    for (const AliasSource &source : std::as_const(m_sources)) {
        switch (source.format) {
        case AliasSource::Unknown:
            qCWarning(lcInstallerInstallLog) << "Unknown alias source format for file:" << source.fileName;
            break;
        case AliasSource::Xml:
            loadXmlAliases(source);
            break;
        case AliasSource::Json:
            loadJsonAliases(source);
            break;
        }
    }

    const QList<QString> names = m_definitions.uniqueKeys();
    for (const QString &name : names) {
        const QList<QVariantMap> definitions = m_definitions.values(name);
        for (const QVariantMap &definition : definitions) {
            // Both 0 and 2 lead to creation; createAlias() does the replacing itself.
            if (compareWithExisting(definition) != 1)
                createAlias(definition);
        }
    }
    return !m_aliases.isEmpty();
}

void ComponentAliasLoader::addDefinition(const QVariantMap &definition)
{
    // Adds to the definitions already filed under the name rather than replacing them. A
    // definition without a Name is filed under empty text.
    m_definitions.insert(nameOf(definition), definition);
}

void ComponentAliasLoader::loadXmlAliases(const AliasSource &source)
{
    QFile file(source.fileName);
    if (!openForReading(file))
        return;

    QDomDocument document;
    QString error;
    int line = 0;
    int column = 0;
    // Parsing ends before the first definition is added, so a malformed document contributes
    // nothing, while definitions from other sources stay.
    if (!document.setContent(&file, &error, &line, &column)) {
        qCWarning(lcInstallerInstallLog) << "Cannot read alias definition document:" << error
                                         << "line:" << line << "column:" << column;
        return;
    }

    for (QDomNode node = document.documentElement().firstChild(); !node.isNull(); node = node.nextSibling()) {
        // A comment node converts to a null element with an empty tag name, so it is logged and
        // skipped here and in the inner loop.
        const QDomElement element = node.toElement();
        if (element.tagName() != QLatin1String("Alias")) {
            warnUnexpected(element.tagName());
            continue;
        }
        QVariantMap definition;
        definition.insert(SourceKey, QVariant::fromValue(source));
        for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
            const QDomElement value = child.toElement();
            if (value.isNull() || !aliasKeys().contains(value.tagName())) {
                warnUnexpected(value.tagName());
                continue;
            }
            // Lists stay the comma-separated text of the file. If a tag is repeated, its last text
            // wins.
            definition.insert(value.tagName(), value.text());
        }
        addDefinition(definition);
    }
}

void ComponentAliasLoader::loadJsonAliases(const AliasSource &source)
{
    QFile file(source.fileName);
    if (!openForReading(file))
        return;

    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    // Text that fails to parse gives a null document, which also ends here, without a log entry.
    if (!document.isObject())
        return;
    const QJsonArray packages = document.object().value(QLatin1String("alias-packages")).toArray();
    for (const QJsonValue &package : packages) {
        QVariantMap definition;
        definition.insert(SourceKey, QVariant::fromValue(source));
        const QJsonObject object = package.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            const QString key = it.key();
            if (!aliasKeys().contains(key)) {
                warnUnexpected(key);
            } else if (isListKey(key)) {
                // Joined to the comma-separated form that the XML files use, so ComponentAlias
                // splits both alike: ["a", "b"] becomes "a,b". A value that is not an array
                // becomes empty text.
                QStringList entries;
                const QJsonArray list = it.value().toArray();
                for (const QJsonValue &entry : list)
                    entries.append(entry.toString());
                definition.insert(key, entries.join(QLatin1Char(',')));
            } else if (key == QLatin1String("Virtual")) {
                // Needs a JSON boolean; the string "true" would give false.
                definition.insert(key, it.value().toBool());
            } else {
                // Only JSON strings keep their text: a Version written as the number 2 becomes
                // empty, while "2" is kept.
                definition.insert(key, it.value().toString());
            }
        }
        addDefinition(definition);
    }
}

int ComponentAliasLoader::compareWithExisting(const QVariantMap &definition) const
{
    const QString name = nameOf(definition);
    const QList<QVariantMap> definitions = m_definitions.values(name);
    // Equality covers the stored source too, so the same content from two files counts as
    // different. Exact copies are passed over: two of them both give 0, and the second alias
    // replaces the first.
    const auto other = std::find_if(definitions.cbegin(), definitions.cend(),
                                    [&definition](const QVariantMap &candidate) {
                                        return candidate != definition;
                                    });
    if (other == definitions.cend())
        return 0;

    const AliasSource source = sourceOf(definition);
    const AliasSource otherSource = sourceOf(*other);
    // With versions 1.0 and 2.0 under one name, the call for 2.0 returns 2 and the call for 1.0
    // returns 1. With equal versions and priorities 5 and 3, they return 2 and 1; with equal
    // priorities both return 1.
    const int comparison = NyUpdater::compareVersionStrings(versionOf(definition), versionOf(*other));
    if (comparison > 0) {
        qCDebug(lcDeveloperBuild).nospace().noquote()
            << "Remove Alias 'Name: " << name << ", Version: " << versionOf(*other) << ", Source: "
            << otherSource.fileName << "' found an alias with higher version 'Name: " << name
            << ", Version: " << versionOf(definition) << ", Source: " << source.fileName << "'";
        return 2;
    }
    if (comparison < 0 || source.priority <= otherSource.priority)
        return 1;
    qCDebug(lcDeveloperBuild).nospace().noquote()
        << "Remove Alias 'Name: " << name << ", Priority: " << otherSource.priority << ", Source: "
        << otherSource.fileName << "' found an alias with higher priority 'Name: " << name
        << ", Priority: " << source.priority << ", Source: " << source.fileName << "'";
    return 2;
}

void ComponentAliasLoader::createAlias(const QVariantMap &definition)
{
    auto *alias = new ComponentAlias(m_core);
    for (auto it = definition.cbegin(); it != definition.cend(); ++it) {
        // The source is loader bookkeeping and must not show up among the alias's keys().
        if (it.key() == SourceKey)
            continue;
        const QVariant &value = it.value();
        alias->setValue(it.key(), value.typeId() == QMetaType::Bool
                                      ? QString::fromLatin1(value.toBool() ? "true" : "false")
                                      : value.toString());
    }
    // A later definition of the name replaces the alias made so far.
    delete m_aliases.value(nameOf(definition));
    // The key is the name as written in the file, whereas the alias's own name() has passed the
    // core's variable substitution.
    m_aliases.insert(nameOf(definition), alias);
}

} // namespace Ostra
