#pragma once

#include <gui/packagemanagerpage.h>

#include <QtCore/QSortFilterProxyModel>

namespace Ostra {

class ReadyForInstallationPagePrivate;

// The summary before the run: what will be installed, updated or packed
// and, in the maintenance tool, what will be removed, each with its size;
// the commit button is named after the action. The page is complete only
// when the selection resolves and fits on the disk.
class ReadyForInstallationPage : public PackageManagerPage
{
    Q_OBJECT
    Q_DISABLE_COPY(ReadyForInstallationPage)

public:
    explicit ReadyForInstallationPage(PackageManagerCore *core);
    ~ReadyForInstallationPage() override;

    void enterPage() override;
    void leavePage() override;

private:
    ReadyForInstallationPagePrivate *const d;
};

// The components a run touches, over a component model: in install mode
// those to install, in uninstall mode those to remove, with the installed
// parents of such components; column 5 is the size that action needs.
class ComponentSelectedProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_DISABLE_COPY(ComponentSelectedProxyModel)

public:
    enum Mode {
        InstallMode = 0,
        UninstallMode = 1
    };

    ComponentSelectedProxyModel(PackageManagerCore *core, int mode, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    Component *acceptedComponent(const QModelIndex &sourceIndex) const;
    bool hasAffectedDescendant(const Component *component, const QSet<QString> &names) const;
    QSet<QString> affectedNames() const;

    PackageManagerCore *m_core;
    int installMode;
};

} // namespace Ostra
