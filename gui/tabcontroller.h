#pragma once

#include <foundation/settings.h>

#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>

namespace Ostra {
class PackageManagerCore;
class PackageManagerGui;
}

// Drives the wizard of a graphical run: loads the control script into it
// once, starts it and starts it again after a maintenance run or changed
// network settings, and answers its settings and about buttons.
class TabController : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(TabController)

public:
    explicit TabController(QObject *parent = nullptr);
    // Has the core write the maintenance tool, then deletes the wizard.
    ~TabController() override;

    void setCore(Ostra::PackageManagerCore *core);
    void setControlScriptFile(const QString &path);
    // Takes ownership of the wizard.
    void setWizard(Ostra::PackageManagerGui *wizard);
    Ostra::PackageManagerGui *wizard() const;

public Q_SLOTS:
    // Starts or restarts the wizard; the first call loads the control
    // script, which throws Ostra::Error when it cannot be read or
    // evaluated. Returns 0, the core's Success.
    int init();
    void restartWizard();
    void onSettingsButtonClicked();
    void onAboutApplicationClicked();
    void onClearCacheClicked();
    void onCurrentIdChanged(int newId);
    void onNetworkSettingsChanged(const Ostra::Settings &settings);

private:
    void clearIntroductionPageMessages();

    struct Private;
    std::unique_ptr<Private> d;
};
