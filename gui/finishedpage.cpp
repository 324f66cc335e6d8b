/*
 * Shows how a run ended and turns the wizard's buttons into the closing choices. Entering the page
 * picks the button that closes the wizard, connects it, and then derives title, message, location
 * link and run offer from the core's status and mode. Leaving it restores the button texts, while
 * the click on Commit removes the connections that made Cancel act as Finish. The component counts
 * behind the success sentence are taken earlier, when the core signals the start of the
 * installation.
 */
#include <gui/finishedpage.h>

#include <core/packagemanagercore.h>
#include <foundation/settings.h>
#include <foundation/utils.h>
#include <gui/clickablelabel.h>
#include <gui/packagemanagergui.h>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace Ostra {

FinishedPage::FinishedPage(PackageManagerCore *core)
    : PackageManagerPage(core)
{
    setObjectName(QStringLiteral("FinishedPage"));
    setTitleColored(tr("Finished"));
    // On a commit page QWizard shows the Commit button in place of Next, which enterPage relabels
    // "Restart" in a maintenance run.
    setCommitPage(true);

    m_msgLabel = new QLabel(this);
    m_msgLabel->setWordWrap(true);
    m_msgLabel->setObjectName(QStringLiteral("MessageLabel"));
    m_msgLabel->setTextInteractionFlags(Qt::TextBrowserInteraction);

    m_targetDirLabel = new ClickableLabel(QString(), QStringLiteral("LocationLabel"), this);
    // The link and the finish text start hidden; enterPage shows them when the outcome calls for
    // it.
    m_targetDirLabel->setVisible(false);
    connect(m_targetDirLabel, &ClickableLabel::clicked, this, &FinishedPage::locationLinkActivated);

    m_finishText = new QLabel(this);
    m_finishText->setObjectName(QStringLiteral("FinishText"));
    m_finishText->setVisible(false);
    m_finishText->setWordWrap(true);

    m_runItCheckBox = new QCheckBox(this);
    m_runItCheckBox->setObjectName(QStringLiteral("RunItCheckBox"));
    m_runItCheckBox->setChecked(true);

    // Connected in the constructor because the run starts long before this page is entered.
    connect(core, &PackageManagerCore::installationStarted, this, &FinishedPage::rememberSelection);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_msgLabel);
    layout->addWidget(m_targetDirLabel);
    layout->addWidget(m_finishText);
    layout->addWidget(m_runItCheckBox);
    if (core->installerSettings().wizardShowPageList()) {
        QMargins margins = layout->contentsMargins();
        margins.setLeft(0);
        layout->setContentsMargins(margins);
    }
}

void FinishedPage::enterPage()
{
    auto *gui = qobject_cast<PackageManagerGui *>(wizard());
    if (!gui)
        return;

    // The page can be entered again after a restart. The button of the last visit is released
    // first, so that its click no longer reaches handleFinishClicked if another button is chosen
    // now.
    if (m_commitButton) {
        disconnect(m_commitButton, &QAbstractButton::clicked, this, &FinishedPage::handleFinishClicked);
        m_commitButton = nullptr;
    }

    PackageManagerCore *core = this->core();
    // A maintenance run has two ways on from here, so Commit and Cancel are both reused: Commit
    // leads back into the tool and Cancel closes it.
    if (core->isMaintenanceMode()) {
        if (QAbstractButton *cancel = gui->button(QWizard::CancelButton)) {
            m_commitButton = cancel;
            cancel->setEnabled(true);
            cancel->setVisible(true);
            // Closing through this button ends the run; it cancels nothing.
            connect(cancel, &QAbstractButton::clicked, gui, &PackageManagerGui::finishButtonClicked);
            connect(cancel, &QAbstractButton::clicked, core, &PackageManagerCore::finishButtonClicked);
            // Pressing "Restart" must give Cancel its usual meaning back, so this click removes
            // the two connections made above. The unique connection keeps a repeated entry from
            // adding the slot twice.
            connect(gui->button(QWizard::CommitButton), &QAbstractButton::clicked, this,
                    &FinishedPage::cleanupChangedConnects, Qt::UniqueConnection);
        }
        setButtonText(QWizard::CommitButton, tr("Restart"));
        setButtonText(QWizard::CancelButton, gui->defaultButtonText(QWizard::FinishButton));

    } else {
        // Only an installer takes the Finish button here. In other modes that reach this branch
        // m_commitButton stays null, and no click is connected to handleFinishClicked.
        if (core->isInstaller()) {
            m_commitButton = gui->button(QWizard::FinishButton);
            if (auto *push = qobject_cast<QPushButton *>(m_commitButton.data()))
                push->setDefault(true);
        }
        gui->setOption(QWizard::NoCancelButton, true);
        if (QAbstractButton *cancel = gui->button(QWizard::CancelButton))
            cancel->setVisible(false);
    }

    gui->updateButtonLayout();
    // Enter means Finish on a maintenance run's last page too; Restart is
    // the other choice, not the default one.
    if (core->isMaintenanceMode()) {
        if (auto *finish = qobject_cast<QPushButton *>(gui->button(QWizard::CancelButton)))
            finish->setDefault(true);
    }

    // Disconnecting before connecting leaves exactly one connection, so one click launches the
    // program once.
    if (m_commitButton) {
        disconnect(m_commitButton, &QAbstractButton::clicked, this, &FinishedPage::handleFinishClicked);
        connect(m_commitButton, &QAbstractButton::clicked, this, &FinishedPage::handleFinishClicked);
    }

    // The button text may carry a mnemonic mark: "&Finish" becomes "Finish", so the sentence reads
    // "Click Finish to close".
    const QString productName = configuredProductName();
    QString finishButtonText = gui->defaultButtonText(QWizard::FinishButton);
    finishButtonText.remove(QLatin1Char('&'));
    // The maintenance tool is no setup.
    m_finishText->setText(QLatin1String("\n")
                          + (core->isInstaller()
                                 ? tr("Click %1 to close the %2 Setup.")
                                 : tr("Click %1 to close the %2 Maintenance Tool."))
                                .arg(finishButtonText, productName));

    QString message;
    bool success = true;
    const int status = core->status();
    // A FinishedText value replaces the messages built from the status, and the titles and the
    // location link of the branches below are not set.
    if (core->containsValue(QStringLiteral("FinishedText"))) {
        message = core->value(QStringLiteral("FinishedText"));
    } else if (status != PackageManagerCore::Success && status != PackageManagerCore::EssentialUpdated) {
        m_finishText->setVisible(true);
        // The order of the tests decides the wording: the mode is checked before the Canceled
        // status, so a canceled maintenance run gets the "update was not complete" text, and only
        // an installation gets the text about undone changes.
        if (core->isUninstaller()) {
            message = tr("%1 removal was not complete or was interrupted by some reason.").arg(productName);
            setTitleColored(tr("%1 removal was unsuccessful.").arg(productName));
        } else if (core->isMaintenanceMode()) {
            message = tr("%1 update was not complete or was interrupted by some reason.").arg(productName);
            setTitleColored(tr("%1 update was unsuccessful.").arg(productName));
        } else if (status == PackageManagerCore::Canceled) {
            message = tr("The installation of %1 was canceled, and what it had changed was undone.")
                          .arg(productName);
            setTitleColored(tr("%1 installation was canceled.").arg(productName));
        } else {
            message = tr("%1 installation was not complete or was interrupted by some reason.").arg(productName);
            setTitleColored(tr("%1 installation was unsuccessful.").arg(productName));
        }
        setPageListText(tr("Finished"));
        success = false;
    } else {
        m_finishText->setVisible(true);
        // After an uninstallation there is no location to show, so the message is the success
        // sentence alone. Otherwise the two line breaks separate that sentence, prepended below,
        // from the line about the location.
        if (!core->isUninstaller()) {
            m_targetDirLabel->setText(core->value(QStringLiteral("TargetDir")));
            m_targetDirLabel->setVisible(true);
            message = QLatin1String("\n\n") + tr("You will find your installation in this location on your computer:");
        }
        message.prepend(successSentence());
    }
    m_msgLabel->setText(message);

    // The run offer needs a successful run that left a program in place, and a configured
    // RunProgram. The description may contain %1 for the product name; without one, "Run %1 now."
    // is used.
    if (!core->isUninstaller() && !core->isOfflineGenerator() && success
        && !core->value(QStringLiteral("RunProgram")).isEmpty()) {
        const QString description =
            core->value(QStringLiteral("RunProgramDescription"), tr("Run %1 now."));
        m_runItCheckBox->setText(description.arg(productName));
        m_runItCheckBox->show();
        return;
    }
    // Hiding the box is not enough: handleFinishClicked looks only at the check mark, so it must
    // be cleared as well.
    m_runItCheckBox->hide();
    m_runItCheckBox->setChecked(false);
}

QString FinishedPage::successSentence() const
{
    PackageManagerCore *core = this->core();
    const QString productName = configuredProductName();
    // The modes are tested one after another, and a core in none of them is taken as an installer
    // by the last line.
    if (core->isUninstaller())
        return tr("%1 has now been uninstalled from your computer.").arg(productName);
    if (core->isUpdater())
        return tr("%1 has now been updated on your computer.").arg(productName);
    if (core->isOfflineGenerator())
        return tr("Offline installer has now been generated.");
    if (core->isPackageManager()) {
        // Adding and removing components says what it did.
        if (m_componentsToInstall == 0 && m_componentsToRemove > 0)
            return tr("The selected components of %1 have now been removed from your computer.").arg(productName);
        // With 2 to install and 1 to remove the product counts as updated; with 0 and 3 the test
        // above has already reported a removal; with 2 and 0, or with 0 and 0, the sentence below
        // speaks of an installation.
        if (m_componentsToInstall > 0 && m_componentsToRemove > 0)
            return tr("%1 has now been updated on your computer.").arg(productName);
        return tr("The selected components of %1 have now been installed on your computer.").arg(productName);
    }
    return tr("%1 has now been installed on your computer.").arg(productName);
}

void FinishedPage::rememberSelection()
{
    // Both counts are replaced at each start, so a second run in the same session does not report
    // the figures of the first.
    m_componentsToInstall = core()->componentsToInstallInOrder().size();
    m_componentsToRemove = core()->componentSetToUninstall().size();
}

void FinishedPage::leavePage()
{
    auto *gui = qobject_cast<PackageManagerGui *>(wizard());
    if (!gui)
        return;
    // Undoes what enterPage did to the buttons: Cancel is hidden and stops being the default, and
    // both changed texts go back to the wizard's own. Without this the next page would still show
    // "Restart" and "Finish".
    if (QAbstractButton *cancel = gui->button(QWizard::CancelButton)) {
        cancel->setVisible(false);
        if (auto *push = qobject_cast<QPushButton *>(cancel))
            push->setDefault(false);
    }
    gui->updateButtonLayout();
    setButtonText(QWizard::CommitButton, gui->defaultButtonText(QWizard::CommitButton));
    setButtonText(QWizard::CancelButton, gui->defaultButtonText(QWizard::CancelButton));
}

void FinishedPage::handleFinishClicked()
{
    // Reached from Finish in an installer and from the relabeled Cancel in a maintenance run.
    if (m_runItCheckBox->isChecked())
        core()->launchRunProgram();
}

void FinishedPage::locationLinkActivated()
{
    // The label's text is the TargetDir value itself, so it serves as the path to open.
    openLocationInFileManager(m_targetDirLabel->text());
}

void FinishedPage::cleanupChangedConnects()
{
    auto *gui = qobject_cast<PackageManagerGui *>(wizard());
    if (!gui)
        return;
    PackageManagerCore *core = this->core();
    // Mirrors the connections made in enterPage, including the one that calls this slot, so that
    // the next entry can make all three afresh. If they stayed, Cancel on a later page would still
    // finish the wizard.
    if (QAbstractButton *cancel = gui->button(QWizard::CancelButton)) {
        disconnect(cancel, &QAbstractButton::clicked, gui, &PackageManagerGui::finishButtonClicked);
        disconnect(cancel, &QAbstractButton::clicked, core, &PackageManagerCore::finishButtonClicked);
        disconnect(gui->button(QWizard::CommitButton), &QAbstractButton::clicked, this,
                   &FinishedPage::cleanupChangedConnects);
    }
}

} // namespace Ostra
