#pragma once

#include <components/component.h>
#include <core/packagemanagercore.h>

#include <QtCore/QHash>
#include <QtCore/QString>

// A component named and displayed as name, with these further values,
// appended to parent or, without one, to the core's root components (which
// then own it).
inline Ostra::Component *makeComponent(Ostra::PackageManagerCore &core, const QString &name,
                                       Ostra::Component *parent = nullptr,
                                       const QHash<QString, QString> &values = {})
{
    auto *component = new Ostra::Component(&core);
    component->setValue(QStringLiteral("Name"), name);
    component->setValue(QStringLiteral("DisplayName"), name);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        component->setValue(it.key(), it.value());
    if (parent)
        parent->appendComponent(component);
    else
        core.appendRootComponent(component);
    return component;
}
