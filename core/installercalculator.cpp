#include <core/installercalculator.h>

#include <components/component.h>
#include <components/componentalias.h>
#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <foundation/settings.h>
#include <repositories/versioncompare.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>

namespace Ostra {

namespace {
// "<=2.0" and ">1.0" compare as "2.0" and "1.0".
QString withoutComparison(const QString &version)
{
    static const QRegularExpression comparison(QStringLiteral("^([<=>]+)(.*)$"));
    const QRegularExpressionMatch match = comparison.match(version);
    return match.hasMatch() ? match.captured(2) : version;
}
} // namespace

InstallerCalculator::InstallerCalculator(PackageManagerCore *core,
                                         const QHash<QString, QStringList> &autoDependOnIndex)
    : CalculatorBase(core)
    , m_autoDependOnIndex(autoDependOnIndex)
{
}

InstallerCalculator::~InstallerCalculator() = default;

bool InstallerCalculator::calculateForSelection()
{
    QList<ComponentAlias *> aliases;
    if (!m_core->isUpdater()) {
        const auto &table = PackageManagerCorePrivate::get(m_core)->m_componentAliases;
        for (ComponentAlias *alias : table) {
            if (alias && alias->isSelected())
                aliases.append(alias);
        }
    }
    if (!selectAliases(aliases))
        return false;

    QList<Component *> selection = m_core->componentsMarkedForInstallation();
    selection.removeIf([this](const Component *component) {
        return m_orderedComponents.contains(component);
    });
    return calculate(selection);
}

bool InstallerCalculator::calculate(const QList<Component *> &components)
{
    if (components.isEmpty())
        return true;

    // Components without dependencies go first; the others follow their
    // dependencies in the second pass.
    QList<Component *> withDependencies;
    for (Component *component : components) {
        if (!component)
            continue;
        if (m_componentSet.contains(component->name())) {
            appendError(recursionErrorText(component));
            return false;
        }
        if (component->currentDependencies().isEmpty())
            scheduleComponent(component, QString());
        else
            withDependencies.append(component);
    }
    for (Component *component : std::as_const(withDependencies)) {
        if (!insertComponent(component, QString()))
            return false;
    }

    const QList<Component *> automatic = collectAutomaticDependants();
    return automatic.isEmpty() || calculate(automatic);
}

bool InstallerCalculator::insertComponent(Component *component, const QString &version)
{
    QString runningVersion = version;
    const QStringList dependencies = component->currentDependencies();
    for (const QString &entry : dependencies) {
        Component *dependency = m_core->componentByName(entry);
        if (!dependency) {
            const QString message = tr("Cannot find missing dependency \"%1\" for \"%2\".")
                                        .arg(entry, component->name());
            appendError(message);
            if (!m_core->installerSettings().allowUnstableComponents())
                return false;
            component->markUnstable(Component::MissingDependency, message);
            continue;
        }

        QString requirement;
        PackageManagerCore::parseNameAndVersion(entry, nullptr, &requirement);
        const QString installedVersion = dependency->value(QStringLiteral("InstalledVersion"));
        bool updateRequired = false;
        if (!requirement.isEmpty() && !installedVersion.isEmpty()) {
            const QString required = withoutComparison(requirement);
            if (NyUpdater::compareVersionStrings(required, withoutComparison(installedVersion)) > 0) {
                updateRequired = true;
                runningVersion = required;
            }
        }

        const bool wanted = !dependency->isInstalled() || dependency->updateRequested() || updateRequired;
        if (!wanted || m_componentSet.contains(dependency->name())
            || m_componentSet.contains(component->name())) {
            continue;
        }

        QSet<Component *> &followed = m_visitedEdges[component];
        if (followed.contains(dependency)) {
            // A cycle: the error text holds this message alone.
            const QString message = recursionErrorText(component);
            m_errorText.clear();
            appendError(message);
            return false;
        }
        followed.insert(dependency);
        recordReason(dependency, DependencyOf, component->name());
        if (!insertComponent(dependency, runningVersion))
            return false;
    }

    if (!m_componentSet.contains(component->name())) {
        scheduleComponent(component, runningVersion);
        recordReason(component, DependenciesResolved, QString());
    }
    return true;
}

void InstallerCalculator::scheduleComponent(Component *component, const QString &version)
{
    if (!m_pending.contains(component))
        m_pending.append(component);
    if (component->isInstalled(version) && !(m_core->isUpdater() && component->isUpdateAvailable()))
        return;
    appendOrdered(component);
}

QList<Component *> InstallerCalculator::collectAutomaticDependants()
{
    const bool updater = m_core->isUpdater();
    QList<Component *> result;
    for (Component *scheduled : std::as_const(m_pending)) {
        const auto entry = m_autoDependOnIndex.constFind(scheduled->name());
        if (entry == m_autoDependOnIndex.cend() || (updater && !scheduled->updateRequested()))
            continue;
        for (const QString &name : *entry) {
            if (m_componentSet.contains(name))
                continue;
            Component *candidate = m_core->componentByName(PackageManagerCore::plainComponentIdentifier(name));
            if (!candidate || m_componentSet.contains(candidate->name()))
                continue;
            if (candidate->isInstalled() && !(updater && candidate->isUpdateAvailable()))
                continue;
            if (!result.contains(candidate) && candidate->isAutoDependOn(m_componentSet)) {
                result.append(candidate);
                recordReason(candidate, AutoDependOnMatch, QString());
            }
        }
    }
    m_pending.clear();
    return result;
}

bool InstallerCalculator::selectAliases(const QList<ComponentAlias *> &aliases)
{
    QList<ComponentAlias *> nesting;
    for (ComponentAlias *alias : aliases) {
        if (!alias)
            continue;
        if (m_visitedAliases.contains(alias->name())) {
            appendError(aliasRecursionErrorText(alias));
            return false;
        }
        if (!alias->aliases().isEmpty())
            nesting.append(alias);
        else if (!selectAliasComponents(alias))
            return false;
    }
    for (ComponentAlias *alias : std::as_const(nesting)) {
        if (!selectNestedAlias(alias))
            return false;
    }
    return true;
}

bool InstallerCalculator::selectNestedAlias(ComponentAlias *alias)
{
    // Aliases naming each other in a circle would recurse without end.
    if (m_aliasesInProgress.contains(alias)) {
        appendError(aliasRecursionErrorText(alias));
        return false;
    }
    m_aliasesInProgress.insert(alias);
    const QList<ComponentAlias *> nested = alias->aliases();
    for (ComponentAlias *child : nested) {
        if (!selectNestedAlias(child)) {
            m_aliasesInProgress.remove(alias);
            return false;
        }
    }
    m_aliasesInProgress.remove(alias);
    return m_visitedAliases.contains(alias->name()) || selectAliasComponents(alias);
}

bool InstallerCalculator::selectAliasComponents(ComponentAlias *alias)
{
    QList<Component *> selected;
    const QList<Component *> components = alias->components();
    for (Component *component : components) {
        if (m_componentSet.contains(component->name()))
            continue;
        selected.append(component);
        setModelCheckState(component, Qt::Checked);
        recordReason(component, SelectedByAlias, alias->name());
    }
    m_visitedAliases.insert(alias->name());
    return calculate(selected);
}

QString InstallerCalculator::recursionErrorText(Component *component) const
{
    return tr("Recursion detected, component \"%1\" already added with reason: \"%2\"")
        .arg(component->name(), resolutionText(component));
}

QString InstallerCalculator::aliasRecursionErrorText(const ComponentAlias *alias) const
{
    return tr("Recursion detected, component alias \"%1\" already added.").arg(alias->name());
}

QString InstallerCalculator::resolutionText(Component *component) const
{
    const QString reference = reasonReference(component);
    switch (reasonType(component)) {
    case UserChoice:
        return tr("Selected components without dependencies:");
    case DependencyOf:
        return tr("Components added as dependency for \"%1\":").arg(reference);
    case AutoDependOnMatch:
        return tr("Components added as automatic dependencies:");
    case DependenciesResolved:
        return tr("Components that have resolved dependencies:");
    case SelectedByAlias:
        return tr("Components selected by alias \"%1\":").arg(reference);
    default:
        return QString();
    }
}

} // namespace Ostra
