#pragma once

#include <core/calculatorbase.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>

namespace Ostra {

// Decides which installed components a maintenance run removes, in removal
// order: every component comes after the installed components that depend
// on it. Works on the installer calculator's result; a removal that would
// take an essential or forced component away fails the calculation.
class UninstallerCalculator : public CalculatorBase
{
    Q_DECLARE_TR_FUNCTIONS(UninstallerCalculator)

public:
    // The local dependency index maps dependency entries as written
    // ("B", "B:>=1.0", "B-1.0") to the components that hold them; it is
    // kept by the plain name of the entry, so that a dependant is found
    // whatever version requirement it wrote.
    UninstallerCalculator(PackageManagerCore *core, const QHash<QString, QStringList> &autoDependOnIndex,
                          const QHash<QString, QStringList> &localDependencyIndex,
                          const QStringList &installedVirtualComponents);
    ~UninstallerCalculator() override;

    bool calculate(const QList<Component *> &components) override;
    QString resolutionText(Component *component) const override;
    bool insertComponent(Component *component, const QString &version) override;

    bool removeUnneededVirtualComponents();
    bool isStillNeeded(const Component *component) const;

private:
    Component *componentNamed(const QString &name) const;

    QHash<QString, QStringList> m_autoDependOnIndex;
    QHash<QString, QStringList> m_localDependencyIndex;
    QStringList m_installedVirtualComponents;
    // Components whose dependants are being collected, so that installed
    // components depending on each other do not recurse without end.
    QSet<const Component *> m_inProgress;
};

} // namespace Ostra
