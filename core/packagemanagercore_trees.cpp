// The component trees of the core: the installer and package manager tree
// built from the fetched repository packages and the installed packages, the
// tree of the installed packages alone, and the flat list of the updater.

#include "packagemanagercore.h"
#include "packagemanagercore_p.h"

#include <core/installercalculator.h>

#include <components/componentalias.h>
#include <components/scriptengine.h>
#include <formats/installerfileengine.h>
#include <foundation/consoleutils.h>
#include <foundation/errors.h>
#include <foundation/loggingcategories.h>
#include <foundation/logmanager.h>
#include <foundation/messageboxhandler.h>
#include <repositories/versioncompare.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QSet>

#include <algorithm>
#include <functional>
#include <cmath>

namespace Ostra {

namespace {

// In a repository package this entry holds a pair of name and flag, in a component plain text. The
// explicit tree name is stored under it, while AutoTreeName holds one worked out by
// assignAutomaticTreeNames().
const QString KeyTreeName = QStringLiteral("TreeName");
const QString KeyAutoTreeName = QStringLiteral("AutoTreeName");
const QString TreeNameConflictText = QStringLiteral("Tree name conflicts with an existing indentifier");

// Case does not matter, but the word does: "TRUE" is true, while "1", "yes" and a missing value
// are false.
bool isTrueText(const QVariant &value)
{
    return value.toString().toLower() == QLatin1String("true");
}

// A package without the entry gives an empty list, because empty parts are skipped.
QStringList replacesOf(const NyUpdater::Update *package)
{
    return package->data(QStringLiteral("Replaces")).toString().split(commaRegExp(), Qt::SkipEmptyParts);
}

// The number of non-empty dot-separated sections of a name.
qsizetype sectionCount(const QString &name)
{
    // "a.b.c" has 3 sections and an empty name has 0, so in assignAutomaticTreeNames() the first
    // match beats the empty start value.
    return name.split(QLatin1Char('.'), Qt::SkipEmptyParts).size();
}

void logRegistrationClash(const QString &name, const QString &key)
{
    qCritical().nospace().noquote() << "Cannot register component " << name << " with name " << key
                                    << "! Component with identifier " << key << " already exists.";
}

void logOriginalIdentifierFallback(const QString &name)
{
    qCDebug(lcInstallerInstallLog) << "Registering component with the original indetifier:" << name;
}

// Callers in these builders set the Failure status first, so the state is already right while the
// box is open.
void showCriticalError(const QString &title, const QString &text)
{
    MessageBoxHandler::showCritical(MessageBoxHandler::defaultParentWidget(),
                                    QStringLiteral("Error"), title, text);
}

// A dropped component no longer replaces anything.
void destroyComponent(PackageManagerCorePrivate::RegistrationContext &context, Component *component)
{
    // The entry must go before the component does, because collectReplacements() follows the keys
    // of this table as pointers. A null component is fine: callers pass the result of take(),
    // which is null for a key that is not there.
    context.replaces.remove(component);
    delete component;
}

} // namespace

// -- small services of the tree builders

bool PackageManagerCorePrivate::allowUnstableComponents() const
{
    // Decides what happens on a tree name clash: with it, a component can stay under its own name
    // and be marked unstable; without it, the component is dropped.
    return m_core->installerSettings().allowUnstableComponents();
}

// The updater's list and the full tree keep separate records of replacements, and each is emptied
// by its own clear method. Code shared by both, such as collectReplacements(), must go through
// this accessor and the next.
QList<Component *> &PackageManagerCorePrivate::replacementComponentList()
{
    return isUpdater() ? m_updaterReplacementComponents : m_replacementComponents;
}

QHash<QString, QPair<Component *, Component *>> &PackageManagerCorePrivate::replacementComponentMap()
{
    return isUpdater() ? m_updaterComponentReplacements : m_componentReplacements;
}

bool PackageManagerCorePrivate::componentSortingLessThan(const Component *a, const Component *b)
{
    return Component::sortsBefore(a, b);
}

// Follows inheritVersionFrom from component to component and reads versionKey at the end of the
// chain. If A inherits from B and B has version 2.1, A gets 2.1. A missing component or a cycle
// gives an empty string. Each start needs its own empty visited table.
QString PackageManagerCorePrivate::findDisplayVersion(const QString &name,
                                                      const QHash<QString, Component *> &components,
                                                      const QString &versionKey,
                                                      QHash<QString, bool> &visited)
{
    const Component *component = components.value(name);
    if (!component)
        return QString();
    // Marked before the next name is looked at, so a component that inherits from itself is also
    // caught as a cycle.
    visited.insert(name, true);
    const QString inheritFrom = component->value(QStringLiteral("inheritVersionFrom"));
    if (inheritFrom.isEmpty())
        return component->value(versionKey);
    if (visited.contains(inheritFrom))
        return QString(); // a cycle
    return findDisplayVersion(inheritFrom, components, versionKey, visited);
}

// Installed components get DisplayVersion from their installed version, and every component gets
// the given key from its Version, or "Invalid" if none is found. When the key is DisplayVersion
// itself, as in fetchLocalPackagesTree(), the second value replaces the first.
void PackageManagerCorePrivate::updateDisplayVersions(const QString &key)
{
    // Keyed by component name, not by tree name, because inheritVersionFrom is looked up here as a
    // name.
    QHash<QString, Component *> byName;
    const QList<Component *> all = m_core->components(PackageManagerCore::All);
    for (Component *component : all)
        byName.insert(component->name(), component);

    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        Component *component = it.value();
        if (component->isInstalled()) {
            QHash<QString, bool> visited;
            component->setValue(QStringLiteral("DisplayVersion"),
                                findDisplayVersion(it.key(), byName, QStringLiteral("InstalledVersion"),
                                                   visited));
        }
        // A fresh table: the walk for the installed version has marked its names, and they would
        // look like a cycle here.
        QHash<QString, bool> visited;
        const QString version = findDisplayVersion(it.key(), byName, QStringLiteral("Version"), visited);
        component->setValue(key, version.isEmpty() ? PackageManagerCore::tr("Invalid") : version);
    }
}

bool PackageManagerCorePrivate::loadComponentScripts(const QList<Component *> &components,
                                                     bool postScript)
{
    // A package viewer only lists packages: their meta data (and with it
    // the scripts) is not fetched, and no script of theirs may run.
    if (isPackageViewer())
        return true;
    emit m_core->metaJobInfoMessage(tr("Loading component scripts..."));
    const qsizetype total = components.size();
    qsizetype done = 0;
    for (Component *component : components) {
        // Asked again for each component, because processEvents() below may let a cancel through.
        // Scripts loaded up to then stay loaded.
        if (statusCanceledOrFailed())
            return false;
        // The script of a component whose metadata failed its checksum is
        // never run: the data it came with cannot be trusted.
        const auto pending = m_pendingUnstableComponents.constFind(component->name());
        const bool shaMismatch = pending != m_pendingUnstableComponents.cend()
            && pending->first == Component::ShaMismatch;
        if (!shaMismatch)
            component->loadComponentScript(postScript);
        // Skipped components count too, so the progress still reaches 100. With three components
        // the values are 33, 67 and 100.
        ++done;
        emit m_core->metaJobProgress(int(std::lround(double(done) / double(total) * 100.0)));
        QCoreApplication::processEvents();
    }
    return true;
}

// The scripts load in the order of the hash, which is not fixed; no script may rely on another one
// being loaded first.
bool PackageManagerCorePrivate::loadComponentScripts(const QHash<QString, Component *> &components,
                                                     bool postScript)
{
    return loadComponentScripts(components.values(), postScript);
}

bool PackageManagerCore::allowUnstableComponentsForCategories()
{
    // The result tells whether unstable components were switched on here. The method never
    // switches them off.
    if (installerSettings().repositoryCategories().isEmpty() || isOfflineOnly() || isUpdater())
        return false;
    installerSettings().setAllowUnstableComponents(true);
    return true;
}

// -- replacements and automatic tree names

void PackageManagerCorePrivate::collectReplacements(QHash<QString, Component *> &components,
                                                    RegistrationContext &context,
                                                    QMap<QString, QString> *treeNames)
{
    // Pairs each replacing component with the ones it names, and takes a replaced one out of the
    // table where the mode asks for it. The updater passes no tree names, since its table is keyed
    // by component name.
    for (auto it = context.replaces.cbegin(); it != context.replaces.cend(); ++it) {
        Component *replacing = it.key();
        for (const QString &replacedName : it.value()) {
            QString key = replacedName;
            if (treeNames) {
                // A component with a tree name is stored under that name, so the package name must
                // be translated before the lookup. The entry is erased so that
                // assignAutomaticTreeNames() does not move children below a component that is
                // being replaced.
                const auto treeName = treeNames->find(replacedName);
                if (treeName != treeNames->end()) {
                    key = treeName.value();
                    treeNames->erase(treeName);
                }
            }
            Component *replaced = components.value(key);
            if (!replaced) {
                if (isUpdater()) {
                    qCWarning(lcDeveloperBuild).noquote()
                        << replacedName << "- Does not exist in the repositories anymore.";
                }
                continue;
            }
            // An installer shows just the replacement. A package manager hides the old component
            // when the replacement is installed and the old one is not; if the old one is still
            // installed, both stay. In the updater nothing is taken out here.
            bool takeOut = false;
            if (isInstaller())
                takeOut = true;
            else if (isPackageManager() || isUninstaller())
                takeOut = replacing->isInstalled() && !replaced->isInstalled();
            if (takeOut) {
                // Out of the table, the component would have no owner. The delete list keeps it
                // until clearAllComponentLists(), because the replacement records below still
                // point at it.
                components.remove(key);
                m_replacedComponentsToDelete.append(replaced);
            }
            // Recorded whether or not the component was taken out. The map is keyed by the name
            // written in Replaces, not by the tree name.
            replacementComponentList().append(replaced);
            replacementComponentMap().insert(replacedName, qMakePair(replacing, replaced));
            m_replacedNamesByComponent[replacing->name()].append(replaced->name());
        }
    }
}

// Moves components along with an ancestor that has an explicit tree name and asks for its children
// to follow. With "org.a" placed at "tools", the component "org.a.b" is stored under "tools.b".
// The table is keyed by tree name; treeNames leads from component name to tree name.
void PackageManagerCorePrivate::assignAutomaticTreeNames(QHash<QString, Component *> &components,
                                                         const QMap<QString, QString> &treeNames)
{
    if (treeNames.isEmpty())
        return;

    // Renamed components wait here until the loop is over. Inserting them at once could invalidate
    // the iterator, and the loop might meet them a second time.
    QHash<QString, Component *> moved;
    for (auto it = components.begin(); it != components.end();) {
        Component *component = it.value();
        const QString name = component->name();
        // A tree name that differs from the name was chosen explicitly and is left alone.
        if (component->treeName() != name) {
            ++it;
            continue;
        }
        QString best;
        for (auto entry = treeNames.cbegin(); entry != treeNames.cend(); ++entry) {
            // The added dot keeps "org.a" from matching "org.ab".
            if (!name.startsWith(entry.key() + QLatin1Char('.')))
                continue;
            const Component *ancestor = components.value(entry.value());
            // The ancestor with the most sections wins: if "org" and "org.a" both have tree names,
            // "org.a.b" follows "org.a" with 2 sections against 1.
            if (ancestor && ancestor->treeNameMoveChildren()
                && sectionCount(entry.key()) >= sectionCount(best)) {
                best = entry.key();
            }
        }
        if (best.isEmpty()) {
            ++it;
            continue;
        }
        QString automaticName = name;
        // best is a prefix of the name, so the index is 0 and just the start is exchanged, even if
        // the same text comes up again further on.
        automaticName.replace(automaticName.indexOf(best), best.size(), treeNames.value(best));

        // The new name must be free in three places: among the components still in the table,
        // among those already renamed, and among the package names that have a tree name of their
        // own.
        if (components.contains(automaticName) || moved.contains(automaticName)
            || treeNames.contains(automaticName)) {
            qCritical().nospace().noquote()
                << "Cannot register component " << name << " with automatic tree name "
                << automaticName << "! Component with identifier " << automaticName
                << " already exists.";
            // Both ways move the iterator on exactly once: the kept component is stepped over, the
            // dropped one is erased, which gives the next entry, and then deleted.
            if (allowUnstableComponents()) {
                qCDebug(lcInstallerInstallLog) << "Falling back to using the original indetifier:" << name;
                m_pendingUnstableComponents.insert(name, qMakePair(Component::InvalidTreeName,
                                                                   TreeNameConflictText));
                ++it;
            } else {
                it = components.erase(it);
                delete component;
            }
            continue;
        }
        // The component keeps its name(); just its place in the tree changes.
        component->setValue(KeyAutoTreeName, automaticName);
        it = components.erase(it);
        moved.insert(automaticName, component);
    }
    // No entry is overwritten: each new name was checked against the table, and the table has only
    // shrunk since.
    components.insert(moved);
}

// -- tree linking and load-time checks

bool PackageManagerCorePrivate::buildComponentTree(QHash<QString, Component *> &components,
                                                   bool loadScripts)
{
    // Turns the flat table into a tree, loads the scripts, sets the first selection and tries out
    // a full installation. While the table holds components they belong to the caller, who deletes
    // them when this returns false; after the table is emptied, the tree owns them.
    if (statusCanceledOrFailed())
        return false;
    try {
        for (auto it = components.cbegin(); it != components.cend(); ++it) {
            QString id = it.key();
            Component *component = it.value();
            // Cuts one section after another off the key until a component with that key exists.
            // "a.b.c" tries "a.b", then "a", so a missing level is skipped and the component hangs
            // below the nearest one there is. Without a dot the id becomes empty and the loop
            // ends.
            while (!id.isEmpty() && !component->parentComponent()) {
                const qsizetype dot = id.lastIndexOf(QLatin1Char('.'));
                id = dot < 0 ? QString() : id.left(dot);
                if (Component *parent = components.value(id))
                    parent->appendComponent(component);
            }
        }
        // Roots can be told just after the linking loop is complete, since the hash may bring a
        // child before its parent.
        for (Component *component : std::as_const(components)) {
            if (!component->parentComponent())
                m_core->appendRootComponent(component);
        }
        // Ownership has passed to the roots.
        const QList<Component *> table = components.values();
        // Emptied before scripts run, so that a failure from here on does not make the caller
        // delete components the roots own. The copy keeps the flat list for the steps below.
        components.clear();

        if (loadScripts && !loadComponentScripts(table, false))
            return false;

        for (Component *component : table) {
            // The first selection: a checkable leaf is checked if it is installed, or if it is a
            // default in an installer. An installed virtual component is checked as well. Tristate
            // components are not set here.
            if (component->isCheckable() && !component->isTristate()) {
                if ((component->isDefault() && isInstaller()) || component->isInstalled())
                    component->setCheckState(Qt::Checked);
            } else if (component->isVirtual() && component->isInstalled()) {
                component->setCheckState(Qt::Checked);
            }
        }

        // Sorts the top level; the order below each root is not touched here.
        std::sort(m_rootComponents.begin(), m_rootComponents.end(), &componentSortingLessThan);

        // Taken after the first selection is set and before everything is checked for the trial,
        // so restoreCheckState() brings back exactly that selection.
        storeCheckState();
        for (Component *component : table)
            component->setCheckState(Qt::Checked);
        // A trial installation of everything finds dependencies that no
        // selection could resolve, before any page shows the tree.
        dropInstallerCalculator();
        InstallerCalculator *trial = installerCalculator();
        // The trial gets the whole table, not the selection, so a dependency missing for one
        // component fails the build even if nobody has chosen that component.
        if (!trial->calculate(table)) {
            const QString error = trial->errorText();
            setStatus(PackageManagerCore::Failure, error);
            showCriticalError(PackageManagerCore::tr("Unresolved dependencies"), error);
            return false;
        }
        restoreCheckState();

        // The warnings are for the log and do not change the result. They come after the tree is
        // linked, because they ask for children and dependents.
        if (LogManager::instance().verboseLevel() == 2) {
            for (const Component *component : table) {
                const QStringList warnings = componentPropertyWarnings(component);
                for (const QString &warning : warnings)
                    qCWarning(lcDeveloperBuild).noquote() << warning;
            }
        }
        return true;
    } catch (const Error &error) {
        // Components linked so far belong to their parents.
        QList<Component *> unlinked;
        // Sorts out who deletes what: components without a parent that are not yet roots are
        // deleted here, the roots by clearAllComponentLists(). If the table had already been
        // emptied, this list is empty too.
        for (Component *component : std::as_const(components)) {
            if (!component->parentComponent() && !m_rootComponents.contains(component))
                unlinked.append(component);
        }
        components.clear();
        qDeleteAll(unlinked);
        clearAllComponentLists();
        // The aliases name components that are gone.
        qDeleteAll(std::exchange(m_componentAliases, {}));
        setStatus(PackageManagerCore::Failure, error.message());
        showCriticalError(PackageManagerCore::tr("Error"), error.message());
        return false;
    }
}

void PackageManagerCorePrivate::markPendingUnstableComponents()
{
    // Applies the marks collected during registration. It runs after the tree is built for two
    // reasons: the components must be found by name, and loadComponentScripts() reads the same
    // table to skip scripts, so it must not be emptied earlier.
    for (auto it = m_pendingUnstableComponents.cbegin(); it != m_pendingUnstableComponents.cend(); ++it) {
        if (Component *component = m_core->componentByName(it.key())) {
            component->markUnstable(it->first, it->second);
        } else {
            // An entry holds a name, not a pointer, so a component dropped since it was noted
            // leads to this message.
            qWarning() << "Failure while marking component unstable. No such component exists:"
                       << it.key();
        }
    }
    m_pendingUnstableComponents.clear();
}

// -- component aliases of a command-line run

QList<ComponentAlias *> PackageManagerCorePrivate::loadComponentAliases()
{
    // Once a load has succeeded, later calls reuse it. After a failed one the next call starts
    // again with a new loader.
    if (m_aliasesLoaded && m_aliasLoader)
        return m_aliasLoader->aliases();
    m_aliasLoader = std::make_unique<ComponentAliasLoader>(m_core);
    m_aliasLoader->setAliasSources(m_aliasSources);
    if (m_aliasLoader->loadAliases()) {
        m_aliasesLoaded = true;
        return m_aliasLoader->aliases();
    }
    qCDebug(lcDeveloperBuild) << "No component aliases found.";
    return {};
}

namespace {

// Required and optional names are treated alike here, so an optional alias can also close a cycle.
QStringList nestedAliasNames(const ComponentAlias *alias)
{
    return alias->value(QStringLiteral("RequiredAliases")).split(commaRegExp(), Qt::SkipEmptyParts)
        + alias->value(QStringLiteral("OptionalAliases")).split(commaRegExp(), Qt::SkipEmptyParts);
}

// Depth-first order of the alias graph: every name after the names it
// points to. On a cycle, the name entered last and the one reached again.
struct AliasOrder
{
    // A reference, so the table of edges must outlive this object. entered holds the names on the
    // path being walked, sorted the names that are finished.
    const QHash<QString, QStringList> &edges;
    QStringList sorted;
    QSet<QString> entered;
    QPair<QString, QString> cycle;

    // False means a cycle was found, and it is handed up through all open calls at once. A name
    // without an entry in edges has nothing to follow and is finished immediately.
    bool visit(const QString &name)
    {
        if (sorted.contains(name))
            return true;
        entered.insert(name);
        for (const QString &next : edges.value(name)) {
            // A name met again on its own path closes a cycle. With A naming B and B naming A,
            // visiting A leads to B, which finds A on the path and reports the pair B and A.
            if (entered.contains(next)) {
                cycle = qMakePair(name, next);
                return false;
            }
            if (!visit(next))
                return false;
        }
        // Leaving the path matters for aliases that share one: if A names B and C, and both name
        // D, D would otherwise look like a cycle when C reaches it.
        entered.remove(name);
        sorted.append(name);
        return true;
    }
};

} // namespace

// Copies the loaded aliases for this core, then tries out the ones asked for on the command line
// together with those they name. Without a command line or without aliases there is nothing to do,
// which counts as success. It needs the finished component tree, since alias names are checked
// against component names.
bool PackageManagerCorePrivate::buildComponentAliases()
{
    if (!m_core->isCommandLineInstance())
        return true;
    const QList<ComponentAlias *> loaded = loadComponentAliases();
    if (loaded.isEmpty())
        return true;
    // The table is rebuilt with every tree, so that the variable
    // substitution of this core applies to the values.
    qDeleteAll(std::exchange(m_componentAliases, {}));
    for (const ComponentAlias *source : loaded) {
        auto *alias = new ComponentAlias(m_core);
        const QStringList keys = source->keys();
        for (const QString &key : keys)
            alias->setValue(key, source->value(key));
        // A later alias of the same name replaces the earlier one; for a new name the value is
        // null and the delete does nothing.
        delete m_componentAliases.value(source->name());
        m_componentAliases.insert(source->name(), alias);
    }
    // A package viewer needs just the table, so it skips the trial.
    if (isPackageViewer())
        return true;

    // The trial below changes check states; this snapshot is what restoreCheckState() brings back
    // at the end.
    storeCheckState();

    QStringList collected;
    // Follows the requested names through their nested aliases. It is a std::function because the
    // lambda must be able to call itself.
    const std::function<void(const QString &)> collect = [&](const QString &name) {
        const ComponentAlias *alias = m_componentAliases.value(name);
        // Requested names may also be those of components; they have no alias and are left out.
        // The test for names already collected ends the recursion on a cycle, which AliasOrder
        // reports later with its two names.
        if (!alias || collected.contains(name))
            return;
        collected.append(name);
        for (const QString &nested : nestedAliasNames(alias))
            collect(nested);
    };
    for (const QString &name : std::as_const(m_namesRequestedAtFetch))
        collect(name);

    QHash<QString, QStringList> edges;
    QList<ComponentAlias *> trial;
    for (const QString &name : std::as_const(collected)) {
        ComponentAlias *alias = m_componentAliases.value(name);
        edges.insert(name, nestedAliasNames(alias));
        // An alias that shares its name with a component is marked unstable and not selected, but
        // it still goes into the trial list.
        if (m_core->componentByName(name)) {
            alias->setUnstable(ComponentAlias::ComponentNameConfict,
                               PackageManagerCore::tr("Alias declares name that conflicts with an existing "
                                                      "component \"%1\"").arg(name));
        } else {
            alias->setSelected(true);
        }
        if (!trial.contains(alias))
            trial.append(alias);
    }

    AliasOrder order { edges, {}, {}, {} };
    for (const QString &name : std::as_const(collected)) {
        if (!order.visit(name)) {
            const QString text = PackageManagerCore::tr("Cyclic dependency between aliases \"%1\" and \"%2\" "
                                                        "detected.").arg(order.cycle.first, order.cycle.second);
            setStatus(PackageManagerCore::Failure, text);
            showCriticalError(PackageManagerCore::tr("Unresolved component aliases"), text);
            return false;
        }
    }
    // Nested aliases come before the ones that name them, so each alias is asked after those it
    // builds on. The returned lists are not used here.
    for (const QString &name : std::as_const(order.sorted)) {
        if (ComponentAlias *alias = m_componentAliases.value(name)) {
            alias->components();
            alias->aliases();
        }
    }

    dropInstallerCalculator();
    InstallerCalculator *calculator = installerCalculator();
    // Unlike the trial in buildComponentTree(), this one covers just the requested aliases and the
    // ones below them.
    if (!calculator->selectAliases(trial)) {
        const QString error = calculator->errorText();
        setStatus(PackageManagerCore::Failure, error);
        showCriticalError(PackageManagerCore::tr("Unresolved component aliases"), error);
        return false;
    }
    // The trial must leave no trace: first the aliases lose their selection, then the components
    // get their saved check states back.
    for (ComponentAlias *alias : std::as_const(m_componentAliases))
        alias->setSelected(false);
    restoreCheckState();
    return true;
}

// Collects texts about property combinations that do not go together and changes nothing itself.
// The first group holds in any mode, the second just for an installer. Without a component or its
// core the list is empty.
QStringList componentPropertyWarnings(const Component *component)
{
    QStringList warnings;
    if (!component || !component->packageManagerCore())
        return warnings;
    const PackageManagerCore *core = component->packageManagerCore();
    const QString name = component->name();
    const bool children = component->childCount() > 0;
    const bool autoDepends = !component->autoDependencies().isEmpty();
    // The stored text: value() answers the evaluated default.
    const QString defaultValue = component->values().value(QStringLiteral("Default")).toLower();
    const bool scriptDefault = defaultValue == QLatin1String("script");
    const bool trueDefault = defaultValue == QLatin1String("true");
    const bool forced = isTrueText(component->value(QStringLiteral("ForcedInstallation")));
    const bool dependedOn = !core->componentsDependingOn(component).isEmpty();
    const bool installer = core->isInstaller();
    const bool hasArchives = !component->value(QStringLiteral("DownloadableArchives")).isEmpty()
        || !component->archiveTargetDirectories.isEmpty();
    // Each text must contain %1, where the component's name goes.
    const auto add = [&warnings, &name](bool condition, const char *text) {
        if (condition)
            warnings.append(QString::fromLatin1(text).arg(name));
    };

    add(children && hasArchives, "Component %1 contains data to be installed while having child "
                                 "components. This may not work properly.");
    add(autoDepends && forced, "Component %1 specifies \"ForcedInstallation\" property together with "
                               "\"AutoDependOn\" list. This combination of states may not work properly.");
    add(autoDepends && scriptDefault, "Component %1 specifies script value for \"Default\" property "
                                      "together with \"AutoDependOn\" list. This combination of states "
                                      "may not work properly.");
    add(autoDepends && trueDefault, "Component %1 specifies \"Default\" property together with "
                                    "\"AutoDependOn\" list. This combination of states may not work "
                                    "properly.");
    add(autoDepends && dependedOn, "Other components depend on auto dependent component %1. This may "
                                   "not work properly.");
    // The checks from here on concern the choice made in an installer, so other modes stop with
    // what has been found so far.
    if (!installer)
        return warnings;
    const bool tristate = component->isTristate();
    const bool checkable = component->isCheckable();
    add(tristate && scriptDefault, "Component %1 specifies script value for \"Default\" property while "
                                   "not being a leaf node. The \"Default\" property will get a \"false\" "
                                   "value.");
    add(tristate && trueDefault, "Component %1 specifies \"Default\" property while not being a leaf "
                                 "node. The \"Default\" property will get a \"false\" value.");
    add(!checkable && scriptDefault, "Component %1 specifies script value for \"Default\" property while "
                                     "being not checkable. The \"Default\" property will get a \"false\" "
                                     "value.");
    add(!checkable && trueDefault, "Component %1 specifies \"Default\" property while being not "
                                   "checkable. The \"Default\" property will get a \"false\" value.");
    add(children && autoDepends, "Component %1 auto depends on other components while having child "
                                 "components. This will not work properly.");
    add(children && !component->dependencies().isEmpty(), "Component %1 depends on other components "
                                                          "while having child components. This will "
                                                          "not work properly.");
    add(children && dependedOn, "Other components depend on component %1 which has child components. "
                                "This will not work properly.");
    const QList<Component *> all = core->components(PackageManagerCore::All);
    const QStringList autoDependencies = component->autoDependencies();
    for (const QString &entry : autoDependencies) {
        const Component *other = PackageManagerCore::findComponentInList(entry, all);
        // An entry that matches no component is passed over without a warning.
        if (other && other->childCount() > 0) {
            warnings.append(QStringLiteral("Component %1 auto depends on component %2 which has children "
                                           "components. This will not work properly.")
                                .arg(name, other->name()));
        }
    }
    return warnings;
}

// -- the tree from repositories

bool PackageManagerCorePrivate::isNewerThanInstalled(const NyUpdater::LocalPackage &installed,
                                                     const NyUpdater::Update *remote)
{
    // A content checksum decides alone where the package has one: any difference counts as newer,
    // even if the version is lower. Without one, the remote version must be strictly higher, so
    // equal versions give false.
    const QString sha1 = remote->data(QStringLiteral("ContentSha1")).toString();
    if (!sha1.isEmpty())
        return sha1 != installed.contentSha1;
    return NyUpdater::compareVersionStrings(remote->data(QStringLiteral("Version")).toString(),
                                            installed.version) > 0;
}

bool PackageManagerCorePrivate::buildTreeFromFetchedPackages(
    const QList<NyUpdater::Update *> &remotes, const QMap<QString, NyUpdater::LocalPackage> &locals)
{
    // The entry point after a fetch: the updater gets its flat list, the other modes the full
    // tree. For a package manager it also looks for an update that must come first.
    bool result = false;
    if (isUpdater()) {
        result = buildUpdaterComponentTree(remotes, locals);
    } else {
        result = fetchAllPackages(remotes, locals);
        if (statusCanceledOrFailed())
            return false;
        bool importantUpdate = false;
        if (result && isPackageManager()) {
            for (const NyUpdater::Update *package : remotes) {
                const bool essential = isTrueText(package->data(QStringLiteral("Essential"),
                                                                QStringLiteral("false")));
                const bool forced = isTrueText(package->data(QStringLiteral("ForcedUpdate"),
                                                             QStringLiteral("false")));
                if (!essential && !forced)
                    continue;
                const QString name = package->data(QStringLiteral("Name")).toString();
                const auto installed = locals.constFind(name);
                // An essential package that is not installed is reason enough to send the user to
                // the updater. A forced update concerns installed packages, so a missing one is
                // passed over.
                if (installed == locals.cend()) {
                    if (essential)
                        importantUpdate = true;
                    continue;
                }
                const QDate releaseDate = QDate::fromString(
                    package->data(QStringLiteral("ReleaseDate")).toString(), Qt::ISODate);
                // Both must hold: the package is newer and it was released after the last update.
                // A release date that cannot be read sorts before every valid date, so it forces
                // nothing.
                if (isNewerThanInstalled(*installed, package)
                    && installed->lastUpdateDate < releaseDate) {
                    importantUpdate = true;
                    break;
                }
            }
        }
        if (importantUpdate) {
            // A cancel or failure in the meantime must not be covered by ForceUpdate. The display
            // versions are set here because this return skips the common end below.
            if (!statusCanceledOrFailed()) {
                updateDisplayVersions(QStringLiteral("RemoteDisplayVersion"));
                setStatus(PackageManagerCore::ForceUpdate,
                          PackageManagerCore::tr("There is an important update available, please run "
                                                 "the updater first."));
                return false;
            }
            result = false;
        }
    }
    updateDisplayVersions(QStringLiteral("RemoteDisplayVersion"));
    // Success is set just for a build that worked and was not canceled; the display versions above
    // are refreshed even after a failed one.
    if (result && !statusCanceledOrFailed())
        setStatus(PackageManagerCore::Success);
    emit m_core->componentsRecalculated();
    return result;
}

// Registers the packages in two passes: first those without a tree name, then the deferred ones.
// If "a.b" is a package and "x" wants the tree name "a.b", the package "a.b" gets its place
// whatever the order of the list, and "x" has the clash. False means the run was canceled or has
// failed.
bool PackageManagerCorePrivate::registerRemotePackages(RegistrationContext &context,
                                                       const QList<NyUpdater::Update *> &packages,
                                                       QMap<QString, QString> &treeNames, bool firstPass)
{
    QList<NyUpdater::Update *> deferred;
    for (NyUpdater::Update *package : packages) {
        if (statusCanceledOrFailed())
            return false;
        if (firstPass && !package->data(KeyTreeName).value<QPair<QString, bool>>().first.isEmpty()) {
            deferred.append(package);
            continue;
        }
        // Until release() below, the component belongs to this pointer, so one that is refused is
        // deleted when the loop goes on.
        auto component = std::make_unique<Component>(m_core);
        context.package = package;
        component->loadDataFromRepositoryPackage(*package);
        if (!registerRemoteComponent(context, component.get()))
            continue;
        // Read after the registration, which removes the tree name when it falls back to the
        // component's own name.
        const QString treeName = component->value(KeyTreeName);
        if (!treeName.isEmpty())
            treeNames.insert(component->name(), treeName);
        // Taken while the pointer still holds the component; release() leaves it empty.
        const QString key = component->treeName();
        context.components->insert(key, component.release());
    }
    if (firstPass)
        return registerRemotePackages(context, deferred, treeNames, false);
    return true;
}

// Checks whether the component's place is free and fills in its repository, replacements and
// installed state. It does not put the component in the table and does not take ownership: on true
// the caller inserts it, on false the caller drops it. context.package must be the package the
// component was loaded from.
bool PackageManagerCorePrivate::registerRemoteComponent(RegistrationContext &context,
                                                        Component *component)
{
    const NyUpdater::Update *package = context.package;
    QHash<QString, Component *> &components = *context.components;
    const QString name = package->data(QStringLiteral("Name")).toString();
    const QString treeName = package->data(KeyTreeName).value<QPair<QString, bool>>().first;
    const QString key = treeName.isEmpty() ? name : treeName;

    if (components.contains(key)) {
        logRegistrationClash(name, key);
        // Falling back to the component's own name needs three things: a tree name to give up,
        // leave to use unstable components, and the own name being free.
        if (treeName.isEmpty() || !allowUnstableComponents() || components.contains(name))
            return false;
        logOriginalIdentifierFallback(name);
        component->removeValue(KeyTreeName);
        m_pendingUnstableComponents.insert(component->name(),
                                           qMakePair(Component::InvalidTreeName, TreeNameConflictText));
    }

    if (allowUnstableComponents()) {
        // This runs after the clash check on purpose of the table: inserting for the same name
        // replaces an InvalidTreeName mark, and loadComponentScripts() must find ShaMismatch to
        // skip the script.
        const QStringList mismatches = m_metadataJob.shaMismatchPackages();
        for (const QString &mismatch : mismatches) {
            if (mismatch == component->name()) {
                m_pendingUnstableComponents.insert(
                    component->name(),
                    qMakePair(Component::ShaMismatch,
                              QStringLiteral("SHA mismatch detected for component ") + mismatch));
            }
        }
    }

    component->setUninstalled();

    // The repository is found through the folder the metadata was cached in. Its user name and
    // password go with the component; without a valid address none of the three is set.
    const Repository repository = m_metadataJob.repositoryForCacheDirectory(component->localMetadataPath());
    if (repository.url().isValid()) {
        component->setRepositoryUrl(repository.url());
        component->setValue(QStringLiteral("username"), repository.username());
        component->setValue(QStringLiteral("password"), repository.password());
    }
    if (component->isFromOnlineRepository()) {
        component->setDownloadableArchivesValue(package->data(QStringLiteral("DownloadableArchives")).toString());
    }

    // Comes after the refusal above, so a component the caller deletes is never left as a key in
    // this table.
    const QStringList replaces = replacesOf(package);
    if (!replaces.isEmpty())
        context.replaces.insert(component, replaces);

    // Here a repository component learns that it is installed, and in which version.
    // fetchAllPackages() counts on this when it skips the local record of the same package.
    if (!isInstaller() && context.installedPackages) {
        const auto installed = context.installedPackages->constFind(name);
        if (installed != context.installedPackages->cend()) {
            component->setInstalled();
            component->setValue(QStringLiteral("InstalledVersion"), installed->version);
            component->setValue(QStringLiteral("LocalDependencies"),
                                installed->dependencies.join(QLatin1Char(',')));
        } else if (isUpdater()) {
            // In the updater a package that replaces an installed one counts as installed, with
            // the version of the first one found. If B replaces A and A is installed as 1.0, B
            // gets InstalledVersion 1.0.
            for (const QString &replaced : replaces) {
                const auto replacedRecord = context.installedPackages->constFind(replaced);
                if (replacedRecord == context.installedPackages->cend())
                    continue;
                component->setInstalled();
                component->setValue(QStringLiteral("InstalledVersion"), replacedRecord->version);
                break;
            }
        }
    }
    return true;
}

// Builds the full tree: repository packages first, then the installed ones where no repository
// component stands for them, then replacements, automatic names, the linked tree, the marks and
// the aliases. The closing reset signal is sent when every step has worked.
bool PackageManagerCorePrivate::fetchAllPackages(const QList<NyUpdater::Update *> &remotes,
                                                 const QMap<QString, NyUpdater::LocalPackage> &locals)
{
    emit m_core->startAllComponentsReset();
    clearAllComponentLists();

    QHash<QString, Component *> components;
    // Deletes what the table still owns. Once buildComponentTree() has handed the components to
    // the roots the table is empty, and this does nothing.
    const auto dropAll = [&components] {
        qDeleteAll(components);
        components.clear();
    };
    try {
        RegistrationContext context;
        context.components = &components;
        context.installedPackages = &locals;

        QMap<QString, QString> remoteTreeNames;
        if (!registerRemotePackages(context, remotes, remoteTreeNames, true)) {
            dropAll();
            return false;
        }
        // remoteTreeNames stays as the repositories gave it, for lookups by package; this copy is
        // changed while installed packages are merged in and is what the later steps use.
        QMap<QString, QString> treeNames = remoteTreeNames;

        // Puts an installed component at its place in the tree, where it has precedence: a
        // component already there moves back to its own name or is deleted.
        const auto registerInstalled = [&](std::unique_ptr<Component> installed, const QString &recorded) {
            const QString treeName = installed->treeName();
            if (Component *registered = components.value(treeName)) {
                QString key;
                // Looks backwards for the package that asked for this tree name. If none did, the
                // component in the way has no other name to go to and is deleted.
                for (auto it = remoteTreeNames.cbegin(); it != remoteTreeNames.cend(); ++it) {
                    if (it.value() == treeName) {
                        key = it.key();
                        break;
                    }
                }
                logRegistrationClash(key.isEmpty() ? treeName : key, treeName);
                if (key.isEmpty()) {
                    destroyComponent(context, components.take(treeName));
                } else {
                    treeNames.remove(key);
                    // Moving back fails if the package's own name is taken too, or if unstable
                    // components are not allowed.
                    if (components.contains(key) || !allowUnstableComponents()) {
                        destroyComponent(context, components.take(treeName));
                    } else {
                        logOriginalIdentifierFallback(key);
                        // Taken out of the table but not deleted, because the same component goes
                        // back in under its own name.
                        components.remove(treeName);
                        registered->removeValue(KeyTreeName);
                        m_pendingUnstableComponents.insert(
                            registered->name(), qMakePair(Component::InvalidTreeName, TreeNameConflictText));
                        components.insert(key, registered);
                    }
                }
            }
            if (!recorded.isEmpty())
                treeNames.insert(installed->name(), recorded);
            components.insert(treeName, installed.release());
        };

        for (const NyUpdater::LocalPackage &record : locals) {
            // The list was emptied by clearComponentIndexes(); the last test keeps a name from
            // being added twice.
            if (record.isVirtual && record.autoDependOn.isEmpty()
                && !m_installedVirtualPackages.contains(record.name)) {
                m_installedVirtualPackages.append(record.name);
            }
            auto installed = std::make_unique<Component>(m_core);
            installed->loadDataFromLocalPackage(record);
            const QString name = installed->name();
            const QString recorded = installed->value(KeyTreeName);

            const auto remoteTreeName = remoteTreeNames.constFind(name);
            // The repository gives this package no tree name. If the installed record has one, the
            // repository component under the plain name makes way and the installed one goes to
            // its recorded place.
            if (remoteTreeName == remoteTreeNames.cend()) {
                if (!recorded.isEmpty()) {
                    destroyComponent(context, components.take(name));
                    registerInstalled(std::move(installed), recorded);
                    continue;
                }
                // The same-name check below decides.
            } else {
                // Both sides agree on the place, and registerRemoteComponent() has already marked
                // the repository component as installed.
                if (remoteTreeName.value() == recorded)
                    continue; // the remote component stands for it
                // The two tree names differ, so the installed component keeps the place it was
                // recorded with and the repository one is dropped.
                destroyComponent(context, components.take(remoteTreeName.value()));
                registerInstalled(std::move(installed), recorded);
                continue;
            }

            // Neither side has a tree name for this package. A plain component under the same name
            // is the repository's own and stands for the installed one; one with a TreeName value
            // belongs to another package that took this name, so the installed component must be
            // registered.
            const Component *sameName = components.value(name);
            if (!sameName || !sameName->value(KeyTreeName).isEmpty() || !recorded.isEmpty())
                registerInstalled(std::move(installed), recorded);
        }

        // The order counts: replacements are looked up under the original keys, and the tree names
        // they erase must be gone before children are renamed after them.
        collectReplacements(components, context, &treeNames);
        assignAutomaticTreeNames(components, treeNames);
    } catch (const Error &error) {
        dropAll();
        // collectReplacements() may already have moved components from the table to the delete
        // list, where dropAll() does not reach them.
        clearAllComponentLists();
        setStatus(PackageManagerCore::Failure, error.message());
        showCriticalError(PackageManagerCore::tr("Error"), error.message());
        return false;
    }

    if (!buildComponentTree(components, true)) {
        dropAll();
        return false;
    }
    // Must stay behind buildComponentTree(), which needs the table of marks while it loads
    // scripts.
    markPendingUnstableComponents();
    if (!buildComponentAliases())
        return false;
    emit m_core->finishAllComponentsReset(m_rootComponents);
    return true;
}

// Deletes the full tree and what it had replaced. The member lists are emptied before the deleting
// starts, and a component in both lists is deleted once.
void PackageManagerCorePrivate::clearAllComponentLists()
{
    QList<Component *> toDelete = std::exchange(m_rootComponents, {});
    for (Component *replaced : std::exchange(m_replacedComponentsToDelete, {})) {
        if (!toDelete.contains(replaced))
            toDelete.append(replaced);
    }
    // These two records just point at components, so they are cleared without deleting.
    m_replacementComponents.clear();
    m_componentReplacements.clear();
    m_foundEssentialUpdate = false;
    qDeleteAll(toDelete);
    clearComponentIndexes();
}

// Shared by both clear methods: drops whatever refers to components by pointer or was worked out
// from them.
void PackageManagerCorePrivate::clearComponentIndexes()
{
    // The calculators and the saved check states point at the components
    // that are going away, and the calculators copied the indexes.
    dropInstallerCalculator();
    dropUninstallerCalculator();
    m_checkStateSnapshot.reset();
    m_replacedNamesByComponent.clear();
    m_autoDependOnIndex.clear();
    m_localDependencyIndex.clear();
    m_installedVirtualPackages.clear();
    m_componentByNameCache.reset();
    // The archives a maintenance run downloaded belong to the components
    // of the old tree.
    if (m_core->isMaintenanceMode())
        BinaryFormatEngineHandler::instance()->clear();
    // The member is null before the engine goes, and nothing a script has left in it can reach the
    // next tree.
    delete std::exchange(m_componentScriptEngine, nullptr);
}

// -- installed packages and their own tree

QString PackageManagerCorePrivate::componentsFileName() const
{
    return m_data.value(QStringLiteral("TargetConfigurationFile"), QStringLiteral("components.xml"))
        .toString();
}

// A relative file name is taken from the target folder; an absolute one is used as it stands.
QString PackageManagerCorePrivate::componentsFilePath() const
{
    return QDir(m_data.value(QStringLiteral("TargetDir")).toString()).absoluteFilePath(componentsFileName());
}

// Gives the installed packages by name. An installer has none. If the file cannot be read, the
// status becomes Failure and the hub's map is returned all the same, so callers must look at the
// status and not just at the map.
QMap<QString, NyUpdater::LocalPackage> PackageManagerCorePrivate::installedPackagesFromFile()
{
    if (isInstaller())
        return {};
    // Comes before the hub is asked, so the packages are read after an interrupted run has been
    // dealt with.
    recoverPendingRunWithRights();
    // A hub without an error is used as it is. Otherwise one that knows its file loads it again
    // and a new one gets its path; the same test below shows whether that helped.
    if (m_localPackageHub->error() != NyUpdater::LocalPackageHub::NoError) {
        if (!m_localPackageHub->fileName().isEmpty())
            m_localPackageHub->load();
        else
            m_localPackageHub->setFileName(componentsFilePath());
        // Name and version are filled in just where the file gave none.
        if (m_localPackageHub->applicationName().isEmpty())
            m_localPackageHub->setApplicationName(m_data.settingsRef().name());
        if (m_localPackageHub->applicationVersion().isEmpty())
            m_localPackageHub->setApplicationVersion(QStringLiteral("1.0.0"));
    }
    if (m_localPackageHub->error() != NyUpdater::LocalPackageHub::NoError) {
        setStatus(PackageManagerCore::Failure,
                  tr("Failure to read packages from %1.").arg(componentsFilePath()));
    }
    return m_localPackageHub->packageMap();
}

// The counterpart of registerRemotePackages() for installed records, with the same two passes, so
// that plain names are placed before tree names. A record that clashes and cannot fall back is
// logged and left out; the others go on.
void PackageManagerCorePrivate::registerLocalPackages(QHash<QString, Component *> &components,
                                                      const QList<NyUpdater::LocalPackage> &packages,
                                                      QMap<QString, QString> &treeNames, bool firstPass)
{
    QList<NyUpdater::LocalPackage> deferred;
    for (const NyUpdater::LocalPackage &record : packages) {
        if (firstPass && !record.treeName.first.isEmpty()) {
            deferred.append(record);
            continue;
        }
        auto component = std::make_unique<Component>(m_core);
        component->loadDataFromLocalPackage(record);
        const QString treeName = component->treeName();
        if (components.contains(treeName)) {
            logRegistrationClash(component->name(), treeName);
            if (component->value(KeyTreeName).isEmpty() || !allowUnstableComponents()
                || components.contains(component->name())) {
                continue;
            }
            logOriginalIdentifierFallback(component->name());
            component->removeValue(KeyTreeName);
            m_pendingUnstableComponents.insert(component->name(),
                                               qMakePair(Component::InvalidTreeName, TreeNameConflictText));
        }
        // Asked after the clash handling, so a tree name given up above is not passed on to
        // assignAutomaticTreeNames().
        if (!component->value(KeyTreeName).isEmpty())
            treeNames.insert(component->name(), component->value(KeyTreeName));
        const QString key = component->treeName();
        components.insert(key, component.release());
    }
    if (firstPass)
        registerLocalPackages(components, deferred, treeNames, false);
}

// Builds a tree from the installed packages alone, without a fetch, scripts, replacements or
// aliases. It works in package manager mode; in any other it sets Failure and returns false.
bool PackageManagerCore::fetchLocalPackagesTree()
{
    d->setStatus(Running);
    if (!isPackageManager()) {
        d->setStatus(Failure, tr("Application not running in Package Manager mode."));
        return false;
    }
    const QMap<QString, NyUpdater::LocalPackage> installed = d->installedPackagesFromFile();
    if (installed.isEmpty()) {
        // A failure to read the file has already set its own message, which says more than this
        // one.
        if (d->m_status != Failure)
            d->setStatus(Failure, tr("No installed packages found."));
        return false;
    }

    emit startAllComponentsReset();
    d->clearAllComponentLists();

    QHash<QString, Component *> components;
    QMap<QString, QString> treeNames;
    d->registerLocalPackages(components, installed.values(), treeNames, true);
    d->assignAutomaticTreeNames(components, treeNames);
    // The table still owns its components if this fails early, so they are deleted here; after a
    // later failure it is empty.
    if (!d->buildComponentTree(components, false)) {
        qDeleteAll(components);
        return false;
    }
    d->markPendingUnstableComponents();
    d->updateDisplayVersions(QStringLiteral("DisplayVersion"));
    emit finishAllComponentsReset(d->m_rootComponents);
    d->setStatus(Success);
    return true;
}

// -- the updater's list

bool PackageManagerCore::hasMandatoryUpdate() const
{
    // Both clear methods reset this flag, so it speaks for the list built last.
    return d->m_foundEssentialUpdate;
}

void PackageManagerCore::setMandatoryUpdate(bool mandatory)
{
    d->m_foundEssentialUpdate = mandatory;
}

void PackageManagerCorePrivate::appendUpdaterComponent(Component *component)
{
    component->setUpdateAvailable(true);
    m_updaterComponents.append(component);
    // The list has changed, so answers remembered for lookups by name may be out of date.
    m_componentByNameCache.reset();
    emit m_core->componentAdded(component);
}

// The three sources can overlap, so each component is collected once before anything is deleted.
void PackageManagerCorePrivate::clearUpdaterComponentLists()
{
    QList<Component *> toDelete = std::exchange(m_updaterComponents, {});
    for (Component *component : std::exchange(m_updaterDependencyComponents, {})) {
        if (!toDelete.contains(component))
            toDelete.append(component);
    }
    // The second of the pair is the replaced component. The replacing one is not collected here,
    // since it is in one of the two lists above.
    for (const auto &entry : std::exchange(m_updaterComponentReplacements, {})) {
        if (toDelete.contains(entry.second)) {
            qCWarning(lcDeveloperBuild) << "a replacement was already in the list - is that correct?";
            continue;
        }
        toDelete.append(entry.second);
    }
    m_updaterReplacementComponents.clear();
    m_foundEssentialUpdate = false;
    qDeleteAll(toDelete);
    clearComponentIndexes();
}

// Builds a flat list of updates instead of a tree. Each repository component starts as a possible
// dependency and moves to the candidates if it updates something; installed packages unknown to
// the repositories join the dependencies. Scripts and check states follow once the lists are
// settled.
bool PackageManagerCorePrivate::buildUpdaterComponentTree(
    const QList<NyUpdater::Update *> &remotes, const QMap<QString, NyUpdater::LocalPackage> &locals)
{
    emit m_core->startUpdaterComponentsReset();
    clearUpdaterComponentLists();
    m_core->setMandatoryUpdate(false);

    // What remains here after the loop is installed but not offered by any repository.
    QMap<QString, NyUpdater::LocalPackage> left = locals;
    QHash<QString, Component *> candidates;
    QStringList replacedInstalled;
    QHash<QString, Component *> replacedComponents;
    RegistrationContext context;
    context.components = &candidates;
    context.installedPackages = &locals;

    try {
        for (NyUpdater::Update *package : remotes) {
            if (statusCanceledOrFailed())
                return false;
            auto created = std::make_unique<Component>(m_core);
            context.package = package;
            created->loadDataFromRepositoryPackage(*package);
            if (!registerRemoteComponent(context, created.get()))
                continue;
            Component *component = created.release();
            // From here the list owns the component, so skipping the rest of the loop leaves it as
            // a dependency.
            m_updaterDependencyComponents.append(component);
            const QString name = component->name();
            left.remove(name);

            bool installed = locals.contains(name);
            const QStringList replaces = replacesOf(package);
            // Replacing an installed package makes this one an update too, even if its own name
            // was never installed.
            for (const QString &replaced : replaces) {
                if (!locals.contains(replaced))
                    continue;
                replacedInstalled.append(replaced);
                installed = true;
            }
            // A new package that is not essential is no update and stays a possible dependency.
            if (!installed && package->data(QStringLiteral("Essential"), QStringLiteral("false"))
                                      .toString().toLower() == QLatin1String("false")) {
                continue;
            }
            // For a package that is not installed under its own name this record is empty: it has
            // no date, so the date test below passes, and no version or checksum to match.
            const NyUpdater::LocalPackage record = locals.value(name);
            const QDate releaseDate = QDate::fromString(
                package->data(QStringLiteral("ReleaseDate")).toString(), Qt::ISODate);
            // A missing date on either side counts as earlier than every date.
            const bool notLater = record.lastUpdateDate.isNull()
                || (releaseDate.isValid() && record.lastUpdateDate <= releaseDate);
            if (isNewerThanInstalled(record, package) && notLater) {
                // One essential or forced package is enough to lock the choice for the whole list
                // further down.
                if (isTrueText(package->data(QStringLiteral("Essential")))
                    || isTrueText(package->data(QStringLiteral("ForcedUpdate")))) {
                    m_core->setMandatoryUpdate(true);
                }
                // Moves the component from one owner to the other; in both lists it would be
                // offered twice. A candidate already stored under the name is deleted first, and
                // for a new name there is just a null to drop.
                m_updaterDependencyComponents.removeAll(component);
                destroyComponent(context, candidates.value(name));
                candidates.insert(name, component);
            }
        }

        for (const NyUpdater::LocalPackage &record : std::as_const(left)) {
            auto component = std::make_unique<Component>(m_core);
            component->loadDataFromLocalPackage(record);
            m_updaterDependencyComponents.append(component.release());
        }

        for (const NyUpdater::LocalPackage &record : locals) {
            // An installed package that is being replaced is shown as it is installed, so a
            // candidate for its own update is dropped.
            if (replacedInstalled.contains(record.name)) {
                auto component = std::make_unique<Component>(m_core);
                component->loadDataFromLocalPackage(record);
                destroyComponent(context, candidates.take(record.name));
                replacedComponents.insert(record.name, component.release());
            }
            if (record.isVirtual && record.autoDependOn.isEmpty()
                && !m_installedVirtualPackages.contains(record.name)) {
                m_installedVirtualPackages.append(record.name);
            }
        }

        // A joint table for the lookup, since a replacement may name an installed component or
        // another candidate. It owns nothing: in the updater collectReplacements() takes no entry
        // out.
        QHash<QString, Component *> joined = replacedComponents;
        joined.insert(candidates);
        collectReplacements(joined, context, nullptr);
        // A replaced installed component that nothing claimed is not kept.
        for (Component *component : std::as_const(replacedComponents)) {
            // The ones that were claimed belong to the replacement records from here on and are
            // deleted by clearUpdaterComponentLists().
            if (!m_updaterReplacementComponents.contains(component))
                delete component;
        }
        // Emptied so that the error handler below does not delete these components a second time;
        // candidates is emptied later for the same reason.
        replacedComponents.clear();

        // Nothing to update is a success: the dependencies are dropped and an empty list is
        // reported.
        if (candidates.isEmpty()) {
            clearUpdaterComponentLists();
            emit m_core->finishUpdaterComponentsReset(m_updaterComponents);
            return true;
        }
        for (Component *component : std::as_const(candidates))
            appendUpdaterComponent(component);
        candidates.clear();

        if (!loadComponentScripts(m_updaterComponents, false))
            return false;
        for (Component *component : std::as_const(m_updaterComponents)) {
            if (statusCanceledOrFailed())
                return false;
            // Updates start out selected, except unstable ones, which the user has to choose.
            if (!component->isUnstable())
                component->setCheckState(Qt::Checked);
        }
        if (!loadComponentScripts(m_updaterDependencyComponents, false))
            return false;
        for (Component *component : std::as_const(m_updaterDependencyComponents)) {
            if (statusCanceledOrFailed())
                return false;
            // For dependencies a check means installed, so the others stay unchecked.
            if (component->isInstalled() && !component->isUnstable())
                component->setCheckState(Qt::Checked);
        }

        // With a mandatory update the user can no longer choose. Essential and forced updates keep
        // the check set above; every other component is disabled and unchecked.
        if (m_core->hasMandatoryUpdate()) {
            for (Component *component : std::as_const(m_updaterComponents)) {
                if (statusCanceledOrFailed())
                    return false;
                component->setCheckable(false);
                component->setSelectable(false);
                if (isTrueText(component->value(QStringLiteral("Essential")))
                    || isTrueText(component->value(QStringLiteral("ForcedUpdate")))) {
                    component->setEnabled(true);
                } else {
                    component->setEnabled(false);
                    component->setCheckState(Qt::Unchecked);
                }
            }
        }

        // Sorted last, just before the list is handed out; the steps above do not depend on the
        // order.
        std::sort(m_updaterComponents.begin(), m_updaterComponents.end(), &componentSortingLessThan);
        emit m_core->finishUpdaterComponentsReset(m_updaterComponents);
        return true;
    } catch (const Error &error) {
        // Each table holds just what has not been passed on yet; the rest is in the member lists,
        // which the clear method below deletes.
        qDeleteAll(candidates);
        qDeleteAll(replacedComponents);
        clearUpdaterComponentLists();
        setStatus(PackageManagerCore::Failure, error.message());
        showCriticalError(PackageManagerCore::tr("Error"), error.message());
        return false;
    }
}

} // namespace Ostra
