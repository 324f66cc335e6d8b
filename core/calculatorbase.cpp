/*
 * Keeps the growing result of a component calculation. Subclasses add to it through
 * appendOrdered(), recordReason() and appendError(), and callers read it through the getters.
 * Reasons and the set are keyed by component name, so components of equal name share an entry.
 */
#include <core/calculatorbase.h>

#include <components/component.h>
#include <components/componentmodel.h>
#include <core/packagemanagercore.h>
#include <foundation/loggingcategories.h>

namespace Ostra {

CalculatorBase::CalculatorBase(PackageManagerCore *core)
    : m_core(core)
{
}

CalculatorBase::~CalculatorBase() = default;

QList<Component *> CalculatorBase::orderedComponents() const
{
    return m_orderedComponents;
}

QSet<QString> CalculatorBase::componentSet() const
{
    return m_componentSet;
}

QString CalculatorBase::errorText() const
{
    return m_errorText;
}

CalculatorBase::Reason CalculatorBase::reasonType(const Component *component) const
{
    // An unknown name yields a default pair, whose 0 is UserChoice; renumbering the enumeration
    // would change that default.
    return component ? Reason(m_reasons.value(component->name()).first) : UserChoice;
}

QString CalculatorBase::reasonReference(const Component *component) const
{
    return component ? m_reasons.value(component->name()).second : QString();
}

void CalculatorBase::recordReason(const Component *component, Reason reason, const QString &reference)
{
    if (!component || m_reasons.contains(component->name()))
        return;
    m_reasons.insert(component->name(), qMakePair(int(reason), reference));
}

void CalculatorBase::setModelCheckState(Component *component, Qt::CheckState state) const
{
    if (!component || !m_core)
        return;
    ComponentModel *model = m_core->isUpdater() ? m_core->updaterComponentModel()
                                                : m_core->defaultComponentModel();
    // The model is searched by tree name, not by name() as elsewhere here. A component without an
    // item is skipped.
    const QModelIndex index = model->indexFromComponentName(component->treeName());
    if (index.isValid())
        model->setData(index, int(state), Qt::CheckStateRole);
}

void CalculatorBase::appendOrdered(Component *component)
{
    // List and set must grow together. Adding a component twice gives two list entries but one
    // name.
    m_orderedComponents.append(component);
    m_componentSet.insert(component->name());
}

void CalculatorBase::appendError(const QString &text)
{
    qCWarning(lcInstallerInstallLog).noquote() << text;
    // No separator is added between several texts.
    m_errorText.append(text);
}

} // namespace Ostra
