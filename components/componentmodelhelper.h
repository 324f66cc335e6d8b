#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QVariant>

namespace Ostra {

class Component;
class ComponentPrivate;

// The per-item data that the component model shows and changes: data per
// role, item flags, check state, install action and the expanded flag. A
// second base of Component; it reaches the component's children through its
// private part.
class ComponentModelHelper
{
public:
    enum InstallAction {
        Install = 0,
        Uninstall = 1,
        KeepInstalled = 2,
        KeepUninstalled = 3
    };

    enum Roles {
        LocalDisplayVersion = Qt::UserRole + 2,
        RemoteDisplayVersion = Qt::UserRole + 3,
        ReleaseDate = Qt::UserRole + 4,
        UncompressedSize = Qt::UserRole + 5,
        ExpandedByDefault = Qt::UserRole + 6
    };

    static constexpr int FlagsRole = Qt::UserRole - 1;
    static constexpr int InstallActionRole = Qt::UserRole + 1;

    ComponentModelHelper();
    virtual ~ComponentModelHelper();

    // The children the model lists: all of them while virtual components
    // are visible, else the non-virtual ones.
    int childCount() const;
    Component *childAt(int index) const;
    // The listed children and their listed children, depth first.
    QList<Component *> childItems() const;

    bool isEnabled() const;
    void setEnabled(bool enabled);
    bool isTristate() const;
    void setTristate(bool tristate);
    bool isCheckable() const;
    // Also records "true" or "false" as the component's Checkable value.
    void setCheckable(bool checkable);
    bool isSelectable() const;
    void setSelectable(bool selectable);
    bool isExpanded() const;
    void setExpanded(bool expanded);

    InstallAction installAction() const;
    void setInstallAction(InstallAction action);

    Qt::ItemFlags flags() const;
    void setFlags(Qt::ItemFlags flags);

    Qt::CheckState checkState() const;
    void setCheckState(Qt::CheckState state);

    // Edit data is kept as display data. Storing notifies nobody.
    QVariant data(int role = Qt::UserRole + 1) const;
    void setData(const QVariant &value, int role = Qt::UserRole + 1);

protected:
    void setComponentPrivate(ComponentPrivate *componentPrivate);

private:
    void changeFlags(bool enable, Qt::ItemFlags itemFlags);
    const QList<Component *> &listedChildren() const;

    ComponentPrivate *m_componentPrivate = nullptr;
    QHash<int, QVariant> m_values;
};

} // namespace Ostra

Q_DECLARE_METATYPE(Ostra::ComponentModelHelper::InstallAction)
