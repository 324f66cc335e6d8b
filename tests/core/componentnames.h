#pragma once

#include <components/component.h>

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
