#pragma once

#include <gui/packagemanagerpage.h>

#include <QtCore/QTimer>

namespace Ostra {

class PerformInstallationForm;

// The page on which the run happens. Entering it starts the core's run for
// the current mode 30 ms later; while the run goes on the form polls the
// progress coordinator. When the run ends the wizard moves on by itself,
// unless the user is reading the details log: then the page waits for Next.
class PerformInstallationPage : public PackageManagerPage
{
    Q_OBJECT
    Q_DISABLE_COPY(PerformInstallationPage)

public:
    explicit PerformInstallationPage(PackageManagerCore *core);
    ~PerformInstallationPage() override;

    void enterPage() override;
    void leavePage() override;
    bool cancelInterruptsOperation() const override { return true; }
    bool autoSwitchWanted() const;

Q_SIGNALS:
    void setAutomatedPageSwitchEnabled(bool request);

public Q_SLOTS:
    void setTitleMessage(const QString &title);
    void changeCurrentImage();
    void installationStarted();
    void installationFinished();
    void uninstallationStarted();
    void uninstallationFinished();
    void toggleDetailsWereChanged();
    void updatePageListTitle();

private:
    void setCancelButtonEnabled(bool enabled);
    void showOutcomeTitle();
    // The run was asked to cancel: the title says so and Cancel is off.
    void showCanceling();

    PerformInstallationForm *m_performInstallationForm;
    QTimer m_imageChangeTimer;
    QString m_currentImage;
};

} // namespace Ostra
