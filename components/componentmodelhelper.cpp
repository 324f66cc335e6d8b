#include "componentmodelhelper.h"

#include "component_p.h"

#include <core/packagemanagercore.h>

namespace Ostra {

namespace {
constexpr Qt::ItemFlags DefaultFlags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;

int storedRole(int role)
{
    return role == Qt::EditRole ? Qt::DisplayRole : role;
}
} // namespace

ComponentModelHelper::ComponentModelHelper()
{
    setCheckState(Qt::Unchecked);
    setFlags(DefaultFlags);
}

ComponentModelHelper::~ComponentModelHelper() = default;

void ComponentModelHelper::setComponentPrivate(ComponentPrivate *componentPrivate)
{
    m_componentPrivate = componentPrivate;
}

const QList<Component *> &ComponentModelHelper::listedChildren() const
{
    static const QList<Component *> none;
    if (!m_componentPrivate)
        return none;
    return PackageManagerCore::virtualComponentsVisible() ? m_componentPrivate->allChildren
                                                          : m_componentPrivate->visibleChildren;
}

int ComponentModelHelper::childCount() const
{
    return int(listedChildren().size());
}

Component *ComponentModelHelper::childAt(int index) const
{
    const QList<Component *> &children = listedChildren();
    if (index < 0 || index >= children.size())
        return nullptr;
    return children.at(index);
}

QList<Component *> ComponentModelHelper::childItems() const
{
    QList<Component *> items;
    for (Component *child : listedChildren()) {
        items.append(child);
        items.append(child->childItems());
    }
    return items;
}

bool ComponentModelHelper::isEnabled() const
{
    return flags().testFlag(Qt::ItemIsEnabled);
}

void ComponentModelHelper::setEnabled(bool enabled)
{
    changeFlags(enabled, Qt::ItemIsEnabled);
}

bool ComponentModelHelper::isTristate() const
{
    return flags().testFlag(Qt::ItemIsAutoTristate);
}

void ComponentModelHelper::setTristate(bool tristate)
{
    changeFlags(tristate, Qt::ItemIsAutoTristate);
}

bool ComponentModelHelper::isCheckable() const
{
    return flags().testFlag(Qt::ItemIsUserCheckable);
}

void ComponentModelHelper::setCheckable(bool checkable)
{
    if (checkable && !isCheckable() && !data(Qt::CheckStateRole).isValid())
        setCheckState(Qt::Unchecked);
    changeFlags(checkable, Qt::ItemIsUserCheckable);
    if (m_componentPrivate) {
        m_componentPrivate->m_values.insert(QStringLiteral("Checkable"),
                                            checkable ? QStringLiteral("true") : QStringLiteral("false"));
    }
}

bool ComponentModelHelper::isSelectable() const
{
    return flags().testFlag(Qt::ItemIsSelectable);
}

void ComponentModelHelper::setSelectable(bool selectable)
{
    changeFlags(selectable, Qt::ItemIsSelectable);
}

bool ComponentModelHelper::isExpanded() const
{
    return data(ExpandedByDefault).toBool();
}

void ComponentModelHelper::setExpanded(bool expanded)
{
    setData(expanded, ExpandedByDefault);
}

ComponentModelHelper::InstallAction ComponentModelHelper::installAction() const
{
    return InstallAction(data(InstallActionRole).toInt());
}

void ComponentModelHelper::setInstallAction(InstallAction action)
{
    setData(QVariant::fromValue(int(action)), InstallActionRole);
}

Qt::ItemFlags ComponentModelHelper::flags() const
{
    const QVariant value = data(FlagsRole);
    return value.isValid() ? Qt::ItemFlags(value.toInt()) : DefaultFlags;
}

void ComponentModelHelper::setFlags(Qt::ItemFlags itemFlags)
{
    setData(int(itemFlags), FlagsRole);
}

void ComponentModelHelper::changeFlags(bool enable, Qt::ItemFlags itemFlags)
{
    setFlags(enable ? flags() | itemFlags : flags() & ~itemFlags);
}

Qt::CheckState ComponentModelHelper::checkState() const
{
    return Qt::CheckState(data(Qt::CheckStateRole).toInt());
}

void ComponentModelHelper::setCheckState(Qt::CheckState state)
{
    setData(int(state), Qt::CheckStateRole);
}

QVariant ComponentModelHelper::data(int role) const
{
    return m_values.value(storedRole(role));
}

void ComponentModelHelper::setData(const QVariant &value, int role)
{
    m_values.insert(storedRole(role), value);
}

} // namespace Ostra
