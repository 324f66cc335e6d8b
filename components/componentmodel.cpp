/*
 * Presents a tree of components to Qt views and keeps track of which are checked. Model indexes
 * carry the Component pointer itself, so structure and display data are read straight from the
 * components. Check changes, from setData() for one item or setCheckedState() for many, go through
 * updateCheckedState(), which applies the rules, updates the ancestors and moves components
 * between the current sets. updateAndEmitModelState() then compares those sets with the ones
 * recorded by reset() to derive the overall state. The index cache, the sets and the root list
 * describe one tree and are rebuilt together by reset().
 */
#include "componentmodel.h"

#include <components/component.h>
#include <core/packagemanagercore.h>

#include <QtGui/QColor>
#include <QtGui/QIcon>

#include <algorithm>

namespace Ostra {

namespace {
// Built on the first request for a decoration; lives until the process ends.
const QHash<int, QIcon> &installActionIcons()
{
    static const QHash<int, QIcon> icons = {
        { ComponentModelHelper::Install, QIcon(QStringLiteral(":/install.png")) },
        { ComponentModelHelper::Uninstall, QIcon(QStringLiteral(":/uninstall.png")) },
        { ComponentModelHelper::KeepInstalled, QIcon(QStringLiteral(":/keepinstalled.png")) },
        { ComponentModelHelper::KeepUninstalled, QIcon(QStringLiteral(":/keepuninstalled.png")) },
    };
    return icons;
}

QString installActionToolTip(int action)
{
    switch (action) {
    case ComponentModelHelper::Install:
        return ComponentModel::tr("Component is marked for installation.");
    case ComponentModelHelper::Uninstall:
        return ComponentModel::tr("Component is marked for uninstallation.");
    case ComponentModelHelper::KeepInstalled:
        return ComponentModel::tr("Component is installed.");
    case ComponentModelHelper::KeepUninstalled:
        return ComponentModel::tr("Component is not installed.");
    default:
        return QString();
    }
}
} // namespace

// The core becomes the QObject parent, so the model is deleted with it at the latest.
ComponentModel::ComponentModel(int columns, PackageManagerCore *core)
    : QAbstractItemModel(core)
    , m_core(core)
{
    // The size of this list is the column count, so it must be filled here; setHeaderData() only
    // replaces entries.
    m_headerData.insert(0, columns, QVariant());
    // Registered by name so that the types can travel in queued signals and be looked up by that
    // text.
    qRegisterMetaType<Ostra::ComponentModel::ModelState>("Ostra::ComponentModel::ModelState");
    qRegisterMetaType<Ostra::ComponentModel::ModelStateFlag>("Ostra::ComponentModel::ModelStateFlag");
    qRegisterMetaType<Ostra::ComponentModelHelper::InstallAction>("Ostra::ComponentModelHelper::InstallAction");
}

ComponentModel::~ComponentModel() = default;

PackageManagerCore *ComponentModel::core() const
{
    return m_core;
}

ComponentModel::ModelState ComponentModel::checkedState() const
{
    return modelState;
}

QSet<Component *> ComponentModel::currentSet(Qt::CheckState state) const
{
    return m_currentCheckedState.value(state);
}

QSet<Component *> ComponentModel::checkedComponents() const
{
    return currentSet(Qt::Checked);
}

QSet<Component *> ComponentModel::partiallyCheckedComponents() const
{
    return currentSet(Qt::PartiallyChecked);
}

QSet<Component *> ComponentModel::uncheckedComponents() const
{
    return currentSet(Qt::Unchecked);
}

QSet<Component *> ComponentModel::uncheckableComponents() const
{
    return uncheckable;
}

// -- structure

int ComponentModel::rowCount(const QModelIndex &parent) const
{
    // An invalid parent yields no component and so means the invisible root, whose rows are the
    // root components.
    if (Component *component = componentFromIndex(parent))
        return component->childCount();
    return int(m_rootComponents.size());
}

int ComponentModel::columnCount(const QModelIndex &) const
{
    return int(m_headerData.size());
}

QModelIndex ComponentModel::index(int row, int column, const QModelIndex &parent) const
{
    // The range checks also guard the at() call below, which must not get an index outside the
    // list.
    if (row < 0 || column < 0)
        return QModelIndex();
    if (parent.isValid()) {
        if (row >= rowCount(parent) || column >= columnCount())
            return QModelIndex();
        if (Component *parentComponent = componentFromIndex(parent)) {
            if (Component *child = parentComponent->childAt(row))
                return createIndex(row, column, child);
        }
        return QModelIndex();
    }
    if (row < m_rootComponents.size() && column < columnCount())
        return createIndex(row, column, m_rootComponents.at(row));
    return QModelIndex();
}

QModelIndex ComponentModel::parent(const QModelIndex &child) const
{
    Component *component = componentFromIndex(child);
    if (!component)
        return QModelIndex();
    // The parent is found by name through the cache, which also supplies its row; the result is in
    // column 0.
    if (Component *parentComponent = component->parentComponent())
        return indexFromComponentName(parentComponent->treeName());
    return QModelIndex();
}

Component *ComponentModel::componentFromIndex(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    // The cast is unchecked: the index must come from this model, where createIndex() stored a
    // Component pointer.
    return static_cast<Component *>(index.internalPointer());
}

QModelIndex ComponentModel::indexFromComponentName(const QString &treeName) const
{
    // Filled on the first lookup and kept until reset() clears it. The walk goes level by level,
    // handling each index taken from the front and appending its children. It uses only index()
    // and rowCount(); calling parent() from here would lead back into this function with a
    // half-filled cache.
    if (m_indexByNameCache.isEmpty()) {
        QList<QPersistentModelIndex> pending;
        for (int i = 0; i < m_rootComponents.size(); ++i) {
            const QModelIndex root = index(i, 0);
            m_indexByNameCache.insert(m_rootComponents.at(i)->treeName(), root);
            pending.append(root);
        }
        while (!pending.isEmpty()) {
            const QModelIndex parentIndex = pending.takeFirst();
            const int rows = rowCount(parentIndex);
            for (int j = 0; j < rows; ++j) {
                const QModelIndex childIndex = index(j, 0, parentIndex);
                if (Component *child = componentFromIndex(childIndex)) {
                    m_indexByNameCache.insert(child->treeName(), childIndex);
                    pending.append(childIndex);
                }
            }
        }
    }
    // An unknown name gives an invalid index, which updateCheckedState() checks for.
    return m_indexByNameCache.value(treeName);
}

// -- display data

Qt::ItemFlags ComponentModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (Component *component = componentFromIndex(index))
        return component->flags();
    return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
}

QVariant ComponentModel::data(const QModelIndex &index, int role) const
{
    Component *component = componentFromIndex(index);
    if (!component)
        return QVariant();
    const bool updater = m_core && m_core->isUpdater();

    if (index.column() == 0 && role == Qt::CheckStateRole) {
        // An empty value makes a view draw no check box at all, unlike Qt::Unchecked, which draws
        // an empty one.
        if (!component->isCheckable() || component->isUnstable())
            return QVariant();
        // Such a component follows others instead of the user; updateCheckedState() skips it under
        // the same condition.
        if (!updater && !component->autoDependencies().isEmpty())
            return QVariant();
        return component->data(Qt::CheckStateRole);
    }
    // Column 1 shows nothing but the action icon and its tooltip. An action without an entry gives
    // a null icon and empty text.
    if (index.column() == 1) {
        if (role == Qt::DecorationRole)
            return installActionIcons().value(component->installAction());
        if (role == Qt::ToolTipRole)
            return installActionToolTip(component->installAction());
        return QVariant();
    }
    if (index.column() >= 2
        && (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole)) {
        // The component's data roles are numbered by column: column 2 reads Qt::UserRole + 2,
        // column 3 reads Qt::UserRole + 3. Moving a column means moving its role as well.
        return component->data(Qt::UserRole + index.column());
    }
    // Without this the general lookup at the end would offer the check state in further columns
    // too, and views would draw a box in each.
    if (index.column() >= 1 && role == Qt::CheckStateRole)
        return QVariant();
    if (role == ComponentModelHelper::ExpandedByDefault)
        return component->isExpanded();
    if (role == Qt::ForegroundRole && component->isUnstable())
        return QColor(128, 128, 128);
    return component->data(role);
}

QVariant ComponentModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section >= 0 && section < columnCount() && orientation == Qt::Horizontal
        && role == Qt::DisplayRole) {
        return m_headerData.at(section);
    }
    return QVariant();
}

bool ComponentModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                                   int role)
{
    // Both accepted roles write the same single value, which headerData() returns for
    // Qt::DisplayRole only.
    if (section < 0 || section >= columnCount() || orientation != Qt::Horizontal
        || (role != Qt::DisplayRole && role != Qt::EditRole)) {
        return false;
    }
    m_headerData[section] = value;
    emit headerDataChanged(Qt::Horizontal, section, section);
    return true;
}

// -- check states

bool ComponentModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    Component *component = componentFromIndex(index);
    if (!component)
        return false;

    // Other roles go to the component in whatever column, and success is reported without asking
    // whether it took the value.
    if (role != Qt::CheckStateRole) {
        component->setData(value, role);
        emit dataChanged(index, index);
        return true;
    }
    if (index.column() != 0)
        return false;

    Qt::CheckState state = Qt::CheckState(value.toInt());
    // Partial is a result of the children's states, not something to request. A request for it
    // acts as a toggle: Checked becomes Unchecked, while Unchecked or PartiallyChecked becomes
    // Checked.
    if (state == Qt::PartiallyChecked)
        state = component->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked;

    const QList<Component *> items = component->childItems();
    QSet<Component *> components(items.cbegin(), items.cend());
    components.insert(component);
    // The changed set holds ancestors as well, so a parent box is repainted when one of its
    // children changes.
    const QSet<QPersistentModelIndex> changed = updateCheckedState(components, state);
    for (const QPersistentModelIndex &changedIndex : changed)
        emit dataChanged(changedIndex, changedIndex);
    updateAndEmitModelState();
    return true;
}

// Applies state to the given components and their ancestors as far as the rules allow, and returns
// the indexes of those that really changed. It emits no model signal itself; callers decide what
// to announce.
QSet<QPersistentModelIndex> ComponentModel::updateCheckedState(const QSet<Component *> &components,
                                                               Qt::CheckState state)
{
    QHash<QString, Component *> collected;
    for (Component *component : components) {
        for (Component *current = component; current; current = current->parentComponent()) {
            // An ancestor already collected had its own ancestors collected with it, so the climb
            // can stop.
            if (collected.contains(current->treeName()))
                break;
            collected.insert(current->treeName(), current);
        }
    }
    QStringList names = collected.keys();
    // Descending order puts a longer name before its own prefix: "a.b.c", "a.b", "a". Where a
    // child's tree name extends its parent's, the child is thus settled before the parent counts
    // its children's states.
    std::sort(names.begin(), names.end(), std::greater<QString>());

    const bool updater = m_core && m_core->isUpdater();
    QSet<QPersistentModelIndex> changed;
    for (const QString &name : std::as_const(names)) {
        Component *component = collected.value(name);
        if (!component->isEnabled() || component->isUnstable())
            continue;
        // A forced component may still leave Unchecked, but once it is checked or partial it stays
        // that way. The updater is exempt.
        if (!updater && component->isForcedInstallation() && component->checkState() != Qt::Unchecked)
            continue;
        if (!updater && !component->autoDependencies().isEmpty())
            continue;

        Qt::CheckState newState = state;
        // A tristate component ignores the requested state and derives its own. Two checked
        // children give Checked, one checked and one unchecked give PartiallyChecked, two
        // unchecked give Unchecked; having no children, or a partial child, gives
        // PartiallyChecked.
        if (component->isTristate()) {
            int checked = 0;
            int unchecked = 0;
            bool partial = false;
            const int count = component->childCount();
            for (int i = 0; i < count; ++i) {
                switch (component->childAt(i)->checkState()) {
                case Qt::Checked:
                    ++checked;
                    break;
                case Qt::Unchecked:
                    ++unchecked;
                    break;
                case Qt::PartiallyChecked:
                    partial = true;
                    break;
                }
            }
            if (count == 0 || partial || (checked > 0 && unchecked > 0))
                newState = Qt::PartiallyChecked;
            else
                newState = checked > 0 ? Qt::Checked : Qt::Unchecked;
        }
        if (newState == component->checkState())
            continue;

        component->setCheckState(newState);
        const QModelIndex index = indexFromComponentName(component->treeName());
        if (index.isValid())
            changed.insert(index);
        // Removing it from the three sets before inserting keeps a component in just one of them,
        // which the comparison with the initial sets relies on.
        m_currentCheckedState[Qt::Checked].remove(component);
        m_currentCheckedState[Qt::Unchecked].remove(component);
        m_currentCheckedState[Qt::PartiallyChecked].remove(component);
        m_currentCheckedState[newState].insert(component);
    }
    return changed;
}

void ComponentModel::updateAndEmitModelState()
{
    // Without roots there is nothing to announce, so checkStateChanged() is not emitted.
    if (m_rootComponents.isEmpty()) {
        modelState = ModelState(-1);
        return;
    }
    // Starts from default or partial, then refines. If the only checked component is unchecked,
    // the sets differ and the state ends as AllUnchecked alone; if nothing was checked to begin
    // with, it is DefaultChecked together with AllUnchecked.
    modelState = m_currentCheckedState == m_initialCheckedState ? DefaultChecked : PartiallyChecked;
    if (checkedComponents().isEmpty() && partiallyCheckedComponents().isEmpty()) {
        modelState &= ~ModelState(PartiallyChecked);
        modelState |= AllUnchecked;
    }
    if (uncheckedComponents().isEmpty() && partiallyCheckedComponents().isEmpty()) {
        modelState &= ~ModelState(PartiallyChecked);
        modelState |= AllChecked;
    }
    emit checkStateChanged(modelState);
}

// The sets are passed as copies, because updateCheckedState() alters the current sets while it
// runs. The returned indexes are not used, so changes are announced by checkStateChanged() alone
// and not by dataChanged().
void ComponentModel::setCheckedState(ModelStateFlag state)
{
    switch (state) {
    case AllChecked:
        updateCheckedState(uncheckedComponents(), Qt::Checked);
        break;
    case AllUnchecked:
        updateCheckedState(checkedComponents(), Qt::Unchecked);
        break;
    case DefaultChecked:
        // Clearing comes first so that components checked since the reset do not remain; the
        // initial ones are then checked again.
        updateCheckedState(checkedComponents(), Qt::Unchecked);
        updateCheckedState(m_initialCheckedState.value(Qt::Checked), Qt::Checked);
        break;
    default:
        break;
    }
    updateAndEmitModelState();
}

void ComponentModel::reset()
{
    reset(QList<Component *>());
}

void ComponentModel::reset(const QList<Component *> &rootComponents)
{
    beginResetModel();
    uncheckable.clear();
    // The cached indexes point at components of the former tree and must not outlive it.
    m_indexByNameCache.clear();
    m_rootComponents.clear();
    modelState = rootComponents.isEmpty() ? ModelState(-1) : ModelState(DefaultChecked);
    // The three keys exist from the start, since the sets are later compared as a whole, and a
    // missing key would differ from an empty set.
    m_initialCheckedState = { { Qt::Checked, {} }, { Qt::Unchecked, {} }, { Qt::PartiallyChecked, {} } };
    m_currentCheckedState = m_initialCheckedState;

    const bool updater = m_core && m_core->isUpdater();
    const bool keepVirtual = updater || PackageManagerCore::virtualComponentsVisible();
    for (Component *root : rootComponents) {
        // Hidden roots are connected too, so one that stops being virtual triggers a rebuild.
        // UniqueConnection keeps repeated resets from adding a second call.
        connect(root, &Component::virtualStateChanged, this, &ComponentModel::onVirtualStateChanged,
                Qt::UniqueConnection);
        if (!root->isVirtual() || keepVirtual)
            m_rootComponents.append(root);
    }
    // Has to precede the check updates below: they create persistent indexes for the new tree, and
    // ending the reset invalidates those.
    endResetModel();

    QList<Component *> listed = m_rootComponents;
    // In the updater only the roots are tracked; otherwise their child items are as well.
    if (!updater) {
        for (Component *root : std::as_const(m_rootComponents))
            listed += root->childItems();
    }
    QSet<Component *> checked;
    for (Component *component : std::as_const(listed)) {
        connect(component, &Component::virtualStateChanged, this,
                &ComponentModel::onVirtualStateChanged, Qt::UniqueConnection);
        if (component->checkState() == Qt::Checked)
            checked.insert(component);
    }
    // These components are checked already; the call is for their ancestors, whose states must be
    // settled before they are recorded as the initial ones.
    updateCheckedState(checked, Qt::Checked);

    for (Component *component : std::as_const(listed)) {
        if (!component->isCheckable())
            uncheckable.insert(component);
        m_initialCheckedState[component->checkState()].insert(component);
    }
    // Replaces what updateCheckedState() has put into the current sets, so both start out equal
    // and the state begins as the default.
    m_currentCheckedState = m_initialCheckedState;
    updateAndEmitModelState();
}

void ComponentModel::onVirtualStateChanged()
{
    // Rebuilds from the core's roots, so a core is required. Check states are read back from the
    // components, and whatever they are now becomes the new default.
    reset(m_core->components(PackageManagerCore::Root));
}

// Installer and updater need at least one checked component. Otherwise a departure from the
// default is enough, or a forced component that the user cannot check and that is not installed
// yet.
bool ComponentModel::isSelectionComplete() const
{
    if (m_core->isInstaller() || m_core->isUpdater())
        return !checkedComponents().isEmpty();
    if (!modelState.testFlag(DefaultChecked))
        return true;
    return std::any_of(uncheckable.cbegin(), uncheckable.cend(), [](Component *component) {
        return component->isForcedInstallation() && !component->isInstalled();
    });
}

} // namespace Ostra
