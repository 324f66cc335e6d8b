#pragma once

#include <gui/packagemanagergui.h>

// The wizard of the installer: the fixed page set from the introduction to
// the finished page.
class InstallerGui : public Ostra::PackageManagerGui
{
    Q_OBJECT
    Q_DISABLE_COPY(InstallerGui)

public:
    explicit InstallerGui(Ostra::PackageManagerCore *core);
};

// The wizard of the maintenance tool. The selection pages exist only while a
// repository can be reached; without one the tool can only remove
// everything. After a run the restart page brings the tool back to its
// first page.
class MaintenanceGui : public Ostra::PackageManagerGui
{
    Q_OBJECT
    Q_DISABLE_COPY(MaintenanceGui)

public:
    explicit MaintenanceGui(Ostra::PackageManagerCore *core);

public Q_SLOTS:
    // Shows the restart page unless the core is an uninstaller.
    void updateRestartPage();

private:
    bool hasEnabledRepository() const;
};
