#pragma once

#include <gui/packagemanagerpage.h>

QT_BEGIN_NAMESPACE
class QLabel;
class QProgressBar;
class QRadioButton;
QT_END_NAMESPACE

namespace Ostra {

// The first page of both wizards. The installer greets the user; the
// maintenance tool offers its three actions (add or remove, update, remove
// all), each switching the core's mode at once. Next makes the core fetch the
// repository metadata, once per mode family, and shows the fetch's progress;
// a failed fetch keeps the wizard here with the reason shown.
class IntroductionPage : public PackageManagerPage
{
    Q_OBJECT
    Q_DISABLE_COPY(IntroductionPage)

public:
    explicit IntroductionPage(PackageManagerCore *core);

    void initializePage() override;
    bool validatePage() override;
    int nextId() const override;
    void enterPage() override;
    void leavePage() override;

    // Makes the next validation fetch again.
    void resetFetchState();

Q_SIGNALS:
    void packageManagerCoreTypeChanged();

public Q_SLOTS:
    void onCoreNetworkSettingsChanged();
    void setMessage(const QString &msg);
    void onProgressChanged(int progress);
    void setTotalProgress(int totalProgress);
    void setErrorMessage(const QString &error);
    void setUpdater(bool value);
    void setUninstaller(bool value);
    void setPackageManager(bool value);

private:
    bool validRepositoriesAvailable() const;
    bool fetchComponentTree();
    QString fetchErrorText() const;
    // Runs the enter hook, switches the core's mode and tells the wizard.
    void switchAction(void (PackageManagerCore::*setMode)());
    void setRepositoryActionsEnabled(bool enable);
    void setMaintenanceActionsEnabled(bool enable);
    void setAllWidgetsVisible(bool visible);
    void showFetchProgressOnly();
    void showActionsOnly();

    bool m_updatesFetched = false;
    bool m_allPackagesFetched = false;
    bool m_forceUpdate = false;
    bool m_noValidRepository = false;

    QLabel *m_msgLabel;
    QRadioButton *m_packageManager;
    QRadioButton *m_updateComponents;
    QRadioButton *m_removeAllComponents;
    QLabel *m_label;
    QProgressBar *m_progressBar;
    QLabel *m_errorLabel;
};

} // namespace Ostra
