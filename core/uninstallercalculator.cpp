/*
 * Works out which installed components have to go when a given set is removed, and in what order.
 * calculate() takes the set through insertComponent(), which places the dependants of a component
 * before the component itself, then repeats with components that were installed automatically
 * because of one in the set. When no more of those turn up, removeUnneededVirtualComponents()
 * looks for virtual components nobody needs and feeds them back into calculate(). The rounds share
 * the ordered list, the component set and the recorded reasons, and end when one finds nothing
 * new.
 */
#include <core/uninstallercalculator.h>

#include <components/component.h>
#include <core/installercalculator.h>
#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <foundation/loggingcategories.h>

namespace Ostra {

namespace {
// Keys that differ only in their version part fall together under one name, and their lists are
// merged without duplicates: [B, C] and [C, D] become one list of B, C and D. The order follows
// the hash and is not fixed.
QHash<QString, QStringList> keyedByPlainName(const QHash<QString, QStringList> &index)
{
    QHash<QString, QStringList> result;
    for (auto it = index.cbegin(); it != index.cend(); ++it) {
        QString name;
        PackageManagerCore::parseNameAndVersion(it.key(), &name, nullptr);
        QStringList &dependants = result[name];
        for (const QString &dependant : it.value()) {
            if (!dependants.contains(dependant))
                dependants.append(dependant);
        }
    }
    return result;
}
} // namespace

// The dependency index is rekeyed because insertComponent() looks it up by the bare component
// name; a key with a version would never match there.
UninstallerCalculator::UninstallerCalculator(PackageManagerCore *core,
                                             const QHash<QString, QStringList> &autoDependOnIndex,
                                             const QHash<QString, QStringList> &localDependencyIndex,
                                             const QStringList &installedVirtualComponents)
    : CalculatorBase(core)
    , m_autoDependOnIndex(autoDependOnIndex)
    , m_localDependencyIndex(keyedByPlainName(localDependencyIndex))
    , m_installedVirtualComponents(installedVirtualComponents)
{
}

UninstallerCalculator::~UninstallerCalculator() = default;

Component *UninstallerCalculator::componentNamed(const QString &name) const
{
    // The indexes hold component names, not identifiers: a name with a
    // hyphen carries no version requirement.
    return m_core->componentByName(PackageManagerCore::plainComponentIdentifier(name));
}

bool UninstallerCalculator::calculate(const QList<Component *> &components)
{
    // A null entry passes through insertComponent() as nothing to do, which is why the loop below
    // has to skip it itself.
    for (Component *component : components) {
        if (!insertComponent(component, QString()))
            return false;
    }

    QList<Component *> automatic;
    for (const Component *component : components) {
        if (!component)
            continue;
        const auto entry = m_autoDependOnIndex.constFind(component->name());
        if (entry == m_autoDependOnIndex.cend())
            continue;
        for (const QString &name : *entry) {
            Component *dependant = componentNamed(name);
            if (!dependant || !dependant->isInstalled() || m_componentSet.contains(dependant->name())
                || automatic.contains(dependant)) {
                continue;
            }
            // Recorded before the next round, because insertComponent() quotes the reason of a
            // component in its error message.
            recordReason(dependant, AutoDependOnMatch, component->name());
            automatic.append(dependant);
        }
    }
    // The virtual components are looked at only in the round that finds no further automatic ones,
    // when the removals they depend on are known.
    if (!automatic.isEmpty())
        return calculate(automatic);
    return removeUnneededVirtualComponents();
}

// Depth first: dependants are ordered before the component they need, so that nothing loses a
// dependency while it is still installed. Returns true when there is nothing to do, and false with
// an error appended when a dependant must not be removed. The version is ignored.
bool UninstallerCalculator::insertComponent(Component *component, const QString &version)
{
    Q_UNUSED(version)
    if (!component || !component->isInstalled() || m_componentSet.contains(component->name()))
        return true;

    const QList<Component *> toInstall = PackageManagerCorePrivate::get(m_core)
                                             ->installerCalculator()->orderedComponents();
    // Guards against cycles. If A and B need each other, inserting A visits B, which skips A as in
    // progress; B is ordered first, then A. Each way out has to take the component off again.
    m_inProgress.insert(component);
    const QStringList dependantNames = m_localDependencyIndex.value(component->name());
    for (const QString &name : dependantNames) {
        // A dependant that the installer calculator has ordered for installation is not pulled
        // into the removal.
        Component *dependant = componentNamed(name);
        if (!dependant || !dependant->isInstalled() || m_componentSet.contains(dependant->name())
            || m_inProgress.contains(dependant) || toInstall.contains(dependant)) {
            continue;
        }
        // Such a dependant stops the whole calculation, since removing its dependency would break
        // it. The message is looked up in the translation context of InstallerCalculator, not of
        // this class.
        if (dependant->isEssential() || dependant->isForcedInstallation()) {
            appendError(InstallerCalculator::tr(
                            "Impossible dependency resolution detected. Forced install component "
                            "\"%1\" would be uninstalled because its dependency \"%2\" is marked for "
                            "uninstallation with reason: \"%3\".")
                            .arg(dependant->name(), component->name(), resolutionText(component)));
            m_inProgress.remove(component);
            return false;
        }
        if (!insertComponent(dependant, QString())) {
            m_inProgress.remove(component);
            return false;
        }
        recordReason(dependant, DependencyOf, component->name());
    }
    m_inProgress.remove(component);
    appendOrdered(component);
    return true;
}

bool UninstallerCalculator::removeUnneededVirtualComponents()
{
    const QList<Component *> all = m_core->components(PackageManagerCore::All);
    QList<Component *> unneeded;
    for (const QString &name : std::as_const(m_installedVirtualComponents)) {
        Component *component = PackageManagerCore::findComponentInList(
            PackageManagerCore::plainComponentIdentifier(name), all);
        // Components with automatic dependencies are left to the index lookup in calculate(), and
        // forced ones stay installed.
        if (!component || !component->isInstalled() || m_componentSet.contains(component->name())
            || !component->autoDependencies().isEmpty() || component->isForcedInstallation()
            || isStillNeeded(component)) {
            continue;
        }
        unneeded.append(component);
        recordReason(component, UnneededVirtual, QString());
    }
    // Removing one virtual component can free another. If V1 is needed only by V2, this round
    // takes V2, and V1 follows in the next, once V2 is in the ordered list.
    return unneeded.isEmpty() || calculate(unneeded);
}

bool UninstallerCalculator::isStillNeeded(const Component *component) const
{
    const QStringList dependants = m_core->installedDependantsOf(component);
    for (const QString &name : dependants) {
        const Component *dependant = componentNamed(name);
        // One dependant that stays is enough. A name without a component gives null, which is not
        // in the list, so it counts as a dependant that stays.
        if (m_orderedComponents.isEmpty() || !m_orderedComponents.contains(dependant))
            return true;
    }
    // With all installed dependants on their way out, a component can still be needed by what is
    // selected now.
    return m_core->isNeededBySelection(component);
}

QString UninstallerCalculator::resolutionText(Component *component) const
{
    // The name passed to recordReason() as the cause; it is empty for unneeded virtual components,
    // whose heading does not use it.
    const QString reference = reasonReference(component);
    switch (reasonType(component)) {
    case UserChoice:
        return tr("Deselected Components:");
    case ReplacedBy:
        return tr("Components replaced by \"%1\":").arg(reference);
    case UnneededVirtual:
        return tr("Removing virtual components without existing dependencies:");
    case DependencyOf:
        return tr("Components dependency \"%1\" removed:").arg(reference);
    case AutoDependOnMatch:
        return tr("Components autodependency \"%1\" removed:").arg(reference);
    default:
        return QString();
    }
}

} // namespace Ostra
