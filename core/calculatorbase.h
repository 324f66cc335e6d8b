#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtCore/QString>

namespace Ostra {

class Component;
class PackageManagerCore;

// What the installer and uninstaller calculators share: the ordered result,
// the set of its names, the reason why each component is in it and the
// error text of a failed calculation. The components are not owned.
class CalculatorBase
{
    Q_DISABLE_COPY(CalculatorBase)

public:
    enum Reason {
        UserChoice = 0,
        ReplacedBy = 1,
        UnneededVirtual = 2,
        DependencyOf = 3,
        AutoDependOnMatch = 4,
        DependenciesResolved = 5,
        SelectedByAlias = 6
    };

    explicit CalculatorBase(PackageManagerCore *core);
    virtual ~CalculatorBase();

    virtual bool calculate(const QList<Component *> &components) = 0;
    // The heading under which the component is reported.
    virtual QString resolutionText(Component *component) const = 0;
    virtual bool insertComponent(Component *component, const QString &version) = 0;

    QList<Component *> orderedComponents() const;
    QSet<QString> componentSet() const;
    QString errorText() const;

    // The first reason recorded for a component stays; none reads as
    // UserChoice with an empty reference.
    Reason reasonType(const Component *component) const;
    QString reasonReference(const Component *component) const;
    void recordReason(const Component *component, Reason reason, const QString &reference);

    // Checks or unchecks the component's item in the model of the run mode.
    void setModelCheckState(Component *component, Qt::CheckState state) const;

protected:
    void appendOrdered(Component *component);
    // Logs the failure text and appends it to the error text.
    void appendError(const QString &text);

    PackageManagerCore *m_core = nullptr;
    QString m_errorText;
    QList<Component *> m_orderedComponents;
    QSet<QString> m_componentSet;
    QHash<QString, QPair<int, QString>> m_reasons;
};

} // namespace Ostra
