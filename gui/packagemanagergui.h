#pragma once

#include <core/packagemanagercore.h>

#include <QtWidgets/QWizard>

QT_BEGIN_NAMESPACE
class QLabel;
class QKeyEvent;
class QListWidget;
QT_END_NAMESPACE

class DynamicInstallerPage;

namespace Ostra {

class Component;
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

    PackageManagerCore *core() const { return m_core; }

    // Loads the control script as the "Controller" object; throws
    // Ostra::Error when it cannot be read or evaluated.
    void loadControllerScript(const QString &fileName);
    void invokeControlScriptFunction(const QString &name);
    // Calls the control-script function named after the page's object name
    // followed by "Callback".
    void callPageCallback(int pageId);

    bool isSilent() const;
    Q_INVOKABLE void setSilent(bool silent);

    // Shows or hides the settings button and stops the per-page requests
    // for the rest of the process.
    Q_INVOKABLE void showSettingsButton(bool show);
    // The per-page request; ignored once a script decided.
    void showSettingsButtonForPage(bool show);
    Q_INVOKABLE void setSettingsButtonEnabled(bool enable);

    void updateButtonLayout();

    // Whether the run of this pass failed and may be tried again.
    bool canRetryFailedRun() const;

    // The style's text of the buttons Back to Help (0 to 5), empty for others.
    Q_INVOKABLE QString defaultButtonText(int wizardButton) const;

    static QWizard::WizardStyle wizardStyleFromName(const QString &name);

    // Operations of the script object "gui", which reaches them through the
    // meta-object. On the finished page of a maintenance run the Finish
    // button stands for Cancel, which ends the wizard there.
    Q_INVOKABLE void clickButton(int wizardButton, int delayInMs = 0);
    Q_INVOKABLE void clickButtonByObjectName(const QString &objectName, int delayInMs = 0);
    Q_INVOKABLE bool isButtonEnabled(int wizardButton);
    Q_INVOKABLE void setWizardPageButtonText(int pageId, int buttonId, const QString &buttonText);
    Q_INVOKABLE QWidget *pageById(int id) const;
    // The first page in id order with that object name, or null.
    Q_INVOKABLE QWidget *pageByObjectName(const QString &name) const;
    Q_INVOKABLE QWidget *currentPageWidget() const;
    // Like pageByObjectName, but the form widget of a dynamic page.
    Q_INVOKABLE QWidget *pageWidgetByObjectName(const QString &name) const;
    // Gives a combo box or an item view a list model of the items.
    Q_INVOKABLE void setTextItems(QObject *object, const QStringList &items);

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
    // After a failed run: the installer goes back to its target directory
    // page, keeping what the user chose, so that another folder can be
    // tried; the maintenance tool starts again from its first page.
    void retryFailedRun();
    void showFinishedPage();
    void setModified(bool value);
    void setMaxSize();
    void updatePageListWidget();
    // Wraps a script's form widget in a dynamic page placed just before
    // page; a widget is wrapped by at most one page.
    void wizardPageInsertionRequested(QWidget *widget, Ostra::PackageManagerCore::WizardPage page);
    void wizardPageRemovalRequested(QWidget *widget);
    void setAutomatedPageSwitchEnabled(bool request);
    // Takes a page out of the wizard (kept for a later show) or puts a page
    // taken out before back under its id.
    void wizardPageVisibilityChangeRequested(bool visible, int page);
    // Adds a script's widget to a standard page, ordered by position among
    // the widgets scripts added there.
    void wizardWidgetInsertionRequested(QWidget *widget, Ostra::PackageManagerCore::WizardPage page,
                                        int position);
    void wizardWidgetRemovalRequested(QWidget *widget);
    // The dynamic page "Dynamic" + name leaves through the component's
    // validator callback.
    void setValidatorForCustomPageRequested(Ostra::Component *component, const QString &name,
                                            const QString &callbackName);
    void onLanguageChanged();
    void customButtonClicked(int which);
    void dependsOnLocalInstallerBinary();
    void onCurrentIdChanged(int newId);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void initializePage(int id) override;
    void cleanupPage(int id) override;
    void showEvent(QShowEvent *event) override;

private:
    // Whether the key press for receiver, a widget of this window, is the
    // mnemonic of one of the wizard's disabled buttons.
    bool isMnemonicOfDisabledButton(QObject *receiver, const QKeyEvent *event) const;
    void withdrawDynamicPage(::DynamicInstallerPage *dynamicPage);
    void cancelUnfinishedRun();
    void updateRetryButton();
    void keepHeader(QWizardPage *page) const;
    void fitPageList();
    void fitHeaderToWidth();
    void restoreHeader();
    QLabel *headerSubtitleLabel() const;
    bool isPageOrSideWidget(const QWidget *widget) const;
    void storeDefaultButtonTexts();
    void setSettingsButtonShown(bool show);
    QAbstractButton *scriptButton(int wizardButton);

    PackageManagerGuiPrivate *const d;
    PackageManagerCore *m_core;
    QListWidget *m_pageListWidget = nullptr;
};

} // namespace Ostra
