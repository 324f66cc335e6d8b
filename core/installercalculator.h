#pragma once

#include <core/calculatorbase.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>

namespace Ostra {

class ComponentAlias;

// Turns the selection (checked components and selected aliases) into the
// ordered list of components to install: every component follows its
// dependencies, and components whose automatic dependencies become satisfied
// follow the batch that satisfied them. A failure is reported through the
// error text, never thrown.
class InstallerCalculator : public CalculatorBase
{
    Q_DECLARE_TR_FUNCTIONS(InstallerCalculator)

public:
    InstallerCalculator(PackageManagerCore *core, const QHash<QString, QStringList> &autoDependOnIndex);
    ~InstallerCalculator() override;

    // Expands the selected aliases, then calculates the selected components.
    bool calculateForSelection();

    bool calculate(const QList<Component *> &components) override;
    QString resolutionText(Component *component) const override;
    bool insertComponent(Component *component, const QString &version) override;

    bool selectAliases(const QList<ComponentAlias *> &aliases);

private:
    void scheduleComponent(Component *component, const QString &version);
    QList<Component *> collectAutomaticDependants();
    bool selectNestedAlias(ComponentAlias *alias);
    bool selectAliasComponents(ComponentAlias *alias);
    QString recursionErrorText(Component *component) const;
    QString aliasRecursionErrorText(const ComponentAlias *alias) const;

    QHash<Component *, QSet<Component *>> m_visitedEdges;
    QList<Component *> m_pending;
    QSet<QString> m_visitedAliases;
    // Aliases whose nested aliases are being selected, to stop at a cycle.
    QSet<const ComponentAlias *> m_aliasesInProgress;
    QHash<QString, QStringList> m_autoDependOnIndex;
};

} // namespace Ostra
