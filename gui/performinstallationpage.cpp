/*
 * Starts the core's operation when the page is entered and decides whether the wizard may move on
 * by itself afterwards. enterPage resets the form, picks caption, title and core method for the
 * mode and schedules that method; from then on the core's signals drive the page, starting the
 * polling, changing the title and reporting the end. installationFinished either leaves the
 * advance to the automatic switch or, with the details log open, completes the page for the user.
 * leavePage stops the image rotation and puts the button caption back.
 */
#include <gui/performinstallationpage.h>

#include <core/packagemanagercore.h>
#include <core/progresscoordinator.h>
#include <foundation/settings.h>
#include <gui/packagemanagergui.h>
#include <gui/performinstallationform.h>

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWizard>

namespace Ostra {

PerformInstallationPage::PerformInstallationPage(PackageManagerCore *core)
    : PackageManagerPage(core)
    , m_performInstallationForm(new PerformInstallationForm(core, this))
{
    setPixmap(QWizard::WatermarkPixmap, QPixmap());
    setObjectName(QStringLiteral("PerformInstallationPage"));
    updatePageListTitle();

    // Comes before the connections and before any other call on the form, because those slots use
    // the widgets created here.
    m_performInstallationForm->setupForm(this);
    // Only the interval is set here; enterPage starts the timer, and just when there is more than
    // one image to rotate.
    m_imageChangeTimer.setInterval(10000);

    ProgressCoordinator *coordinator = ProgressCoordinator::instance();
    connect(coordinator, &ProgressCoordinator::detailTextChanged, m_performInstallationForm,
            &PerformInstallationForm::appendProgressDetails);
    connect(coordinator, &ProgressCoordinator::detailTextResetNeeded, m_performInstallationForm,
            &PerformInstallationForm::clearDetailsBrowser);
    connect(m_performInstallationForm, &PerformInstallationForm::showDetailsChanged, this,
            &PerformInstallationPage::toggleDetailsWereChanged);

    connect(core, &PackageManagerCore::installationStarted, this,
            &PerformInstallationPage::installationStarted);
    connect(core, &PackageManagerCore::offlineGenerationStarted, this,
            &PerformInstallationPage::installationStarted);
    connect(core, &PackageManagerCore::installationFinished, this,
            &PerformInstallationPage::installationFinished);
    connect(core, &PackageManagerCore::offlineGenerationFinished, this,
            &PerformInstallationPage::installationFinished);
    connect(core, &PackageManagerCore::uninstallationStarted, this,
            &PerformInstallationPage::uninstallationStarted);
    connect(core, &PackageManagerCore::uninstallationFinished, this,
            &PerformInstallationPage::uninstallationFinished);
    connect(core, &PackageManagerCore::titleMessageChanged, this,
            &PerformInstallationPage::setTitleMessage);
    connect(core, &PackageManagerCore::installationInterrupted, this,
            &PerformInstallationPage::showCanceling);
    connect(this, &PerformInstallationPage::setAutomatedPageSwitchEnabled, core,
            &PackageManagerCore::setAutomatedPageSwitchEnabled);
    connect(core, &PackageManagerCore::installerBinaryMarkerChanged, this,
            &PerformInstallationPage::updatePageListTitle);
    connect(&m_imageChangeTimer, &QTimer::timeout, this, &PerformInstallationPage::changeCurrentImage);

    m_performInstallationForm->setDetailsButtonVisible(true);
    // A commit page shows the Commit button in place of Next, which is why the captions in this
    // class are set on CommitButton.
    setCommitPage(true);
}

PerformInstallationPage::~PerformInstallationPage()
{
    // The form is also a child of this page; deleting it here removes it from the child list, so
    // the base class does not delete it again.
    delete m_performInstallationForm;
}

bool PerformInstallationPage::autoSwitchWanted() const
{
    // Only a wizard on screen has a user reading its details log; a silent
    // one must go on by itself, or it would wait for a Next nobody sees.
    const QWizard *wizard = this->wizard();
    // With the log closed the answer is true. With it open, a visible wizard or none at all gives
    // false, and a hidden wizard gives true.
    return !m_performInstallationForm->detailsShown() || (wizard && wizard->isHidden());
}

void PerformInstallationPage::enterPage()
{
    // Keeps the Commit button disabled during the run; installationFinished completes the page
    // when the user is reading the log.
    setCompleteFlag(false);
    m_performInstallationForm->resetDetailsView();
    emit setAutomatedPageSwitchEnabled(true);

    changeCurrentImage();
    if (core()->installerSettings().productImages().size() > 1)
        m_imageChangeTimer.start();

    // Has to follow resetDetailsView, which hides the log, and the signal above, which turns the
    // switch on: toggling opens the log and sends the switch's new state through
    // toggleDetailsWereChanged.
    if (PackageManagerCore::isVerbose())
        m_performInstallationForm->toggleDetails();

    PackageManagerCore *core = this->core();
    QString buttonText;
    QString title;
    bool (PackageManagerCore::*run)() = nullptr;
    // Caption, title and method are chosen together, so the button and title match the operation
    // that runs. The tests go in order and a plain installer is the fallback.
    if (core->isUninstaller()) {
        buttonText = tr("U&ninstall");
        title = tr("Uninstalling %1");
        run = &PackageManagerCore::runUninstaller;
    } else if (core->isMaintenanceMode()) {
        buttonText = tr("&Update");
        title = tr("Updating components of %1");
        run = &PackageManagerCore::runPackageUpdater;
    } else if (core->isOfflineGenerator()) {
        buttonText = tr("&Create Offline Installer");
        title = tr("Creating Offline Installer for %1");
        run = &PackageManagerCore::runOfflineGenerator;
    } else {
        buttonText = tr("&Install");
        title = tr("Installing %1");
        run = &PackageManagerCore::runInstaller;
    }
    setButtonText(QWizard::CommitButton, buttonText);
    setTitleColored(title.arg(configuredProductName()));
    // Started from the event loop, so enterPage returns and the page can be painted first. With
    // the core as context the call is dropped if the core is destroyed in the meantime.
    QTimer::singleShot(30, core, run);
}

void PerformInstallationPage::leavePage()
{
    if (auto *gui = qobject_cast<PackageManagerGui *>(wizard()))
        setButtonText(QWizard::CommitButton, gui->defaultButtonText(QWizard::CommitButton));
    m_imageChangeTimer.stop();
}

void PerformInstallationPage::setTitleMessage(const QString &title)
{
    setTitleColored(title);
}

void PerformInstallationPage::changeCurrentImage()
{
    // Keyed by file name, with the link to open as the value; the map's sorted keys give the
    // rotation its order.
    const QMap<QString, QVariant> images = core()->installerSettings().productImages();
    if (images.isEmpty())
        return;

    // With keys a, b and c: no current image gives a, b gives c, and c wraps round to a. A current
    // key that has gone from the map also starts again at a.
    auto next = images.constBegin();
    if (!m_currentImage.isEmpty() && m_currentImage != images.lastKey()) {
        const auto current = images.constFind(m_currentImage);
        if (current != images.constEnd())
            next = std::next(current);
    }
    // With a single image the wrap lands on the one already shown, and it is not loaded again.
    if (next.key() == m_currentImage)
        return;
    m_performInstallationForm->setImageFromFileName(next.key(), next.value().toString());
    // Recorded even if the image could not be loaded, so the next tick moves past it instead of
    // trying it again.
    m_currentImage = next.key();
}

void PerformInstallationPage::showCanceling()
{
    // Said at once: the step under way (a large file being unpacked) is
    // finished before the rollback, which may take a while.
    if (wizard() && wizard()->currentPage() != this)
        return;
    setTitleColored(tr("Canceling the Installer"));
    setCancelButtonEnabled(false);
}

void PerformInstallationPage::installationStarted()
{
    m_performInstallationForm->startProgressPolling();
}

void PerformInstallationPage::showOutcomeTitle()
{
    // The last step's title ("Creating Maintenance Tool") would stay
    // otherwise, whatever the run did.
    PackageManagerCore *core = this->core();
    const int status = core->status();
    // An update of the essential components counts as success; any status that is neither a
    // success nor Canceled is titled as a failure.
    const bool succeeded = status == PackageManagerCore::Success || status == PackageManagerCore::EssentialUpdated;
    const bool canceled = status == PackageManagerCore::Canceled;
    QString title;
    // The modes are tested in the same order as in enterPage, so the outcome title belongs to the
    // operation started there.
    if (core->isUninstaller()) {
        title = succeeded ? tr("Uninstalled %1") : canceled ? tr("Uninstalling %1 was canceled")
                                                            : tr("Uninstalling %1 failed");
    } else if (core->isMaintenanceMode()) {
        title = succeeded ? tr("Updated components of %1")
                          : canceled ? tr("Updating components of %1 was canceled")
                                     : tr("Updating components of %1 failed");
    } else if (core->isOfflineGenerator()) {
        title = succeeded ? tr("Created Offline Installer for %1")
                          : canceled ? tr("Creating Offline Installer for %1 was canceled")
                                     : tr("Creating Offline Installer for %1 failed");
    } else {
        title = succeeded ? tr("Installed %1") : canceled ? tr("Installing %1 was canceled")
                                                          : tr("Installing %1 failed");
    }
    setTitleColored(title.arg(configuredProductName()));
}

void PerformInstallationPage::installationFinished()
{
    showOutcomeTitle();
    m_performInstallationForm->stopProgressPolling();
    // In this case the page stays incomplete, and moving on is left to the automatic switch
    // requested from the core.
    if (autoSwitchWanted())
        return;
    // The user reads the details log: the page waits for a plain Next.
    m_performInstallationForm->enableDetailsButton(false);
    setCompleteFlag(true);
    // A commit page has no Next button, so its Commit button borrows Next's caption once there is
    // nothing left to commit.
    if (auto *gui = qobject_cast<PackageManagerGui *>(wizard()))
        setButtonText(QWizard::CommitButton, gui->defaultButtonText(QWizard::NextButton));
}

void PerformInstallationPage::uninstallationStarted()
{
    m_performInstallationForm->startProgressPolling();
    // Unlike an installation, an uninstallation cannot be canceled from this button once it has
    // started.
    setCancelButtonEnabled(false);
}

void PerformInstallationPage::uninstallationFinished()
{
    installationFinished();
    setCancelButtonEnabled(false);
}

void PerformInstallationPage::toggleDetailsWereChanged()
{
    // Opening the log in a visible wizard sends false and closing it sends true, so the user can
    // change their mind while the run goes on.
    emit setAutomatedPageSwitchEnabled(autoSwitchWanted());
}

void PerformInstallationPage::updatePageListTitle()
{
    PackageManagerCore *core = this->core();
    // The offline generator is tested before the installer, so it wins if both hold. When no mode
    // matches, the earlier text stays.
    if (core->isOfflineGenerator())
        setPageListText(tr("Creating Offline Installer"));
    else if (core->isInstaller())
        setPageListText(tr("Installing"));
    else if (core->isMaintenanceMode())
        setPageListText(tr("Updating"));
    else if (core->isUninstaller())
        setPageListText(tr("Uninstalling"));
}

void PerformInstallationPage::setCancelButtonEnabled(bool enabled)
{
    if (QWizard *wizard = this->wizard()) {
        if (QAbstractButton *cancel = wizard->button(QWizard::CancelButton))
            cancel->setEnabled(enabled);
    }
}

} // namespace Ostra
