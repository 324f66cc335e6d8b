#pragma once

#include <core/packagemanagercore.h>

#include <QtWidgets/QWizard>

QT_BEGIN_NAMESPACE
class QListWidget;
QT_END_NAMESPACE

namespace Ostra {

class PackageManagerGuiPrivate;

// The wizard window of the installer and of the maintenance tool. It builds
// its window from the installer configuration, registers itself as the
// core's GUI object, runs the page-change protocol with the control script's
// per-page callbacks, and asks before cancelling. Only the two concrete
// wizards, which add their page sets, are ever created.
class PackageManagerGui : public QWizard
{
    Q_OBJECT
    Q_DISABLE_COPY(PackageManagerGui)

public:
    explicit PackageManagerGui(PackageManagerCore *core, QWidget *parent = nullptr);
    ~PackageManagerGui() override = 0;

    // Loads the control script as the "Controller" object; throws
    // Ostra::Error when it cannot be read or evaluated.
    void loadControllerScript(const QString &fileName);
    void invokeControlScriptFunction(const QString &name);
    // Calls the control-script function named after the page's object name
    // followed by "Callback".
    void callPageCallback(int pageId);

    bool isSilent() const;
    void setSilent(bool silent);

    // Shows or hides the settings button and stops the per-page requests
    // for the rest of the process.
    void showSettingsButton(bool show);
    // The per-page request; ignored once a script decided.
    void showSettingsButtonForPage(bool show);
    void setSettingsButtonEnabled(bool enable);

    void updateButtonLayout();
    // The style's text of the buttons Back to Help (0 to 5), empty for others.
    QString defaultButtonText(int wizardButton) const;

    static QWizard::WizardStyle wizardStyleFromName(const QString &name);

    // Operations of the script object "gui". On the finished page of a
    // maintenance run the Finish button stands for Cancel, which ends the
    // wizard there.
    void clickButton(int wizardButton, int delayInMs = 0);
    void clickButtonByObjectName(const QString &objectName, int delayInMs = 0);
    bool isButtonEnabled(int wizardButton);
    void setWizardPageButtonText(int pageId, int buttonId, const QString &buttonText);
    QWidget *pageById(int id) const;
    // The first page in id order with that object name, or null.
    QWidget *pageByObjectName(const QString &name) const;
    QWidget *currentPageWidget() const;
    // Gives a combo box or an item view a list model of the items.
    void setTextItems(QObject *object, const QStringList &items);

Q_SIGNALS:
    void interrupted();
    void languageChanged();
    void finishButtonClicked();
    void gotRestarted();
    void settingsButtonClicked();
    void aboutApplicationClicked();
    void currentPageChanged(int oldId, int newId);

public Q_SLOTS:
    void cancelButtonClicked();
    void reject() override;
    void rejectWithoutPrompt();
    void showFinishedPage();
    void setModified(bool value);
    void setMaxSize();
    void updatePageListWidget();
    void setAutomatedPageSwitchEnabled(bool request);
    // Takes a page out of the wizard (kept for a later show) or puts a page
    // taken out before back under its id.
    void wizardPageVisibilityChangeRequested(bool visible, int page);
    // Adds a script's widget to a standard page, ordered by position among
    // the widgets scripts added there.
    void wizardWidgetInsertionRequested(QWidget *widget, Ostra::PackageManagerCore::WizardPage page,
                                        int position);
    void wizardWidgetRemovalRequested(QWidget *widget);
    void onLanguageChanged();
    void customButtonClicked(int which);
    void dependsOnLocalInstallerBinary();
    void onCurrentIdChanged(int newId);

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void storeDefaultButtonTexts();
    void setSettingsButtonShown(bool show);
    QAbstractButton *scriptButton(int wizardButton);

    PackageManagerGuiPrivate *const d;
    PackageManagerCore *m_core;
    QListWidget *m_pageListWidget = nullptr;
};

} // namespace Ostra
