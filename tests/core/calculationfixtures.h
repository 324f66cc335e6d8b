#pragma once

#include <components/component.h>
#include <components/componentalias.h>
#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QStringList>

// The names of the components, in their order: what a calculator's list is
// compared by.
inline QStringList componentNames(const QList<Ostra::Component *> &components)
{
    QStringList names;
    for (const Ostra::Component *component : components)
        names.append(component->name());
    return names;
}

// An alias with these values in the core's alias table, which owns it.
inline Ostra::ComponentAlias *makeAlias(Ostra::PackageManagerCore &core, const QString &name,
                                        const QHash<QString, QString> &values = {})
{
    auto *alias = new Ostra::ComponentAlias(&core);
    alias->setValue(QStringLiteral("Name"), name);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        alias->setValue(it.key(), it.value());
    Ostra::PackageManagerCorePrivate::get(&core)->m_componentAliases.insert(name, alias);
    return alias;
}
