// The core's calculation members: the installer and uninstaller
// calculations with their results and report, the alias table and the
// licences of the selection.

#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>

#include <components/component.h>
#include <components/componentalias.h>
#include <components/componentmodel.h>
#include <core/installercalculator.h>
#include <core/uninstallercalculator.h>
#include <foundation/loggingcategories.h>

#include <QtCore/QMap>

#include <algorithm>

namespace Ostra {

// -- private part

InstallerCalculator *PackageManagerCorePrivate::installerCalculator()
{
    // The calculator is built on the first request and then shared by later callers until
    // dropInstallerCalculator() resets it. A getter called before a calculation therefore works on
    // a new calculator instead of a null pointer.
    if (!m_installerCalculator)
        m_installerCalculator = std::make_shared<InstallerCalculator>(m_core, m_autoDependOnIndex);
    return m_installerCalculator.get();
}

// Pointers handed out earlier by installerCalculator() must not be used after this; fetch the
// calculator again, which builds a new one.
void PackageManagerCorePrivate::dropInstallerCalculator()
{
    m_installerCalculator.reset();
}

UninstallerCalculator *PackageManagerCorePrivate::uninstallerCalculator()
{
    if (!m_uninstallerCalculator) {
        // Unlike the installer's calculator, this one is also given the local dependency index and
        // the installed virtual packages, so those tables should be filled before the first
        // request.
        m_uninstallerCalculator = std::make_shared<UninstallerCalculator>(
            m_core, m_autoDependOnIndex, m_localDependencyIndex, m_installedVirtualPackages);
    }
    return m_uninstallerCalculator.get();
}

void PackageManagerCorePrivate::dropUninstallerCalculator()
{
    m_uninstallerCalculator.reset();
}

// Works in three passes in which later ones overwrite earlier ones: a resting state for each
// component, then the removals, then the installations. The first pass also clears marks left by a
// previous calculation.
void PackageManagerCorePrivate::refreshInstallActions()
{
    const QList<Component *> all = m_core->components(PackageManagerCore::All);
    for (Component *component : all) {
        component->setInstallAction(component->isInstalled() ? ComponentModelHelper::KeepInstalled
                                                             : ComponentModelHelper::KeepUninstalled);
    }
    const QList<Component *> toUninstall = uninstallerCalculator()->orderedComponents();
    for (Component *component : toUninstall)
        component->setInstallAction(ComponentModelHelper::Uninstall);
    // This pass has to come last. An installed component found in both lists goes from
    // KeepInstalled to Uninstall to Install, and so ends up as Install.
    const QList<Component *> toInstall = installerCalculator()->orderedComponents();
    for (Component *component : toInstall)
        component->setInstallAction(ComponentModelHelper::Install);
}

void PackageManagerCorePrivate::clearCalculationState()
{
    dropInstallerCalculator();
    dropUninstallerCalculator();
    // The table is emptied before the aliases are deleted, so it never holds pointers to deleted
    // objects. Pointers obtained from componentAliasByName() are invalid from here on.
    qDeleteAll(std::exchange(m_componentAliases, {}));
    m_installedVirtualPackages.clear();
    m_componentReplacements.clear();
    m_updaterComponentReplacements.clear();
}

// -- calculations

bool PackageManagerCore::calculateComponentsToInstall()
{
    emit aboutCalculateComponentsToInstall();
    // A new calculator makes the result depend on the current selection alone, with nothing
    // carried over from an earlier calculation.
    d->dropInstallerCalculator();
    const bool result = d->installerCalculator()->calculateForSelection();
    // The actions are refreshed and the finishing signal is sent on failure too, so listeners that
    // reacted to the starting signal can count on its counterpart. Success is told only by the
    // return value.
    d->refreshInstallActions();
    emit finishedCalculateComponentsToInstall();
    return result;
}

// Builds on the installer calculation: what is about to be installed decides which components
// count as replaced and which removal requests are ignored. Call calculateComponentsToInstall()
// first when the selection has changed, because this method reads the installer calculator as it
// stands and does not recalculate it.
bool PackageManagerCore::calculateComponentsToUninstall()
{
    emit aboutCalculateComponentsToUninstall();
    d->dropUninstallerCalculator();
    const QList<Component *> toInstall = d->installerCalculator()->orderedComponents();
    UninstallerCalculator *calculator = d->uninstallerCalculator();

    QList<Component *> toUninstall;
    // The updater has a replacement table of its own. In both tables an entry's first component is
    // the replacement and its second is the one that has to go.
    const auto &replacements = isUpdater() ? d->m_updaterComponentReplacements
                                           : d->m_componentReplacements;
    const QList<Component *> replaced = components(Replacements);
    for (Component *component : replaced) {
        const auto entry = replacements.constFind(component->name());
        // A component is removed as replaced only if its replacement is really going to be
        // installed. If B replaces A but B is not in the install list, A stays unless its removal
        // was requested in its own right.
        if (entry == replacements.cend() || !entry->first || !toInstall.contains(entry->first))
            continue;
        calculator->recordReason(component, CalculatorBase::ReplacedBy, entry->first->name());
        toUninstall.append(entry->second);
    }
    const QList<Component *> candidates = components(Root | Descendants | Dependencies);
    for (Component *component : candidates) {
        // Installation wins over a removal request: a component that is in the install list is not
        // passed on for removal, even if its uninstallation was requested.
        if (component->uninstallationRequested() && !toInstall.contains(component))
            toUninstall.append(component);
    }

    const bool result = calculator->calculate(toUninstall);
    d->refreshInstallActions();
    emit finishedCalculateComponentsToUninstall();
    return result;
}

bool PackageManagerCore::recalculateAllComponents()
{
    // Both calculators are dropped up front because calculateComponentsToInstall() already
    // refreshes the install actions, and that reads the uninstaller calculator too. With the old
    // one still in place, removals from the previous run would be marked again in between.
    d->dropInstallerCalculator();
    d->dropUninstallerCalculator();
    if (!calculateComponentsToInstall())
        return false;
    // An installer skips the uninstall calculation. A failure in either calculation returns early
    // and leaves the size sums as they were.
    if (!isInstaller() && !calculateComponentsToUninstall())
        return false;
    const QList<Component *> roots = components(Root);
    for (Component *root : roots)
        root->recalculateUncompressedSizeSum();
    return true;
}

QList<Component *> PackageManagerCore::componentsToInstallInOrder() const
{
    // Reads the calculator without starting a calculation, so a later change of the selection
    // shows up only after calculateComponentsToInstall() has run again.
    return d->installerCalculator()->orderedComponents();
}

QSet<QString> PackageManagerCore::componentSetToInstall() const
{
    return d->installerCalculator()->componentSet();
}

QString PackageManagerCore::installCalculationError() const
{
    return d->installerCalculator()->errorText();
}

QString PackageManagerCore::installReasonText(Component *component) const
{
    return d->installerCalculator()->resolutionText(component);
}

QList<Component *> PackageManagerCore::componentsToUninstallInOrder() const
{
    return d->uninstallerCalculator()->orderedComponents();
}

QSet<QString> PackageManagerCore::componentSetToUninstall() const
{
    return d->uninstallerCalculator()->componentSet();
}

QString PackageManagerCore::uninstallCalculationError() const
{
    return d->uninstallerCalculator()->errorText();
}

QString PackageManagerCore::uninstallReasonText(Component *component) const
{
    return d->uninstallerCalculator()->resolutionText(component);
}

// Gives one name for each entry in the same order, and duplicates are kept.
QStringList PackageManagerCore::identifierNames(const QStringList &identifiers)
{
    QStringList names;
    names.reserve(identifiers.size());
    for (const QString &identifier : identifiers) {
        QString name;
        parseNameAndVersion(identifier, &name, nullptr);
        names.append(name);
    }
    return names;
}

namespace {
// One matching entry is enough, and an empty dependency list is never met.
bool isMetBy(const Component *component, const QStringList &dependencies)
{
    return std::any_of(dependencies.cbegin(), dependencies.cend(), [component](const QString &entry) {
        QString name;
        QString version;
        PackageManagerCore::parseNameAndVersion(entry, &name, &version);
        return PackageManagerCore::componentMatches(component, name, version);
    });
}
} // namespace

// Looks only at the direct dependencies recorded for the installed packages, not at chains of
// them. A null component gives an empty list.
QStringList PackageManagerCore::installedDependantsOf(const Component *component) const
{
    QStringList dependants;
    if (!component)
        return dependants;
    const QList<NyUpdater::LocalPackage> packages = d->m_localPackageHub->packageList();
    for (const NyUpdater::LocalPackage &package : packages) {
        if (isMetBy(component, package.dependencies))
            dependants.append(package.name);
    }
    return dependants;
}

bool PackageManagerCore::isNeededBySelection(const Component *component) const
{
    if (!component || !(isUpdater() || isPackageManager()))
        return false;
    const QList<Component *> all = components(All);
    return std::any_of(all.cbegin(), all.cend(), [this, component](const Component *candidate) {
        // Partially checked candidates count as selected. The comparison picks the candidates by
        // mode: the updater considers installed components only, while the package manager, where
        // isUpdater() is false, considers only those not yet installed.
        if (candidate->checkState() == Qt::Unchecked || candidate->isInstalled() != isUpdater())
            return false;
        return isMetBy(component, candidate->dependencies());
    });
}

bool PackageManagerCore::checkComponentUninstallable(const QString &name) const
{
    Component *component = componentByName(name);
    if (!component)
        return false;
    // Children are checked first, recursively, and the first one that refuses settles the answer
    // for the parent. The refusal is logged in the child's own call, so the parent adds no
    // warning.
    const QList<Component *> children = component->childItems();
    for (const Component *child : children) {
        if (!checkComponentUninstallable(plainComponentIdentifier(child->name())))
            return false;
    }

    ComponentModel *model = defaultComponentModel();
    const QModelIndex index = model->indexFromComponentName(component->treeName());
    // The model decides: a valid check state means that the user can change the component. The
    // branches below only choose the wording of the warning, and the first that applies is
    // reported.
    if (model->data(index, Qt::CheckStateRole).isValid())
        return true;

    QString warning;
    if (component->isForcedInstallation()) {
        warning = QLatin1String("Cannot uninstall ForcedInstallation component ") + component->name();
    } else if (!component->autoDependencies().isEmpty()) {
        warning = QLatin1String("Cannot uninstall component ") + name
            + QLatin1String(" because it is added as auto dependency to ")
            + component->autoDependencies().join(QLatin1Char(','));
    } else if (component->isVirtual() && !virtualComponentsVisible()) {
        warning = QLatin1String("Cannot uninstall virtual component ") + component->name();
    } else {
        warning = QLatin1String("Cannot uninstall component ") + component->name();
    }
    qCWarning(lcInstallerInstallLog).noquote() << warning;
    return false;
}

// -- resolution report

namespace {
QString listItem(const QString &text)
{
    return QLatin1String("<li> ") + text.toHtmlEscaped() + QLatin1String(" </li>");
}

QString errorReport(const QString &heading, const QString &error)
{
    return QLatin1String("<h2><font color=\"red\">") + heading.toHtmlEscaped()
        + QLatin1String("</font></h2><ul>") + listItem(error) + QLatin1String("</ul>");
}
} // namespace

QString PackageManagerCore::dependencyResolutionHtml() const
{
    // Names and reasons come from repositories: they are escaped, so that
    // they read as text, never as markup.
    const QString installError = installCalculationError();
    // An installation error hides an uninstallation error, and with either one no component lists
    // are produced.
    if (!installError.isEmpty())
        return errorReport(tr("Cannot resolve all dependencies."), installError);
    const QString uninstallError = uninstallCalculationError();
    if (!uninstallError.isEmpty())
        return errorReport(tr("Cannot resolve components to uninstall."), uninstallError);

    QString html;
    const QList<Component *> toUninstall = componentsToUninstallInOrder();
    if (!toUninstall.isEmpty()) {
        // The map gathers components with the same reason under one heading and sorts the headings
        // by text. Within a group the uninstall order is kept.
        QMap<QString, QStringList> groups;
        for (Component *component : toUninstall)
            groups[uninstallReasonText(component)].append(component->name());
        html += QLatin1String("<h3>") + tr("Components about to be removed:").toHtmlEscaped()
            + QLatin1String("</h3><ul>");
        for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
            html += QLatin1String("<h4>") + it.key().toHtmlEscaped() + QLatin1String("</h4><ul>");
            for (const QString &name : it.value())
                html += listItem(name);
            html += QLatin1String("</ul>");
        }
        html += QLatin1String("</ul>");
    }

    // Here the installation order must stay visible, so only neighbours with the same reason share
    // a heading. Reasons X, X, Y, X give three headings: X with two components, Y with one, then X
    // again with one.
    QString runHeading;
    bool runOpen = false;
    const QList<Component *> toInstall = componentsToInstallInOrder();
    for (Component *component : toInstall) {
        const QString heading = installReasonText(component);
        // The flag is needed besides the text comparison, because an empty first reason would
        // equal the initial heading and its list would never be opened.
        if (!runOpen || heading != runHeading) {
            if (runOpen)
                html += QLatin1String("</ul>");
            html += QLatin1String("<h3>") + heading.toHtmlEscaped() + QLatin1String("</h3><ul>");
            runHeading = heading;
            runOpen = true;
        }
        html += listItem(component->name());
    }
    if (runOpen)
        html += QLatin1String("</ul>");
    return html;
}

// -- aliases and licences

ComponentAlias *PackageManagerCore::componentAliasByName(const QString &name) const
{
    // An unknown name gives null. The core keeps ownership of the alias.
    return d->m_componentAliases.value(name);
}

void PackageManagerCore::clearLicenses()
{
    d->m_licenseItems.clear();
}

void PackageManagerCore::addLicenses(const QHash<QString, QVariantMap> &licenses)
{
    // A licence whose name is already present is overwritten, so the last one added counts.
    for (auto it = licenses.cbegin(); it != licenses.cend(); ++it)
        d->m_licenseItems.insert(it.key(), it.value());
}

bool PackageManagerCore::componentsToInstallHaveLicenses() const
{
    const QList<Component *> toInstall = componentsToInstallInOrder();
    return std::any_of(toInstall.cbegin(), toInstall.cend(), [this](const Component *component) {
        // In maintenance mode a component that is already installed, such as one being updated,
        // does not count, even if it has licences.
        if (isMaintenanceMode() && component->isInstalled())
            return false;
        return !component->licenses().isEmpty();
    });
}

QHash<QString, QMap<QString, QString>> PackageManagerCore::sortedLicenses() const
{
    QHash<QString, QMap<QString, QString>> groups;
    for (auto it = d->m_licenseItems.cbegin(); it != d->m_licenseItems.cend(); ++it) {
        // A licence without a priority lands in the group with the empty key. Priorities stay text
        // and the outer hash has no order, so callers must sort them; within a group the names are
        // sorted. Licences B and A with priority "10" give one group "10" holding A, then B.
        const QString priority = it.value().value(QStringLiteral("priority")).toString();
        groups[priority].insert(it.key(), it.value().value(QStringLiteral("content")).toString());
    }
    return groups;
}

} // namespace Ostra
