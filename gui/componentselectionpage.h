#pragma once

#include <gui/packagemanagerpage.h>

#include <QtCore/QSet>

namespace Ostra {

class ComponentSelectionPagePrivate;

// The page on which the user chooses what to install, update or remove.
// Check states live in the core's component models; the page reads their
// state to enable its controls and decides whether the wizard may go on.
// Its invokables are the script interface of the selection.
class ComponentSelectionPage : public PackageManagerPage
{
    Q_OBJECT
    Q_DISABLE_COPY(ComponentSelectionPage)

public:
    explicit ComponentSelectionPage(PackageManagerCore *core);
    ~ComponentSelectionPage() override;

    bool isComplete() const override;
    bool validatePage() override;
    void enterPage() override;
    void leavePage() override;

    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void deselectAll();
    Q_INVOKABLE void selectDefault();
    Q_INVOKABLE void selectComponent(const QString &id);
    Q_INVOKABLE void deselectComponent(const QString &id);
    Q_INVOKABLE bool addVirtualComponentToUninstall(const QString &name);

    void setOfflineInstallerCreationAllowed(bool allowed);

Q_SIGNALS:
    void componentsSelected(const QSet<Ostra::Component *> &components);

public Q_SLOTS:
    void setModified(bool modified);

protected:
    void showEvent(QShowEvent *event) override;

private:
    friend class ComponentSelectionPagePrivate;
    ComponentSelectionPagePrivate *const d;
};

} // namespace Ostra
