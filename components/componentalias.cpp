/*
 * Keeps an alias as a table of text values and turns the names listed in it into component and
 * alias pointers through the core. Values arrive through setValue(); the first call of aliases()
 * or components() splits the name lists, looks the names up and fills a cache. A required name
 * that fails its lookup goes to setUnstable(), which clears the selection and makes
 * setSelected(true) do nothing from then on. Set the name lists before the first lookup, since
 * setValue() leaves a filled cache as it is.
 */
#include <components/componentalias.h>

#include <components/component.h>
#include <core/packagemanagercore.h>
#include <foundation/consoleutils.h>
#include <foundation/loggingcategories.h>

#include <QtCore/QMetaEnum>

namespace Ostra {

namespace {
// Empty parts are dropped, so an absent or empty value gives an empty list and the loops over it
// do nothing.
QStringList nameList(const QString &text)
{
    return text.split(commaRegExp(), Qt::SkipEmptyParts);
}

// A component an alias may select: stable and checkable by the user.
bool isSelectable(const Component *component)
{
    return !component->isUnstable() && component->isCheckable();
}
} // namespace

bool operator==(const AliasSource &left, const AliasSource &right)
{
    return left.format == right.format && left.fileName == right.fileName
        && left.priority == right.priority;
}

// Leaves out format, which operator==() compares: equal sources still hash alike, and two that
// differ in format alone merely collide.
size_t qHash(const AliasSource &source, size_t seed)
{
    return qHash(source.fileName, seed) ^ size_t(source.priority);
}

ComponentAlias::ComponentAlias(PackageManagerCore *core)
    : m_core(core)
{
}

ComponentAlias::~ComponentAlias() = default;

QString ComponentAlias::name() const
{
    return m_values.value(QStringLiteral("Name"));
}

QString ComponentAlias::displayName() const
{
    return m_values.value(QStringLiteral("DisplayName"));
}

QString ComponentAlias::description() const
{
    return m_values.value(QStringLiteral("Description"));
}

QString ComponentAlias::version() const
{
    return m_values.value(QStringLiteral("Version"));
}

bool ComponentAlias::isVirtual() const
{
    // Case does not matter, so "True" counts; other text, such as "1" or "yes", means not virtual.
    return m_values.value(QStringLiteral("Virtual"), QStringLiteral("false")).toLower()
        == QLatin1String("true");
}

QString ComponentAlias::value(const QString &key, const QString &defaultValue) const
{
    return m_values.value(key, defaultValue);
}

QStringList ComponentAlias::keys() const
{
    return m_values.keys();
}

void ComponentAlias::setValue(const QString &key, const QString &value)
{
    const QString normalized = m_core ? m_core->substituteVariables(value) : value;
    // Empty text for an absent key stops here, so the key stays out of keys() and value() goes on
    // returning the caller's default.
    if (m_values.value(key) == normalized)
        return;
    m_values.insert(key, normalized);
}

bool ComponentAlias::isSelected() const
{
    return m_selected;
}

void ComponentAlias::setSelected(bool selected)
{
    if (selected && (m_unstable || isVirtual()))
        return;
    m_selected = selected;
}

bool ComponentAlias::isUnstable() const
{
    return m_unstable;
}

void ComponentAlias::setUnstable(UnstableError error, const QString &message)
{
    // setSelected() refuses only a true argument, so this also clears the selection of a virtual
    // or already unstable alias.
    setSelected(false);
    m_unstable = true;
    if (m_core) {
        // Listeners get the enumerator's name as text, such as "MissingAlias"; the lookup relies
        // on Q_ENUM in the header.
        const QMetaEnum errors = QMetaEnum::fromType<UnstableError>();
        emit m_core->unstableComponentFound(QString::fromLatin1(errors.valueToKey(error)), message,
                                            name());
    }
}

QList<ComponentAlias *> ComponentAlias::aliases()
{
    // An empty result is not remembered: an alias that names nothing usable is resolved again on
    // the next call.
    if (m_aliasCache.isEmpty())
        resolveAliases();
    return m_aliasCache;
}

QList<Component *> ComponentAlias::components()
{
    if (m_componentCache.isEmpty())
        resolveComponents();
    return m_componentCache;
}

bool ComponentAlias::hasMissingOptionalComponent() const
{
    return m_missingOptionalComponent;
}

QString ComponentAlias::requirementErrorText() const
{
    return m_requirementErrorText;
}

void ComponentAlias::resolveAliases()
{
    if (!m_core)
        return;
    const QStringList required = nameList(m_values.value(QStringLiteral("RequiredAliases")));
    for (const QString &aliasName : required) {
        ComponentAlias *alias = m_core->componentAliasByName(aliasName);
        // Reads the flag as it stands now; the lists of the referenced alias are not resolved
        // here.
        if (alias && !alias->isUnstable()) {
            m_aliasCache.append(alias);
            continue;
        }
        const QString message = name() + QLatin1String(" alias requires alias ") + aliasName
            + (alias ? QLatin1String(", that is marked unstable") : QLatin1String(", that is not found"));
        qCWarning(lcInstallerInstallLog).noquote() << message;
        setUnstable(alias ? ReferenceToUnstable : MissingAlias, message);
    }
    const QStringList optional = nameList(m_values.value(QStringLiteral("OptionalAliases")));
    for (const QString &aliasName : optional) {
        ComponentAlias *alias = m_core->componentAliasByName(aliasName);
        if (alias && !alias->isUnstable())
            m_aliasCache.append(alias);
    }
}

void ComponentAlias::resolveComponents()
{
    m_requirementErrorText.clear();
    m_missingOptionalComponent = false;
    if (!m_core)
        return;

    const QStringList required = nameList(m_values.value(QStringLiteral("RequiredComponents")));
    // The loop goes on after a failure so that the text names each broken reference. With Name
    // "Dev" and the list "a,b", where only a is found and selectable, the cache gets a and the
    // text reads "Dev alias requires component b, that is not found".
    for (const QString &componentName : required) {
        Component *component = m_core->componentByName(componentName);
        if (component && isSelectable(component)) {
            m_componentCache.append(component);
            continue;
        }
        const QString message = name() + QLatin1String(" alias requires component ") + componentName
            + (component ? QLatin1String(", that is uncheckable or unstable")
                         : QLatin1String(", that is not found"));
        if (!m_requirementErrorText.isEmpty())
            m_requirementErrorText += QLatin1Char('\n');
        m_requirementErrorText += message;
        setUnstable(component ? UnselectableComponent : MissingComponent, message);
    }
    const QStringList optional = nameList(m_values.value(QStringLiteral("OptionalComponents")));
    for (const QString &componentName : optional) {
        Component *component = m_core->componentByName(componentName);
        // Only an optional component that is not found sets the flag; one that is found but not
        // selectable is left out silently.
        if (!component)
            m_missingOptionalComponent = true;
        else if (isSelectable(component))
            m_componentCache.append(component);
    }
}

} // namespace Ostra
