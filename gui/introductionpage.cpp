/*
 * Offers the maintenance actions and loads the component tree before the wizard may move on.
 * Checking a radio button switches the core's mode through switchAction, and pressing Next runs
 * validatePage, which fetches the tree while the core's signals drive the label and the progress
 * bar. A successful fetch is remembered per kind, for updates and for all packages, until the
 * network settings change. Errors go to a label of their own, and the page's complete flag decides
 * whether Next can continue.
 */
#include <gui/introductionpage.h>

#include <core/packagemanagercore.h>
#include <foundation/settings.h>
#include <gui/packagemanagergui.h>

#include <QtCore/QRegularExpression>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

namespace Ostra {

namespace {

QLabel *wrappedLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    label->setObjectName(objectName);
    return label;
}

// The text with every run of more than 48 characters without a blank (a
// path, an address) shortened in its middle: such a run cannot be wrapped,
// and a long one would push the rest of the page out of a small window.
// Markup and entities are left whole.
QString withLongWordsElided(const QString &text)
{
    // Matches from 49 characters on, so a word of 48 stays as it is. Leaving out angle brackets,
    // ampersands and semicolons keeps a match from running across a tag or an entity.
    static const QRegularExpression longWord(QStringLiteral("[^\\s<>&;]{49,}"));
    QString result;
    qsizetype position = 0;
    for (auto it = longWord.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString word = match.captured();
        // The match lies inside a tag if the last "<" before it comes after the last ">". With
        // neither present both searches give -1 and the word counts as plain text. Skipping leaves
        // position unchanged, so the skipped text is copied with the next piece.
        const QStringView before = QStringView(text).left(match.capturedStart());
        if (before.lastIndexOf(QLatin1Char('<')) > before.lastIndexOf(QLatin1Char('>')))
            continue; // inside a tag: an attribute such as a link's address
        result += QStringView(text).mid(position, match.capturedStart() - position);
        // 20 characters, the ellipsis and 24 characters make 45, so a path of 60 loses 16 from its
        // middle and keeps its file name end.
        result += word.left(20) + QChar(0x2026) + word.right(24);
        position = match.capturedEnd();
    }
    // Without a match this copies the whole text, and the caller can tell by comparison that
    // nothing was shortened.
    result += QStringView(text).mid(position);
    return result;
}

QRadioButton *radioButton(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *button = new QRadioButton(text, parent);
    button->setObjectName(objectName);
    return button;
}

} // namespace

IntroductionPage::IntroductionPage(PackageManagerCore *core)
    : PackageManagerPage(core)
{
    setObjectName(QStringLiteral("IntroductionPage"));

    m_msgLabel = wrappedLabel(QStringLiteral("MessageLabel"), this);

    auto *widget = new QWidget(this);
    auto *boxLayout = new QVBoxLayout(widget);

    // The three buttons share one parent, which makes them exclusive: checking one unchecks the
    // others.
    m_packageManager = radioButton(QStringLiteral("PackageManagerRadioButton"),
                                   tr("&Add or remove components"), widget);
    m_updateComponents = radioButton(QStringLiteral("UpdaterRadioButton"),
                                     tr("&Update components"), widget);
    m_removeAllComponents = radioButton(QStringLiteral("UninstallerRadioButton"),
                                        tr("&Remove all components"), widget);
    boxLayout->addWidget(m_packageManager);
    boxLayout->addWidget(m_updateComponents);
    boxLayout->addWidget(m_removeAllComponents);
    boxLayout->addItem(new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::Expanding));

    m_label = wrappedLabel(QStringLiteral("InformationLabel"), widget);
    m_label->setText(tr("Retrieving information from remote installation sources..."));
    boxLayout->addWidget(m_label);

    m_progressBar = new QProgressBar(widget);
    // An empty range makes the bar a busy indicator until setTotalProgress delivers a real
    // maximum.
    m_progressBar->setRange(0, 0);
    m_progressBar->setObjectName(QStringLiteral("InformationProgressBar"));
    boxLayout->addWidget(m_progressBar);
    boxLayout->addItem(new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::Expanding));

    m_errorLabel = wrappedLabel(QStringLiteral("ErrorLabel"), widget);
    // The messages set below contain font and bold tags, which must be rendered and not shown as
    // text.
    m_errorLabel->setTextFormat(Qt::RichText);
    m_errorLabel->setTextInteractionFlags(Qt::TextBrowserInteraction);
    boxLayout->addWidget(m_errorLabel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_msgLabel);
    layout->addWidget(widget);
    layout->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));
    if (core->installerSettings().wizardShowPageList()) {
        QMargins margins = layout->contentsMargins();
        margins.setLeft(0);
        layout->setContentsMargins(margins);
    }

    connect(m_packageManager, &QAbstractButton::toggled, this, &IntroductionPage::setPackageManager);
    connect(m_updateComponents, &QAbstractButton::toggled, this, &IntroductionPage::setUpdater);
    connect(m_removeAllComponents, &QAbstractButton::toggled, this, &IntroductionPage::setUninstaller);
    // Unlike the three slots above, which ignore being unchecked, this one passes both states on,
    // so choosing another action also withdraws the complete uninstallation.
    connect(m_removeAllComponents, &QAbstractButton::toggled, core,
            &PackageManagerCore::setCompleteUninstallation);
    connect(core, &PackageManagerCore::metaJobProgress, this, &IntroductionPage::onProgressChanged);
    connect(core, &PackageManagerCore::metaJobTotalProgress, this, &IntroductionPage::setTotalProgress);
    connect(core, &PackageManagerCore::metaJobInfoMessage, this, &IntroductionPage::setMessage);
    connect(core, &PackageManagerCore::coreNetworkSettingsChanged, this,
            &IntroductionPage::onCoreNetworkSettingsChanged);

    if (core->isInstaller()) {
        setTitleColored(tr("Welcome"));
        m_msgLabel->setText(tr("Welcome to the %1 Setup.").arg(configuredProductName()));
    } else {
        setTitleColored(tr("Maintenance Actions"));
        m_msgLabel->setText(tr("Select from following options, which way you want to proceed."));
    }
    m_updateComponents->setEnabled(!m_noValidRepository);
}

bool IntroductionPage::validRepositoriesAvailable() const
{
    return core()->validRepositoriesAvailable();
}

// Returns when the fetch is over; the core's progress signals move the
// label and the bar meanwhile.
bool IntroductionPage::fetchComponentTree()
{
    return core()->loadRemoteComponentTree(QStringList());
}

QString IntroductionPage::fetchErrorText() const
{
    // A failed fetch never leaves the page silent: Next stays disabled, and
    // the user must learn why.
    PackageManagerCore *core = this->core();
    const QString error = core->lastErrorText();
    // A canceled fetch may return an empty text, since the user knows why it stopped; any other
    // failure without a text gets the general sentence below.
    if (!error.isEmpty() || core->status() == PackageManagerCore::Canceled)
        return error;
    return tr("Cannot load the components from the repositories.");
}

void IntroductionPage::initializePage()
{
    PackageManagerCore *core = this->core();
    const bool valid = validRepositoriesAvailable();
    // Checking the button emits toggled, which runs switchAction. If it is checked already,
    // nothing is emitted and the page stays as it is.
    if (core->isPackageManager()) {
        m_packageManager->setChecked(true);
        return;
    }
    if (core->isUpdater()) {
        m_updateComponents->setChecked(true);
        return;
    }
    // An installer leaves here, as it offers no choice of action.
    if (!core->isUninstaller())
        return;

    // A tool that starts as an uninstaller still opens on "Add or remove components" if
    // repositories are available and the user did not set the mode. Otherwise removal is
    // preselected.
    if (valid && !core->isUserSetBinaryMarker()) {
        m_packageManager->setChecked(true);
    } else {
        m_removeAllComponents->setChecked(true);
        // Called directly as well, because a button that is already checked emits no toggled
        // signal to pass this on.
        core->setCompleteUninstallation(true);
    }
    // Must be stored before the next call, which reads it.
    m_noValidRepository = !valid;
    setRepositoryActionsEnabled(valid);
}

int IntroductionPage::nextId() const
{
    // A removal needs neither component selection nor licenses, so it goes straight to the ready
    // page.
    if (core()->isUninstaller())
        return PackageManagerCore::ReadyForInstallation;
    return PackageManagerPage::nextId();
}

bool IntroductionPage::validatePage()
{
    PackageManagerCore *core = this->core();
    // Removing everything uses only what is installed, so nothing is fetched.
    if (core->isUninstaller())
        return true;

    // Cleared before the fetch and set again only on success, so each early or failed exit below
    // leaves Next disabled.
    setCompleteFlag(false);
    setErrorMessage(QString());

    auto *gui = qobject_cast<PackageManagerGui *>(wizard());
    // An offline-only installer carries its own components and is exempt; in each other case at
    // least one valid repository is required.
    if (!(core->isInstaller() && core->isOfflineOnly()) && !validRepositoriesAvailable()) {
        setErrorMessage(QLatin1String("<font color=\"red\">")
                        + tr("At least one valid and enabled repository required for this action to succeed.")
                        + QLatin1String("</font>"));
        return isComplete();
    }

    // The settings stay out of reach while the fetch that depends on them is running.
    if (gui)
        gui->setSettingsButtonEnabled(false);
    const bool maintenance = core->isMaintenanceMode();
    // A maintenance run keeps its actions in view but disabled during the fetch, so the mode
    // cannot change halfway. An installer shows only label and bar.
    if (maintenance) {
        setAllWidgetsVisible(true);
        setMaintenanceActionsEnabled(false);
    } else {
        showFetchProgressOnly();
    }

    if (core->isUpdater()) {
        // A fetch that succeeded is not repeated on the next click, while a failed one leaves the
        // flag false and is tried again.
        if (!m_updatesFetched) {
            m_updatesFetched = fetchComponentTree();
            if (!m_updatesFetched)
                setErrorMessage(fetchErrorText());
        }
        if (m_updatesFetched) {
            // An empty tree is a valid answer, not a failure: the fetch stays remembered, but Next
            // remains disabled because there is nothing to update.
            if (core->components(PackageManagerCore::Root).isEmpty())
                setErrorMessage(QStringLiteral("<b>%1</b>").arg(tr("No updates available.")));
            else
                setCompleteFlag(true);
        }
    } else {
        if (!m_allPackagesFetched) {
            m_allPackagesFetched = fetchComponentTree();
            if (!m_allPackagesFetched) {
                QString error = fetchErrorText();
                if (core->status() == PackageManagerCore::ForceUpdate) {
                    error = tr("There is an important update available. Please select '%1' first")
                                .arg(m_updateComponents->text().remove(QLatin1Char('&')));
                    // Read by enterPage, which then disables "Add or remove components" so that
                    // only the update or the removal can be chosen.
                    m_forceUpdate = true;
                    // Checking the button leads through switchAction to enterPage, which clears
                    // the error text. The second queued call therefore sets it again, and it runs
                    // after the first because queued calls in one thread keep their order.
                    QMetaObject::invokeMethod(m_updateComponents, "setChecked", Qt::QueuedConnection,
                                              Q_ARG(bool, true));
                    QMetaObject::invokeMethod(this, "setErrorMessage", Qt::QueuedConnection,
                                              Q_ARG(QString, error));
                }
                setErrorMessage(error);
            }
        }
        if (m_allPackagesFetched)
            setCompleteFlag(true);
    }

    // Both outcomes pass through here, so the actions and the settings button come back after a
    // failure too.
    if (maintenance) {
        showActionsOnly();
        setMaintenanceActionsEnabled(true);
    } else {
        setAllWidgetsVisible(false);
    }
    if (gui)
        gui->setSettingsButtonEnabled(true);
    return isComplete();
}

void IntroductionPage::enterPage()
{
    // Also runs on each change of action through switchAction, so a message or an incomplete state
    // left by the previous action does not carry over.
    setCompleteFlag(true);
    setAllWidgetsVisible(false);
    setMessage(QString());
    setErrorMessage(QString());
    setButtonText(QWizard::CancelButton, tr("&Quit"));

    m_progressBar->setValue(0);
    m_progressBar->setRange(0, 0);
    PackageManagerCore *core = this->core();
    if (core->isUninstaller() || core->isMaintenanceMode()) {
        showActionsOnly();
        setMaintenanceActionsEnabled(true);
    }
    // Has to follow setMaintenanceActionsEnabled, which would enable the button again.
    if (m_forceUpdate)
        m_packageManager->setEnabled(false);
    setSettingsButtonRequested(!core->isOfflineOnly());
}

void IntroductionPage::leavePage()
{
    m_progressBar->setValue(0);
    m_progressBar->setRange(0, 0);
    if (auto *gui = qobject_cast<PackageManagerGui *>(wizard()))
        setButtonText(QWizard::CancelButton, gui->defaultButtonText(QWizard::CancelButton));
}

void IntroductionPage::resetFetchState()
{
    m_updatesFetched = false;
    m_allPackagesFetched = false;
    m_forceUpdate = false;
}

void IntroductionPage::onCoreNetworkSettingsChanged()
{
    // Other settings may mean other repositories, so both remembered results are dropped and the
    // next click on Next fetches anew.
    resetFetchState();
    if (core()->isInstaller())
        return;
    const bool valid = validRepositoriesAvailable();
    m_noValidRepository = !valid;
    setRepositoryActionsEnabled(valid);
    // Without a valid repository, removal is the one action left and is selected.
    m_removeAllComponents->setChecked(m_noValidRepository);
}

void IntroductionPage::setMessage(const QString &msg)
{
    m_label->setText(msg);
}

void IntroductionPage::onProgressChanged(int progress)
{
    m_progressBar->setValue(progress);
}

void IntroductionPage::setTotalProgress(int totalProgress)
{
    // With a total of 200 the bar runs from 0 to 200; a total of 0 turns it back into a busy
    // indicator.
    m_progressBar->setRange(0, totalProgress);
}

void IntroductionPage::setErrorMessage(const QString &error)
{
    // On a page with a base-coloured background a label paints with the
    // Text role, elsewhere with WindowText: both carry the colour.
    QPalette palette;
    // Only a Failure status is painted red; a notice such as "No updates available." otherwise
    // keeps the normal text colour.
    const QColor color = core()->status() == PackageManagerCore::Failure
        ? QColor(Qt::red) : palette.color(QPalette::WindowText);
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    // Long paths are shortened on the page; the whole text shows on hover.
    const QString shown = withLongWordsElided(error);
    m_errorLabel->setText(shown);
    // The tooltip is emptied when nothing was shortened, which also removes the one of an earlier
    // message.
    m_errorLabel->setToolTip(shown == error ? QString() : error);
    m_errorLabel->setPalette(palette);
}

void IntroductionPage::switchAction(void (PackageManagerCore::*setMode)())
{
    // Old messages are cleared before the mode changes, and the signal and the page list come
    // after it, so that both work with the new mode.
    enterPage();
    auto *gui = qobject_cast<PackageManagerGui *>(wizard());
    if (gui)
        gui->showSettingsButtonForPage(true);
    (core()->*setMode)();
    emit packageManagerCoreTypeChanged();
    if (gui)
        gui->updatePageListWidget();
}

// Each action acts only on being checked, not on the other half of the
// radio switch.
void IntroductionPage::setUpdater(bool value)
{
    if (value)
        switchAction(&PackageManagerCore::setUpdater);
}

void IntroductionPage::setUninstaller(bool value)
{
    if (value)
        switchAction(&PackageManagerCore::setUninstaller);
}

void IntroductionPage::setPackageManager(bool value)
{
    if (value)
        switchAction(&PackageManagerCore::setPackageManager);
}

void IntroductionPage::setRepositoryActionsEnabled(bool enable)
{
    // Enabling has no effect while no valid repository is known, so callers may pass true without
    // checking that themselves.
    m_packageManager->setEnabled(enable && !m_noValidRepository);
    m_updateComponents->setEnabled(enable && !m_noValidRepository);
}

void IntroductionPage::setMaintenanceActionsEnabled(bool enable)
{
    setRepositoryActionsEnabled(enable);
    // Removal works without a repository and follows the argument alone.
    m_removeAllComponents->setEnabled(enable);
}

void IntroductionPage::setAllWidgetsVisible(bool visible)
{
    // The error label is not among these widgets, so an error set during validatePage stays
    // readable when the rest is hidden.
    m_label->setVisible(visible);
    m_progressBar->setVisible(visible);
    m_packageManager->setVisible(visible);
    m_updateComponents->setVisible(visible);
    m_removeAllComponents->setVisible(visible);
}

void IntroductionPage::showFetchProgressOnly()
{
    // Shows everything and then hides the actions, which leaves the label and the bar.
    setAllWidgetsVisible(true);
    m_packageManager->setVisible(false);
    m_updateComponents->setVisible(false);
    m_removeAllComponents->setVisible(false);
}

void IntroductionPage::showActionsOnly()
{
    setAllWidgetsVisible(false);
    m_packageManager->setVisible(true);
    m_updateComponents->setVisible(true);
    m_removeAllComponents->setVisible(true);
}

} // namespace Ostra
